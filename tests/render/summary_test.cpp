// The summary block, through whole runs.
#include "render_fixture.h"

#include <gtest/gtest.h>

namespace {

using rendertest::Cat;
using rendertest::Chars;
using rendertest::L;

// Expected in front of a value whose recorded CHARSET is UTF-8; kDefault then follows the value to
// switch back.
constexpr const char *kUtf8 = "SetCharSet 0x14B00000";
// Stands before a value without CHARSET and also behind one that ran under another charset, so its
// place in a list matters as much as its presence.
constexpr const char *kDefault = "SetCharSet 0x00030100";
// Ends a line inside an entry and, as the last event, closes the whole block.
constexpr const char *kBreak = "PutSpecialChar 5";
// Stands between the parts of N, and after every name in a type list, the last one included.
constexpr const char *kSep = "PutSpecialChar 6";
// Closes an entry or a contact group. A missing name, title, organisation or address leaves none,
// while an empty contact group still ends with one.
constexpr const char *kPara = "PutBreak 1 0";

// Phones, e-mail addresses and URLs when the card has none, and the closing
// line break of the block.
const std::vector<std::string> kNoContacts = {"SetStyle 6", kPara, "SetStyle 6", kPara, "SetStyle 6", kPara, kBreak};

// The brackets around the type list of a phone or e-mail address. They are expected only where the
// line names a type.
const std::vector<std::string> kTypeOpen = {kDefault, Chars("        ( ")};
// Carries the line break that otherwise follows the value directly, so an entry with a type list
// must not add another kBreak of its own.
const std::vector<std::string> kTypeClose = {kDefault, Chars(" )"), kBreak};

// The name entry for plain text without CHARSET. A name with a decoded non-ASCII character is
// spelled out in its case instead, because such a character is an event of its own ("char U+00E9")
// between two Chars runs.
std::vector<std::string> Name(const char *text) { return L("SetStyle 3", kDefault, Chars(text), kPara); }

// Puts `lines` between BEGIN and END and returns the summary part of the run's events. Every line
// in `lines` must bring its own CR LF, since END follows at once: "FN:\r\n" becomes
// "BEGIN:VCARD\r\nFN:\r\nEND:VCARD\r\n". Any id other than the vCard one gets the VCALENDAR
// wrapper.
std::vector<std::string> SummaryOf(const std::string &lines, uint16_t fileId = VCF_FILE_ID_VCARD) {
    const std::string kind = fileId == VCF_FILE_ID_VCARD ? "VCARD" : "VCALENDAR";
    const std::string text = "BEGIN:" + kind + "\r\n" + lines + "END:" + kind + "\r\n";
    return rendertest::SummaryLines(vcftest::Run(text, fileId));
}

// `card` holds just the lines inside the wrapper; `summary` is the complete expected block, so a
// surplus event fails a case as surely as a missing one.
struct Case {
    const char *name;
    std::string card;
    std::vector<std::string> summary;
};

// EXPECT rather than ASSERT lets the remaining cases of a table run after a mismatch, and the
// trace tells which case it was.
void Check(const Case &c, uint16_t fileId = VCF_FILE_ID_VCARD) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SummaryOf(c.card, fileId), c.summary);
}

// The name style is set even when the card has no name, but the paragraph break needs an FN or N
// line: without one, SetStyle 3 stands alone, while an empty FN still gives charset and paragraph.
TEST(SummaryBlock, Name) {
    // N is split at the semicolons and shown by index 3 1 2 0 4: Public;John;Quincy;Dr.;Esq. comes
    // out as Dr., John, Quincy, Public, Esq. Five parts need four separators, and missing parts
    // keep their charset event and separator, so "Public;John" has four as well.
    const Case cases[] = {
        {"FN wins over N", "VERSION:2.1\r\nN:Smith;John\r\nFN:John Smith\r\n", Cat({Name("John Smith"), kNoContacts})},
        {"N in the order 3 1 2 0 4", "N:Public;John;Quincy;Dr.;Esq.\r\n",
         Cat({L("SetStyle 3", kDefault, Chars("Dr."), kSep, kDefault, Chars("John"), kSep, kDefault, Chars("Quincy"), kSep,
                kDefault, Chars("Public"), kSep, kDefault, Chars("Esq."), kPara),
              kNoContacts})},
        {"N with empty parts keeps four separators", "N:Public;John\r\n",
         Cat({L("SetStyle 3", kDefault, kSep, kDefault, Chars("John"), kSep, kDefault, kSep, kDefault, Chars("Public"), kSep,
                kDefault, kPara),
              kNoContacts})},
        {"neither FN nor N", "VERSION:2.1\r\nNOTE:x\r\n", Cat({L("SetStyle 3"), kNoContacts})},
        {"an empty FN still closes", "FN:\r\n", Cat({L("SetStyle 3", kDefault, kPara), kNoContacts})},
    };
    for (const Case &c : cases) Check(c);
}

