// The rendering pass: one paragraph per property, in the form its row of the
// property table gives.  Every handler reads the value to the end of its
// line and ends with the closing step (PutBreak 1; a 1 asks to stop).
#include "host/routines.h"
#include "input/reader.h"
#include "input/tokenizer.h"
#include "properties/properties.h"
#include "render/render.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace vcf {
namespace {

// Paragraph style, the label in the label style (indented by the nesting
// of the component it stands in).
void OpenLabel(Style paragraph, uint32_t label, Instance *inst) {
    SetStyle(inst, paragraph);
    SetStyle(inst, Style::Label);
    IndentLabel(inst);
    PutStringById(inst, label);
}

// The label on a line of its own, then the value style.  A TZID or RELATED
// parameter stands after the label in parentheses, as a type list does;
// so does the label of the line's item group.
void OpenLabelLine(Style paragraph, uint32_t label, Instance *inst) {
    OpenLabel(paragraph, label, inst);
    if (HasParameterList(inst)) {
        SetStyle(inst, Style::Value);
        EmitTypeList(inst);
        return;
    }
    if (W(inst).groupLabel != 0) {
        SetStyle(inst, Style::Value);
        EmitLabelList(inst);
        return;
    }
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    SetStyle(inst, Style::Value);
}

void TwoTabs(Instance *inst) {
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
}

// One line of a structured value: tab, sub-label, tab, text, line break.
void SubLabelLine(uint32_t label, const char *text, Instance *inst) {
    SetStyle(inst, Style::ComponentLabel);
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
    PutStringById(inst, label);
    SetStyle(inst, Style::Value);
    PutSpecialChar(inst, VCF_SPECIAL_TAB);
    EmitText(text, 1, inst);
}

void Labelled(const PropertyRow &row, Instance *inst) {
    OpenLabelLine(Style::PropertyPara, row.label, inst);
    EmitByEncoding(W(inst).encoding, inst);
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    CloseParagraph(inst);
}

void LabelledTypes(const PropertyRow &row, Instance *inst) {
    OpenLabel(Style::PropertyPara, row.label, inst);
    SetStyle(inst, Style::Value);
    EmitTypeList(inst);
    EmitByEncoding(W(inst).encoding, inst);
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    CloseParagraph(inst);
}

// Every non-empty component on a line of its own, up to the seventh.
void ComponentList(const PropertyRow &row, Instance *inst) {
    OpenLabelLine(Style::PropertyPara, row.label, inst);
    ComponentReader parts(inst);
    const ComponentOpening tabs{ComponentOpening::Kind::Tabs};
    uint16_t status = 0;
    for (std::size_t i = 0; i < kComponentCount && status == 0; ++i) status = parts.emit(tabs, false, true).status;
    parts.finish(status);
    CloseParagraph(inst);
}

// The first component, read as it stands (never quoted-printable decoded).
void FirstComponent(const PropertyRow &row, Instance *inst) {
    OpenLabelLine(Style::PropertyPara, row.label, inst);
    ComponentReader parts(inst, false);
    parts.finish(parts.emit({ComponentOpening::Kind::Tabs}, true, true).status);
    CloseParagraph(inst);
}

void SubLabels(const PropertyRow &row, Instance *inst) {
    const SubLabelSpec &spec = *row.parts;
    OpenLabel(Style::StructuredPara, row.label, inst);
    if (spec.typeListAfterLabel) {
        SetStyle(inst, Style::Value);
        EmitTypeList(inst);
    } else if (W(inst).groupLabel != 0) {
        SetStyle(inst, Style::Value);
        EmitLabelList(inst);
    } else {
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
        SetStyle(inst, Style::Value);
    }
    ComponentReader parts(inst);
    uint16_t status = 0;
    for (std::size_t i = 0; i < spec.count; ++i) {
        const ComponentOpening subLabel{ComponentOpening::Kind::SubLabel, spec.labels[i]};
        // Past the end of the value every component is empty.
        if (status == 0) status = parts.emit(subLabel, spec.showEmpty, true).status;
        else if (spec.showEmpty) SubLabelLine(spec.labels[i], "", inst);
    }
    for (std::size_t i = spec.count; i < kComponentCount && status == 0; ++i) status = parts.skip();
    parts.finish(status);
    CloseParagraph(inst);
}

void Attendee(const PropertyRow &row, Instance *inst) {
    WorkingState &w = W(inst);
    const CalendarParams &c = w.calendarParams;
    OpenLabel(Style::StructuredPara, row.label, inst);
    EmitByEncoding(w.encoding, inst);
    EmitText("", 1, inst);
    const std::array<const char *, kAttendeeParamLabels.size()> params = {
        c.cn.data(),         w.attendeeRole.data(),   w.attendeeStatus.data(),
        c.partstat.data(),   w.attendeeRsvp.data(),   w.attendeeExpect.data(),
        c.delegatedTo.data(), c.delegatedFrom.data(), c.sentBy.data()};
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i][0] != '\0') SubLabelLine(kAttendeeParamLabels[i], params[i], inst);
    CloseParagraph(inst);
}

