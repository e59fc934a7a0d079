// The filter's vocabulary: every keyword it recognises, lower case, and the
// property table that says what the rendering pass does with each name.
#pragma once

#include "module/instance.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vcf {

// ---- KeywordTable --------------------------------------------------------
// Groups in table order.  The "x-" rows are never compared against: an "x-"
// name is recognised by its first two characters where that matters.

enum class Keyword : uint8_t {
    // vCard property names
    Begin, End, Adr, Org, N, Agent, Logo, Photo, Label, Fn, Title, Sound, Version, Tel,
    Email, Tz, Geo, Location, Note, Url, Bday, Role, Rev, Uid, Key, Mailer, CardX,
    // vCalendar property names
    Summary, Categories, Class, DCreated, Completed, Description, DAlarm, Due, DtEnd,
    ExDate, ExRule, LastModified, MDashAlarm, RNum, Priority, PAlarm, RelatedTo, RDate,
    RRule, Resources, Sequence, DtStart, Status, Transp, Attendee, AAlarm, MAlarm, Attach,
    // vCard 4.0 property names
    Kind, Gender, Anniversary, Lang, Impp, Related, Member, ClientPidMap, Source, FbUrl,
    CalUri, CalAdrUri, Xml,
    // outside the table: the second pass treats it as "photo"
    MsCardPicture,
    // iCalendar 2.0 property names
    DtStamp, Action, Trigger, Repeat, Duration, Organizer, Contact, Comment, RecurrenceId,
    TzId, TzName, TzOffsetFrom, TzOffsetTo, TzUrl, PercentComplete, FreeBusy, Method,
    CalScale, RequestStatus, Color, Conference, Image, Created,
    // the properties address books write in vCards
    Nickname, ProdId, SortString, XMaidenName, XAbDate, XAbRelatedNames,
    // instant messaging addresses by service
    XAim, XIcq, XJabber, XMsn, XYahoo, XSkype, XGoogleTalk, XQq, XGaduGadu, XGroupWise,
    // the label of an item group, and Android's rows
    XAbLabel, XAndroidCustom,
    // Names longer than a key holds (see kLongPropertyKeywords), looked up
    // only where the word table has none.
    XPhoneticFirstName, XPhoneticMiddleName, XPhoneticLastName, XEvolutionSpouse, XEvolutionManager,
    XEvolutionAssistant, XKAddressBookSpousesName, XKAddressBookManagersName, XKAddressBookAssistantsName,
    XEvolutionAnniversary, XKAddressBookAnniversary, XKAddressBookProfession, XKAddressBookDepartment,
    XKAddressBookOffice, XEvolutionBlogUrl, XEvolutionVideoUrl, XEvolutionFileAs,
    // KDE's X-messaging/<service>-All, any service
    XMessaging,
    None,
};
constexpr std::size_t kKeywordCount = static_cast<std::size_t>(Keyword::None);

inline constexpr std::array<std::string_view, 110> kPropertyKeywords = {
    "begin", "end", "adr", "org", "n", "agent", "logo", "photo", "label", "fn", "title",
    "sound", "version", "tel", "email", "tz", "geo", "location", "note", "url", "bday",
    "role", "rev", "uid", "key", "mailer", "x-",
    "summary", "categories", "class", "dcreated", "completed", "description", "dalarm",
    "due", "dtend", "exdate", "exrule", "last-modified", "m-alarm", "rnum", "priority",
    "palarm", "related-to", "rdate", "rrule", "resources", "sequence", "dtstart", "status",
    "transp", "attendee", "aalarm", "malarm", "attach",
    "kind", "gender", "anniversary", "lang", "impp", "related", "member", "clientpidmap",
    "source", "fburl", "caluri", "caladruri", "xml",
    "ms-cardpicture",
    "dtstamp", "action", "trigger", "repeat", "duration", "organizer", "contact", "comment",
    "recurrence-id", "tzid", "tzname", "tzoffsetfrom", "tzoffsetto", "tzurl", "percent-complete",
    "freebusy", "method", "calscale", "request-status", "color", "conference", "image", "created",
    "nickname", "prodid", "sort-string", "x-maidenname", "x-abdate", "x-abrelatednames",
    "x-aim", "x-icq", "x-jabber", "x-msn", "x-yahoo", "x-skype", "x-google-talk", "x-qq", "x-gadugadu",
    "x-groupwise",
    "x-ablabel", "x-android-custom",
};
static_assert(kPropertyKeywords[static_cast<int>(Keyword::CardX)] == "x-");
static_assert(kPropertyKeywords[static_cast<int>(Keyword::Attach)] == "attach");
static_assert(kPropertyKeywords[static_cast<int>(Keyword::Xml)] == "xml");
static_assert(kPropertyKeywords[static_cast<int>(Keyword::MsCardPicture)] == "ms-cardpicture");
static_assert(kPropertyKeywords[static_cast<int>(Keyword::Created)] == "created");
static_assert(kPropertyKeywords[static_cast<int>(Keyword::XAndroidCustom)] == "x-android-custom");
static_assert(kPropertyKeywords.size() == static_cast<std::size_t>(Keyword::XPhoneticFirstName));