// Title (style 4) and organisation (style 5) leave no trace when absent, unlike the name style
// before them. The empty middle part of "ACME;;Sales" is dropped with its line break, giving two
// lines and not three.
TEST(SummaryBlock, TitleAndOrganisation) {
    const Case cases[] = {
        {"title", "TITLE:Boss\r\n", Cat({L("SetStyle 3", "SetStyle 4", kDefault, Chars("Boss"), kPara), kNoContacts})},
        {"organisation lines", "ORG:ACME;;Sales\r\n",
         Cat({L("SetStyle 3", "SetStyle 5", kDefault, Chars("ACME"), kBreak, kDefault, Chars("Sales"), kBreak, kPara),
              kNoContacts})},
        {"order of the block, not of the input", "ORG:O\r\nTITLE:T\r\nFN:F\r\n",
         Cat({Name("F"), L("SetStyle 4", kDefault, Chars("T"), kPara, "SetStyle 5", kDefault, Chars("O"), kBreak, kPara),
              kNoContacts})},
    };
    for (const Case &c : cases) Check(c);
}

TEST(SummaryBlock, AddressLayouts) {
    // Style 3 is the name slot without a name, style 6 opens the address. The contact groups use
    // style 6 too, so a card with an address has four of them instead of three.
    const std::vector<std::string> head = {"SetStyle 3", "SetStyle 6"};
    // ADR parts 0 to 2 take a line each when filled. Part 3 opens the town line, ", " leads in the
    // region, and three spaces join a code to a region; without a region the code moves to a line
    // of its own. The country follows, then one extra line break before the paragraph. Empty parts
    // leave no events.
    const Case cases[] = {
        {"full address", "ADR:;;1 Main St;Springfield;IL;K1A;USA\r\n",
         Cat({head,
              L(kDefault, Chars("1 Main St"), kBreak, kDefault, Chars("Springfield"), kDefault, Chars(", "), kDefault,
                Chars("IL"), kDefault, Chars("   "), kDefault, Chars("K1A"), kBreak, kDefault, Chars("USA"), kBreak,
                kBreak, kPara),
              kNoContacts})},
        {"the comma needs a region, the spaces a code", "ADR:;;Main St;Springfield;;K1A\r\n",
         Cat({head,
              L(kDefault, Chars("Main St"), kBreak, kDefault, Chars("Springfield"), kBreak, kDefault, Chars("K1A"), kBreak,
                kBreak, kPara),
              kNoContacts})},
        {"region without a code", "ADR:PO 1;Ext;;Town;ST;;Land\r\n",
         Cat({head,
              L(kDefault, Chars("PO 1"), kBreak, kDefault, Chars("Ext"), kBreak, kDefault, Chars("Town"), kDefault,
                Chars(", "), kDefault, Chars("ST"), kBreak, kDefault, Chars("Land"), kBreak, kBreak, kPara),
              kNoContacts})},
        {"an empty label still gets its lines", "LABEL:\r\n", Cat({head, L(kDefault, kBreak, kPara), kNoContacts})},
    };
    for (const Case &c : cases) Check(c);
}

// One address is shown, picked by rank: LABEL with INTL, other LABEL, ADR with INTL, other ADR.
// Input order decides only within a rank, where HOME and WORK count as the same slot. INTL works
// bare and as TYPE=INTL.
TEST(SummaryBlock, AddressPrecedence) {
    // A label ends with one line break.
    auto shown = [](const char *text) {
        return Cat({L("SetStyle 3", "SetStyle 6", kDefault, Chars(text), kBreak, kPara), kNoContacts});
    };
    // A structured address ends with two, so the expected events tell which kind of line was
    // chosen even if the texts were alike.
    auto shownAdr = [](const char *street) {
        return Cat({L("SetStyle 3", "SetStyle 6", kDefault, Chars(street), kBreak, kBreak, kPara), kNoContacts});
    };
    const Case cases[] = {
        {"international label first",
         "ADR:;;adr\r\nADR;INTL:;;intl adr\r\nLABEL:label\r\nLABEL;INTL:intl label\r\n", shown("intl label")},
        {"then the other label", "ADR;INTL:;;intl adr\r\nLABEL;HOME:label\r\nADR:;;adr\r\n", shown("label")},
        {"then the international address", "ADR:;;adr\r\nADR;TYPE=INTL:;;intl adr\r\n", shownAdr("intl adr")},
        {"the first address of a slot", "ADR;HOME:;;first\r\nADR;WORK:;;second\r\n", shownAdr("first")},
        {"the first label of a slot", "LABEL:first\r\nLABEL:second\r\n", shown("first")},
    };
    for (const Case &c : cases) Check(c);
}

