// The text format: the document as a person reads it.  Each card starts with
// its summary block, then a blank line, then one paragraph per property: the
// label with its type list on one line, the value on the lines below
// indented by four spaces; structured values under right-aligned
// sub-labels; objects as a bracketed line.  A blank line separates cards.
// Dates, durations and rules read in words (unless --raw); sub-labels with
// nothing after them are left out (unless --all-fields).
#include "viewer/text/escape.h"
#include "viewer/formats/format.h"
#include "viewer/paragraph/layout.h"
#include "viewer/paragraph/paragraph_dates.h"

#include "vcfilter.h"

#include <algorithm>

namespace vcfview {
namespace {

class TextFormat final : public Format {
public:
    TextFormat(Writer &out, const InputInfo &info, const Presentation &presentation)
        : out_(out), info_(info), presentation_(presentation) {}

    void begin() override {
        if (!info_.several) return;
        out_ << "==> ";
        AppendPrintable(out_, info_.name, true);
        out_ << " <==\n";
    }
    void sectionStart(uint32_t) override {
        started_ = false;
        inSummary_ = true;
    }

    void paragraph(const ParagraphView &p, const SectionView &s) override {
        if (!started_) {
            // A section that shows nothing leaves no blank line either.
            if (printed_) out_.push_back('\n');
            printed_ = true;
            started_ = true;
        } else if (!p.summary && inSummary_) {
            out_.push_back('\n');
        }
        if (!p.summary) inSummary_ = false;
        layout(p, s);
    }
    void sectionEnd(const SectionView &) override {}

private:
    struct Cell {
        uint32_t begin;   // items of the cell: [begin, end)
        uint32_t end;
        bool content;     // text or an object in it
    };

    // The items with every tab and line feed an item of its own.
    std::span<const Item> Marked(const ParagraphView &p) {
        if (p.marked) return p.items;
        normalized_.clear();
        for (const Item &item : p.items) {
            if (item.kind != Piece::Kind::Text) {
                normalized_.push_back(item);
                continue;
            }
            const std::string_view t = p.text(item);
            uint32_t at = item.begin;
            for (;;) {
                const std::size_t m = t.find_first_of("\t\n", at - item.begin);
                Item part = item;
                part.begin = at;
                part.end = m == std::string_view::npos ? item.end : static_cast<uint32_t>(item.begin + m);
                normalized_.push_back(part);
                if (m == std::string_view::npos) break;
                Item mark = item;
                mark.kind = t[m] == '\t' ? Piece::Kind::Tab : Piece::Kind::Break;
                mark.begin = part.end;
                mark.end = part.end + 1;
                normalized_.push_back(mark);
                at = mark.end;
            }
        }
        return normalized_;
    }

    // The texts of the paragraph's objects, by item.
    void objectTexts(std::span<const Item> items, const SectionView &s) {
        if (s.objects.empty()) return;
        objectTexts_.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item &r = items[i];
            if (r.kind != Piece::Kind::Object) continue;
            if (const ObjectInfo *o = s.object(r.object)) objectTexts_[i] = ObjectText(*o);
            else objectTexts_[i].clear();
        }
    }