// Quoted-printable text, base64 data announced as a graphic, or plain text.
void EmbeddedOrText(Instance *inst) {
    const Encoding encoding = W(inst).encoding;
    if (encoding == Encoding::QuotedPrintable) {
        EmitQuotedPrintableValue(inst);
    } else if (encoding == Encoding::Base64) {
        uint32_t start = 0;
        uint32_t end = 0;
        LocateBase64Data(&start, &end, inst);
        EmbedGraphic(start, end, inst);
    } else {
        EmitValue(inst);
    }
}

// A data: URI with base64 data is embedded whatever VALUE and ENCODING say.
void Media(const PropertyRow &row, Instance *inst) {
    OpenLabelLine(Style::PropertyPara, row.label, inst);
    if (EmbedBase64DataUri(inst)) {
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    } else if (EmitReferenceValue(inst) == 0) {
        EmbeddedOrText(inst);
        PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    }
    CloseParagraph(inst);
}

void Key(const PropertyRow &row, Instance *inst) {
    OpenLabel(Style::PropertyPara, row.label, inst);
    SetStyle(inst, Style::Value);
    EmitTypeList(inst);
    if (!EmbedBase64DataUri(inst)) EmbeddedOrText(inst);
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    CloseParagraph(inst);
}

void Attach(const PropertyRow &row, Instance *inst) {
    WorkingState &w = W(inst);
    OpenLabelLine(Style::PropertyPara, row.label, inst);
    if (w.encoding == Encoding::QuotedPrintable) {
        EmitQuotedPrintableValue(inst);
    } else if (w.valueKind == ValueKind::Binary && w.encoding == Encoding::Base64) {
        const char *fileName = nullptr;
        MediaTypeRange media;
        if (IsICalendar(inst)) {
            // FILENAME, X-FILENAME or X-APPLE-FILENAME wherever it stands;
            // FMTTYPE tells the host what the data is.
            const CalendarParams &c = w.calendarParams;
            if (c.fileName[0] != '\0') fileName = c.fileName.data();
            media.start = c.mediaTypePos;
            media.length = c.mediaTypeLength;
        } else {
            char folded[kTextSize];
            FoldCase(w.extParamName.data(), folded, sizeof folded);
            if (std::string_view(folded) == "x-filename") fileName = w.extParamValue.data();
        }
        uint32_t start = 0;
        uint32_t end = 0;
        LocateBase64Data(&start, &end, inst);
        EmbedAttachment(start, end, fileName, media, inst);
    } else {
        EmitValue(inst);
    }
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    CloseParagraph(inst);
}

// Writes input characters as they stand: tab and LF as special characters,
// every other byte with PutChar, no decoding.
void EchoChar(uint8_t c, Instance *inst) {
    if (c == '\t') PutSpecialChar(inst, VCF_SPECIAL_TAB);
    else if (c == '\n') PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    else PutChar(inst, c);
}

void Unrecognised(Instance *inst) {
    WorkingState &w = W(inst);
    SetStyle(inst, Style::PropertyPara);
    SetStyle(inst, Style::Label);
    IndentLabel(inst);
    EmitText(w.propertyName.data(), 0, inst);
    SetStyle(inst, Style::Value);
    uint8_t c;
    if (S(inst).paramPos != kNoPosition) {
        // Echo the parameters as written, quotes and backslashes included,
        // from the first one up to the ":" that ended them for the
        // tokenizer: the one that brings the reader back to the value.
        EmitText(" ( ", 0, inst);
        const uint64_t value = ResolvePosition(w.reader, S(inst).valuePos);
        RepositionReader32(w.reader, S(inst).paramPos);
        while (ReadUnescapedChar(inst, &c) == kCharInLine && LogicalPosition(inst) < value) EchoChar(c, inst);
        EmitText(" )", 0, inst);
    }
    // The label of the line's item group, as for every other line.
    EmitLabelList(inst);
    // A value whose line says how to decode it is decoded: quoted-printable,
    // or (base64 aside) a CHARSET that selects a set of its own.  Any other
    // value is shown as it stands.
    if (w.encoding == Encoding::QuotedPrintable) {
        EmitQuotedPrintableValue(inst);
    } else if (w.encoding != Encoding::Base64 && LookupCharsetCode(inst) != kCharsetDefault) {
        EmitValue(inst);
    } else {
        TwoTabs(inst);
        while (ReadValueChar(inst, &c) == kCharInLine) EchoChar(c, inst);
    }
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    CloseParagraph(inst);
}