TEST(SummaryBlock, PhonesEmailsUrls) {
    // Twelve addresses e0 to e11 go in; the expected block stops after e9, without any sign that
    // two were left out.
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "EMAIL:e" + std::to_string(i) + "\r\n";
    // The empty phone group comes first, then the style that opens the e-mail group.
    std::vector<std::string> ten = {"SetStyle 3", "SetStyle 6", kPara, "SetStyle 6"};
    for (int i = 0; i < 10; ++i) {
        ten.push_back(kDefault);
        ten.push_back(Chars("e" + std::to_string(i)));
        ten.push_back(kBreak);
    }
    // Closes the e-mail group, then adds the empty URL group and the break that ends the block.
    ten.insert(ten.end(), {kPara, "SetStyle 6", kPara, kBreak});

    // Every type name is a string id followed by a separator: WORK;FAX gives 79429, separator,
    // 79432, separator. URLs get no type list, even with WORK on the line.
    const Case cases[] = {
        {"two phones with their type lists", "TEL;HOME:1\r\nTEL;WORK;FAX:2\r\n",
         Cat({L("SetStyle 3", "SetStyle 6", kDefault, Chars("1")), kTypeOpen, L("PutStringById 79428", kSep), kTypeClose,
              L(kDefault, Chars("2")), kTypeOpen, L("PutStringById 79429", kSep, "PutStringById 79432", kSep), kTypeClose,
              L(kPara, "SetStyle 6", kPara, "SetStyle 6", kPara, kBreak)})},
        {"a phone without TYPE", "TEL:555\r\n",
         L("SetStyle 3", "SetStyle 6", kDefault, Chars("555"), kBreak, kPara, "SetStyle 6", kPara, "SetStyle 6", kPara,
           kBreak)},
        {"e-mail with its type", "EMAIL;INTERNET:a@b\r\n",
         Cat({L("SetStyle 3", "SetStyle 6", kPara, "SetStyle 6", kDefault, Chars("a@b")), kTypeOpen,
              L("PutStringById 79446", kSep), kTypeClose, L(kPara, "SetStyle 6", kPara, kBreak)})},
        {"two URLs, no type lists", "URL;WORK:http://a\r\nURL:http://b\r\n",
         L("SetStyle 3", "SetStyle 6", kPara, "SetStyle 6", kPara, "SetStyle 6", kDefault, Chars("http://a"), kBreak,
           kDefault, Chars("http://b"), kBreak, kPara, kBreak)},
        {"twelve e-mail addresses show ten", twelve, ten},
    };
    for (const Case &c : cases) Check(c);
}