// Property names of more than 16 characters, lower case: compared whole
// with the folded name, for a name of that length the word table cannot
// hold.  X-messaging/<service>-All is told by its head and tail.
struct LongKeyword {
    std::string_view text;
    Keyword keyword;
};
inline constexpr std::array<LongKeyword, 17> kLongPropertyKeywords = {{
    {"x-phonetic-first-name", Keyword::XPhoneticFirstName},
    {"x-phonetic-middle-name", Keyword::XPhoneticMiddleName},
    {"x-phonetic-last-name", Keyword::XPhoneticLastName},
    {"x-evolution-spouse", Keyword::XEvolutionSpouse},
    {"x-evolution-manager", Keyword::XEvolutionManager},
    {"x-evolution-assistant", Keyword::XEvolutionAssistant},
    {"x-kaddressbook-x-spousesname", Keyword::XKAddressBookSpousesName},
    {"x-kaddressbook-x-managersname", Keyword::XKAddressBookManagersName},
    {"x-kaddressbook-x-assistantsname", Keyword::XKAddressBookAssistantsName},
    {"x-evolution-anniversary", Keyword::XEvolutionAnniversary},
    {"x-kaddressbook-x-anniversary", Keyword::XKAddressBookAnniversary},
    {"x-kaddressbook-x-profession", Keyword::XKAddressBookProfession},
    {"x-kaddressbook-x-department", Keyword::XKAddressBookDepartment},
    {"x-kaddressbook-x-office", Keyword::XKAddressBookOffice},
    {"x-evolution-blog-url", Keyword::XEvolutionBlogUrl},
    {"x-evolution-video-url", Keyword::XEvolutionVideoUrl},
    {"x-evolution-file-as", Keyword::XEvolutionFileAs},
}};
constexpr std::string_view kMessagingHead = "x-messaging/";
constexpr std::string_view kMessagingTail = "-all";
static_assert([] {
    for (std::size_t i = 0; i < kLongPropertyKeywords.size(); ++i)
        if (kLongPropertyKeywords[i].text.size() <= 16 ||
            static_cast<std::size_t>(kLongPropertyKeywords[i].keyword) !=
                static_cast<std::size_t>(Keyword::XPhoneticFirstName) + i)
            return false;
    return kMessagingHead.size() + kMessagingTail.size() >= 16;
}());

// Parameter names, then the attendee parameter names ("x-" row left out),
// then vCard 4.0's PREF, then the service of an instant messaging address.
inline constexpr std::array<std::string_view, 11> kParamNameKeywords = {
    "type", "value", "encoding", "charset", "language", "role", "status", "rsvp", "expect", "pref",
    "x-service-type",
};
inline constexpr std::array<ParamKind, 11> kParamKinds = {
    ParamKind::Type, ParamKind::ValueType, ParamKind::Encoding, ParamKind::Charset,
    ParamKind::Language, ParamKind::Role, ParamKind::Status, ParamKind::Rsvp, ParamKind::Expect,
    ParamKind::Pref, ParamKind::ServiceType,
};

// Parameter names of iCalendar 2.0 lines, looked for before the others.
inline constexpr std::array<std::string_view, 11> kCalendarParamNames = {
    "cn", "partstat", "delegated-to", "delegated-from", "sent-by", "tzid", "related",
    "fmttype", "filename", "x-filename", "x-apple-filename",
};
inline constexpr std::array<ParamKind, 11> kCalendarParamKinds = {
    ParamKind::Cn, ParamKind::PartStat, ParamKind::DelegatedTo, ParamKind::DelegatedFrom,
    ParamKind::SentBy, ParamKind::TzId, ParamKind::Related, ParamKind::FmtType,
    ParamKind::FileName, ParamKind::FileName, ParamKind::FileName,
};

// TYPE values in the order of the TypeFlags words 1 to 50.
inline constexpr std::array<std::string_view, kTypeKeywordCount> kTypeKeywords = {
    "dom", "intl", "postal", "parcel", "home", "work", "pref", "voice", "fax", "msg",
    "cell", "pager", "bbs", "modem", "car", "isdn", "video", "aol", "applelink", "attmail",
    "cis", "eworld", "internet", "ibmmail", "mcimail", "powershare", "prodigy", "tlx", "x400", "gif",
    "cgm", "wmf", "bmp", "met", "pmb", "dib", "pict", "tiff", "pdf", "ps",
    "jpeg", "qtime", "mpeg", "mpeg2", "avi", "wave", "aiff", "pcm", "x509", "pgp",
};
static_assert(kTypeKeywords[kTypeWordIntl - 1] == "intl");
static_assert(kTypeKeywords[kTypeWordPref - 1] == "pref");

// TYPE values that only vCard 4.0 knows, in the order of Card4Type.
inline constexpr std::array<std::string_view, kCard4TypeCount> kCard4TypeKeywords = {"text", "textphone"};
static_assert(kCard4TypeKeywords[static_cast<std::size_t>(Card4Type::TextPhone)] == "textphone");

