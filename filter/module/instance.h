// The per-instance record.  Everything the filter knows about one input lives
// here; the filter keeps no state anywhere else.
//
//   0      +--------------------------------------+
//          | SaveArea (7200 bytes)                |  copied out/in by VwGetData /
//          |   parse state, positions, pending    |  VwSetData: fixed-width values
//          |   char, counters, version, charset   |  only, nothing that points
//          |   calendar nesting, iCalendar slots  |  into memory; its allocation
//          |   slot parameters, label groups      |  table is below, beside
//          |   ... free ...                       |  SaveArea
//   4656   |   FirstPassRecord (ends at 7200)     |
//   7200   +--------------------------------------+
//          | working state (not saved)            |  cleared by VwStreamOpen
//          |   ... free (kWorkingFree) ...        |
//   12744  +--------------------------------------+
//          | OutputRoutines: 145 routine pointers |
//          | userWord1, userWord2                 |
//          | selfPointer                          |
//          +--------------------------------------+
#pragma once

#include "vcfilter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vcf {

constexpr std::size_t kSaveAreaSize = 7200;
constexpr std::size_t kWorkingEnd = 12744;
constexpr std::size_t kRoutineSlots = 145;
constexpr std::size_t kTextSize = 256;     // every text field: 255 characters and a NUL
constexpr std::size_t kComponentCount = 7;
constexpr std::size_t kSlotCount = 10;     // TEL, EMAIL, URL slots of the first pass
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

using Text = std::array<char, kTextSize>;

// Per-line texts that only the current content line needs (vCard 4.0
// parameters): 63 characters and a NUL, longer ones cut.
constexpr std::size_t kLineTextSize = 64;
using LineText = std::array<char, kLineTextSize>;

// Version codes (versionCode).
constexpr uint16_t kVersion21 = 1;   // "2.1", any other text, and before any VERSION
constexpr uint16_t kVersion20 = 2;
constexpr uint16_t kVersion30 = 3;
constexpr uint16_t kVersion40 = 4;
// 2.0 and 4.0 read every line as UTF-8 unless it names a CHARSET.
constexpr bool VersionReadsUtf8(uint16_t code) { return code == kVersion20 || code == kVersion40; }

// TYPE values that are no known word, kept per line (see typeTexts).
constexpr std::size_t kTypeTextCount = 4;

// ---- content-line state machine ------------------------------------------

enum class ParseState : uint32_t {
    Name = 0,        // reading a group or the property name
    ParamName = 1,   // after ";": a parameter name or a bare parameter
    ParamValue = 2,  // after "=": a parameter value
    Value = 3,       // after ":": the value comes next
};
constexpr uint32_t kParseStateCount = 4;

enum class TokenKind : uint32_t {
    Dot = 0,         // "." in Name
    Semicolon = 1,   // ";" in Name, ParamName, ParamValue
    Equals = 2,      // "=" in ParamName
    Colon = 3,       // ":" in Name, ParamName, ParamValue
    EndOfLine = 4,   // CR or LF; at once in Value
    EndOfInput = 5,  // the real end of the stream
};
constexpr uint32_t kTokenKindCount = 6;

// hasPendingChar: what the line unfolding read ahead.
enum class Pending : uint32_t {
    None = 0,
    Char = 1,        // pendingChar waits to be delivered
    EndOfInput = 2,  // the end of the input was met while reading ahead
    LineEnd = 3,     // the line has ended after a backslash that was read
                     // ahead of it: lineEndChar comes with the line-end
                     // status, then afterLineEnd is what waits
};

// ---- parameters ----------------------------------------------------------

enum class ParamKind : uint32_t {
    None = 0, Type = 1, ValueType = 2, Encoding = 3, Charset = 4, Language = 5,
    Role = 6, Status = 7, Rsvp = 8, Expect = 9, Extension = 10,
    Pref = 11,   // vCard 4.0's PREF; ignored in older cards
    // iCalendar 2.0
    Cn = 12, PartStat = 13, DelegatedTo = 14, DelegatedFrom = 15, SentBy = 16,
    TzId = 17, Related = 18, FmtType = 19, FileName = 20,
    ServiceType = 21,   // X-SERVICE-TYPE: the service of an instant messaging address
};

