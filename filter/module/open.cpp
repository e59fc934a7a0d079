// Stream open and section setup, and the per-line reset.
#include "host/routines.h"
#include "input/reader.h"
#include "input/tokenizer.h"
#include "module/driver.h"
#include "module/export.h"
#include "properties/properties.h"

#include <cstring>
#include <string_view>

using namespace vcf;

namespace {

constexpr uint32_t kStreamInfoValue = 120;
constexpr std::size_t kStreamInfoNameOffset = 24;

// One row of the style table that DefineStyle turns into calls. The kind decides which fields
// count: a character style never reads tabs, and a paragraph style reads nothing but tabs.
struct StyleSpec {
    uint32_t kind;             // 0 character style, 1 paragraph style
    uint32_t bold;             // SetFormatAttribute (8, 2, x)
    uint32_t italic;           // (8, 4, x)
    // Signed because 0 already means underline sent as off. LabelStyle holds -1 and sends no
    // underline call, while ValueStyle holds 0 and sends one with 0.
    int32_t underline;         // (8, 3, x), -1 when not set
    uint32_t height;           // SetCharHeight, 0 when not set
    std::array<uint32_t, 2> tabs;  // paragraph styles: kind << 16 | position
};

// The nine styles, in definition order; ids 0 to 8.
constexpr std::array<StyleSpec, kStyleCount> kStyles = {{
    {0, 1, 1, -1, 0, {}},            // LabelStyle
    {0, 0, 0, 0, 0, {}},             // ValueStyle
    {0, 0, 0, 1, 0, {}},             // ComponentLabelStyle
    {0, 1, 0, 0, 44, {}},            // SummaryStyleA
    {0, 1, 0, 0, 32, {}},            // SummaryStyleB
    {0, 1, 0, 0, 28, {}},            // SummaryStyleC
    {0, 1, 0, 0, 24, {}},            // SummaryStyleD
    {1, 0, 0, -1, 0, {(2u << 16) | 2160u, (1u << 16) | 2340u}},  // StructuredParaStyle
    {1, 0, 0, -1, 0, {(1u << 16) | 360u, (1u << 16) | 360u}},    // PropertyParaStyle: the same stop twice
}};

// The attribute calls must stay between BeginTag and EndTag, which carry the same id, since that
// pair brackets the definition.
void DefineStyle(Instance *inst, uint32_t id, const StyleSpec &spec) {
    const StyleDefinition definition = {28, id, spec.kind, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    BeginTag(inst, VCF_TAG_STYLE, id, &definition);
    if (spec.kind == 0) {
        SetFormatAttribute(inst, 8, 2, spec.bold);
        SetFormatAttribute(inst, 8, 4, spec.italic);
        if (spec.underline >= 0) SetFormatAttribute(inst, 8, 3, static_cast<uint32_t>(spec.underline));
        SetTextOptionA(inst, 1, 0);
        SetTextOptionB(inst, 1, 0);
        if (spec.height != 0) SetCharHeight(inst, spec.height);
    } else {
        SetFormatAttribute(inst, 21, 0, 0);
        for (uint32_t tab : spec.tabs) {
            // Unpacks one table entry: (2 << 16) | 2160 is 133232, which gives kind 2 from the
            // high half and position 2160 from the low half. A position must therefore stay below
            // 65536, or it would spill into the kind.
            const TabStopRecord stop = {tab >> 16, 0, 0, tab & 0xFFFFu};
            SetTabStop(inst, &stop);
        }
        SetFormatAttribute(inst, 23, 0, 0);
    }
    EndTag(inst, VCF_TAG_STYLE, id);
}

bool FoldedEquals(const char *text, std::string_view keyword) {
    char folded[kTokenCapacity];
    FoldCase(text, folded, sizeof folded);
    return keyword == folded;
}

}  // namespace

// Brings the per-line state back to its defaults. OnPropertyValue calls this after each property,
// so nothing parsed for one line, such as its encoding or group, carries over to the next.
void vcf::ResetPropertyState(Instance *inst) {
    WorkingState &w = W(inst);
    SaveAreaHead &s = S(inst);
    w.propertyName[0] = '\0';
    // Zero means no keyword. OnPropertyValue subtracts one to get the Keyword, so the stored
    // number is one higher than the enum value.
    w.propertyKeyword = 0;
    w.paramKind = ParamKind::None;
    w.valueKind = ValueKind::Inline;
    w.encoding = Encoding::SevenBit;
    w.typeFlags = TypeFlags{};
    static_assert(kTypeTextCount == 4);
    // Just the first byte is cleared, which makes each text an empty string; the older bytes
    // behind it remain. The assertion above forces an edit here when the number of texts changes.
    w.typeTexts[0][0] = w.typeTexts[1][0] = w.typeTexts[2][0] = w.typeTexts[3][0] = '\0';
    w.attendeeRole[0] = '\0';
    w.attendeeStatus[0] = '\0';
    w.attendeeRsvp[0] = '\0';
    w.attendeeExpect[0] = '\0';
    w.extParamName[0] = '\0';
    w.extParamValue[0] = '\0';
    CalendarParams &c = w.calendarParams;
    // Lines without calendar parameters skip the clearing. Code that fills one of these fields has
    // to set `any` as well, or the text would survive into the next line.
    if (c.any != 0) {
        for (LineText *text : {&c.cn, &c.partstat, &c.delegatedTo, &c.delegatedFrom, &c.sentBy, &c.tzid,
                                &c.related, &c.fileName})
            (*text)[0] = '\0';
        c.mediaTypeLength = 0;
        c.any = 0;
    }
    w.relationKinds[0] = '\0';
    w.groupStart = kNoPosition;
    w.groupLabel = 0;
    w.lineExtras = 0;
    // For versions that do not read UTF-8 the name is left as it is, so a charset set earlier
    // stays in force from line to line. ResetCharset is what empties it.
    if (VersionReadsUtf8(s.versionCode)) CopyText(s.charsetName, "utf-8");
    s.paramPos = kNoPosition;
    s.valuePos = kNoPosition;
}

void vcf::ResetCharset(Instance *inst) {
    SaveAreaHead &s = S(inst);
    CopyText(s.charsetName, VersionReadsUtf8(s.versionCode) ? "utf-8" : "");
}

// Forgets where the first pass found each property. kNoPosition stands for not found, and the
// encodings fall back to SevenBit, so a new section cannot pick up positions from the card before
// it.
void vcf::ResetFirstPassRecord(Instance *inst) {
    FirstPassRecord &r = R(inst);
    r.telPos.fill(kNoPosition);
    r.emailPos.fill(kNoPosition);
    r.urlPos.fill(kNoPosition);
    r.telEncoding.fill(Encoding::SevenBit);
    r.emailEncoding.fill(Encoding::SevenBit);
    r.urlEncoding.fill(Encoding::SevenBit);
    for (Encoding *e : {&r.fnEncoding, &r.nEncoding, &r.titleEncoding, &r.orgEncoding, &r.intlLabelEncoding,
                        &r.labelEncoding, &r.intlAdrEncoding, &r.adrEncoding, &r.summaryEncoding,
                        &r.locationEncoding, &r.dtstartEncoding, &r.statusEncoding})
        *e = Encoding::SevenBit;
    r.telTypes.fill(TypeFlags{});
    r.emailTypes.fill(TypeFlags{});
    inst->save.slotParams.tel.fill(kNoPosition);
    inst->save.slotParams.email.fill(kNoPosition);
    inst->save.slotGroups = SlotGroups{};
    inst->save.labelGroups.labelEncoding.fill(0);
    for (uint32_t *p : {&r.fnPos, &r.nPos, &r.titlePos, &r.orgPos, &r.intlLabelPos, &r.labelPos, &r.intlAdrPos,
                        &r.adrPos, &r.summaryPos, &r.locationPos, &r.dtstartPos, &r.statusPos})
        *p = kNoPosition;
    // The rest of the calendar state is kept on purpose of this partial reset: VwStreamSection
    // reads `nesting` right after calling here.
    CalendarState &c = C(inst);
    c.tzidPos = kNoPosition;
    c.duePos = kNoPosition;
    c.tzidEncoding = Encoding::SevenBit;
    c.dueEncoding = Encoding::SevenBit;
}

void vcf::InitStreamState(Instance *inst) {
    ResolveHostRoutines(inst);
    ResetPropertyState(inst);
    ResetFirstPassRecord(inst);
    // The version assumed until something sets another; CheckStreamStart replaces it for a
    // calendar entry that stands alone.
    S(inst).versionCode = kVersion21;
    WorkingState &w = W(inst);
    w.endOfInput = 0;
    w.endOfCard = 0;
    w.stopRequested = 0;
    w.nextStyleId = 0;
}

// Reads the first line and returns 0 when it is a BEGIN this file id accepts, otherwise 65535. The
// line is consumed either way, and an accepted one normally opens its component or card here.
uint16_t vcf::CheckStreamStart(Instance *inst) {
    SaveAreaHead &s = S(inst);
    const ParseState remembered = s.parseState;
    char token[kTokenCapacity];
    token[0] = '\0';
    // NextToken has to read a property name here, whatever state the parser was in. The old state
    // is put back before the result is tested, so both outcomes restore it.
    s.parseState = ParseState::Name;
    const bool begin = NextToken(token, kTokenCapacity, inst) == TokenKind::Colon && FoldedEquals(token, "begin");
    s.parseState = remembered;
    if (!begin) return 65535;
    const uint32_t beginLine = s.tokenPos;
    // The value, to its line end (which leaves the next line's first
    // character pending); its name decides.  A line the input ends in is
    // no BEGIN line.
    std::size_t length = 0;
    bool lineEnded = true;
    for (;;) {
        if (TakeLineEnd(inst)) break;
        uint8_t c;
        const uint16_t status = ReadValueChar(inst, &c);
        if (status != kCharInLine) {
            lineEnded = !IsEndOfInput(status, c);
            break;
        }
        // Characters past the buffer are dropped but still read, so an overlong value is cut while
        // the reader goes on to the line end.
        if (length < sizeof token - 1) token[length++] = static_cast<char>(c);
    }
    const std::string_view written = ComponentNameIn(std::string_view(token, length));
    char folded[kTokenCapacity];
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    const std::string_view name(folded, written.size());
    if (!lineEnded || name.empty()) return 65535;
    if (name == "vcard" || name == "vcalendar") {
        // With the calendar id either name opens a component. With the vCard id a VCALENDAR line
        // is accepted as well, but opens no card.
        if (W(inst).fileId == VCF_FILE_ID_VCALENDAR) OpenComponent(ComponentKindOf(name), name, inst);
        else if (name == "vcard") OpenCard(beginLine, inst);
        return 0;
    }
    // A calendar entry written without a VCALENDAR around it: iCalendar
    // unless its own VERSION line says otherwise.
    const ComponentKind kind = ComponentKindOf(name);
    // The range test relies on the enum order: the entry kinds must stay contiguous from Event to
    // TimeZone.
    const bool entry = kind >= ComponentKind::Event && kind <= ComponentKind::TimeZone;
    if (!entry || W(inst).fileId != VCF_FILE_ID_VCALENDAR) return 65535;
    OpenComponent(kind, name, inst);
    s.versionCode = kVersion20;
    return 0;
}

VCF_EXPORT int32_t VwStreamOpen(ByteReader *handle, uint16_t fileId, void *, void *streamInfo,
                                FilterInstance *instance) {
    if (handle == nullptr || instance == nullptr) return -1;
    if (fileId != VCF_FILE_ID_VCARD && fileId != VCF_FILE_ID_VCALENDAR) return -1;
    // Must come before everything below, which writes into the cleared range. Bytes from
    // kWorkingEnd onwards keep their contents.
    std::memset(static_cast<void *>(instance), 0, kWorkingEnd);
    InitStreamState(instance);
    S(instance).objectCounter = 1;
    // CheckStreamStart reads through this pointer and branches on the file id, so both are set
    // before it runs.
    W(instance).reader = handle;
    W(instance).fileId = fileId;
    if (streamInfo != nullptr) {
        auto *info = static_cast<uint8_t *>(streamInfo);
        const uint32_t value = kStreamInfoValue;
        const uint32_t charset = VCF_CHARSET_DEFAULT;
        std::memcpy(info, &value, 4);
        std::memcpy(info + 4, &charset, 4);
        const std::string_view name = fileId == VCF_FILE_ID_VCARD ? "vCard" : "vCalendar";
        // The caller's block must reach past the name: "vCalendar" fills bytes 24 to 32 and its
        // terminator goes to 33, so 34 bytes are needed. The block is filled even if the start
        // check then fails.
        std::memcpy(info + kStreamInfoNameOffset, name.data(), name.size());
        info[kStreamInfoNameOffset + name.size()] = 0;
    }
    return CheckStreamStart(instance) == 0 ? 0 : VCF_OPEN_NOT_RECOGNISED;
}

VCF_EXPORT int32_t VwStreamSection(ByteReader *, FilterInstance *instance) {
    if (instance == nullptr) return 0;
    // Routines registered before VwLocalUp were reset by it: what the slots
    // hold now is what the section is made with.
    ResolveHostRoutines(instance);
    StartSection(instance);
    SetTextOptionA(instance, 1, 0);
    SetTextOptionB(instance, 1, 0);
    // While this is 0, OnPropertyValue collects positions instead of rendering.
    S(instance).renderPass = 0;
    S(instance).passCount = 0;
    ResetFirstPassRecord(instance);
    // Remembers how deep the components were nested when the section began; CheckStreamStart may
    // already have opened one.
    C(instance).sectionStart = C(instance).nesting;
    ResetCharset(instance);
    WorkingState &w = W(instance);
    w.afterAgent = 0;
    w.inAgentCard = 0;
    // Doubles as the flag that the styles exist. InitStreamState sets it to 0, so the first
    // section of a stream defines them and later ones return here.
    if (w.nextStyleId != 0) return 0;
    w.nextStyleId = 1;
    w.styleIds[0] = 0;
    DefineStyle(instance, 0, kStyles[0]);
    for (uint32_t i = 1; i < kStyleCount; ++i) {
        // Ids follow the table order: the first style took 0, the loop hands out 1 to 8, and
        // nextStyleId ends at 9.
        const uint32_t id = w.nextStyleId++;
        w.styleIds[i] = id;
        DefineStyle(instance, id, kStyles[i]);
    }
    return 0;
}