// VALUE and ENCODING keywords.
inline constexpr std::array<std::string_view, 5> kValueKeywords = {"inline", "url", "content-id", "cid", "binary"};
inline constexpr std::array<ValueKind, 5> kValueKinds = {
    ValueKind::Inline, ValueKind::Url, ValueKind::ContentId, ValueKind::ContentId, ValueKind::Binary,
};
inline constexpr std::array<std::string_view, 5> kEncodingKeywords = {"7bit", "8bit", "quoted-printable", "base64", "utf-8"};
inline constexpr std::array<Encoding, 5> kEncodings = {
    Encoding::SevenBit, Encoding::EightBit, Encoding::QuotedPrintable, Encoding::Base64, Encoding::Utf8,
};

template <std::size_t N>
constexpr int FindKeyword(const std::array<std::string_view, N> &table, std::string_view folded) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i] == folded) return static_cast<int>(i);
    return -1;
}

// ---- the word table --------------------------------------------------------
// Every keyword of the tables above once, with each of its roles, found by
// one lookup of a text's key: its first 16 bytes with A to Z folded to a to
// z, as two little-endian words, and its length.  No keyword is longer than
// 16 characters, so the key decides, and one comparison of the two words
// confirms.  The "x-" rows are not in it.

constexpr std::size_t kKeyBytes = 16;

struct TextKey {
    uint64_t lo = 0;       // bytes 0 to 7, folded, zero past the length
    uint64_t hi = 0;       // bytes 8 to 15
    uint32_t length = 0;   // the whole text's length (above 16: no word)
};

// A to Z to a to z in each byte of a word; no other byte changes.
constexpr uint64_t FoldWord(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t low7 = x & ~kHigh;
    const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
    const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const uint64_t upper = atLeastA & ~aboveZ & ~x & kHigh;
    return x | (upper >> 2);
}
static_assert(FoldWord(0x5A41405B7A61C1DAull) == 0x7A61405B7A61C1DAull);

// The bytes of `text` (at most 8, from `from`) as a little-endian word.
constexpr uint64_t WordOf(std::string_view text, std::size_t from) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < 8 && from + i < text.size(); ++i)
        v |= uint64_t{static_cast<uint8_t>(text[from + i])} << (8 * i);
    return v;
}

constexpr TextKey KeyOf(std::string_view text) {
    return {FoldWord(WordOf(text, 0)), FoldWord(WordOf(text, 8)), static_cast<uint32_t>(text.size())};
}

// The first `length` (at most 16) bytes at `text`, of which at least 16
// may be read, as two little-endian words, zero past the length.
inline void LoadPadded(const char *text, uint32_t length, uint64_t *lo, uint64_t *hi) {
    uint64_t a;
    uint64_t b = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&a, text, 8);
        if (length > 8) std::memcpy(&b, text + 8, 8);
    } else {
        a = WordOf(std::string_view(text, 16), 0);
        if (length > 8) b = WordOf(std::string_view(text, 16), 8);
    }
    if (length < 8) {
        a = length == 0 ? 0 : a & (~uint64_t{0} >> (64 - 8 * length));
    } else if (length < 16 && length > 8) {
        b &= ~uint64_t{0} >> (64 - 8 * (length - 8));
    }
    *lo = a;
    *hi = b;
}

// Whether the first `length` (at most 16) bytes at `text`, of which at
// least 16 may be read, hold the byte `c` (not 0).
inline bool HasByteInPadded(const char *text, uint32_t length, uint8_t c) {
    uint64_t lo;
    uint64_t hi;
    LoadPadded(text, length, &lo, &hi);
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    auto has = [&](uint64_t x, uint32_t bytes) {
        const uint64_t y = x ^ (kOnes * c);   // a zero byte where c stands (and in the padding)
        const uint64_t zero = (y - kOnes) & ~y & kHigh;
        const uint64_t valid = bytes >= 8 ? kHigh : (kHigh & ((uint64_t{1} << (8 * bytes)) - 1));
        return (zero & valid) != 0;
    };
    return has(lo, length < 8 ? length : 8) || (length > 8 && has(hi, length - 8));
}

// The key of `length` bytes at `text`, of which at least 16 may be read.
inline TextKey KeyOfPadded(const char *text, uint32_t length) {
    if (length > kKeyBytes) return {0, 0, length};   // no word is that long
    uint64_t lo;
    uint64_t hi;
    LoadPadded(text, length, &lo, &hi);
    return {FoldWord(lo), hi == 0 ? 0 : FoldWord(hi), length};
}

// The key of a NUL-terminated text (read up to its NUL only).
inline TextKey KeyOfText(const char *text) {
    std::size_t n = 0;
    while (n < kKeyBytes && text[n] != '\0') ++n;
    TextKey key = KeyOf(std::string_view(text, n));
    while (text[n] != '\0') ++n;
    key.length = static_cast<uint32_t>(n);
    return key;
}

struct Word {
    std::string_view text;   // lower case
    TextKey key;
    int8_t property = -1;        // Keyword
    int8_t paramName = -1;       // index of kParamNameKeywords
    int8_t calendarParam = -1;   // index of kCalendarParamNames
    int8_t type = -1;            // index of kTypeKeywords (TypeFlags word - 1)
    int8_t card4Type = -1;       // index of kCard4TypeKeywords
    int8_t valueKind = -1;       // index of kValueKeywords
    int8_t encoding = -1;        // index of kEncodingKeywords
};

