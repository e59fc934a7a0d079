// The dates, times, durations, alarm triggers and recurrence rules a
// finished paragraph shows, found by its labels, with their readable and
// machine forms (viewer/paragraph/dates.h): what the text and HTML formats show in
// place of the value as written, and what JSON adds to it.
//
//   - A property whose label says its value is a date (Start, Birthday,
//     Trigger, Recurrence rule, ...): its value lines, joined by line
//     breaks, are one value.  Its TZID, or a trigger's RELATED, is the text
//     of the type list on the label's line: "Start        ( Europe/Berlin )".
//   - A structured paragraph: each sub-label line whose sub-label says so
//     (the run time and snooze time of a vCalendar 1.0 alarm).
//   - A summary paragraph that is one DATE or DATE-TIME as a whole.
//
// Lines are counted as LineLayout counts them: the paragraph's line breaks
// start a line (a paragraph of more marks than pieces is walked, not laid
// out).  Nothing is allocated once the buffers have grown.
#pragma once

#include "viewer/paragraph/dates.h"
#include "viewer/paragraph/layout.h"
#include "viewer/paragraph/paragraph.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vcfview {

struct DateField {
    enum class Place : uint8_t {
        Value,      // the value lines of a property, [firstLine, lastLine]
        SubLabel,   // the value after the sub-label on line firstLine
        Summary,    // a whole summary paragraph
    };
    Place place = Place::Value;
    uint32_t firstLine = 0;
    uint32_t lastLine = 0;
    uint32_t labelId = 0;              // the label or sub-label that names it; 0 in the summary
    uint32_t style = 0;                // the character style of its text
    dates::ValueKind kind = dates::ValueKind::None;
    std::string_view raw;              // the value as it stands
    dates::DateContext context;        // its TZID or RELATED, as shown
    dates::Rendering rendering;        // rendering.parsed: it reads as its kind
};

class ParagraphDates {
public:
    static constexpr std::size_t kMaxFields = 8;

    // Without `machineForms`, a single value's rendering has no `iso` (for
    // a format that shows only the readable forms).
    explicit ParagraphDates(bool machineForms = true) : machineForms_(machineForms) {}

    // The fields of `p` whose value is of a date kind, parsed or not (a rule
    // that is not worded, a value that does not read).  Views last until
    // the next call and while `p`'s texts do.
    std::span<const DateField> analyse(const ParagraphView &p);
    std::span<const DateField> fields() const { return std::span<const DateField>(fields_.data(), count_); }
    // The parsed field that line `line` belongs to, or null.
    const DateField *at(std::size_t line) const {
        for (std::size_t i = 0; i < count_; ++i) {
            const DateField &f = fields_[i];
            if (f.rendering.parsed && line >= f.firstLine && line <= f.lastLine) return &f;
        }
        return nullptr;
    }

private:
    // Where a text is: `size` characters at `view`, or (view null) at `at`
    // in text_.
    struct Span {
        std::size_t at = 0, size = 0;
        const char *view = nullptr;
    };
    bool cellSpan(std::size_t line, std::size_t index, Span &span, uint32_t *style);
    bool cellText(std::size_t line, std::size_t index, std::string &out, uint32_t *style) const;
    bool piecesSpan(std::span<const CellPiece> pieces, Span &span, uint32_t *style);
    static bool piecesText(std::span<const CellPiece> pieces, std::string &out, uint32_t *style);
    DateField *add();
    bool walk(const ParagraphView &p, dates::ValueKind labelKind);
    std::span<const CellPiece> walkedCell(const ItemWalk &items, const WalkedLine &line, std::size_t index);
    std::span<const DateField> render();

    LineLayout layout_;
    FlatVector<CellPiece> cell_;   // a cell of a walked paragraph
    std::string text_;   // the fields' values and contexts
    std::array<DateField, kMaxFields> fields_{};
    std::array<Span, kMaxFields> raw_{};
    std::array<Span, kMaxFields> context_{};
    std::size_t count_ = 0;
    bool machineForms_ = true;
};

}  // namespace vcfview
