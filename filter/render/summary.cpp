// The summary block at the head of each card or calendar entry.  It runs
// between the passes, goes back to each position the collecting pass
// recorded, and reads the value there again under the ENCODING and CHARSET
// of that very line.
#include "host/routines.h"
#include "input/parameters.h"
#include "input/reader.h"
#include "input/tokenizer.h"
#include "properties/properties.h"
#include "render/render.h"

namespace vcf {
namespace {

bool Taken(uint32_t position) { return position != kNoPosition; }

// Back to a recorded value.  Wherever the reader met the end of the input
// before, it does not stand there now.
void ReturnToRecorded(uint32_t position, Instance *inst) {
    S(inst).hasPendingChar = Pending::None;
    W(inst).endOfInput = 0;
    RepositionReader32(W(inst).reader, position);
}

// Back to a recorded line, with its encoding (and charset, where recorded).
void ReturnToLine(uint32_t position, Encoding encoding, const Text *charset, Instance *inst) {
    ReturnToRecorded(position, inst);
    W(inst).encoding = encoding;
    if (charset != nullptr) CopyText(S(inst).charsetName, charset->data());
}

void EntryName(Instance *inst) {
    const FirstPassRecord &r = R(inst);
    SetStyle(inst, Style::SummaryA);
    if (Taken(r.fnPos)) {
        ReturnToLine(r.fnPos, r.fnEncoding, &r.fnCharset, inst);
        EmitByEncoding(r.fnEncoding, inst);
    } else if (Taken(r.nPos)) {
        ReturnToLine(r.nPos, r.nEncoding, &r.nCharset, inst);
        // Where each component starts, then each read from there in the
        // order shown: prefix, given, additional, family, suffix.
        ComponentReader parts(inst);
        auto &starts = W(inst).componentStart;
        std::size_t count = 0;
        uint16_t status = 0;
        while (count < kComponentCount && status == 0) {
            starts[count++] = parts.here();
            status = parts.skip();
        }
        parts.finish(status);
        constexpr std::array<std::size_t, 5> order = {3, 1, 2, 0, 4};
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i != 0) PutSpecialChar(inst, VCF_SPECIAL_SEPARATOR);
            if (order[i] >= count) {
                EmitText("", 0, inst);   // past the end of the value
                continue;
            }
            parts.restart(starts[order[i]]);
            parts.emit({}, true, false);
        }
    } else {
        return;
    }
    CloseParagraph(inst);
}

// An entry shown as one value in a style of its own.
void SingleValueEntry(Style style, uint32_t position, Encoding encoding, const Text *charset, Instance *inst) {
    if (!Taken(position)) return;
    SetStyle(inst, style);
    ReturnToLine(position, encoding, charset, inst);
    EmitByEncoding(encoding, inst);
    CloseParagraph(inst);
}

void EntryOrg(Instance *inst) {
    const FirstPassRecord &r = R(inst);
    if (!Taken(r.orgPos)) return;
    SetStyle(inst, Style::SummaryC);
    ReturnToLine(r.orgPos, r.orgEncoding, &r.orgCharset, inst);
    // Each non-empty component on a line of its own.
    ComponentReader parts(inst);
    uint16_t status = 0;
    for (std::size_t i = 0; i < kComponentCount && status == 0; ++i) status = parts.emit({}, false, true).status;
    parts.finish(status);
    CloseParagraph(inst);
}

void EntryAddress(Instance *inst) {
    const FirstPassRecord &r = R(inst);
    struct Choice {
        uint32_t pos;
        Encoding encoding;
        const Text *charset;
        bool isLabel;
    };
    const std::array<Choice, 4> choices = {{
        {r.intlLabelPos, r.intlLabelEncoding, &r.intlLabelCharset, true},
        {r.labelPos, r.labelEncoding, &r.labelCharset, true},
        {r.intlAdrPos, r.intlAdrEncoding, &r.intlAdrCharset, false},
        {r.adrPos, r.adrEncoding, &r.adrCharset, false},
    }};
    const Choice *chosen = nullptr;
    for (const Choice &c : choices)
        if (Taken(c.pos)) {
            chosen = &c;
            break;
        }
    if (chosen == nullptr) return;
    ReturnToLine(chosen->pos, chosen->encoding, chosen->charset, inst);
    SetStyle(inst, Style::SummaryD);
    if (chosen->isLabel) {
        EmitByEncoding(chosen->encoding, inst);
    } else {
        // The non-empty components on lines of their own, but the locality
        // is followed by ", " when a region comes next, and the region by
        // three spaces when a postal code does: the line of a component
        // whose join waits ends only when the next one turns out empty.
        ComponentReader parts(inst);
        const char *join = nullptr;
        uint16_t status = 0;
        for (std::size_t i = 0; i < kComponentCount && status == 0; ++i) {
            const ComponentOpening opening =
                join != nullptr ? ComponentOpening{ComponentOpening::Kind::Text, 0, join} : ComponentOpening{};
            const ComponentReader::Result shown = parts.emit(opening, false, i != 3 && i != 4);
            if (join != nullptr && !shown.shown) PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
            join = !shown.shown ? nullptr : i == 3 ? ", " : i == 4 ? "   " : nullptr;
            status = shown.status;
        }
        if (join != nullptr) PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
        parts.finish(status);
    }
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    CloseParagraph(inst);
}