// 1024 slots; the multipliers were searched so that today every word has a
// slot of its own (a perfect hash).  A word added later may have to share:
// lookups probe on to the first empty slot.
constexpr std::size_t kWordCapacity = 224;
constexpr std::size_t kWordSlotBits = 10;
constexpr std::size_t kWordSlots = std::size_t{1} << kWordSlotBits;
constexpr uint64_t kWordSlotMix = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kWordSlotMultiplier = 0x63FC0D944223CAABull;
constexpr uint8_t kNoWord = 0xFF;
constexpr std::size_t WordSlot(const TextKey &key) {
    return static_cast<std::size_t>(((key.lo ^ (key.hi * kWordSlotMix) ^ key.length) * kWordSlotMultiplier) >>
                                    (64 - kWordSlotBits));
}

struct WordTable {
    std::array<Word, kWordCapacity> words{};
    std::size_t count = 0;
    std::array<uint8_t, kWordSlots> slots{};
    std::size_t longestProbe = 0;   // slots looked at for the worst word

    constexpr Word &add(std::string_view text) {
        for (std::size_t i = 0; i < count; ++i)
            if (words[i].text == text) return words[i];
        Word &w = words[count++];
        w.text = text;
        w.key = KeyOf(text);
        return w;
    }
};

inline constexpr WordTable kWordTable = [] {
    WordTable t;
    for (std::size_t i = 0; i < kPropertyKeywords.size(); ++i)
        if (i != static_cast<std::size_t>(Keyword::CardX)) t.add(kPropertyKeywords[i]).property = static_cast<int8_t>(i);
    for (std::size_t i = 0; i < kParamNameKeywords.size(); ++i) t.add(kParamNameKeywords[i]).paramName = static_cast<int8_t>(i);
    for (std::size_t i = 0; i < kCalendarParamNames.size(); ++i)
        t.add(kCalendarParamNames[i]).calendarParam = static_cast<int8_t>(i);
    for (std::size_t i = 0; i < kTypeKeywords.size(); ++i) t.add(kTypeKeywords[i]).type = static_cast<int8_t>(i);
    for (std::size_t i = 0; i < kCard4TypeKeywords.size(); ++i) t.add(kCard4TypeKeywords[i]).card4Type = static_cast<int8_t>(i);
    for (std::size_t i = 0; i < kValueKeywords.size(); ++i) t.add(kValueKeywords[i]).valueKind = static_cast<int8_t>(i);
    for (std::size_t i = 0; i < kEncodingKeywords.size(); ++i) t.add(kEncodingKeywords[i]).encoding = static_cast<int8_t>(i);
    t.slots.fill(kNoWord);
    for (std::size_t i = 0; i < t.count; ++i) {
        std::size_t slot = WordSlot(t.words[i].key);
        std::size_t probes = 1;
        while (t.slots[slot] != kNoWord) {
            slot = (slot + 1) % kWordSlots;
            ++probes;
        }
        t.slots[slot] = static_cast<uint8_t>(i);
        if (probes > t.longestProbe) t.longestProbe = probes;
    }
    return t;
}();
static_assert(kWordTable.count < kWordCapacity && kWordTable.count < kNoWord);
static_assert(kWordTable.longestProbe <= 2, "the word table's hash spreads the keywords badly");
static_assert([] {
    for (std::size_t i = 0; i < kWordTable.count; ++i)
        if (kWordTable.words[i].text.size() > kKeyBytes) return false;
    return true;
}());

// The word whose text equals the text of `key` with A to Z folded, or null.
inline const Word *FindWord(const TextKey &key) {
    if (key.length > kKeyBytes) return nullptr;
    for (std::size_t slot = WordSlot(key);; slot = (slot + 1) % kWordSlots) {
        const uint8_t i = kWordTable.slots[slot];
        if (i == kNoWord) return nullptr;
        const Word &w = kWordTable.words[i];
        if (w.key.lo == key.lo && w.key.hi == key.hi && w.key.length == key.length) return &w;
    }
}

// The property keyword of a name; Keyword::None for any other name ("x-"
// names included: that row is not compared against).
inline Keyword PropertyKeywordOf(const TextKey &key) {
    const Word *w = FindWord(key);
    return w != nullptr && w->property >= 0 ? static_cast<Keyword>(w->property) : Keyword::None;
}

// The property keyword of a folded name, as above, names of more than 16
// characters included.
Keyword FindPropertyKeyword(std::string_view folded);
// The keyword of a name of more than 16 characters (`length` bytes at
// `text`, case as written), or Keyword::None.
Keyword LongPropertyKeywordOf(const char *text, std::size_t length);

// ---- the property table --------------------------------------------------

enum class Form : uint8_t {
    Labelled,        // label, line break, value
    LabelledTypes,   // label, type list, value (TEL, EMAIL, LABEL)
    ComponentList,   // every non-empty component on a line (ORG, CATEGORIES, ...)
    FirstComponent,  // the first component only (REV)
    SubLabels,       // components under sub-labels (N, ADR, alarms)
    Attendee,        // value and the attendee parameters
    Media,           // PHOTO, LOGO, SOUND: reference, embedded or text
    Key,             // type list, then embedded or text
    Attach,          // attachment
    Agent,           // pass over a nested card
    End,             // end of card
    Skip,            // BEGIN: nothing rendered
    Unrecognised,    // the name as written is the label
    InstantMessaging,  // label, the type list with the service, value
    AndroidCustom,   // Android's rows: nickname, relation, event; others unrecognised
};

