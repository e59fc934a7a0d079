#include "viewer/paragraph/layout.h"

#include <cstring>

namespace vcfview {

void LineLayout::start() {
    pieces_.clear();
    cellStart_.clear();
    lineStart_.clear();
    lineStart_.push_back(0);
    cellStart_.push_back(0);
}

// The cell end entry must go in first, because the line end entry is its index. "a\tb\nc" gives
// cellStart_ 0, 1, 2, 3 and lineStart_ 0, 2, 3: two cells, then one.
void LineLayout::finish() {
    cellStart_.push_back(pieces_.size());
    lineStart_.push_back(cellStart_.size() - 1);
}

void LineLayout::split(const ParagraphView &p) {
    if (p.marked) {
        splitMarked(p);
        return;
    }
    start();
    const std::span<const RunView> runs = p.runs();
    for (const RunView &r : runs) {
        if (r.kind == RunView::Kind::Object) {
            pieces_.push_back(CellPiece{&r, nullptr, {}});
            continue;
        }
        const std::string_view t = r.text;
        const char *q = t.data();
        const char *const end = q + t.size();
        for (;;) {
            const char *m = NextMark(q, end);
            // add() drops empty text, so two marks in a row leave a cell without pieces, which is
            // how empty() knows it.
            add(r, std::string_view(q, static_cast<std::size_t>(m - q)));
            if (m == end) break;
            mark(*m);
            q = m + 1;
        }
    }
    finish();
}

// The builder knows where the tabs and line breaks are, so the most pieces,
// cells and lines there can be are known: room for them first, then plain
// stores.
void LineLayout::splitMarked(const ParagraphView &p) {
    const std::span<const RunView> runs = p.runs();
    const std::span<const RunMark> marks = p.marks();
    // A mark closes at most one piece and a run leaves at most one after its last mark, hence runs
    // plus marks. Cells need the first, one per mark and the end entry; lines need as many if all
    // marks are breaks.
    CellPiece *const pieces = pieces_.reserve(runs.size() + marks.size());
    std::size_t *const cellStart = cellStart_.reserve(marks.size() + 2);
    std::size_t *const lineStart = lineStart_.reserve(marks.size() + 2);
    std::size_t nPieces = 0, nCells = 0, nLines = 0;
    lineStart[nLines++] = 0;
    cellStart[nCells++] = 0;
    const RunMark *markAt = marks.data();
    const RunMark *const marksEnd = markAt + marks.size();
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const RunView &r = runs[index];
        if (r.kind == RunView::Kind::Object) {
            pieces[nPieces++] = CellPiece{&r, nullptr, {}};
            continue;
        }
        const char *const t = r.text.data();
        std::size_t at = 0;
        // One cursor serves all runs, so the marks must come sorted by run and offset; one that
        // matches no text run from here on would hold up those behind it.
        for (; markAt != marksEnd && markAt->run == index; ++markAt) {
            const std::size_t offset = markAt->offset;
            if (offset != at) pieces[nPieces++] = CellPiece{&r, nullptr, std::string_view(t + at, offset - at)};
            cellStart[nCells++] = nPieces;
            if (t[offset] == '\n') lineStart[nLines++] = nCells - 1;
            at = offset + 1;
        }
        if (r.text.size() != at) pieces[nPieces++] = CellPiece{&r, nullptr, std::string_view(t + at, r.text.size() - at)};
    }
    cellStart[nCells++] = nPieces;
    lineStart[nLines++] = nCells - 1;
    // The stores above went past the vectors' own sizes, so these calls must keep the written
    // elements and only set the counts.
    pieces_.resize(nPieces);
    cellStart_.resize(nCells);
    lineStart_.resize(nLines);
}

void LineLayout::splitItems(const ParagraphView &p) {
    start();
    for (const Item &item : p.items) {
        switch (item.kind) {
        case Piece::Kind::Tab: mark('\t'); continue;
        case Piece::Kind::Break: mark('\n'); continue;
        case Piece::Kind::Object: pieces_.push_back(CellPiece{nullptr, &item, {}}); continue;
        case Piece::Kind::Separator: continue;
        case Piece::Kind::Text: break;
        }
        const std::string_view text = p.text(item);
        // Here tabs and breaks come as items of their own, so the text needs no scan.
        if (p.marked) {
            add(item, text);
            continue;
        }
        const char *q = text.data();
        const char *const end = q + text.size();
        for (;;) {
            const char *m = NextMark(q, end);
            add(item, std::string_view(q, static_cast<std::size_t>(m - q)));
            if (m == end) break;
            mark(*m);
            q = m + 1;
        }
    }
    finish();
}

}  // namespace vcfview
