// A finished paragraph as lines of cells: what the text and HTML formats lay
// out.  Line breaks in the runs' texts start a line, tabs a cell; a piece is
// text without tabs or line breaks (a view into its run), or an object.
// The storage is kept from one paragraph to the next.
#pragma once

#include "viewer/text/flat_vector.h"
#include "viewer/paragraph/paragraph.h"
#include "vcfilter.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace vcfview {

struct CellPiece {
    const RunView *run;      // split(): the run it is part of
    const Item *item;        // splitItems(): the item it is part of
    std::string_view text;   // empty for an object
    bool object() const { return run != nullptr ? run->kind == RunView::Kind::Object : item->kind == Piece::Kind::Object; }
};

class LineLayout {
public:
    // Lines and cells of the paragraph's runs (pieces know their run), or of
    // its items (pieces know their item).
    void split(const ParagraphView &p);
    void splitItems(const ParagraphView &p);

    // The questions of the lines and cells, asked of view().
    std::size_t lines() const { return lineStart_.size() - 1; }
    std::size_t cells(std::size_t line) const { return view().cells(line); }
    std::span<const CellPiece> cell(std::size_t line, std::size_t index) const { return view().cell(line, index); }
    bool empty(std::size_t line, std::size_t index) const { return view().empty(line, index); }
    // Empty cells at the start of the line (never its last cell).
    std::size_t leading(std::size_t line) const { return view().leading(line); }
    // A sub-label line of a structured paragraph: tab, sub-label, tab, value.
    bool subLabelLine(const ParagraphView &p, std::size_t line) const {
        return view().subLabelLine(p, line, leading(line));
    }

    // The layout as plain pointers, for a caller that writes output between
    // its questions: a copy in locals is not read again after every store
    // of a byte.
    struct View {
        const CellPiece *pieces;
        const std::size_t *cellStart;
        const std::size_t *lineStart;
        std::size_t lineCount;
        std::size_t lines() const { return lineCount; }
        std::size_t cells(std::size_t line) const { return lineStart[line + 1] - lineStart[line]; }
        std::span<const CellPiece> cell(std::size_t line, std::size_t index) const {
            const std::size_t c = lineStart[line] + index;
            return std::span<const CellPiece>(pieces + cellStart[c], cellStart[c + 1] - cellStart[c]);
        }
        bool empty(std::size_t line, std::size_t index) const {
            const std::size_t c = lineStart[line] + index;
            return cellStart[c + 1] == cellStart[c];
        }
        std::size_t leading(std::size_t line) const {
            const std::size_t *const c = cellStart + lineStart[line];
            const std::size_t count = cells(line);
            std::size_t n = 0;
            while (n + 1 < count && c[n + 1] == c[n]) ++n;
            return n;
        }
        // subLabelLine, given the line's leading().
        bool subLabelLine(const ParagraphView &p, std::size_t line, std::size_t lead) const;
    };
    View view() const { return View{pieces_.data(), cellStart_.data(), lineStart_.data(), lines()}; }

private:
    void add(const RunView &r, std::string_view text) {
        if (!text.empty()) pieces_.push_back(CellPiece{&r, nullptr, text});
    }
    void add(const Item &i, std::string_view text) {
        if (!text.empty()) pieces_.push_back(CellPiece{nullptr, &i, text});
    }
    void splitMarked(const ParagraphView &p);
    void start();
    void finish();
    void mark(char c) {
        cellStart_.push_back(pieces_.size());
        if (c == '\n') lineStart_.push_back(cellStart_.size() - 1);
    }

    FlatVector<CellPiece> pieces_;
    FlatVector<std::size_t> cellStart_;   // per cell, and one past the last
    FlatVector<std::size_t> lineStart_;   // per line (into cellStart_), and one past the last
};

inline bool LineLayout::View::subLabelLine(const ParagraphView &p, std::size_t line, std::size_t lead) const {
    return p.paraStyle == VCF_STYLE_STRUCTURED_PARA && line != 0 && lead >= 1 && cells(line) - lead >= 2;
}

// The next line feed or tab at or after `p`, or `end`.  Eight bytes at a
// time where none is below 0x0B.
inline const char *NextMark(const char *p, const char *end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (((w - kOnes * 0x0B) & ~w & kHighs) != 0) {
            for (int i = 0; i < 8; ++i)
                if (p[i] == '\n' || p[i] == '\t') return p + i;
        }
        p += 8;
    }
    for (; p < end; ++p)
        if (*p == '\n' || *p == '\t') return p;
    return end;
}

// The lines and cells of a paragraph's runs as LineLayout::split makes
// them, walked in order and kept nowhere: for a paragraph of more lines or
// tabs than it has pieces for (ParagraphView::compressed), whose layout
// would cost memory by the mark.  A place is a run and a byte in its text.
struct WalkPlace {
    std::size_t run = 0;
    std::size_t at = 0;
};
enum class CellEnd : uint8_t { Tab, Break, End };