// Components shown under sub-labels.
struct SubLabelSpec {
    std::array<uint32_t, 7> labels;
    uint8_t count;          // components shown
    bool showEmpty;         // empty components keep their sub-label line
    bool typeListAfterLabel;  // ADR: the type list ends the label's line
};

inline constexpr SubLabelSpec kNParts = {
    {VCF_LABEL_N_FAMILY, VCF_LABEL_N_GIVEN, VCF_LABEL_N_ADDITIONAL, VCF_LABEL_N_PREFIX, VCF_LABEL_N_SUFFIX},
    5, true, false};
inline constexpr SubLabelSpec kAdrParts = {
    {VCF_LABEL_ADR_POBOX, VCF_LABEL_ADR_EXTENDED, VCF_LABEL_ADR_STREET, VCF_LABEL_ADR_LOCALITY,
     VCF_LABEL_ADR_REGION, VCF_LABEL_ADR_POSTCODE, VCF_LABEL_ADR_COUNTRY},
    7, true, true};
// vCard 4.0's GENDER: sex and gender identity, both lines always shown.
inline constexpr SubLabelSpec kGenderParts = {{VCF_LABEL_GENDER_SEX, VCF_LABEL_GENDER_IDENTITY}, 2, true, false};
inline constexpr SubLabelSpec kAudioAlarmParts = {
    {VCF_LABEL_ALARM_RUN_TIME, VCF_LABEL_ALARM_SNOOZE_TIME, VCF_LABEL_ALARM_REPEAT, VCF_LABEL_ALARM_AUDIO},
    4, false, false};
inline constexpr SubLabelSpec kMailAlarmParts = {
    {VCF_LABEL_ALARM_RUN_TIME, VCF_LABEL_ALARM_SNOOZE_TIME, VCF_LABEL_ALARM_REPEAT, VCF_LABEL_ALARM_EMAIL,
     VCF_LABEL_ALARM_TEXT},
    5, false, false};
inline constexpr SubLabelSpec kAlarmParts = {
    {VCF_LABEL_ALARM_RUN_TIME, VCF_LABEL_ALARM_SNOOZE_TIME, VCF_LABEL_ALARM_REPEAT, VCF_LABEL_ALARM_TEXT},
    4, false, false};
// The attendee parameters, in the order they are shown: CN, ROLE, STATUS,
// PARTSTAT, RSVP, EXPECT, DELEGATED-TO, DELEGATED-FROM, SENT-BY (vCalendar
// 1.0 has ROLE, STATUS, RSVP and EXPECT; the others are read from iCalendar
// 2.0 lines only).
inline constexpr std::array<uint32_t, 9> kAttendeeParamLabels = {
    VCF_LABEL_PARAM_CN, VCF_LABEL_ROLE, VCF_LABEL_ATTENDEE_STATUS, VCF_LABEL_PARAM_PARTSTAT,
    VCF_LABEL_ATTENDEE_RSVP, VCF_LABEL_ATTENDEE_EXPECT, VCF_LABEL_PARAM_DELEGATED_TO,
    VCF_LABEL_PARAM_DELEGATED_FROM, VCF_LABEL_PARAM_SENT_BY};

// Which inputs a row of the property table serves; for any other input the
// name is unrecognised.
enum class Scope : uint8_t {
    Any,
    Calendar,     // vCalendar input only
    Card40,       // vCard 4.0 only (version code 4)
    Calendar20,   // vCalendar input whose VERSION is 2.0 (iCalendar) only
    Card,         // vCard input only, any version
};

struct PropertyRow {
    Keyword name;
    Scope scope;
    Form form;
    uint32_t label;
    const SubLabelSpec *parts;
};