// ---- instant messaging -------------------------------------------------

struct Service {
    std::string_view name;   // lower case
    uint32_t label;
};
// The services by the names X-SERVICE-TYPE and X-messaging/<service>-All
// give them.
constexpr std::array<Service, 17> kServices = {{
    {"aim", VCF_LABEL_SERVICE_AIM},
    {"icq", VCF_LABEL_SERVICE_ICQ},
    {"jabber", VCF_LABEL_SERVICE_JABBER},
    {"xmpp", VCF_LABEL_SERVICE_JABBER},
    {"msn", VCF_LABEL_SERVICE_MSN},
    {"yahoo", VCF_LABEL_SERVICE_YAHOO},
    {"skype", VCF_LABEL_SERVICE_SKYPE},
    {"googletalk", VCF_LABEL_SERVICE_GOOGLE_TALK},
    {"google talk", VCF_LABEL_SERVICE_GOOGLE_TALK},
    {"gtalk", VCF_LABEL_SERVICE_GOOGLE_TALK},
    {"qq", VCF_LABEL_SERVICE_QQ},
    {"gadugadu", VCF_LABEL_SERVICE_GADU_GADU},
    {"gadu-gadu", VCF_LABEL_SERVICE_GADU_GADU},
    {"gadu", VCF_LABEL_SERVICE_GADU_GADU},
    {"groupwise", VCF_LABEL_SERVICE_GROUPWISE},
    {"sip", VCF_LABEL_SERVICE_SIP},
    {"msnim", VCF_LABEL_SERVICE_MSN},
}};
// The services of URI schemes.
constexpr std::array<Service, 7> kSchemes = {{
    {"xmpp", VCF_LABEL_SERVICE_JABBER},
    {"skype", VCF_LABEL_SERVICE_SKYPE},
    {"aim", VCF_LABEL_SERVICE_AIM},
    {"ymsgr", VCF_LABEL_SERVICE_YAHOO},
    {"msnim", VCF_LABEL_SERVICE_MSN},
    {"icq", VCF_LABEL_SERVICE_ICQ},
    {"sip", VCF_LABEL_SERVICE_SIP},
}};
// The services of the property names X-AIM to X-GROUPWISE.
struct NamedService {
    Keyword name;
    uint32_t label;
};
constexpr std::array<NamedService, 10> kNamedServices = {{
    {Keyword::XAim, VCF_LABEL_SERVICE_AIM},
    {Keyword::XIcq, VCF_LABEL_SERVICE_ICQ},
    {Keyword::XJabber, VCF_LABEL_SERVICE_JABBER},
    {Keyword::XMsn, VCF_LABEL_SERVICE_MSN},
    {Keyword::XYahoo, VCF_LABEL_SERVICE_YAHOO},
    {Keyword::XSkype, VCF_LABEL_SERVICE_SKYPE},
    {Keyword::XGoogleTalk, VCF_LABEL_SERVICE_GOOGLE_TALK},
    {Keyword::XQq, VCF_LABEL_SERVICE_QQ},
    {Keyword::XGaduGadu, VCF_LABEL_SERVICE_GADU_GADU},
    {Keyword::XGroupWise, VCF_LABEL_SERVICE_GROUPWISE},
}};

bool EqualsFolded(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c) != lower[i]) return false;
    }
    return true;
}

template <std::size_t N>
uint32_t ServiceIn(const std::array<Service, N> &table, std::string_view name) {
    for (const Service &s : table)
        if (EqualsFolded(name, s.name)) return s.label;
    return 0;
}