enum class ValueKind : uint32_t { Inline = 0, Url = 1, ContentId = 2, Extension = 3, Binary = 4 };

enum class Encoding : uint32_t {
    SevenBit = 0, EightBit = 1, QuotedPrintable = 2, Base64 = 3, Extension = 4, Utf8 = 5,
};

// TYPE flags: one bit per flag in one word.  Bit n - 1 is TYPE keyword n
// (1 to 50), then extensionType and anyType, then the TYPE values that only
// vCard 4.0 knows, then one for a TYPE value that is no known word.  One
// word, so that the per-line reset is one store and each of the save area's
// twenty copies takes 8 bytes.
constexpr std::size_t kTypeKeywordCount = 50;
constexpr std::size_t kTypeWordIntl = 2;
constexpr std::size_t kTypeWordPref = 7;
enum class Card4Type : uint32_t {
    Text = 0,        // "text": the number takes text messages
    TextPhone = 1,   // "textphone": a text telephone
};
constexpr std::size_t kCard4TypeCount = 2;
// The bit of TYPE keyword `word` (1 to 50).
constexpr uint64_t TypeWordBit(std::size_t word) { return uint64_t{1} << (word - 1); }
constexpr uint64_t kTypeKeywordBits = (uint64_t{1} << kTypeKeywordCount) - 1;
constexpr uint64_t kTypeBitExtension = uint64_t{1} << kTypeKeywordCount;        // a TYPE value "x-..."
constexpr uint64_t kTypeBitAnyType = uint64_t{1} << (kTypeKeywordCount + 1);    // any TYPE recognised
constexpr uint64_t Card4TypeBit(Card4Type t) {
    return uint64_t{1} << (kTypeKeywordCount + 2 + static_cast<uint32_t>(t));
}
// A TYPE value that is no known word was given (its text is among
// WorkingState::typeTexts; a recorded slot reads it again from its line).
constexpr uint64_t kTypeBitUnknown = uint64_t{1} << (kTypeKeywordCount + 2 + kCard4TypeCount);
static_assert(kTypeKeywordCount + 3 + kCard4TypeCount <= 64);
struct TypeFlags {
    uint64_t bits;
    constexpr bool has(uint64_t bit) const { return (bits & bit) != 0; }
};
static_assert(sizeof(TypeFlags) == 8);

// ---- first-pass record ---------------------------------------------------

// Where the key properties of the current section stand, with the ENCODING
// and CHARSET of the very line whose position each slot holds.
struct FirstPassRecord {
    std::array<uint32_t, kSlotCount> telPos;
    std::array<uint32_t, kSlotCount> emailPos;
    std::array<uint32_t, kSlotCount> urlPos;
    std::array<Encoding, kSlotCount> telEncoding;
    std::array<Encoding, kSlotCount> emailEncoding;
    std::array<Encoding, kSlotCount> urlEncoding;
    Encoding fnEncoding;
    Encoding nEncoding;
    Encoding titleEncoding;
    Encoding orgEncoding;
    Encoding intlLabelEncoding;
    Encoding labelEncoding;
    Encoding intlAdrEncoding;
    Encoding adrEncoding;
    Encoding summaryEncoding;
    Encoding locationEncoding;
    Encoding dtstartEncoding;
    Encoding statusEncoding;
    std::array<TypeFlags, kSlotCount> telTypes;
    std::array<TypeFlags, kSlotCount> emailTypes;
    uint32_t fnPos;
    uint32_t nPos;
    uint32_t titlePos;
    uint32_t orgPos;
    uint32_t intlLabelPos;
    uint32_t labelPos;
    uint32_t intlAdrPos;
    uint32_t adrPos;
    uint32_t summaryPos;
    uint32_t locationPos;
    uint32_t dtstartPos;
    uint32_t statusPos;
    Text fnCharset;
    Text nCharset;
    Text titleCharset;
    Text orgCharset;
    Text intlLabelCharset;
    Text labelCharset;
    Text intlAdrCharset;
    Text adrCharset;
};