// The cell that starts at `from`: each of its pieces (text without marks,
// or an object) to `piece`, then what ended it; `from` moves past that.
// Of the runs (pieces know their run), or of the items (ItemWalk below;
// pieces know their item).
template <typename F>
CellEnd WalkCell(std::span<const RunView> runs, WalkPlace &from, F &&piece) {
    while (from.run < runs.size()) {
        const RunView &r = runs[from.run];
        if (r.kind == RunView::Kind::Object) {
            piece(CellPiece{&r, nullptr, {}});
            ++from.run;
            from.at = 0;
            continue;
        }
        const char *const t = r.text.data();
        const char *const end = t + r.text.size();
        const char *const at = t + from.at;
        const char *const m = NextMark(at, end);
        if (m != at) piece(CellPiece{&r, nullptr, std::string_view(at, static_cast<std::size_t>(m - at))});
        if (m == end) {
            ++from.run;
            from.at = 0;
            continue;
        }
        from.at = static_cast<std::size_t>(m - t) + 1;
        return *m == '\t' ? CellEnd::Tab : CellEnd::Break;
    }
    return CellEnd::End;
}

// A finished paragraph's items as the walk sees them, as
// LineLayout::splitItems lays them out: tabs and line breaks are items of
// their own or bytes of text items.  A place is an item and a byte in its
// text.
struct ItemWalk {
    std::span<const Item> items;
    const char *base;   // the items' texts are [begin, end) of this
    explicit ItemWalk(const ParagraphView &p) : items(p.items), base(p.base) {}
};
template <typename F>
CellEnd WalkCell(const ItemWalk &walk, WalkPlace &from, F &&piece) {
    while (from.run < walk.items.size()) {
        const Item &item = walk.items[from.run];
        switch (item.kind) {
        case Piece::Kind::Tab:
        case Piece::Kind::Break:
            ++from.run;
            from.at = 0;
            return item.kind == Piece::Kind::Tab ? CellEnd::Tab : CellEnd::Break;
        case Piece::Kind::Separator: ++from.run; continue;
        case Piece::Kind::Object:
            piece(CellPiece{nullptr, &item, {}});
            ++from.run;
            continue;
        case Piece::Kind::Text: break;
        }
        const char *const t = walk.base + item.begin;
        const char *const end = walk.base + item.end;
        const char *const at = t + from.at;
        const char *const m = NextMark(at, end);
        if (m != at) piece(CellPiece{nullptr, &item, std::string_view(at, static_cast<std::size_t>(m - at))});
        if (m == end) {
            ++from.run;
            from.at = 0;
            continue;
        }
        from.at = static_cast<std::size_t>(m - t) + 1;
        return *m == '\t' ? CellEnd::Tab : CellEnd::Break;
    }
    return CellEnd::End;
}

// What a line is made of, from one look at it: its cells, the empty ones
// at its start (never its last), whether a cell after the one following
// those holds anything, and where the next line starts.
struct WalkedLine {
    WalkPlace start;
    WalkPlace next;
    std::size_t cells = 0;
    std::size_t lead = 0;
    bool contentAfterSub = false;   // a cell after cell `lead` has content
    bool last = true;               // no line follows
};
template <typename Source>
WalkedLine WalkLine(const Source &runs, WalkPlace start) {
    WalkedLine line;
    line.start = start;
    WalkPlace at = start;
    bool leading = true;
    for (;;) {
        bool content = false;
        const CellEnd end = WalkCell(runs, at, [&](const CellPiece &) { content = true; });
        if (leading && !content) ++line.lead;
        else leading = false;
        if (!leading && content && line.cells > line.lead) line.contentAfterSub = true;
        ++line.cells;
        if (end != CellEnd::Tab) {
            line.last = end == CellEnd::End;
            break;
        }
    }
    // The last cell is never a leading one.
    if (line.lead >= line.cells) line.lead = line.cells - 1;
    line.next = at;
    return line;
}

// Characters of UTF-8 text (bytes that start a character).
inline std::size_t Width(std::string_view utf8) {
    const char *p = utf8.data();
    const char *const end = p + utf8.size();
    std::size_t n = 0;
    // Eight bytes at a time: all but the continuation bytes (10xxxxxx).
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t continuation = w & ~(w << 1) & 0x8080808080808080ull;
        n += 8 - static_cast<std::size_t>(std::popcount(continuation));
        p += 8;
    }
    for (; p < end; ++p) n += (static_cast<uint8_t>(*p) & 0xC0u) != 0x80u ? 1 : 0;
    return n;
}

}  // namespace vcfview