// Phones and e-mail addresses: each value followed by its TYPE labels and
// the TYPE values that are no keyword, read again from the slot's line, and
// the label of its item group.
void TypedSlotsEntry(const std::array<uint32_t, kSlotCount> &pos, const std::array<Encoding, kSlotCount> &encoding,
                     const std::array<TypeFlags, kSlotCount> &types, const std::array<uint32_t, kSlotCount> &params,
                     const std::array<uint8_t, kSlotCount> &groups, Instance *inst) {
    SetStyle(inst, Style::SummaryD);
    for (std::size_t i = 0; i < kSlotCount && Taken(pos[i]); ++i) {
        SlotGroupLabel(groups[i], inst);
        ReadTypeTexts(types[i].has(kTypeBitUnknown) ? params[i] : kNoPosition, inst);
        ReturnToLine(pos[i], encoding[i], nullptr, inst);
        EmitByEncoding(encoding[i], inst);
        W(inst).typeFlags = types[i];
        EmitTypeList(inst);
        W(inst).groupLabel = 0;
    }
    CloseParagraph(inst);
}

// URLs, each followed by the label of its item group.
void EntryUrls(Instance *inst) {
    const FirstPassRecord &r = R(inst);
    const SlotGroups &groups = inst->save.slotGroups;
    SetStyle(inst, Style::SummaryD);
    for (std::size_t i = 0; i < kSlotCount && Taken(r.urlPos[i]); ++i) {
        SlotGroupLabel(groups.url[i], inst);
        ReturnToLine(r.urlPos[i], r.urlEncoding[i], nullptr, inst);
        EmitByEncoding(r.urlEncoding[i], inst);
        EmitLabelList(inst);
        W(inst).groupLabel = 0;
    }
    CloseParagraph(inst);
}

}  // namespace

void EmitSummaryBlock(Instance *inst) {
    const FirstPassRecord &r = R(inst);
    const uint16_t fileId = W(inst).fileId;
    if (fileId == VCF_FILE_ID_VCARD) {
        EntryName(inst);
        SingleValueEntry(Style::SummaryB, r.titlePos, r.titleEncoding, &r.titleCharset, inst);
        EntryOrg(inst);
        EntryAddress(inst);
        const SlotParamStarts &params = inst->save.slotParams;
        const SlotGroups &groups = inst->save.slotGroups;
        TypedSlotsEntry(r.telPos, r.telEncoding, r.telTypes, params.tel, groups.tel, inst);
        TypedSlotsEntry(r.emailPos, r.emailEncoding, r.emailTypes, params.email, groups.email, inst);
        EntryUrls(inst);
    } else if (fileId == VCF_FILE_ID_VCALENDAR) {
        // A time zone is named by its TZID, a to-do's DUE follows its start
        // (both recorded in iCalendar entries only).
        const CalendarState &c = C(inst);
        SingleValueEntry(Style::SummaryB, c.tzidPos, c.tzidEncoding, nullptr, inst);
        SingleValueEntry(Style::SummaryB, r.summaryPos, r.summaryEncoding, nullptr, inst);
        SingleValueEntry(Style::SummaryB, r.locationPos, r.locationEncoding, nullptr, inst);
        SingleValueEntry(Style::SummaryB, r.dtstartPos, r.dtstartEncoding, nullptr, inst);
        SingleValueEntry(Style::SummaryB, c.duePos, c.dueEncoding, nullptr, inst);
        SingleValueEntry(Style::SummaryB, r.statusPos, r.statusEncoding, nullptr, inst);
    }
    PutSpecialChar(inst, VCF_SPECIAL_LINE_BREAK);
    // The rendering pass starts again at the top of the section: an end of
    // the input met by the collecting pass or by an entry is not its end.
    W(inst).endOfInput = 0;
}

}  // namespace vcf