// The rendering pass, in the order names are compared.
inline constexpr std::array<PropertyRow, 126> kPropertyTable = {{
    {Keyword::N, Scope::Any, Form::SubLabels, VCF_LABEL_N, &kNParts},
    {Keyword::Fn, Scope::Any, Form::Labelled, VCF_LABEL_FN, nullptr},
    {Keyword::Adr, Scope::Any, Form::SubLabels, VCF_LABEL_ADR, &kAdrParts},
    {Keyword::Label, Scope::Any, Form::LabelledTypes, VCF_LABEL_LABEL, nullptr},
    {Keyword::Bday, Scope::Any, Form::Labelled, VCF_LABEL_BDAY, nullptr},
    {Keyword::Mailer, Scope::Any, Form::Labelled, VCF_LABEL_MAILER, nullptr},
    {Keyword::Tz, Scope::Any, Form::Labelled, VCF_LABEL_TZ, nullptr},
    {Keyword::Version, Scope::Any, Form::Labelled, VCF_LABEL_VERSION, nullptr},
    {Keyword::Rev, Scope::Any, Form::FirstComponent, VCF_LABEL_REV, nullptr},
    {Keyword::Tel, Scope::Any, Form::LabelledTypes, VCF_LABEL_TEL, nullptr},
    {Keyword::Org, Scope::Any, Form::ComponentList, VCF_LABEL_ORG, nullptr},
    {Keyword::Title, Scope::Any, Form::Labelled, VCF_LABEL_TITLE, nullptr},
    {Keyword::Role, Scope::Any, Form::Labelled, VCF_LABEL_ROLE, nullptr},
    {Keyword::Email, Scope::Any, Form::LabelledTypes, VCF_LABEL_EMAIL, nullptr},
    {Keyword::Geo, Scope::Any, Form::Labelled, VCF_LABEL_GEO, nullptr},
    {Keyword::Location, Scope::Any, Form::Labelled, VCF_LABEL_LOCATION, nullptr},
    {Keyword::Url, Scope::Any, Form::Labelled, VCF_LABEL_URL, nullptr},
    {Keyword::Uid, Scope::Any, Form::Labelled, VCF_LABEL_UID, nullptr},
    {Keyword::Key, Scope::Any, Form::Key, VCF_LABEL_KEY, nullptr},
    {Keyword::Note, Scope::Any, Form::Labelled, VCF_LABEL_NOTE, nullptr},
    {Keyword::Logo, Scope::Any, Form::Media, VCF_LABEL_LOGO, nullptr},
    {Keyword::Sound, Scope::Any, Form::Media, VCF_LABEL_SOUND, nullptr},
    {Keyword::Photo, Scope::Any, Form::Media, VCF_LABEL_PHOTO, nullptr},
    {Keyword::MsCardPicture, Scope::Any, Form::Media, VCF_LABEL_PHOTO, nullptr},
    {Keyword::Agent, Scope::Any, Form::Agent, 0, nullptr},
    {Keyword::End, Scope::Any, Form::End, 0, nullptr},
    {Keyword::Summary, Scope::Calendar, Form::Labelled, VCF_LABEL_SUMMARY, nullptr},
    {Keyword::Categories, Scope::Calendar, Form::ComponentList, VCF_LABEL_CATEGORIES, nullptr},
    {Keyword::Class, Scope::Calendar, Form::Labelled, VCF_LABEL_CLASS, nullptr},
    {Keyword::DCreated, Scope::Calendar, Form::Labelled, VCF_LABEL_DCREATED, nullptr},
    {Keyword::Completed, Scope::Calendar, Form::Labelled, VCF_LABEL_COMPLETED, nullptr},
    {Keyword::Description, Scope::Calendar, Form::Labelled, VCF_LABEL_DESCRIPTION, nullptr},
    {Keyword::DAlarm, Scope::Calendar, Form::SubLabels, VCF_LABEL_DALARM, &kAlarmParts},
    {Keyword::Due, Scope::Calendar, Form::Labelled, VCF_LABEL_DUE, nullptr},
    {Keyword::DtEnd, Scope::Calendar, Form::Labelled, VCF_LABEL_DTEND, nullptr},
    {Keyword::ExDate, Scope::Calendar, Form::Labelled, VCF_LABEL_EXDATE, nullptr},
    {Keyword::ExRule, Scope::Calendar, Form::Labelled, VCF_LABEL_EXRULE, nullptr},
    {Keyword::LastModified, Scope::Calendar, Form::Labelled, VCF_LABEL_LAST_MODIFIED, nullptr},
    {Keyword::MDashAlarm, Scope::Calendar, Form::Labelled, VCF_LABEL_MALARM, nullptr},
    {Keyword::RNum, Scope::Calendar, Form::Labelled, VCF_LABEL_RNUM, nullptr},
    {Keyword::Priority, Scope::Calendar, Form::Labelled, VCF_LABEL_PRIORITY, nullptr},
    {Keyword::PAlarm, Scope::Calendar, Form::SubLabels, VCF_LABEL_PALARM, &kAlarmParts},
    {Keyword::RelatedTo, Scope::Calendar, Form::Labelled, VCF_LABEL_RELATED_TO, nullptr},
    {Keyword::RDate, Scope::Calendar, Form::ComponentList, VCF_LABEL_RDATE, nullptr},
    {Keyword::RRule, Scope::Calendar, Form::Labelled, VCF_LABEL_RRULE, nullptr},
    {Keyword::Resources, Scope::Calendar, Form::ComponentList, VCF_LABEL_RESOURCES, nullptr},
    {Keyword::Sequence, Scope::Calendar, Form::Labelled, VCF_LABEL_SEQUENCE, nullptr},
    {Keyword::DtStart, Scope::Calendar, Form::Labelled, VCF_LABEL_DTSTART, nullptr},
    {Keyword::Status, Scope::Calendar, Form::Labelled, VCF_LABEL_ATTENDEE_STATUS, nullptr},
    {Keyword::Transp, Scope::Calendar, Form::Labelled, VCF_LABEL_TRANSP, nullptr},
    {Keyword::Attendee, Scope::Calendar, Form::Attendee, VCF_LABEL_ATTENDEE, nullptr},
    {Keyword::AAlarm, Scope::Calendar, Form::SubLabels, VCF_LABEL_AALARM, &kAudioAlarmParts},
    {Keyword::MAlarm, Scope::Calendar, Form::SubLabels, VCF_LABEL_MALARM, &kMailAlarmParts},
    {Keyword::Attach, Scope::Calendar, Form::Attach, VCF_LABEL_ATTACH, nullptr},
    {Keyword::Begin, Scope::Any, Form::Skip, 0, nullptr},
    {Keyword::Kind, Scope::Card40, Form::Labelled, VCF_LABEL_KIND, nullptr},
    {Keyword::Gender, Scope::Card40, Form::SubLabels, VCF_LABEL_GENDER, &kGenderParts},
    {Keyword::Anniversary, Scope::Card40, Form::Labelled, VCF_LABEL_ANNIVERSARY, nullptr},
    {Keyword::Lang, Scope::Card40, Form::LabelledTypes, VCF_LABEL_LANG, nullptr},
    {Keyword::Impp, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::Related, Scope::Card40, Form::LabelledTypes, VCF_LABEL_RELATED, nullptr},
    {Keyword::Member, Scope::Card40, Form::LabelledTypes, VCF_LABEL_MEMBER, nullptr},
    {Keyword::ClientPidMap, Scope::Card40, Form::Labelled, VCF_LABEL_CLIENTPIDMAP, nullptr},
    {Keyword::Source, Scope::Card40, Form::LabelledTypes, VCF_LABEL_SOURCE, nullptr},
    {Keyword::FbUrl, Scope::Card40, Form::LabelledTypes, VCF_LABEL_FBURL, nullptr},
    {Keyword::CalUri, Scope::Card40, Form::LabelledTypes, VCF_LABEL_CALURI, nullptr},
    {Keyword::CalAdrUri, Scope::Card40, Form::LabelledTypes, VCF_LABEL_CALADRURI, nullptr},
    {Keyword::Xml, Scope::Card40, Form::Labelled, VCF_LABEL_XML, nullptr},
    // iCalendar 2.0
    {Keyword::DtStamp, Scope::Calendar20, Form::Labelled, VCF_LABEL_DTSTAMP, nullptr},
    {Keyword::Action, Scope::Calendar20, Form::Labelled, VCF_LABEL_ACTION, nullptr},
    {Keyword::Trigger, Scope::Calendar20, Form::Labelled, VCF_LABEL_TRIGGER, nullptr},
    {Keyword::Repeat, Scope::Calendar20, Form::Labelled, VCF_LABEL_REPEAT, nullptr},
    {Keyword::Duration, Scope::Calendar20, Form::Labelled, VCF_LABEL_DURATION, nullptr},
    {Keyword::Organizer, Scope::Calendar20, Form::Attendee, VCF_LABEL_ORGANIZER, nullptr},
    {Keyword::Contact, Scope::Calendar20, Form::Labelled, VCF_LABEL_CONTACT, nullptr},
    {Keyword::Comment, Scope::Calendar20, Form::Labelled, VCF_LABEL_COMMENT, nullptr},
    {Keyword::RecurrenceId, Scope::Calendar20, Form::Labelled, VCF_LABEL_RECURRENCE_ID, nullptr},
    {Keyword::TzId, Scope::Calendar20, Form::Labelled, VCF_LABEL_TZID, nullptr},
    {Keyword::TzName, Scope::Calendar20, Form::Labelled, VCF_LABEL_TZNAME, nullptr},
    {Keyword::TzOffsetFrom, Scope::Calendar20, Form::Labelled, VCF_LABEL_TZOFFSETFROM, nullptr},
    {Keyword::TzOffsetTo, Scope::Calendar20, Form::Labelled, VCF_LABEL_TZOFFSETTO, nullptr},
    {Keyword::TzUrl, Scope::Calendar20, Form::Labelled, VCF_LABEL_TZURL, nullptr},
    {Keyword::PercentComplete, Scope::Calendar20, Form::Labelled, VCF_LABEL_PERCENT_COMPLETE, nullptr},
    {Keyword::FreeBusy, Scope::Calendar20, Form::Labelled, VCF_LABEL_FREEBUSY, nullptr},
    {Keyword::Method, Scope::Calendar20, Form::Labelled, VCF_LABEL_METHOD, nullptr},
    {Keyword::CalScale, Scope::Calendar20, Form::Labelled, VCF_LABEL_CALSCALE, nullptr},
    {Keyword::RequestStatus, Scope::Calendar20, Form::Labelled, VCF_LABEL_REQUEST_STATUS, nullptr},
    {Keyword::Color, Scope::Calendar20, Form::Labelled, VCF_LABEL_COLOR, nullptr},
    {Keyword::Conference, Scope::Calendar20, Form::Labelled, VCF_LABEL_CONFERENCE, nullptr},
    {Keyword::Image, Scope::Calendar20, Form::Attach, VCF_LABEL_IMAGE, nullptr},
    {Keyword::Created, Scope::Calendar20, Form::Labelled, VCF_LABEL_DCREATED, nullptr},
    // what address books write in vCards
    {Keyword::Nickname, Scope::Card, Form::Labelled, VCF_LABEL_NICKNAME, nullptr},
    {Keyword::ProdId, Scope::Card, Form::Labelled, VCF_LABEL_PRODID, nullptr},
    {Keyword::SortString, Scope::Card, Form::Labelled, VCF_LABEL_SORT_STRING, nullptr},
    {Keyword::XPhoneticFirstName, Scope::Card, Form::Labelled, VCF_LABEL_PHONETIC_FIRST_NAME, nullptr},
    {Keyword::XPhoneticMiddleName, Scope::Card, Form::Labelled, VCF_LABEL_PHONETIC_MIDDLE_NAME, nullptr},
    {Keyword::XPhoneticLastName, Scope::Card, Form::Labelled, VCF_LABEL_PHONETIC_LAST_NAME, nullptr},
    {Keyword::XMaidenName, Scope::Card, Form::Labelled, VCF_LABEL_MAIDEN_NAME, nullptr},
    {Keyword::XAbDate, Scope::Card, Form::Labelled, VCF_LABEL_DATE, nullptr},
    {Keyword::XAbRelatedNames, Scope::Card, Form::Labelled, VCF_LABEL_RELATED_NAME, nullptr},
    {Keyword::XEvolutionSpouse, Scope::Card, Form::Labelled, VCF_LABEL_SPOUSE, nullptr},
    {Keyword::XEvolutionManager, Scope::Card, Form::Labelled, VCF_LABEL_MANAGER, nullptr},
    {Keyword::XEvolutionAssistant, Scope::Card, Form::Labelled, VCF_LABEL_ASSISTANT, nullptr},
    {Keyword::XKAddressBookSpousesName, Scope::Card, Form::Labelled, VCF_LABEL_SPOUSE, nullptr},
    {Keyword::XKAddressBookManagersName, Scope::Card, Form::Labelled, VCF_LABEL_MANAGER, nullptr},
    {Keyword::XKAddressBookAssistantsName, Scope::Card, Form::Labelled, VCF_LABEL_ASSISTANT, nullptr},
    {Keyword::XEvolutionAnniversary, Scope::Card, Form::Labelled, VCF_LABEL_ANNIVERSARY, nullptr},
    {Keyword::XKAddressBookAnniversary, Scope::Card, Form::Labelled, VCF_LABEL_ANNIVERSARY, nullptr},
    {Keyword::XKAddressBookProfession, Scope::Card, Form::Labelled, VCF_LABEL_PROFESSION, nullptr},
    {Keyword::XKAddressBookDepartment, Scope::Card, Form::Labelled, VCF_LABEL_DEPARTMENT, nullptr},
    {Keyword::XKAddressBookOffice, Scope::Card, Form::Labelled, VCF_LABEL_OFFICE, nullptr},
    {Keyword::XEvolutionBlogUrl, Scope::Card, Form::Labelled, VCF_LABEL_BLOG, nullptr},
    {Keyword::XEvolutionVideoUrl, Scope::Card, Form::Labelled, VCF_LABEL_VIDEO_CHAT, nullptr},
    {Keyword::XEvolutionFileAs, Scope::Card, Form::Labelled, VCF_LABEL_FILE_AS, nullptr},
    {Keyword::XAim, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XIcq, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XJabber, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XMsn, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XYahoo, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XSkype, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XGoogleTalk, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XQq, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XGaduGadu, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XGroupWise, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XMessaging, Scope::Card, Form::InstantMessaging, VCF_LABEL_IMPP, nullptr},
    {Keyword::XAndroidCustom, Scope::Card, Form::AndroidCustom, VCF_LABEL_NICKNAME, nullptr},
}};
// CATEGORIES of a card: its value as one text, as written.
inline constexpr PropertyRow kCardCategoriesRow = {Keyword::Categories, Scope::Card, Form::Labelled,
                                                   VCF_LABEL_CATEGORIES, nullptr};