    // Lines of cells of the items.
    void cellsOf(std::span<const Item> items) {
        cells_.clear();
        lines_.clear();
        lines_.push_back(0);
        uint32_t begin = 0;
        bool content = false;
        const auto n = static_cast<uint32_t>(items.size());
        for (uint32_t i = 0; i < n; ++i) {
            const Item &item = items[i];
            switch (item.kind) {
            case Piece::Kind::Text: content |= item.end != item.begin; break;
            case Piece::Kind::Object: content = true; break;
            case Piece::Kind::Separator: break;
            case Piece::Kind::Tab:
            case Piece::Kind::Break:
                cells_.push_back(Cell{begin, i, content});
                if (item.kind == Piece::Kind::Break) lines_.push_back(static_cast<uint32_t>(cells_.size()));
                begin = i + 1;
                content = false;
                break;
            }
        }
        cells_.push_back(Cell{begin, n, content});
        lines_.push_back(static_cast<uint32_t>(cells_.size()));
        // Empty cells at the start of each line (never its last cell): asked
        // for several times a line.
        const std::size_t count = lines_.size() - 1;
        uint32_t *const leads = leads_.reserve(count);
        for (std::size_t line = 0; line < count; ++line) {
            uint32_t k = 0;
            while (k + 1 < cellCount(line) && !cell(line, k).content) ++k;
            leads[line] = k;
        }
        leads_.resize(count);
    }
    std::size_t cellCount(std::size_t line) const { return lines_[line + 1] - lines_[line]; }
    const Cell &cell(std::size_t line, std::size_t index) const { return cells_[lines_[line] + index]; }
    // Empty cells at the start of the line (never its last cell).
    std::size_t leading(std::size_t line) const { return leads_[line]; }
    bool subLabelLine(const ParagraphView &p, std::size_t line) const {
        if (p.paraStyle != VCF_STYLE_STRUCTURED_PARA || line == 0) return false;
        const std::size_t lead = leading(line);
        return lead >= 1 && cellCount(line) - lead >= 2;
    }
    // A sub-label line with nothing after its sub-label: left out unless
    // --all-fields.
    bool emptySubLabelLine(const ParagraphView &p, std::size_t line) const {
        if (presentation_.allFields || !subLabelLine(p, line)) return false;
        for (std::size_t i = leading(line) + 1; i < cellCount(line); ++i)
            if (cell(line, i).content) return false;
        return true;
    }
    std::size_t cellWidth(const Cell &c, std::span<const Item> items, const ParagraphView &p) const {
        std::size_t n = 0;
        for (uint32_t i = c.begin; i < c.end; ++i) {
            if (items[i].kind == Piece::Kind::Text) n += Width(p.text(items[i]));
            else if (items[i].kind == Piece::Kind::Object) n += Width(objectTexts_[i]);
        }
        return n;
    }

    // Writing a line: blanks at the end of what was written so far are held
    // back, so that the line ends without them.
    void emit(std::string_view text, bool escape) {
        std::size_t keep = text.size();
        if (keep == 0) return;
        while (keep > 0 && (text[keep - 1] == ' ' || text[keep - 1] == '\t')) --keep;
        if (keep == 0) {
            if (!text.empty()) blanks_.push_back(text);
            return;
        }
        for (const std::string_view b : blanks_) out_.append(b);
        blanks_.clear();
        if (escape) AppendPrintable(out_, text.substr(0, keep));
        else out_.append(text.data(), keep);
        if (keep < text.size()) blanks_.push_back(text.substr(keep));
    }
    // Blanks known as such: held back until something follows on the line.
    void hold(std::string_view blanks) { blanks_.push_back(blanks); }
    void blanks(std::size_t n) {
        while (n > 0) {
            const std::size_t step = std::min(n, kBlanks.size());
            hold(kBlanks.substr(0, step));
            n -= step;
        }
    }
    void endLine() {
        blanks_.clear();
        out_.push_back('\n');
    }
    void writeCell(const Cell &c, std::span<const Item> items, bool escape, const ParagraphView &p) {
        for (uint32_t i = c.begin; i < c.end; ++i) {
            const Item &item = items[i];
            // Text without control characters needs no look; an object's
            // line names files and may hold anything.
            if (item.kind == Piece::Kind::Text) emit(p.text(item), escape);
            else if (item.kind == Piece::Kind::Object) emit(objectTexts_[i], true);
        }
    }
    // The cells of a line with content from `from` on, `gap` between them.
    void join(std::size_t line, std::size_t from, std::string_view gap, std::span<const Item> items, bool escape,
              const ParagraphView &p) {
        bool any = false;
        for (std::size_t i = from; i < cellCount(line); ++i) {
            const Cell &c = cell(line, i);
            if (!c.content) continue;
            if (any) hold(gap);
            writeCell(c, items, escape, p);
            any = true;
        }
    }

