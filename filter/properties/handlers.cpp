// The rendering pass: one paragraph per property, in the form its row of the
// property table gives.  Every handler reads the value to the end of its
// line and ends with the closing step (PutBreak 1; a 1 asks to stop).
#include "host/routines.h"
#include "input/reader.h"
#include "input/tokenizer.h"
#include "properties/properties.h"
#include "render/render.h"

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
// parameter stands after the label in parentheses, as a type list does.
void OpenLabelLine(Style paragraph, uint32_t label, Instance *inst) {
    OpenLabel(paragraph, label, inst);
    if (HasParameterList(inst)) {
        SetStyle(inst, Style::Value);
        EmitTypeList(inst);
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
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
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
    }
}

}  // namespace vcf