// The service shown: a word when the filter knows it, else as written.
void ShowService(std::string_view name, Instance *inst) {
    WorkingState &w = W(inst);
    if (name.empty()) return;
    w.serviceLabel = ServiceIn(kServices, name);
    if (w.serviceLabel == 0) {
        const std::size_t n = name.size() < w.serviceText.size() - 1 ? name.size() : w.serviceText.size() - 1;
        std::memcpy(w.serviceText.data(), name.data(), n);
        w.serviceText[n] = '\0';
    }
    w.lineExtras = static_cast<uint8_t>(w.lineExtras | kLineService);
}

// The scheme of a URI at the start of the value (letters, digits, "+", "-"
// and "." before a ":"), read and given back.
uint32_t SchemeService(Instance *inst) {
    const ReadingPoint here = MarkReading(inst);
    char text[kTextSize];
    const std::size_t length = ReadValueText(text, inst);
    ReturnToReading(here, inst);
    std::string_view value(text, length);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    std::size_t n = 0;
    while (n < value.size() && n < 16) {
        const char c = value[n];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(n > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) break;
        ++n;
    }
    if (n == 0 || n >= value.size() || value[n] != ':') return 0;
    return ServiceIn(kSchemes, value.substr(0, n));
}

// The service of the line: X-SERVICE-TYPE, else the property's name, else
// the scheme of its URI.
void FindService(Instance *inst) {
    WorkingState &w = W(inst);
    if ((w.lineExtras & kLineServiceType) != 0 && w.serviceType[0] != '\0') {
        ShowService(std::string_view(w.serviceType.data()), inst);
        return;
    }
    const auto name = static_cast<Keyword>(w.propertyKeyword - 1);
    for (const NamedService &s : kNamedServices) {
        if (s.name != name) continue;
        w.serviceLabel = s.label;
        w.lineExtras = static_cast<uint8_t>(w.lineExtras | kLineService);
        return;
    }
    if (name == Keyword::XMessaging) {
        // X-messaging/<service>-All
        const std::string_view written(w.propertyName.data());
        const std::size_t from = kMessagingHead.size();
        if (written.size() > from + kMessagingTail.size())
            ShowService(written.substr(from, written.size() - from - kMessagingTail.size()), inst);
        return;
    }
    const uint32_t scheme = SchemeService(inst);
    if (scheme == 0) return;
    w.serviceLabel = scheme;
    w.lineExtras = static_cast<uint8_t>(w.lineExtras | kLineService);
}

void InstantMessaging(const PropertyRow &row, Instance *inst) {
    FindService(inst);
    LabelledTypes(row, inst);
}

// ---- Android's rows ------------------------------------------------------

// X-ANDROID-CUSTOM:<kind>;data1;data2;data3;...: the kinds shown, and the
// words of the kinds of relation and event by data2 (0 takes data3, the
// label the person gave).
enum class AndroidKind : uint8_t { None, Nickname, Relation, Event };
constexpr std::array<uint32_t, 15> kRelationWords = {
    0,
    VCF_LABEL_WORD_ASSISTANT, VCF_LABEL_WORD_BROTHER, VCF_LABEL_WORD_CHILD, VCF_LABEL_WORD_DOMESTIC_PARTNER,
    VCF_LABEL_WORD_FATHER, VCF_LABEL_WORD_FRIEND, VCF_LABEL_WORD_MANAGER, VCF_LABEL_WORD_MOTHER,
    VCF_LABEL_WORD_PARENT, VCF_LABEL_WORD_PARTNER, VCF_LABEL_WORD_REFERRED_BY, VCF_LABEL_WORD_RELATIVE,
    VCF_LABEL_WORD_SISTER, VCF_LABEL_WORD_SPOUSE,
};
constexpr std::array<uint32_t, 4> kEventWords = {0, VCF_LABEL_ANNIVERSARY, VCF_LABEL_WORD_OTHER, VCF_LABEL_BDAY};

AndroidKind AndroidKindOf(std::string_view kind) {
    if (EqualsFolded(kind, "vnd.android.cursor.item/nickname")) return AndroidKind::Nickname;
    if (EqualsFolded(kind, "vnd.android.cursor.item/relation")) return AndroidKind::Relation;
    if (EqualsFolded(kind, "vnd.android.cursor.item/contact_event")) return AndroidKind::Event;
    return AndroidKind::None;
}