// The row of every property keyword, or -1 (the "x-" row has none).
inline constexpr std::array<int8_t, kKeywordCount> kRowOfKeyword = [] {
    std::array<int8_t, kKeywordCount> rows{};
    rows.fill(-1);
    for (std::size_t i = 0; i < kPropertyTable.size(); ++i)
        rows[static_cast<std::size_t>(kPropertyTable[i].name)] = static_cast<int8_t>(i);
    return rows;
}();
static_assert(kRowOfKeyword[static_cast<int>(Keyword::CardX)] == -1);

// The row for an unrecognised name.
inline constexpr PropertyRow kUnrecognisedRow = {Keyword::None, Scope::Any, Form::Unrecognised, 0, nullptr};

// The row the rendering pass uses for a keyword in an input of `fileId`
// whose card or calendar has `versionCode`.
inline const PropertyRow &RowFor(Keyword keyword, uint16_t fileId, uint16_t versionCode) {
    if (keyword == Keyword::None) return kUnrecognisedRow;
    const int row = kRowOfKeyword[static_cast<std::size_t>(keyword)];
    if (row < 0) return kUnrecognisedRow;
    const PropertyRow &r = kPropertyTable[static_cast<std::size_t>(row)];
    if (r.scope == Scope::Any) return r;
    if ((r.scope == Scope::Calendar || r.scope == Scope::Calendar20) && fileId != VCF_FILE_ID_VCALENDAR)
        return keyword == Keyword::Categories && fileId == VCF_FILE_ID_VCARD ? kCardCategoriesRow : kUnrecognisedRow;
    if (r.scope == Scope::Card40 && versionCode != kVersion40) return kUnrecognisedRow;
    if (r.scope == Scope::Calendar20 && versionCode != kVersion20) return kUnrecognisedRow;
    if (r.scope == Scope::Card && fileId != VCF_FILE_ID_VCARD) return kUnrecognisedRow;
    return r;
}

}  // namespace vcf