    // A compressed paragraph's pieces: text written as it stands (or made
    // printable), objects as their bracketed line.
    void emitPiece(const CellPiece &piece, bool escape, const SectionView &s) {
        if (!piece.object()) {
            emit(piece.text, escape);
            return;
        }
        const ObjectInfo *o = s.object(piece.item->object);
        emit(o != nullptr ? ObjectText(*o) : std::string(), true);
    }
    std::size_t pieceWidth(const CellPiece &piece, const SectionView &s) const {
        if (!piece.object()) return Width(piece.text);
        const ObjectInfo *o = s.object(piece.item->object);
        return o != nullptr ? Width(ObjectText(*o)) : 0;
    }
    // The cells of the line from cell `from` on that hold something, `gap`
    // between them.
    void joinWalking(const ItemWalk &items, const WalkedLine &line, std::size_t from, std::string_view gap,
                     bool escape, const SectionView &s) {
        WalkPlace at = line.start;
        bool any = false;
        for (std::size_t i = 0; i < line.cells; ++i) {
            bool content = false;
            WalkCell(items, at, [&](const CellPiece &piece) {
                if (i < from) return;
                if (!content && any) hold(gap);
                content = any = true;
                emitPiece(piece, escape, s);
            });
        }
    }
    // The width of cell `index` of the line.
    std::size_t cellWidthWalking(const ItemWalk &items, const WalkedLine &line, std::size_t index,
                                 const SectionView &s) const {
        WalkPlace at = line.start;
        std::size_t n = 0;
        for (std::size_t i = 0; i <= index; ++i)
            WalkCell(items, at, [&](const CellPiece &piece) {
                if (i == index) n += pieceWidth(piece, s);
            });
        return n;
    }
    bool subLabelLine(const ParagraphView &p, std::size_t k, const WalkedLine &line) const {
        return p.paraStyle == VCF_STYLE_STRUCTURED_PARA && k != 0 && line.lead >= 1 && line.cells - line.lead >= 2;
    }

    // layout() of a paragraph whose marks hide in its text (too many for a
    // piece each): the same lines, walked twice (the sub-labels' width
    // first) and kept nowhere.
    void layoutWalking(const ParagraphView &p, const SectionView &s) {
        const ItemWalk items(p);
        if (!presentation_.raw) dates_.analyse(p);
        auto readable = [&](std::size_t k) -> const DateField * { return presentation_.raw ? nullptr : dates_.at(k); };
        const bool escape = !p.safe;
        if (p.summary) {
            WalkPlace at;
            for (std::size_t k = 0;; ++k) {
                const WalkedLine line = WalkLine(items, at);
                if (const DateField *f = readable(k)) emit(f->rendering.readable.View(), escape);
                else joinWalking(items, line, 0, " ", escape, s);
                endLine();
                if (line.last) return;
                at = line.next;
            }
        }
        std::size_t width = 0;
        if (p.paraStyle == VCF_STYLE_STRUCTURED_PARA) {
            WalkPlace at;
            for (std::size_t k = 0;; ++k) {
                const WalkedLine line = WalkLine(items, at);
                if (subLabelLine(p, k, line) && (presentation_.allFields || line.contentAfterSub))
                    width = std::max(width, cellWidthWalking(items, line, line.lead, s));
                if (line.last) break;
                at = line.next;
            }
        }
        WalkPlace at;
        const DateField *spanning = nullptr;   // a value's date, over its lines
        for (std::size_t k = 0;; ++k) {
            const WalkedLine line = WalkLine(items, at);
            at = line.next;
            const DateField *date = k > 0 ? readable(k) : nullptr;
            if (spanning != nullptr) {
                // A line of a value whose readable form stands for it.
                if (k < spanning->lastLine && !line.last) continue;
                spanning = nullptr;
                endLine();
            } else if (k == 0) {
                // Tabs before a label: the paragraph stands nested in a
                // calendar component, two blanks a level.
                blanks(2 * line.lead);
                joinWalking(items, line, 0, "  ", escape, s);
                endLine();
            } else if (date != nullptr && date->place == DateField::Place::Value) {
                hold("    ");
                emit(date->rendering.readable.View(), escape);
                if (k < date->lastLine && !line.last) {
                    spanning = date;
                    continue;
                }
                endLine();
            } else if (subLabelLine(p, k, line)) {
                if (!presentation_.allFields && !line.contentAfterSub) {
                    if (line.last) return;
                    continue;
                }
                hold("  ");
                blanks(width - cellWidthWalking(items, line, line.lead, s));
                WalkPlace cell = line.start;
                for (std::size_t i = 0; i <= line.lead; ++i)
                    WalkCell(items, cell, [&](const CellPiece &piece) {
                        if (i == line.lead) emitPiece(piece, escape, s);
                    });
                hold("  ");
                if (date != nullptr) emit(date->rendering.readable.View(), escape);
                else joinWalking(items, line, line.lead + 1, " ", escape, s);
                endLine();
            } else {
                if (hasContent(items, line)) {
                    hold("    ");
                    joinWalking(items, line, 0, " ", escape, s);
                }
                endLine();
            }
            if (line.last) return;
        }
    }
    static bool hasContent(const ItemWalk &items, const WalkedLine &line) {
        WalkPlace at = line.start;
        bool any = false;
        for (std::size_t i = 0; i < line.cells && !any; ++i) WalkCell(items, at, [&](const CellPiece &) { any = true; });
        return any;
    }