// Every entry reads its value under the ENCODING of its own recorded line,
// and under its CHARSET where one is recorded.
TEST(SummaryBlock, EachEntryUnderItsOwnLine) {
    // Values are split at semicolons before they are decoded: "A=42C;D=3BE" gives the lines "ABC"
    // and "D;E", the decoded semicolon staying inside its part. With a charset, every part of N,
    // even an empty one, switches to it and back. The phone case is the exception for charsets:
    // bytes C3 A9 come out as the single U+00E9 because the UTF-8 of the ORG still holds, neither
    // the phone's own ISO-8859-1 nor the later NOTE's charset.
    const Case cases[] = {
        {"a quoted-printable FN leaves an ORG without ENCODING raw",
         "FN;ENCODING=QUOTED-PRINTABLE:J=6Fhn\r\nORG:A=41;B\r\n",
         Cat({Name("John"), L("SetStyle 5", kDefault, Chars("A=41"), kBreak, kDefault, Chars("B"), kBreak, kPara),
              kNoContacts})},
        {"a quoted-printable ORG decodes after a plain FN", "FN:Plain\r\nORG;ENCODING=QUOTED-PRINTABLE:A=42C;D=3BE\r\n",
         Cat({Name("Plain"), L("SetStyle 5", kDefault, Chars("ABC"), kBreak, kDefault, Chars("D;E"), kBreak, kPara),
              kNoContacts})},
        {"a quoted-printable N decodes", "N;CHARSET=UTF-8;QUOTED-PRINTABLE:D=C3=BCrst;Hans\r\n",
         Cat({L("SetStyle 3", kUtf8, kDefault, kSep, kUtf8, Chars("Hans"), kDefault, kSep, kUtf8, kDefault, kSep, kUtf8,
                Chars("D"), "char U+00FC", Chars("rst"), kDefault, kSep, kUtf8, kDefault, kPara),
              kNoContacts})},
        {"a quoted-printable address decodes, a plain title does not",
         "TITLE:T=41\r\nADR;ENCODING=QUOTED-PRINTABLE:;;Main=20St=3B 5;Town\r\n",
         Cat({L("SetStyle 3", "SetStyle 4", kDefault, Chars("T=41"), kPara, "SetStyle 6", kDefault, Chars("Main St; 5"),
                kBreak, kDefault, Chars("Town"), kBreak, kBreak, kPara),
              kNoContacts})},
        {"a plain ADR after a quoted-printable title",
         "TITLE;QUOTED-PRINTABLE:=54\r\nADR:;;x=41\r\n",
         Cat({L("SetStyle 3", "SetStyle 4", kDefault, Chars("T"), kPara, "SetStyle 6", kDefault, Chars("x=41"), kBreak,
                kBreak, kPara),
              kNoContacts})},
        {"two FN lines: the first, under its own encoding and charset",
         "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Jos=C3=A9\r\nFN;CHARSET=ISO-8859-1:Other=41\r\n",
         Cat({L("SetStyle 3", kUtf8, Chars("Jos"), "char U+00E9", kDefault, kPara), kNoContacts})},
        {"two ORG lines: the first, under its own charset",
         "ORG;CHARSET=UTF-8:\xC3\xA9\r\nORG;CHARSET=WINDOWS-1251:x\r\n",
         Cat({L("SetStyle 3", "SetStyle 5", kUtf8, "char U+00E9", kDefault, kBreak, kPara), kNoContacts})},
        {"phones run under the charset the entries before left",
         "ORG;CHARSET=UTF-8:O\r\nTEL;CHARSET=ISO-8859-1:\xC3\xA9\r\nNOTE;CHARSET=WINDOWS-1251:x\r\n",
         L("SetStyle 3", "SetStyle 5", kUtf8, Chars("O"), kDefault, kBreak, kPara, "SetStyle 6", kUtf8, "char U+00E9",
           kDefault, kBreak, kPara, "SetStyle 6", kPara, "SetStyle 6", kPara, kBreak)},
        {"a quoted-printable phone", "TEL;ENCODING=QUOTED-PRINTABLE:=35=35\r\nTEL:=36\r\n",
         L("SetStyle 3", "SetStyle 6", kDefault, Chars("55"), kBreak, kDefault, Chars("=36"), kBreak, kPara, "SetStyle 6",
           kPara, "SetStyle 6", kPara, kBreak)},
    };
    for (const Case &c : cases) Check(c);
}

TEST(SummaryBlock, CalendarEntriesInFixedOrder) {
    // A calendar block has neither a name style nor contact groups, just style 4 entries in the
    // order SUMMARY, LOCATION, DTSTART, STATUS and the closing break, which stands alone when none
    // is present. Without CHARSET the decoded bytes C3 A4 stay two characters, U+00C3 and U+00A4.
    const Case cases[] = {
        {"all four, input order reversed",
         "BEGIN:VEVENT\r\nSTATUS:CONFIRMED\r\nDTSTART:20240102T100000\r\nLOCATION:Room 1\r\nSUMMARY:Meeting\r\nEND:VEVENT\r\n",
         L("SetStyle 4", kDefault, Chars("Meeting"), kPara, "SetStyle 4", kDefault, Chars("Room 1"), kPara, "SetStyle 4",
           kDefault, Chars("20240102T100000"), kPara, "SetStyle 4", kDefault, Chars("CONFIRMED"), kPara, kBreak)},
        {"only what is there, decoded by its encoding",
         "BEGIN:VEVENT\r\nLOCATION;ENCODING=QUOTED-PRINTABLE:R=C3=A4um\r\nDTSTART:2024\r\nEND:VEVENT\r\n",
         L("SetStyle 4", kDefault, Chars("R"), "char U+00C3", "char U+00A4", Chars("um"), kPara, "SetStyle 4", kDefault,
           Chars("2024"), kPara, kBreak)},
        {"no entry at all", "BEGIN:VTODO\r\nPRIORITY:1\r\nEND:VTODO\r\n", L(kBreak)},
        {"the first SUMMARY", "BEGIN:VEVENT\r\nSUMMARY:one\r\nSUMMARY:two\r\nEND:VEVENT\r\n",
         L("SetStyle 4", kDefault, Chars("one"), kPara, kBreak)},
    };
    // The id selects both the VCALENDAR wrapper and the way the text is read.
    for (const Case &c : cases) Check(c, VCF_FILE_ID_VCALENDAR);
}