// ---- component nesting (vCalendar input; cards in cards) -----------------

// What a BEGIN line opens.  Event to TimeZone are the kinds of entries;
// Other is any name the filter does not know, told apart by a hash.  Card
// is a level of a vCard input: the card a section shows and each card
// written inside it.
enum class ComponentKind : uint8_t {
    None = 0, Calendar = 1,
    Event = 2, Todo = 3, Journal = 4, FreeBusy = 5, TimeZone = 6,
    Alarm = 7, Standard = 8, Daylight = 9,
    Other = 10,
    Card = 11,
};
constexpr std::size_t kNestingLevels = 8;

// The open components, outermost first: the calendar (when there is one),
// the entry, then what is nested in it; in a vCard input the card, then
// the cards nested in it.  Levels past the eighth are only
// counted.  A restored save area may hold anything here: every reader
// checks the depth against the arrays and treats an unknown code as Other.
struct Nesting {
    uint32_t depth;                                  // open components
    std::array<ComponentKind, kNestingLevels> kinds;
    std::array<uint32_t, kNestingLevels> nameHashes; // of Other kinds: hash of the folded name; of
                                                     // Card levels: where their BEGIN line starts
};
static_assert(sizeof(Nesting) == 44);

struct CalendarState {
    Nesting nesting;         // as the current pass has read so far
    Nesting sectionStart;    // at the start of the section: each pass starts from it
    // Summary slots of iCalendar entries, beside the first-pass record and
    // reset with it: the TZID of a time zone, the DUE of a to-do.
    uint32_t tzidPos;
    uint32_t duePos;
    Encoding tzidEncoding;
    Encoding dueEncoding;
};

// ---- the save area -------------------------------------------------------

struct SaveAreaHead {
    ParseState parseState;     // first field: the state machine
    uint32_t tokenPos;         // where the current token started
    uint32_t paramPos;         // first parameter of the line, or kNoPosition
    uint32_t valuePos;         // first character of the value, or kNoPosition
    uint32_t savedPosition;    // recorded by VwStreamTell (low 32 bits)
    uint32_t savedPositionHigh;  // its high 32 bits, for inputs over 4 GiB
    uint32_t renderPass;       // 0 collecting, 1 rendering
    Pending hasPendingChar;    // what the unfolding read ahead
    uint8_t pendingChar;       // the character read ahead
    uint8_t lineEndChar;       // Pending::LineEnd: the character of the line end
    uint8_t afterLineEnd;      // Pending::LineEnd: the Pending that follows it
    uint8_t pad0[1];
    uint32_t objectCounter;    // numbers attachments, from 1
    int16_t passCount;         // passes finished in this section
    uint16_t versionCode;      // 1 "2.1" (and default), 2 "2.0", 3 "3.0", 4 "4.0"
    Text charsetName;          // the CHARSET text in force, as written
};

// Where the parameters of the line of each TEL and EMAIL slot start (the
// slot's paramPos), or kNoPosition: the summary block reads the slot's TYPE
// values there again.  Reset with the first-pass record.
struct SlotParamStarts {
    std::array<uint32_t, kSlotCount> tel;
    std::array<uint32_t, kSlotCount> email;
};
static_assert(sizeof(SlotParamStarts) == 80);

// The item groups of the current card ("item1.TEL" and the
// "item1.X-ABLabel" that names it), as the collecting pass meets them: for
// each of the first 32, a hash of the group name (folded), where a line of
// the group starts (where its group name stands, so that the name can be
// read again there: a hash that two names share is settled by the names),
// and in `labelEncoding` the ENCODING of that line with the entry's state.
// Until the group's X-ABLabel line is met the line is the first other line
// of the group; from then on it is the label line.  Reset with the
// first-pass record; a restored area may hold anything, and every reader
// takes an entry only by its state bits and an encoding it knows.
constexpr std::size_t kLabelGroupCount = 32;
constexpr uint16_t kGroupEncodingMask = 0x00FF;
constexpr uint16_t kGroupInUse = 0x0100;     // the entry holds a group
constexpr uint16_t kGroupLabelled = 0x0200;  // its line is the group's X-ABLabel line
constexpr uint16_t kGroupShown = 0x0400;     // a line of the group other than the label shows it
struct LabelGroups {
    std::array<uint32_t, kLabelGroupCount> nameHash;
    std::array<uint32_t, kLabelGroupCount> labelPos;
    std::array<uint16_t, kLabelGroupCount> labelEncoding;
};
static_assert(sizeof(LabelGroups) == 320);

