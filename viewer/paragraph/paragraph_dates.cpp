/*
 * Finds the date values in a finished paragraph and has dates::Render make their displayed forms.
 * analyse() first rejects paragraphs cheaply by first character or label kind, then reads the rest
 * through layout_, or through walk() when the paragraph is compressed; both record the same
 * fields. While fields are collected, their texts are kept as spans: either a pointer into the
 * paragraph's own text or an offset into text_, which may still grow and move. render() runs last
 * and turns those spans into views, so nothing may be appended to text_ after it. The fields
 * therefore depend on both the paragraph's text and text_ staying unchanged, and the next
 * analyse() call overwrites them.
 */
#include "viewer/paragraph/paragraph_dates.h"

#include "vcfilter.h"

#include <algorithm>

namespace vcfview {
namespace {

// These two must match the text of a type list exactly, spaces included, because the context is
// found by plain search and cut out by their lengths.
constexpr std::string_view kListOpen = "        ( ";
constexpr std::string_view kListClose = " )";

// The first character the paragraph shows, or 0.
char FirstShown(const ParagraphView &p) {
    for (const Item &item : p.items) {
        // An object ahead of any text gives 0, which fails the caller's digit test, so such a
        // summary is turned down before any layout work.
        if (item.kind == Piece::Kind::Object) return 0;
        if (item.kind == Piece::Kind::Text && item.end != item.begin) return p.text(item).front();
    }
    return 0;
}

bool AnyDateSubLabel(const ParagraphView &p) {
    // One label of a date kind is enough to make the full pass worthwhile; whether its line really
    // holds a single value is checked later, line by line.
    for (const Item &item : p.items)
        if (item.kind == Piece::Kind::Text && item.labelId != 0 && dates::KindOfLabel(item.labelId) != dates::ValueKind::None)
            return true;
    return false;
}

}  // namespace

// Takes the next slot of the fixed array, or returns null when all kMaxFields are in use. The
// slots are reused from one paragraph to the next, so whatever is not reset here or set by the
// caller would carry over from an earlier date.
DateField *ParagraphDates::add() {
    if (count_ == kMaxFields) return nullptr;
    DateField &f = fields_[count_];
    // raw_ and context_ run parallel to fields_ by index. Clearing the span also drops an old view
    // pointer, which render() would otherwise prefer over the offset.
    raw_[count_] = {};
    context_[count_] = {};
    ++count_;
    // Everything but the rendering, which Render sets in full (and only a
    // rendered field is given out): clearing its buffers would cost more
    // than the rest of the paragraph's dates.
    f.place = DateField::Place::Value;
    f.firstLine = f.lastLine = 0;
    f.labelId = f.style = 0;
    f.kind = dates::ValueKind::None;
    f.raw = {};
    f.context = {};
    return &f;
}

// Returns false when the cell holds an object, since its value then cannot be given as text.
bool ParagraphDates::cellSpan(std::size_t line, std::size_t index, Span &span, uint32_t *style) {
    return piecesSpan(layout_.cell(line, index), span, style);
}

// Fills `span` in one of two forms: a pointer for a single piece, or an offset into text_ for none
// or several. An empty list of pieces succeeds with size 0 and leaves `style` alone.
bool ParagraphDates::piecesSpan(std::span<const CellPiece> pieces, Span &span, uint32_t *style) {
    if (pieces.size() == 1) {
        // One piece, nearly every value: a view of the paragraph's text.
        if (pieces.front().object()) return false;
        if (style != nullptr) *style = pieces.front().item->style;
        span.view = pieces.front().text.data();
        span.size = pieces.front().text.size();
        return true;
    }
    // An offset rather than a pointer, because later appends may reallocate text_. If an object
    // turns up halfway, the bytes already appended stay behind unused; later spans start from the
    // new size, so they do no harm.
    span.at = text_.size();
    if (!piecesText(pieces, text_, style)) return false;
    span.size = text_.size() - span.at;
    return true;
}

bool ParagraphDates::cellText(std::size_t line, std::size_t index, std::string &out, uint32_t *style) const {
    return piecesText(layout_.cell(line, index), out, style);
}

// Appends the pieces in order and stops at the first object, leaving `out` with what came before
// it. The style reported is that of the first piece, even if later pieces differ.
bool ParagraphDates::piecesText(std::span<const CellPiece> pieces, std::string &out, uint32_t *style) {
    bool first = true;
    for (const CellPiece &piece : pieces) {
        if (piece.object()) return false;
        if (first && style != nullptr) *style = piece.item->style;
        first = false;
        out += piece.text;
    }
    return true;
}

// Returns the paragraph's date fields, or an empty span when it has none. A summary or a labelled
// date gives at most one field; a structured paragraph may give one for each sub-label line, up to
// kMaxFields.
std::span<const DateField> ParagraphDates::analyse(const ParagraphView &p) {
    count_ = 0;
    text_.clear();
    using dates::ValueKind;
    const bool structured = p.paraStyle == VCF_STYLE_STRUCTURED_PARA;
    // A summary ignores its label here, so it is judged by its text alone.
    const ValueKind labelKind = p.summary ? ValueKind::None : dates::KindOfLabel(p.labelId);
    // Most paragraphs hold no date: a look at their first character or
    // their labels tells.
    if (p.summary) {
        const char c = FirstShown(p);
        // A summary starting "2024" goes on to the layout, one starting "Meeting" stops here.
        if (c < '0' || c > '9') return {};
    } else if (labelKind == ValueKind::None && !(structured && AnyDateSubLabel(p))) {
        return {};
    }
    // A paragraph of more lines or tabs than it has pieces for is walked:
    // its layout would cost memory by the mark.
    if (p.compressed) {
        // True may still mean no fields, in which case render() returns an empty span. False can
        // leave a half-filled field counted, hence the reset below.
        if (walk(p, labelKind)) return render();
        count_ = 0;
        return {};
    }
    layout_.splitItems(p);
    const std::size_t lines = layout_.lines();
    // For leaving after add() has already counted a field; a plain empty return is enough before
    // that.
    auto none = [this]() {
        count_ = 0;
        return std::span<const DateField>{};
    };

    if (p.summary) {
        if (lines != 1 || layout_.cells(0) != 1) return {};
        DateField *f = add();
        f->place = DateField::Place::Summary;
        f->kind = ValueKind::DateTime;
        if (!cellSpan(0, 0, raw_[0], &f->style)) return none();
    } else if (labelKind != ValueKind::None) {
        // The first line holds the label, so a value needs at least a second one.
        if (lines < 2) return {};
        // The value: one cell a line after the tabs that indent it.
        DateField *f = add();
        f->place = DateField::Place::Value;
        f->kind = labelKind;
        f->labelId = p.labelId;
        f->firstLine = 1;
        f->lastLine = static_cast<uint32_t>(lines - 1);
        if (lines == 2) {
            // One value line: its one cell after the tabs.
            std::size_t value = 0, values = 0;
            // `value` ends as the index of the last non-empty cell and `values` as their number,
            // so the index means something only when the number is not 0.
            for (std::size_t i = layout_.leading(1); i < layout_.cells(1); ++i)
                if (!layout_.empty(1, i)) value = i, ++values;
            // Two filled cells are not a plain value. With none, the field stays, with an empty
            // raw text.
            if (values > 1 || (values == 1 && !cellSpan(1, value, raw_[0], &f->style))) return none();
        } else {
            raw_[0].at = text_.size();
            for (std::size_t k = 1; k < lines; ++k) {
                // The line feed is added even if the line turns out empty, so lines "a", empty and
                // "b" give "a\n\nb" and line positions are kept.
                if (k > 1) text_ += '\n';
                bool seen = false;
                for (std::size_t i = layout_.leading(k); i < layout_.cells(k); ++i) {
                    if (layout_.empty(k, i)) continue;
                    if (seen || !cellText(k, i, text_, k == 1 ? &f->style : nullptr)) return none();
                    seen = true;
                }
            }
            raw_[0].size = text_.size() - raw_[0].at;
        }
        // Its TZID or RELATED: the type list after the label.
        const std::size_t lineAt = text_.size();
        bool labelled = false;
        for (std::size_t i = layout_.leading(0); i < layout_.cells(0); ++i) {
            bool firstPiece = true;
            for (const CellPiece &piece : layout_.cell(0, i)) {
                if (piece.object()) labelled = true;
                else if (!firstPiece && piece.item->labelId != 0) labelled = true;
                firstPiece = false;
                text_ += piece.text;
            }
        }
        const std::string_view line0 = std::string_view(text_).substr(lineAt);
        const std::size_t open = line0.find(kListOpen);
        // The length test keeps the opening and closing parts from sharing a space, as they would
        // in "( )", where the size computed below would wrap around. For "Start        (
        // Europe/Paris )" the context is "Europe/Paris".
        if (!labelled && open != std::string_view::npos && line0.size() >= open + kListOpen.size() + kListClose.size() &&
            line0.substr(line0.size() - kListClose.size()) == kListClose) {
            context_[0].at = lineAt + open + kListOpen.size();
            context_[0].size = line0.size() - kListClose.size() - open - kListOpen.size();
        }
    } else {
        for (std::size_t k = 1; k < lines; ++k) {
            if (!layout_.subLabelLine(p, k)) continue;
            // The sub-label is the first cell after the indenting tabs, and its value is looked
            // for from the cell after that.
            const std::size_t lead = layout_.leading(k);
            const std::span<const CellPiece> sub = layout_.cell(k, lead);
            if (sub.empty() || sub.front().object()) continue;
            const uint32_t labelId = sub.front().item->labelId;
            const ValueKind kind = dates::KindOfLabel(labelId);
            if (kind == ValueKind::None) continue;
            std::size_t value = 0, values = 0;
            for (std::size_t i = lead + 1; i < layout_.cells(k); ++i)
                if (!layout_.empty(k, i)) value = i, ++values;
            // Unlike a labelled date, a sub-label without a value gives no field, and a line with
            // several filled cells is skipped without affecting the others.
            if (values != 1) continue;
            DateField *f = add();
            // The array is full: the fields found so far are still rendered and later lines are
            // left out.
            if (f == nullptr) break;
            const std::size_t n = count_ - 1;
            f->place = DateField::Place::SubLabel;
            f->kind = kind;
            f->labelId = labelId;
            f->firstLine = f->lastLine = static_cast<uint32_t>(k);
            if (!cellSpan(k, value, raw_[n], &f->style)) {
                // Gives the slot back, since the value holds an object; the next add() resets and
                // reuses it.
                --count_;
                continue;
            }
        }
    }

    return render();
}

// The pieces of cell `index` of a walked line, into cell_.
std::span<const CellPiece> ParagraphDates::walkedCell(const ItemWalk &items, const WalkedLine &line, std::size_t index) {
    // The result lives in cell_, so it is valid until the next call. Cells have no index in a
    // walk: the earlier ones must be passed over, with their pieces dropped, to reach the wanted
    // one.
    cell_.clear();
    WalkPlace at = line.start;
    for (std::size_t i = 0; i <= index; ++i)
        WalkCell(items, at, [&](const CellPiece &piece) {
            if (i == index) cell_.push_back(piece);
        });
    return std::span<const CellPiece>(cell_.data(), cell_.size());
}

// analyse() of a compressed paragraph: the same fields, its lines walked
// rather than laid out.  False where analyse() finds the paragraph no date
// after all (its fields go).
bool ParagraphDates::walk(const ParagraphView &p, dates::ValueKind labelKind) {
    using dates::ValueKind;
    const ItemWalk items(p);
    // The non-empty cells of a line from cell `from` on: how many, and the
    // index of the last.
    auto values = [&](const WalkedLine &line, std::size_t from, std::size_t &last) {
        // Walks from the line's start even when `from` is larger, because `at` moves forward cell
        // by cell. It does not touch cell_, so a result of walkedCell() survives it.
        std::size_t n = 0;
        WalkPlace at = line.start;
        for (std::size_t i = 0; i < line.cells; ++i) {
            bool content = false;
            WalkCell(items, at, [&](const CellPiece &) { content = true; });
            if (content && i >= from) last = i, ++n;
        }
        return n;
    };

    if (p.summary) {
        const WalkedLine line = WalkLine(items, WalkPlace{});
        // No field was added yet, so true leads to an empty result, as the early return in
        // analyse() does.
        if (!line.last || line.cells != 1) return true;
        DateField *f = add();
        f->place = DateField::Place::Summary;
        f->kind = ValueKind::DateTime;
        return piecesSpan(walkedCell(items, line, 0), raw_[0], &f->style);
    }

    if (labelKind != ValueKind::None) {
        const WalkedLine head = WalkLine(items, WalkPlace{});
        if (head.last) return true;
        DateField *f = add();
        f->place = DateField::Place::Value;
        f->kind = labelKind;
        f->labelId = p.labelId;
        f->firstLine = 1;
        WalkedLine line = WalkLine(items, head.next);
        if (line.last) {
            // One value line: its one cell after the tabs.
            f->lastLine = 1;
            std::size_t value = 0;
            const std::size_t n = values(line, line.lead, value);
            if (n > 1 || (n == 1 && !piecesSpan(walkedCell(items, line, value), raw_[0], &f->style))) return false;
        } else {
            // The value lines joined by line feeds: a view of the text where
            // it holds them so (a value of many lines written as they came),
            // else a copy.
            const char *viewBegin = nullptr, *viewEnd = nullptr;
            bool viewing = true;
            std::size_t feeds = 0;   // line feeds due before the next text
            raw_[0].at = text_.size();
            auto put = [&](std::string_view t) {
                if (viewing) {
                    // Where the text would start if the line feeds due before it lay directly in
                    // front of it in the buffer.
                    const char *const from = t.data() - feeds;
                    // The first text needs enough bytes before it for the feeds to be looked at
                    // within the buffer; a later one must carry on exactly where the view ends.
                    // With "a\nb", b lies at offset 2 with one feed due, so `from` is 1, the end
                    // of "a", and the view grows to all three bytes. With "a\n\tb" the tab breaks
                    // the chain and copying starts.
                    bool follows = viewBegin == nullptr ? t.data() - p.base >= static_cast<std::ptrdiff_t>(feeds)
                                                        : from == viewEnd;
                    for (std::size_t i = 0; i < feeds && follows; ++i) follows = from[i] == '\n';
                    if (follows) {
                        if (viewBegin == nullptr) viewBegin = from;
                        viewEnd = t.data() + t.size();
                        feeds = 0;
                        return;
                    }
                    // The copy holds at most what the text holds from here
                    // on: room for that at once.
                    const char *end = t.data() + t.size();
                    for (const Item &item : p.items) end = std::max(end, p.base + item.end);
                    text_.reserve(text_.size() + (viewBegin != nullptr ? static_cast<std::size_t>(viewEnd - viewBegin) : 0) +
                                  feeds + static_cast<std::size_t>(end - t.data()));
                    // What was viewed so far becomes the start of the copy. Once `viewing` is
                    // false it stays so, and each later text is appended.
                    if (viewBegin != nullptr) text_.append(viewBegin, static_cast<std::size_t>(viewEnd - viewBegin));
                    viewing = false;
                }
                text_.append(feeds, '\n');
                feeds = 0;
                text_ += t;
            };
            for (std::size_t k = 1;; ++k) {
                // Feeds are counted rather than written, because whether they can be part of the
                // view is known only when the next text arrives.
                if (k > 1) ++feeds;
                bool seen = false, object = false;
                WalkPlace at = line.start;
                for (std::size_t i = 0; i < line.cells; ++i) {
                    bool content = false;
                    WalkCell(items, at, [&](const CellPiece &piece) {
                        // Indenting cells still have to be walked to move `at` on, but their
                        // pieces are ignored.
                        if (i < line.lead) return;
                        if (!content && seen) object = true;   // a second cell with content
                        if (!content && k == 1 && !piece.object()) f->style = piece.item->style;
                        content = true;
                        if (piece.object()) {
                            object = true;
                            return;
                        }
                        if (!object) put(piece.text);
                    });
                    if (content) seen = true;
                    // Also reached for a second filled cell, which sets the same flag. The caller
                    // then discards the field.
                    if (object) return false;
                }
                if (line.last) {
                    f->lastLine = static_cast<uint32_t>(k);
                    break;
                }
                line = WalkLine(items, line.next);
            }
            // The value ends in empty lines, so feeds are still due after the last viewed text.
            // The view is turned into a copy to which they can be added.
            if (feeds != 0 && viewing && viewBegin != nullptr) {
                text_.append(viewBegin, static_cast<std::size_t>(viewEnd - viewBegin));
                viewing = false;
            }
            if (viewing) {
                raw_[0].view = viewBegin != nullptr ? viewBegin : p.base;
                raw_[0].size = viewBegin != nullptr ? static_cast<std::size_t>(viewEnd - viewBegin) : 0;
                // With feeds left and still viewing, no line had any text: the value is feeds
                // alone, "\n\n" for three empty lines. Clearing the pointer makes render() read
                // them from text_ at the offset noted before the loop.
                if (feeds != 0) {
                    raw_[0].view = nullptr;
                    text_.append(feeds, '\n');
                    raw_[0].size = feeds;
                }
            } else {
                // Adds the feeds of trailing empty lines, if any, before the size is taken.
                text_.append(feeds, '\n');
                raw_[0].size = text_.size() - raw_[0].at;
            }
        }
        // Its TZID or RELATED: the type list after the label.
        const std::size_t lineAt = text_.size();
        bool labelled = false;
        WalkPlace at = head.start;
        for (std::size_t i = 0; i < head.cells; ++i) {
            bool firstPiece = true;
            WalkCell(items, at, [&](const CellPiece &piece) {
                if (i < head.lead) return;
                if (piece.object()) labelled = true;
                else if (!firstPiece && piece.item->labelId != 0) labelled = true;
                firstPiece = false;
                text_ += piece.text;
            });
        }
        const std::string_view line0 = std::string_view(text_).substr(lineAt);
        const std::size_t open = line0.find(kListOpen);
        if (!labelled && open != std::string_view::npos && line0.size() >= open + kListOpen.size() + kListClose.size() &&
            line0.substr(line0.size() - kListClose.size()) == kListClose) {
            context_[0].at = lineAt + open + kListOpen.size();
            context_[0].size = line0.size() - kListClose.size() - open - kListOpen.size();
        }
        return true;
    }

    // A structured paragraph: its sub-label lines of date kinds.
    WalkPlace at;
    for (std::size_t k = 0;; ++k) {
        const WalkedLine line = WalkLine(items, at);
        at = line.next;
        if (p.paraStyle == VCF_STYLE_STRUCTURED_PARA && k != 0 && line.lead >= 1 && line.cells - line.lead >= 2) {
            const std::span<const CellPiece> sub = walkedCell(items, line, line.lead);
            // The ID is copied out here because fetching the value's cell below overwrites the
            // pieces `sub` refers to.
            const uint32_t labelId = sub.empty() || sub.front().object() ? 0 : sub.front().item->labelId;
            const ValueKind kind = dates::KindOfLabel(labelId);
            std::size_t value = 0;
            if (labelId != 0 && kind != ValueKind::None && values(line, line.lead + 1, value) == 1) {
                DateField *f = add();
                if (f == nullptr) break;
                const std::size_t n = count_ - 1;
                f->place = DateField::Place::SubLabel;
                f->kind = kind;
                f->labelId = labelId;
                f->firstLine = f->lastLine = static_cast<uint32_t>(k);
                // An object in the value takes back this field alone; the walk goes on with the
                // next line.
                if (!piecesSpan(walkedCell(items, line, value), raw_[n], &f->style)) --count_;
            }
        }
        if (line.last) break;
    }
    return true;
}

// The views, now that the text stays where it is, and the forms.
std::span<const DateField> ParagraphDates::render() {
    using dates::ValueKind;
    // Safe to take pointers from here on, as text_ gets no more appends until the next paragraph.
    const std::string_view all = text_;
    for (std::size_t i = 0; i < count_; ++i) {
        DateField &f = fields_[i];
        f.raw = raw_[i].view != nullptr ? std::string_view(raw_[i].view, raw_[i].size) : all.substr(raw_[i].at, raw_[i].size);
        const std::string_view context = all.substr(context_[i].at, context_[i].size);
        // The same bracketed text means different things by kind: a trigger reads it as what it is
        // related to, the others as a time zone ID. Fields without a list pass an empty text.
        if (f.kind == ValueKind::Trigger) f.context.related = context;
        else f.context.tzid = context;
        dates::Render(f.kind, f.raw, f.context, f.rendering, machineForms_);
    }
    return fields();
}

}  // namespace vcfview