// A file cut off inside a soft line break: the collecting pass meets the end
// of the input there, yet the summary and the rendering pass, which start
// again from recorded positions, show everything.
TEST(SummaryBlock, InputEndingInsideASoftBreak) {
    // The equals sign is followed by each form of line end, and by a second CR that has no LF to
    // pair with.
    for (const char *tail : {"=\r", "=\r\n", "=\n", "=\r\r"}) {
        // PrintToString shows the control characters as escapes, which keeps the trace readable.
        SCOPED_TRACE(testing::PrintToString(std::string(tail)));
        // No END line follows, so the tail is the very last input.
        const std::string card =
            std::string("BEGIN:VCARD\r\nFN:Ann\r\nORG:Acme\r\nNOTE;ENCODING=QUOTED-PRINTABLE:abc") + tail;
        const auto result = vcftest::Run(card);
        EXPECT_TRUE(result.reachedEnd);
        EXPECT_EQ(rendertest::SummaryLines(result),
                  Cat({Name("Ann"), L("SetStyle 5", kDefault, Chars("Acme"), kBreak, kPara), kNoContacts}));
        const auto lines = rendertest::RenderingLines(result);
        // The note's value ends at "abc"; neither the equals sign nor the line end after it may
        // show up as text.
        const std::vector<std::string> note = {"PutStringById 79400", kBreak, "SetStyle 1", "PutSpecialChar 1",
                                               "PutSpecialChar 1", kDefault, Chars("abc"), kBreak, kPara, "PutBreak 2 0"};
        // Must stop the test here: with fewer lines, the iterator arithmetic below would start
        // before the beginning.
        ASSERT_GE(lines.size(), note.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(note.size()), lines.end()), note);
        // The summary accounts for 5 paragraphs: name, organisation and three empty contact
        // groups. The other 3 come from the rendering pass.
        EXPECT_EQ(rendertest::CountBreaks(result.events, VCF_BREAK_PARAGRAPH), 5u + 3u);
    }
}

// A stop asked for inside the block lets every entry run; it takes effect
// once the block is done and the rendering pass is set up, before a token.
TEST(SummaryBlock, StopInsideTheBlock) {
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Ann\r\nTITLE:Boss\r\nTEL:1\r\nEMAIL:a@b\r\nURL:u\r\nNOTE:n\r\nEND:VCARD\r\n";
    // The uninterrupted run is the yardstick for both the events and the block's length.
    const auto plain = vcftest::Run(card);

    hostkit::SessionOptions options;
    // Asks for a stop at the first paragraph break, the one after "Ann", with title, phone, e-mail
    // and URL still to come.
    options.breakPolicy = [](uint32_t kind, std::size_t index) -> int32_t { return kind == 1 && index == 0 ? 1 : 0; };
    std::size_t eventsAtStop = 0;
    // Starts at a value the check below does not accept, so a hook that never ran cannot pass.
    uint32_t renderPassAtStop = 9;
    std::size_t hookCalls = 0;
    options.betweenReads = [&](hostkit::SessionContext &ctx) {
        // Just the first gap between two reads is recorded; a later one would overwrite the state
        // at the stop.
        if (hookCalls++ != 0) return;
        eventsAtStop = ctx.recorder.events().size();
        renderPassAtStop = vcf::S(ctx.instance).renderPass;
    };
    const auto stopped = vcftest::Run(card, VCF_FILE_ID_VCARD, options);

    // Stopping and resuming must neither lose nor repeat an event.
    EXPECT_EQ(vcftest::Lines(stopped), vcftest::Lines(plain));
    // One stop means two reads with one gap between them.
    EXPECT_EQ(stopped.readCalls, 2u);
    EXPECT_EQ(hookCalls, 1u);
    EXPECT_EQ(renderPassAtStop, 1u);
    // The first call ended with the whole summary block and nothing after it.
    const auto summary = rendertest::SummaryLines(plain);
    // Cuts the final event list back to what existed when the first read returned.
    const auto firstCall = hostkit::EventLines(std::span(stopped.events).first(eventsAtStop));
    ASSERT_GE(firstCall.size(), summary.size());
    // Compared from the end, because events from opening the file may precede the block.
    EXPECT_EQ(std::vector<std::string>(firstCall.end() - static_cast<std::ptrdiff_t>(summary.size()), firstCall.end()),
              summary);
    // Makes sure that the compared block reaches its closing break and does not end at the
    // paragraph where the stop was asked for.
    EXPECT_EQ(summary.back(), kBreak);
}

}  // namespace