// The item group of the line of each TEL, EMAIL and URL slot: the index + 1
// of its entry among labelGroups, 0 for none (the summary block shows the
// group's label after the slot's types).  Reset with the first-pass record.
struct SlotGroups {
    std::array<uint8_t, kSlotCount> tel;
    std::array<uint8_t, kSlotCount> email;
    std::array<uint8_t, kSlotCount> url;
    std::array<uint8_t, 2> pad;
};
static_assert(sizeof(SlotGroups) == 32);

// The save area's allocation table.  Every region has a fixed place, checked
// below; a new field takes its bytes from `free` (or from a region's own
// reserve) and the table and its checks change with it.
//
//   offset  bytes  region
//        0    300  head         parse state, positions, pending character,
//                               counters, version, the CHARSET in force
//      300    104  calendar     component nesting (now and at the section's
//                               start), the TZID and DUE slots
//      404     80  slotParams   parameter start of each TEL and EMAIL slot
//      484    320  labelGroups  hash, line position and encoding of 32 groups
//      804     64  lineReserve  kept for the reading of lines and sections
//                               (nesting, lines between calendar entries)
//      868     32  slotGroups   the item group of each TEL, EMAIL and URL slot
//      900   3756  free
//     4656   2544  record       the first-pass record, ending at 7200: the
//                               host copies exactly these 7200 bytes
constexpr std::size_t kLineReserveSize = 64;
constexpr std::size_t kSaveAreaFree = 3756;
struct SaveArea {
    SaveAreaHead head;
    CalendarState calendar;
    SlotParamStarts slotParams;
    LabelGroups labelGroups;
    std::array<uint8_t, kLineReserveSize> lineReserve;
    SlotGroups slotGroups;
    std::array<uint8_t, kSaveAreaFree> free;
    FirstPassRecord record;    // ends exactly at byte 7200
};
static_assert(sizeof(SaveAreaHead) == 300 && sizeof(CalendarState) == 104 && sizeof(FirstPassRecord) == 2544);
static_assert(offsetof(SaveArea, head) == 0);
static_assert(offsetof(SaveArea, calendar) == 300);
static_assert(offsetof(SaveArea, slotParams) == 404);
static_assert(offsetof(SaveArea, labelGroups) == 484);
static_assert(offsetof(SaveArea, lineReserve) == 804);
static_assert(offsetof(SaveArea, slotGroups) == 868);
static_assert(offsetof(SaveArea, free) == 900);
static_assert(offsetof(SaveArea, record) == 4656);
static_assert(offsetof(SaveArea, record) + sizeof(FirstPassRecord) == kSaveAreaSize);
static_assert(sizeof(SaveArea) == kSaveAreaSize);
static_assert(std::is_trivially_copyable_v<SaveArea>);

// ---- working state -------------------------------------------------------

// A place of the reading: the reader's position, what the unfolding read
// ahead and the tokenizer's positions, to come back to after reading
// elsewhere in the input (properties.h: MarkReading, ReturnToReading).
enum class LeadBytes : uint32_t;
struct ReadingPoint {
    uint64_t position;
    Pending pending;
    uint8_t pendingChar;
    uint8_t lineEndChar;
    uint8_t afterLineEnd;
    ParseState parseState;
    uint32_t tokenPos;
    uint32_t paramPos;
    uint32_t valuePos;
    uint32_t endOfInput;
    uint32_t tokenLength;
    const char *keyedText;
    const char *tokenText;
    LeadBytes leadBytes;
    uint64_t trailPos;
};

