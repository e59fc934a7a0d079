// The collecting pass: where the key properties of the section stand, the
// card's VERSION, and value skipping.
#include "input/reader.h"
#include "module/driver.h"
#include "properties/properties.h"
#include "render/decode.h"
#include "render/render.h"

#include <cstring>
#include <string_view>

namespace vcf {
namespace {

bool Taken(uint32_t position) { return position != kNoPosition; }

// Records the current line in a single slot unless the slot is taken: the
// position, and the encoding and charset of that very line.
void TakeSlot(uint32_t &pos, Encoding &encoding, Text *charset, Instance *inst) {
    if (Taken(pos)) return;
    pos = S(inst).valuePos;
    encoding = W(inst).encoding;
    if (charset != nullptr) *charset = S(inst).charsetName;
}

// The first free entry of a ten-slot array, or -1.
int FreeEntry(const std::array<uint32_t, kSlotCount> &slots) {
    for (std::size_t i = 0; i < kSlotCount; ++i)
        if (!Taken(slots[i])) return static_cast<int>(i);
    return -1;
}

bool IsInternational(Instance *inst) { return W(inst).typeFlags.has(TypeWordBit(kTypeWordIntl)); }

// Spaces and tabs around a text passed over (4.0 only: the older texts
// must match exactly as written).
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

void CollectCardLine(Keyword name, Instance *inst) {
    WorkingState &w = W(inst);
    // AGENT may carry a card of its own on the lines after it.  This pass
    // does not follow that card's nesting: its lines count as the card's
    // own, and its END ends the pass.
    const bool afterAgent = w.afterAgent != 0;
    w.afterAgent = name == Keyword::Agent ? 1 : 0;
    static_assert(Keyword::Begin < Keyword::End && static_cast<int>(Keyword::End) == 1);
    if (name > Keyword::End) {
        RecordCardProperty(name, inst);
    } else if (name == Keyword::Begin) {
        if (afterAgent) w.inAgentCard = 1;
        if (w.inAgentCard != 0) SkipValue(inst);
        else CollectCardBegin(inst);
    } else {
        if (w.inAgentCard != 0 || CardEnd(inst)) w.endOfCard = 1;
    }
}

void RecordCardProperty(Keyword name, Instance *inst) {
    FirstPassRecord &r = R(inst);
    WorkingState &w = W(inst);
    // A card nested in the card never stands for it in the summary.
    if (C(inst).nesting.depth >= 2 && name != Keyword::Version && NestedLevels(inst) != 0) {
        SkipValue(inst);
        return;
    }
    // A line of an item group: the group noted (its label line read); for
    // a line a slot may take, its group's entry.
    SlotGroups &groups = inst->save.slotGroups;
    uint8_t group = 0;
    if (w.groupStart != kNoPosition) {
        // (Only a line that a slot takes asks for its group's entry.)
        const bool slot = (name == Keyword::Tel && FreeEntry(r.telPos) >= 0) ||
                          (name == Keyword::Email && FreeEntry(r.emailPos) >= 0) ||
                          (name == Keyword::Url && FreeEntry(r.urlPos) >= 0);
        if (CollectGroupLine(name, slot ? &group : nullptr, inst)) return;
    }
    switch (name) {
    case Keyword::N: TakeSlot(r.nPos, r.nEncoding, &r.nCharset, inst); break;
    case Keyword::Fn: TakeSlot(r.fnPos, r.fnEncoding, &r.fnCharset, inst); break;
    case Keyword::Adr:
        if (IsInternational(inst)) TakeSlot(r.intlAdrPos, r.intlAdrEncoding, &r.intlAdrCharset, inst);
        else TakeSlot(r.adrPos, r.adrEncoding, &r.adrCharset, inst);
        break;
    case Keyword::Label:
        if (IsInternational(inst)) TakeSlot(r.intlLabelPos, r.intlLabelEncoding, &r.intlLabelCharset, inst);
        else TakeSlot(r.labelPos, r.labelEncoding, &r.labelCharset, inst);
        break;
    case Keyword::Tel:
    case Keyword::Email: {
        const bool tel = name == Keyword::Tel;
        auto &slots = tel ? r.telPos : r.emailPos;
        const int i = FreeEntry(slots);
        if (i >= 0) {
            slots[static_cast<std::size_t>(i)] = S(inst).valuePos;
            (tel ? r.telEncoding : r.emailEncoding)[static_cast<std::size_t>(i)] = w.encoding;
            (tel ? r.telTypes : r.emailTypes)[static_cast<std::size_t>(i)] = w.typeFlags;
            // The summary reads TYPE values that are no keyword from here.
            SlotParamStarts &params = inst->save.slotParams;
            (tel ? params.tel : params.email)[static_cast<std::size_t>(i)] = S(inst).paramPos;
            (tel ? groups.tel : groups.email)[static_cast<std::size_t>(i)] = group;
        }
        break;
    }
    case Keyword::Org: TakeSlot(r.orgPos, r.orgEncoding, &r.orgCharset, inst); break;
    case Keyword::Title: TakeSlot(r.titlePos, r.titleEncoding, &r.titleCharset, inst); break;
    case Keyword::Url: {
        const int i = FreeEntry(r.urlPos);
        if (i >= 0) {
            r.urlPos[static_cast<std::size_t>(i)] = S(inst).valuePos;
            r.urlEncoding[static_cast<std::size_t>(i)] = w.encoding;
            groups.url[static_cast<std::size_t>(i)] = group;
        }
        break;
    }
    case Keyword::Version:
        S(inst).versionCode = ReadVersion(inst);
        ResetCharset(inst);   // the card's own version decides from here on
        return;
    default: break;
    }
    SkipValue(inst);
}

void RecordCalendarProperty(Keyword name, Instance *inst) {
    FirstPassRecord &r = R(inst);
    CalendarState &c = C(inst);
    if (name == Keyword::Version) {
        S(inst).versionCode = ReadVersion(inst);
        ResetCharset(inst);
        return;
    }
    // What is nested in an entry (an alarm, a time zone's rules) never
    // stands for the entry in its summary.
    if (NestedLevels(inst) == 0) {
        switch (name) {
        case Keyword::Summary: TakeSlot(r.summaryPos, r.summaryEncoding, nullptr, inst); break;
        case Keyword::Location: TakeSlot(r.locationPos, r.locationEncoding, nullptr, inst); break;
        case Keyword::DtStart: TakeSlot(r.dtstartPos, r.dtstartEncoding, nullptr, inst); break;
        case Keyword::Status: TakeSlot(r.statusPos, r.statusEncoding, nullptr, inst); break;
        case Keyword::TzId:
            if (IsICalendar(inst) && OpenEntryKind(inst) == ComponentKind::TimeZone)
                TakeSlot(c.tzidPos, c.tzidEncoding, nullptr, inst);
            break;
        case Keyword::Due:
            if (IsICalendar(inst) && OpenEntryKind(inst) == ComponentKind::Todo)
                TakeSlot(c.duePos, c.dueEncoding, nullptr, inst);
            break;
        default: break;
        }
    }
    SkipValue(inst);
}

std::size_t ReadValueText(char *text, Instance *inst) {
    std::size_t length = 0;
    auto store = [&](uint32_t c) {
        if (length < kTextSize - 1) text[length++] = static_cast<char>(c);
    };
    if (W(inst).encoding == Encoding::QuotedPrintable) {
        ByteReader *reader = W(inst).reader;
        uint32_t c = ReadByte(reader);
        if (c != '\n') {
            for (;;) {
                if (c == '\r' || c == kEndMarker) break;
                if (c == '=') {
                    uint8_t d;
                    const QpEscape e = DecodeQuotedPrintableEscape(&d, inst);
                    if (e == QpEscape::End) break;   // the input ended inside the escape
                    if (e == QpEscape::SoftBreak) {
                        // The next line's first byte, as it stands.
                        c = ReadByte(reader);
                        if (c == '\n') break;
                        continue;
                    }
                    if (d != '\r') store(d);
                } else {
                    store(c);
                }
                c = ReadByte(reader);
                if (c == '\n') break;
            }
        }
    } else {
        uint8_t c;
        while (!TakeLineEnd(inst) && ReadValueChar(inst, &c) == kCharInLine) store(c);
    }
    text[length] = '\0';
    return length;
}

uint16_t ReadVersion(Instance *inst) {
    char text[kTextSize];
    const std::string_view version(text, ReadValueText(text, inst));
    if (version == "2.0") return kVersion20;
    if (version == "3.0") return kVersion30;
    if (TrimBlanks(version) == "4.0") return kVersion40;
    return kVersion21;
}

namespace {

// Bytes of a quoted-printable value that neither end it nor start an
// escape.
constexpr ByteSet kPlainQuotedPrintable = [] {
    ByteSet set{};
    set.fill(true);
    set['\r'] = false;
    set['\n'] = false;
    set['='] = false;
    return set;
}();

}  // namespace

void SkipValue(Instance *inst) {
    ByteReader *reader = W(inst).reader;
    if (W(inst).encoding == Encoding::QuotedPrintable) {
        // Up to the first raw line break (or the end of the input), which
        // is taken; every escape is passed over whole, undecoded: the bytes
        // DecodeQuotedPrintableEscape would take, taken (a "==" may stand
        // before a soft break, and goes to it).
        BufferCursor cur(reader);
        for (;;) {
            const uint8_t *p = cur.at();
            const uint8_t *const end = cur.end();
            if (p < end) {
                // The sentinel after the data ends every run.
                static_assert(!kPlainQuotedPrintable[kBufferSentinel]);
                for (;;) {
                    while (kPlainQuotedPrintable[*p]) ++p;
                    if (end - p < 3 || *p != '=' || p[1] == '\r' || p[1] == '\n' || p[1] == '=') break;
                    p += 3;
                }
            }
            cur.moveTo(p);
            if (p < end && *p != '=') {
                cur.advance(1);   // the line break that ends the value
                break;
            }
            // A "=" at the end of the buffer or before a line break, or the
            // buffer spent.
            const uint32_t b = cur.next();
            if (b == '\r' || b == '\n' || b == kEndMarker) break;
            uint8_t d;
            if (b == '=') TakeEscape(cur, inst, d);
        }
        cur.commit();
        return;
    }
    // Only a line break can end a value (an escape never turns into one), so
    // the bytes before it are passed over in the buffer; ReadValueChar takes
    // the line breaks (unfolding them) and does every refill.
    uint8_t c;
    do {
        if (S(inst).hasPendingChar != Pending::None) continue;
        for (;;) {
            SkipToLineBreak(reader);
            // A fold the buffer holds whole: its line breaks, the blank and
            // the byte after it (no line break) are characters of the value
            // for ReadValueChar, so they are passed over as the bytes
            // before them are.
            if (reader->remaining < 3) break;
            const uint8_t *p = reader->cursor;
            const uint8_t *const end = p + reader->remaining;
            const uint8_t *q = p;
            while (q < end && (*q == '\r' || *q == '\n')) ++q;
            if (end - q < 2 || (q[0] != ' ' && q[0] != '\t') || q[1] == '\r' || q[1] == '\n') break;
            // 2.1 keeps the fold's blank and reads the byte after it ahead,
            // as the character it then delivers.
            if (S(inst).versionCode == kVersion21) S(inst).pendingChar = q[1];
            reader->remaining -= static_cast<int32_t>(q + 2 - p);
            reader->cursor = const_cast<uint8_t *>(q + 2);
        }
        if (TakeLineEnd(inst)) return;
    } while (ReadValueChar(inst, &c) == kCharInLine);
}

}  // namespace vcf
