// What address books write beside the standard properties: their names
// with labels of their own, instant messaging in every form with its
// service in the type list, and Android's custom rows.  Every table is
// read in one piece, across refills of a few bytes and with a stop after
// every paragraph (RunCompactEveryWay); the compact form is
// render_helpers.h's.
#include "properties/render_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcftest::props {
namespace {

// The tests hold tables of single lines with the paragraph expected for them. Shown wraps a line
// in a minimal card or calendar, runs it through RunCompactEveryWay and cuts out the one paragraph
// that belongs to the line. The expectation is built by Para where the property has a label, or by
// Named where the name is to appear as written. The file id matters as much as the text: an IMPP
// line gets its label in a card but keeps its raw name in a calendar.
constexpr uint16_t kCard = VCF_FILE_ID_VCARD;
constexpr uint16_t kCal = VCF_FILE_ID_VCALENDAR;

// An unrecognised name: the name, its parameters as written, the value.
std::string Named(std::string_view name, std::string_view params, std::string_view value) {
    std::string out(name);
    // Parameters go in blank-padded brackets, and without any the brackets vanish too: IMPP with
    // X-SERVICE-TYPE=AIM and the value aim:x gives "IMPP ( X-SERVICE-TYPE=AIM )/~~aim:x/", while
    // X-GTALK with the value a gives "X-GTALK/~~a/".
    if (!params.empty()) out += " ( " + std::string(params) + " )";
    return out + "/~~" + std::string(value) + "/";
}

// The paragraph of one line in a card of `version` ("" for none), the
// VERSION paragraph left out.
std::string Shown(std::string_view version, const std::string &line, uint16_t fileId = kCard) {
    // The wrapper must match the file id, so BEGIN here and END below are chosen by the same test.
    std::string text = fileId == kCard ? "BEGIN:VCARD\r\n" : "BEGIN:VCALENDAR\r\n";
    if (!version.empty()) text += "VERSION:" + std::string(version) + "\r\n";
    text += line + "\r\n";
    text += fileId == kCard ? "END:VCARD\r\n" : "END:VCALENDAR\r\n";
    const CompactRun run = RunCompactEveryWay(text, fileId);
    // Guards the access to element 0 below; the odd text can equal no expected paragraph, so the
    // comparison fails with a readable message.
    if (run.rendering.empty()) return "<none>";
    const Paragraphs &p = run.rendering[0];
    // With a version given, paragraph 0 is the VERSION line and the tested one is paragraph 1;
    // without it the tested one comes first.
    const std::size_t first = version.empty() ? 0 : 1;
    // Besides VERSION, exactly two paragraphs may be there: the line's own and the one that closes
    // the section. If the line gave none or several, all paragraphs come back as text, so the
    // mismatch shows what was rendered.
    if (p.size() != first + 2) return ::testing::PrintToString(p);
    return p[first];
}

// One value, with an escaped comma in it, goes through all names, so label and unescaping are
// checked together. The last two entries repeat earlier names in other case, which must find the
// same label.
TEST(AddressBook, PropertiesWithLabelsOfTheirOwn) {
    struct Case {
        const char *name;   // as written
        uint32_t label;
    };
    const std::vector<Case> cases = {
        {"NICKNAME", VCF_LABEL_NICKNAME},
        {"CATEGORIES", VCF_LABEL_CATEGORIES},
        {"PRODID", VCF_LABEL_PRODID},
        {"SORT-STRING", VCF_LABEL_SORT_STRING},
        {"X-PHONETIC-FIRST-NAME", VCF_LABEL_PHONETIC_FIRST_NAME},
        {"X-PHONETIC-MIDDLE-NAME", VCF_LABEL_PHONETIC_MIDDLE_NAME},
        {"X-PHONETIC-LAST-NAME", VCF_LABEL_PHONETIC_LAST_NAME},
        {"X-MAIDENNAME", VCF_LABEL_MAIDEN_NAME},
        {"X-ABDATE", VCF_LABEL_DATE},
        {"X-ABRELATEDNAMES", VCF_LABEL_RELATED_NAME},
        {"X-EVOLUTION-SPOUSE", VCF_LABEL_SPOUSE},
        {"X-EVOLUTION-MANAGER", VCF_LABEL_MANAGER},
        {"X-EVOLUTION-ASSISTANT", VCF_LABEL_ASSISTANT},
        {"X-KADDRESSBOOK-X-SpousesName", VCF_LABEL_SPOUSE},
        {"X-KADDRESSBOOK-X-ManagersName", VCF_LABEL_MANAGER},
        {"X-KADDRESSBOOK-X-AssistantsName", VCF_LABEL_ASSISTANT},
        {"X-EVOLUTION-ANNIVERSARY", VCF_LABEL_ANNIVERSARY},
        {"X-KADDRESSBOOK-X-Anniversary", VCF_LABEL_ANNIVERSARY},
        {"X-KADDRESSBOOK-X-Profession", VCF_LABEL_PROFESSION},
        {"X-KADDRESSBOOK-X-Department", VCF_LABEL_DEPARTMENT},
        {"X-KADDRESSBOOK-X-Office", VCF_LABEL_OFFICE},
        {"X-EVOLUTION-BLOG-URL", VCF_LABEL_BLOG},
        {"X-EVOLUTION-VIDEO-URL", VCF_LABEL_VIDEO_CHAT},
        {"X-EVOLUTION-FILE-AS", VCF_LABEL_FILE_AS},
        {"x-evolution-file-as", VCF_LABEL_FILE_AS},
        {"x-phonetic-FIRST-name", VCF_LABEL_PHONETIC_FIRST_NAME},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The C++ literal stands for the text a\, b with a single backslash; whether that
        // backslash survives tells which escape rules were applied.
        const std::string line = std::string(c.name) + ":a\\, b";
        // In every version of a card; 2.1 knows no escapes.
        EXPECT_EQ(Shown("", line), Para(c.label, "/", "a\\, b"));
        // From 3.0 on the backslash is an escape and is dropped, so a\, b is shown as a, b.
        for (const char *version : {"3.0", "4.0"}) EXPECT_EQ(Shown(version, line), Para(c.label, "/", "a, b"));
        // In a calendar the name is shown as written (CATEGORIES is the
        // calendar's own).
        if (c.label != VCF_LABEL_CATEGORIES) {
            // The calendar keeps the backslash here as well, and the name keeps its spelling:
            // x-evolution-file-as stays in small letters.
            EXPECT_EQ(Shown("1.0", line, kCal), Named(c.name, "", "a\\, b"));
        }
    }
    // Names that only look alike are no such property.
    for (const char *name : {"X-PHONETIC-FIRST-NAMES", "X-EVOLUTION-SPOUS", "NICKNAMES", "X-KADDRESSBOOK-X-"}) {
        // One letter too many, one too few, and a bare prefix with nothing after it: a match on
        // only part of the name would wrongly give these a label.
        SCOPED_TRACE(name);
        EXPECT_EQ(Shown("3.0", std::string(name) + ":v"), Named(name, "", "v"));
    }
}

// All forms end up under the one label VCF_LABEL_IMPP. The service is sought in a fixed order:
// X-SERVICE-TYPE first, then the property's own name, then the URI scheme of the value.
TEST(AddressBook, InstantMessagingInOneWay) {
    // These offsets into the block of type labels have to follow the order of that block;
    // inserting a type before them shifts both.
    const uint32_t kHome = VCF_LABEL_TYPE_FIRST + 4;
    const uint32_t kPref = VCF_LABEL_TYPE_FIRST + 6;
    struct Case {
        const char *version;
        const char *line;
        // "/" means that no list is shown at all. Otherwise the types come first and the service
        // last, whatever the order of the parameters.
        std::string list;    // the type list shown
        const char *value;
    };
    // The order of precedence shows where two sources disagree: GoogleTalk beats the scheme xmpp,
    // X-SKYPE beats sip, and X-SERVICE-TYPE=ICQ beats X-AIM. An unknown service in the parameter
    // or in X-messaging is shown as written (Matrix, irc), but an unknown scheme such as irc: adds
    // nothing. The value stays whole, with its scheme and with %20 undecoded. In the 4.0 entry
    // home stands before pref although PREF is written first.
    const std::vector<Case> cases = {
        // The service from X-SERVICE-TYPE, which is not echoed.
        {"3.0", "IMPP;X-SERVICE-TYPE=GoogleTalk:xmpp:google%20talk", List({Id(VCF_LABEL_SERVICE_GOOGLE_TALK)}),
         "xmpp:google%20talk"},
        {"3.0", "IMPP;X-SERVICE-TYPE=AIM;TYPE=HOME:aim:x", List({Id(kHome), Id(VCF_LABEL_SERVICE_AIM)}), "aim:x"},
        {"3.0", "IMPP;x-service-type=skype:x", List({Id(VCF_LABEL_SERVICE_SKYPE)}), "x"},
        {"3.0", "IMPP;X-SERVICE-TYPE=Matrix:x", List({"Matrix"}), "x"},
        // ... from the URI scheme.
        {"3.0", "IMPP:xmpp:a@b", List({Id(VCF_LABEL_SERVICE_JABBER)}), "xmpp:a@b"},
        {"3.0", "IMPP:skype:a", List({Id(VCF_LABEL_SERVICE_SKYPE)}), "skype:a"},
        {"3.0", "IMPP:aim:a", List({Id(VCF_LABEL_SERVICE_AIM)}), "aim:a"},
        {"3.0", "IMPP:ymsgr:a", List({Id(VCF_LABEL_SERVICE_YAHOO)}), "ymsgr:a"},
        {"3.0", "IMPP:msnim:a", List({Id(VCF_LABEL_SERVICE_MSN)}), "msnim:a"},
        {"3.0", "IMPP:ICQ:1", List({Id(VCF_LABEL_SERVICE_ICQ)}), "ICQ:1"},
        {"3.0", "IMPP:sip:a@b", List({Id(VCF_LABEL_SERVICE_SIP)}), "sip:a@b"},
        {"3.0", "IMPP:irc:a", "/", "irc:a"},
        {"3.0", "IMPP:a@b", "/", "a@b"},
        // 4.0 keeps PREF and TYPE.
        {"4.0", "IMPP;PREF=1;TYPE=home:xmpp:a", List({Id(kHome), Id(kPref), Id(VCF_LABEL_SERVICE_JABBER)}),
         "xmpp:a"},
        // ... from the property's name, before the scheme.
        {"", "X-AIM:a", List({Id(VCF_LABEL_SERVICE_AIM)}), "a"},
        {"", "X-ICQ:1", List({Id(VCF_LABEL_SERVICE_ICQ)}), "1"},
        {"", "X-JABBER;TYPE=HOME:a@b", List({Id(kHome), Id(VCF_LABEL_SERVICE_JABBER)}), "a@b"},
        {"3.0", "X-MSN:a", List({Id(VCF_LABEL_SERVICE_MSN)}), "a"},
        {"3.0", "X-YAHOO:a", List({Id(VCF_LABEL_SERVICE_YAHOO)}), "a"},
        {"3.0", "X-SKYPE:sip:a", List({Id(VCF_LABEL_SERVICE_SKYPE)}), "sip:a"},
        {"3.0", "X-GOOGLE-TALK:a", List({Id(VCF_LABEL_SERVICE_GOOGLE_TALK)}), "a"},
        {"3.0", "X-QQ:1", List({Id(VCF_LABEL_SERVICE_QQ)}), "1"},
        {"3.0", "X-GADUGADU:1", List({Id(VCF_LABEL_SERVICE_GADU_GADU)}), "1"},
        {"4.0", "X-GROUPWISE:a", List({Id(VCF_LABEL_SERVICE_GROUPWISE)}), "a"},
        {"3.0", "X-AIM;X-SERVICE-TYPE=ICQ:a", List({Id(VCF_LABEL_SERVICE_ICQ)}), "a"},
        // Evolution's and KDE's X-messaging/<service>-All.
        {"3.0", "X-MESSAGING/aim-All:a", List({Id(VCF_LABEL_SERVICE_AIM)}), "a"},
        {"3.0", "X-messaging/xmpp-All:a", List({Id(VCF_LABEL_SERVICE_JABBER)}), "a"},
        {"3.0", "X-messaging/gadu-All:1", List({Id(VCF_LABEL_SERVICE_GADU_GADU)}), "1"},
        {"3.0", "X-messaging/irc-All:a", List({"irc"}), "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Shown(c.version, c.line), Para(VCF_LABEL_IMPP, c.list, c.value));
    }
    // A service of any length, whole.
    const std::string longService(200, 'S');
    // At 200 characters the service is far longer than a refill of a few bytes, so it must be put
    // together from many pieces without being cut.
    EXPECT_EQ(Shown("3.0", "IMPP;X-SERVICE-TYPE=" + longService + ":x"), Para(VCF_LABEL_IMPP, List({longService}), "x"));
    // IMPP of a 2.1 card (a Google export's line without its VERSION) too;
    // in a calendar, and what only looks like these names, as before.
    EXPECT_EQ(Shown("", "IMPP;X-SERVICE-TYPE=AIM:aim:x"), Para(VCF_LABEL_IMPP, List({Id(VCF_LABEL_SERVICE_AIM)}), "aim:x"));
    // As the name is not recognised here, the parameter that a card would turn into a service is
    // echoed in the brackets.
    EXPECT_EQ(Shown("1.0", "IMPP;X-SERVICE-TYPE=AIM:aim:x", kCal), Named("IMPP", "X-SERVICE-TYPE=AIM", "aim:x"));
    // Nothing stands between the slash and -All, so there is no service to show and the name is
    // not taken for messaging.
    EXPECT_EQ(Shown("3.0", "X-MESSAGING/-All:a"), Named("X-MESSAGING/-All", "", "a"));
    // The ending -All is required: a known service after the slash is not enough.
    EXPECT_EQ(Shown("3.0", "X-MESSAGING/aim:a"), Named("X-MESSAGING/aim", "", "a"));
    // Only listed names count; X-GOOGLE-TALK is one, this abbreviation is not.
    EXPECT_EQ(Shown("3.0", "X-GTALK:a"), Named("X-GTALK", "", "a"));
    // The parameter stays an "x-" parameter where it means nothing.
    EXPECT_EQ(Shown("3.0", "NOTE;X-SERVICE-TYPE=AIM:a"), Para(VCF_LABEL_NOTE, "/", "a"));
}

// A row's value is a list of fields parted by semicolons: the kind, the value, a type number and a
// label. The kind picks the property label, and number and label together make the type list.
TEST(AddressBook, AndroidRows) {
    const std::string kRow = "X-ANDROID-CUSTOM:vnd.android.cursor.item/";
    // Here the whole paragraph is stored, not label, list and value apart, because some rows are
    // expected in the form of Named.
    struct Case {
        const char *version;
        std::string line;
        std::string shown;
    };
    // Type 0 means that the label field names the type, so "Ann;0;Godmother" lists Godmother and
    // the 0 is dropped. For relations 1 to 14 become words, while 15 or x is shown as written,
    // with the label after it if there is one. Trailing semicolons may be many, few or missing.
    // One filled field after the label, as in "1;;extra", sends the whole row back to its raw
    // form, so that no text is lost. In a 3.0 card A\;B is one field: fields are split before the
    // escapes are resolved.
    const std::vector<Case> cases = {
        {"", kRow + "nickname;Johnny;1;;;;;;;;;;;;;", Para(VCF_LABEL_NICKNAME, "/", "Johnny")},
        {"", kRow + "nickname;Jo;0;Short;;;;;;;;;;;;", Para(VCF_LABEL_NICKNAME, List({"Short"}), "Jo")},
        {"", kRow + "relation;Ann;1;;;;;;;;;;;;;", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_ASSISTANT)}), "Ann")},
        {"", kRow + "relation;Ann;2;;", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_BROTHER)}), "Ann")},
        {"", kRow + "relation;Ann;3", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_CHILD)}), "Ann")},
        {"", kRow + "relation;Ann;4;", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_DOMESTIC_PARTNER)}), "Ann")},
        {"", kRow + "relation;Ann;5", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_FATHER)}), "Ann")},
        {"", kRow + "relation;Ann;6", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_FRIEND)}), "Ann")},
        {"", kRow + "relation;Ann;7", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_MANAGER)}), "Ann")},
        {"", kRow + "relation;Ann;8", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_MOTHER)}), "Ann")},
        {"", kRow + "relation;Ann;9", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_PARENT)}), "Ann")},
        {"", kRow + "relation;Ann;10", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_PARTNER)}), "Ann")},
        {"", kRow + "relation;Ann;11", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_REFERRED_BY)}), "Ann")},
        {"", kRow + "relation;Ann;12", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_RELATIVE)}), "Ann")},
        {"", kRow + "relation;Ann;13", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_SISTER)}), "Ann")},
        {"", kRow + "relation;Ann;14", Para(VCF_LABEL_RELATED_NAME, List({Id(VCF_LABEL_WORD_SPOUSE)}), "Ann")},
        {"", kRow + "relation;Ann;0;Godmother;;;;;;;;;;;;", Para(VCF_LABEL_RELATED_NAME, List({"Godmother"}), "Ann")},
        {"", kRow + "relation;Ann;15;;", Para(VCF_LABEL_RELATED_NAME, List({"15"}), "Ann")},
        {"", kRow + "relation;Ann;x;y", Para(VCF_LABEL_RELATED_NAME, List({"x", "y"}), "Ann")},
        {"", kRow + "relation;Ann;;;", Para(VCF_LABEL_RELATED_NAME, "/", "Ann")},
        {"", kRow + "relation;Ann", Para(VCF_LABEL_RELATED_NAME, "/", "Ann")},
        {"", kRow + "contact_event;2001-02-03;1;;;;;;;;;;;;;", Para(VCF_LABEL_DATE, List({Id(VCF_LABEL_ANNIVERSARY)}), "2001-02-03")},
        {"", kRow + "contact_event;2001-02-03;2", Para(VCF_LABEL_DATE, List({Id(VCF_LABEL_WORD_OTHER)}), "2001-02-03")},
        {"", kRow + "contact_event;2001-02-03;3", Para(VCF_LABEL_DATE, List({Id(VCF_LABEL_BDAY)}), "2001-02-03")},
        {"", kRow + "contact_event;2001-02-03;0;First met", Para(VCF_LABEL_DATE, List({"First met"}), "2001-02-03")},
        // Quoted-printable, in UTF-8, and in a 3.0 card with its escapes.
        {"", "X-ANDROID-CUSTOM;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:vnd.android.cursor.item/nickname;J=C3=BC;1;;",
         Para(VCF_LABEL_NICKNAME, "/", "J{char U+00FC}")},
        {"3.0", kRow + "relation;A\\;B;0;x\\,y", Para(VCF_LABEL_RELATED_NAME, List({"x,y"}), "A;B")},
        // Any other row, or more than these fields hold, as before.
        {"", kRow + "website;http://x;1;;", Named("X-ANDROID-CUSTOM", "", "vnd.android.cursor.item/website;http://x;1;;")},
        {"", kRow + "relation;Ann;1;;extra", Named("X-ANDROID-CUSTOM", "", "vnd.android.cursor.item/relation;Ann;1;;extra")},
        {"", kRow + "nickname", Named("X-ANDROID-CUSTOM", "", "vnd.android.cursor.item/nickname")},
        {"", "X-ANDROID-CUSTOM;X-A=1:vnd.android.cursor.item/im;a",
         Named("X-ANDROID-CUSTOM", "X-A=1", "vnd.android.cursor.item/im;a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Shown(c.version, c.line), c.shown);
    }
}

}  // namespace
}  // namespace vcftest::props