// WorkingState::lineExtras.
constexpr uint8_t kLineServiceType = 1;   // the line has an X-SERVICE-TYPE
constexpr uint8_t kLineService = 2;       // its type list shows a service

// The lead bytes of a double-byte set: a byte in the set's range starts a
// two-byte character whatever its second byte is.
enum class LeadBytes : uint32_t {
    None = 0,
    ShiftJis = 1,   // 0x81 to 0x9F and 0xE0 to 0xFC
    Wide = 2,       // GBK and Big5: 0x81 to 0xFE
};
constexpr uint64_t kNoTrail = ~uint64_t{0};

constexpr std::size_t kStyleCount = 9;
enum class Style : uint32_t {
    Label = 0, Value = 1, ComponentLabel = 2, SummaryA = 3, SummaryB = 4,
    SummaryC = 5, SummaryD = 6, StructuredPara = 7, PropertyPara = 8,
};

// Parameters of iCalendar 2.0 lines, kept for the current line only (per-
// line texts, cut at 63 characters).
struct CalendarParams {
    LineText cn;
    LineText partstat;
    LineText delegatedTo;
    LineText delegatedFrom;
    LineText sentBy;
    LineText tzid;            // shown after the label, as a type list is
    LineText related;
    LineText fileName;        // FILENAME, X-FILENAME or X-APPLE-FILENAME
    uint32_t mediaTypePos;     // FMTTYPE: where its text stands in the input
    uint32_t mediaTypeLength;  // 0 when the line has none
    uint32_t any;              // 1 once one of these is set on the line
};

struct WorkingState {
    uint16_t fileId;                 // 1141 or 1196
    uint16_t pad0[3];
    ByteReader *reader;              // the handle given to VwStreamOpen
    Text propertyName;               // the current property name, as written
    // The summary block's name: where each component of the N value starts.
    std::array<uint64_t, kComponentCount> componentStart;
    // parameters of the current property
    ParamKind paramKind;
    TypeFlags typeFlags;
    // The TYPE values of the line that are no known word, as written, in
    // their order: the first four, each cut at 63 characters; the first
    // empty one ends the list.
    std::array<LineText, kTypeTextCount> typeTexts;
    ValueKind valueKind;
    Encoding encoding;
    Text attendeeRole;
    Text attendeeStatus;
    Text attendeeRsvp;
    Text attendeeExpect;
    Text extParamName;
    Text extParamValue;
    // vCard 4.0: the TYPE values of a RELATED line (kinds of relation), as
    // written, joined by commas
    LineText relationKinds;
    CalendarParams calendarParams;
    uint32_t nameStart;              // where the current line's property name began
    // The item group of the current line ("item1" of item1.TEL): where its
    // first group token starts (kNoPosition: the line has none), and the
    // group's name, folded, its parts joined by "." (groupText).
    uint32_t groupStart;
    // The label the current line shows after its types: the index + 1 of
    // its group among labelGroups, 0 for none.
    uint8_t groupLabel;
    // kLineServiceType, kLineService: what the current line has of these.
    uint8_t lineExtras;
    uint16_t pad4;
    Text groupText;
    // Instant messaging: the service shown after the types, a label ID, or
    // when 0 the text `serviceText`; `serviceType` is X-SERVICE-TYPE as written.
    uint32_t serviceLabel;
    Text serviceType;
    Text serviceText;
    // Where the value of the label groupLabel names starts, and the CHARSET
    // of its line (empty when it has none): found when groupLabel is set.
    ReadingPoint labelValue;
    Text labelCharset;
    // driver flags
    uint32_t endOfInput;
    uint32_t endOfCard;
    uint32_t stopRequested;
    // styles
    uint32_t nextStyleId;
    std::array<uint32_t, kStyleCount> styleIds;
    // A value of a double-byte set read with escapes (see LeadBytes): the
    // reader follows its characters so that a second byte 0x5C stays data.
    LeadBytes leadBytes;             // None outside such a value
    uint32_t pad1;
    uint64_t trailPos;               // input position of the expected second byte
    // LookupCharsetCode's last answer for a name other than utf-8 and the
    // empty one: the first 16 bytes of that charsetName, and its code (0
    // before the first).
    std::array<uint64_t, 2> charsetKey;
    uint32_t charsetCode;
    // The keyword of propertyName plus 1 (0: none), looked up once when the
    // name is taken.
    uint8_t propertyKeyword;
    // The collecting pass of a vCard: the line before was AGENT, and the
    // AGENT's own card has begun (this pass does not follow its nesting).
    uint8_t afterAgent;
    uint8_t inAgentCard;
    uint8_t pad2[1];
    // The length of the token NextToken wrote last, into the buffer
    // `keyedText` (kTokenCapacity bytes, no NUL inside the token);
    // `tokenText` is that buffer while the read loop runs the token's
    // action, and null at any other time.
    uint32_t tokenLength;
    uint32_t pad3;
    const char *keyedText;
    const char *tokenText;
    // The host routines the filter calls, resolved from OutputRoutines once
    // (after VwLocalUp, VwStreamOpen and every VwSetSoRtn): null where the
    // slot holds SODummy or null, so that no call is made through it.
    struct HostCalls {
        VcfPutCharFn putChar;
        VcfPutSpecialCharFn putSpecialChar;
        VcfSetCharHeightFn setCharHeight;
        VcfSetTabStopFn setTabStop;
        VcfPutBreakFn putBreak;
        VcfStartSectionFn startSection;
        VcfPutGraphicFn putGraphic;
        VcfBeginTagFn beginTag;
        VcfEndTagFn endTag;
        VcfSetTextOptionFn setTextOptionA;
        VcfSetTextOptionFn setTextOptionB;
        VcfSetCharSetFn setCharSet;
        VcfNewObjectIdFn newObjectId;
        VcfPutStringByIdFn putStringById;
        VcfSetObjectInfoFn setObjectInfo;
        VcfSetStyleFn setStyle;
        VcfSetFormatAttributeFn setFormatAttribute;
    } calls;
};