    void layout(const ParagraphView &p, const SectionView &s) {
        if (p.compressed) {
            layoutWalking(p, s);
            return;
        }
        const std::span<const Item> items = Marked(p);
        objectTexts(items, s);
        cellsOf(items);
        if (!presentation_.raw) dates_.analyse(p);
        const bool escape = !p.safe;
        const std::size_t lines = lines_.size() - 1;
        // A date's readable form stands for the lines of its value.
        auto readable = [&](std::size_t k) -> const DateField * { return presentation_.raw ? nullptr : dates_.at(k); };
        if (p.summary) {
            for (std::size_t k = 0; k < lines; ++k) {
                if (const DateField *f = readable(k)) emit(f->rendering.readable.View(), escape);
                else join(k, 0, " ", items, escape, p);
                endLine();
            }
            return;
        }
        std::size_t width = 0;
        if (p.paraStyle == VCF_STYLE_STRUCTURED_PARA)
            for (std::size_t k = 1; k < lines; ++k)
                if (subLabelLine(p, k) && !emptySubLabelLine(p, k))
                    width = std::max(width, cellWidth(cell(k, leading(k)), items, p));
        for (std::size_t k = 0; k < lines; ++k) {
            const DateField *date = k > 0 ? readable(k) : nullptr;
            if (k == 0) {
                // Tabs before a label: the paragraph stands nested in a
                // calendar component, two blanks a level.
                blanks(2 * leading(k));
                join(k, 0, "  ", items, escape, p);
            } else if (date != nullptr && date->place == DateField::Place::Value) {
                hold("    ");
                emit(date->rendering.readable.View(), escape);
                k = date->lastLine;
            } else if (subLabelLine(p, k)) {
                if (emptySubLabelLine(p, k)) continue;
                const std::size_t lead = leading(k);
                const Cell &sub = cell(k, lead);
                hold("  ");
                blanks(width - cellWidth(sub, items, p));
                writeCell(sub, items, escape, p);
                hold("  ");
                if (date != nullptr) emit(date->rendering.readable.View(), escape);
                else join(k, lead + 1, " ", items, escape, p);
            } else {
                bool any = false;
                for (std::size_t i = 0; i < cellCount(k) && !any; ++i) any = cell(k, i).content;
                if (any) {
                    hold("    ");
                    join(k, 0, " ", items, escape, p);
                }
            }
            endLine();
        }
    }

    static constexpr std::string_view kBlanks = "                                ";

    Writer &out_;
    const InputInfo info_;
    const Presentation presentation_;
    ParagraphDates dates_{false};  // only the readable forms are shown
    bool printed_ = false;
    bool started_ = false;
    bool inSummary_ = true;
    FlatVector<Item> normalized_;
    FlatVector<Cell> cells_;
    FlatVector<uint32_t> lines_;
    FlatVector<uint32_t> leads_;   // leading(line)
    FlatVector<std::string_view> blanks_;
    std::vector<std::string> objectTexts_;
};

class TextDocument final : public Document {
public:
    explicit TextDocument(const Presentation &presentation) : presentation_(presentation) {}
    std::string separator() const override { return "\n"; }
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<TextFormat>(out, info, presentation_);
    }
    const char *extension() const override { return "txt"; }

private:
    const Presentation presentation_;
};

}  // namespace

std::unique_ptr<Document> MakeTextDocument(const Presentation &presentation) {
    return std::make_unique<TextDocument>(presentation);
}

}  // namespace vcfview