// The word of data2, 0 for none; -1 when data2 is no number of the kind.
int64_t AndroidWord(AndroidKind kind, std::string_view type) {
    if (type.empty() || type.size() > 3) return -1;
    uint32_t n = 0;
    for (const char c : type) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (kind == AndroidKind::Relation) return n < kRelationWords.size() ? int64_t{kRelationWords[n]} : -1;
    if (kind == AndroidKind::Event) return n < kEventWords.size() ? int64_t{kEventWords[n]} : -1;
    return 0;   // a nickname's kind says nothing worth a word
}

// A row shown as its kind: its label, in the type list the word of its
// kind (or data2 as written when it is none) and data3 when it has text,
// then data1 as the value.  Rows of other kinds, and rows with more text
// than that, are shown as any unrecognised name is.
void AndroidCustom(const PropertyRow &row, Instance *inst) {
    const ReadingPoint start = MarkReading(inst);
    AndroidKind kind = AndroidKind::None;
    uint64_t data1 = 0;
    uint64_t data2 = 0;
    uint64_t data3 = 0;
    bool data2Shown = false;   // as written
    int64_t word = 0;
    bool data3Shown = false;
    {
        ComponentReader parts(inst);
        char text[64];
        std::size_t length;
        uint16_t status = parts.take(text, sizeof text, length);
        if (status == 0 && length < sizeof text) kind = AndroidKindOf(std::string_view(text, length));
        if (kind != AndroidKind::None) {
            data1 = parts.here();
            status = parts.skip();
            data2 = parts.here();
            length = 0;
            if (status == 0) status = parts.take(text, sizeof text, length);
            word = length < sizeof text ? AndroidWord(kind, std::string_view(text, length)) : -1;
            data2Shown = length != 0 && word < 0;
            if (word < 0) word = 0;
            data3 = parts.here();
            length = 0;
            if (status == 0) status = parts.take(text, sizeof text, length);
            data3Shown = length != 0;
            // Nothing may stand after data3.
            while (status == 0 && kind != AndroidKind::None) {
                status = parts.take(text, sizeof text, length);
                if (length != 0) kind = AndroidKind::None;
            }
        }
    }
    ReturnToReading(start, inst);
    if (kind == AndroidKind::None) {
        Unrecognised(inst);
        return;
    }
    const uint32_t label = kind == AndroidKind::Nickname ? row.label
                           : kind == AndroidKind::Relation ? VCF_LABEL_RELATED_NAME
                                                           : VCF_LABEL_DATE;
    OpenLabel(Style::PropertyPara, label, inst);
    SetStyle(inst, Style::Value);
    ComponentReader parts(inst);
    if (word == 0 && !data2Shown && !data3Shown) {
        EmitTypeList(inst);
    } else {
        EmitText("        ( ", 0, inst);
        if (word != 0) {
            PutStringById(inst, static_cast<uint32_t>(word));
            PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
        }
        for (const auto &[shown, at] : {std::pair{data2Shown, data2}, std::pair{data3Shown, data3}}) {
            if (!shown) continue;
            parts.restart(at);
            parts.emit({}, false, false);
            PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
        }
        EmitTypeListItems(inst);
        EmitText(" )", 1, inst);
    }
    parts.restart(data1);
    parts.finish(parts.emit({ComponentOpening::Kind::Tabs}, true, true).status);
    CloseParagraph(inst);
}

}  // namespace

void RenderProperty(const PropertyRow &row, Instance *inst) {
    switch (row.form) {
    case Form::Labelled: Labelled(row, inst); break;
    case Form::LabelledTypes: LabelledTypes(row, inst); break;
    case Form::ComponentList: ComponentList(row, inst); break;
    case Form::FirstComponent: FirstComponent(row, inst); break;
    case Form::SubLabels: SubLabels(row, inst); break;
    case Form::Attendee: Attendee(row, inst); break;
    case Form::Media: Media(row, inst); break;
    case Form::Key: Key(row, inst); break;
    case Form::Attach: Attach(row, inst); break;
    case Form::Agent: HandleAgent(inst); break;
    case Form::End:
        if (W(inst).fileId == VCF_FILE_ID_VCALENDAR) RenderEnd(inst);
        else if (CardEnd(inst)) HandleEnd(inst);
        break;
    case Form::Skip:
        if (W(inst).fileId == VCF_FILE_ID_VCALENDAR) RenderBegin(inst);
        else RenderCardBegin(inst);
        break;
    case Form::Unrecognised: Unrecognised(inst); break;
    case Form::InstantMessaging: InstantMessaging(row, inst); break;
    case Form::AndroidCustom: AndroidCustom(row, inst); break;
    }
}

}  // namespace vcf