// The working state takes 4104 of its 5544 bytes; what is left before
// the routines is free room.  A new field takes its bytes from here.
constexpr std::size_t kWorkingFree = 1440;
static_assert(kSaveAreaSize + sizeof(WorkingState) + kWorkingFree == kWorkingEnd);

}  // namespace vcf

// The instance itself.  Its name is the opaque type of the public header.
struct FilterInstance {
    vcf::SaveArea save;
    vcf::WorkingState work;
    uint8_t workFree[vcf::kWorkingFree];   // the working state's free room
    std::array<HostRoutine, vcf::kRoutineSlots> routines;
    uint64_t userWord1;
    uint64_t userWord2;
    FilterInstance *selfPointer;     // the block's own address; released through it
};

static_assert(offsetof(FilterInstance, save) == 0);
static_assert(offsetof(FilterInstance, work) == vcf::kSaveAreaSize);
static_assert(offsetof(FilterInstance, routines) == vcf::kWorkingEnd);
static_assert(offsetof(FilterInstance, userWord1) == vcf::kWorkingEnd + vcf::kRoutineSlots * 8);
static_assert(offsetof(FilterInstance, selfPointer) + sizeof(void *) == sizeof(FilterInstance));
static_assert(std::is_trivially_copyable_v<FilterInstance>);
static_assert(VCF_SAVE_AREA_SIZE == vcf::kSaveAreaSize && VCF_WORKING_SIZE == vcf::kWorkingEnd);

namespace vcf {

using Instance = FilterInstance;

// Short accessors: the save area's head and the working state.
inline SaveAreaHead &S(Instance *inst) { return inst->save.head; }
inline WorkingState &W(Instance *inst) { return inst->work; }
inline FirstPassRecord &R(Instance *inst) { return inst->save.record; }
inline CalendarState &C(Instance *inst) { return inst->save.calendar; }

// A vCalendar input whose VERSION is 2.0: iCalendar.
inline bool IsICalendar(Instance *inst) {
    return inst->work.fileId == VCF_FILE_ID_VCALENDAR && inst->save.head.versionCode == kVersion20;
}

}  // namespace vcf
