/*
 * Cuts a paragraph into lines of cells at its line feeds and tabs. split reads runs and splitItems
 * reads items, but both go from start to finish and fill the same three arrays: pieces, the index
 * of each cell's first piece, and the index of each line's first cell. Where the paragraph does
 * not say where its marks are, NextMark searches the text for them.
 */
#include "viewer/layout.h"

#include "vcfilter.h"

#include <cstring>

namespace vcfview {
namespace {

// The next line feed or tab at or after `p`, or `end`.  Eight bytes at a
// time where none is below 0x0B.
const char *NextMark(const char *p, const char *end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        // Nonzero when some byte is below 0x0B: 0x0A - 0x0B borrows and sets the high bit, while
        // ~w rules out bytes from 0x80 up, such as those of UTF-8 sequences. Other control bytes
        // also trigger it, hence the check byte by byte and the move to the next eight when no
        // mark is found.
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

}  // namespace

void LineLayout::start() {
    pieces_.clear();
    cellStart_.clear();
    lineStart_.clear();
    lineStart_.push_back(0);
    cellStart_.push_back(0);
}

void LineLayout::finish() {
    // Closes the last cell and the last line with end entries. A paragraph without pieces or marks
    // ends with cellStart_ {0, 0} and lineStart_ {0, 1}: one line of one empty cell.
    cellStart_.push_back(pieces_.size());
    lineStart_.push_back(cellStart_.size() - 1);
}

void LineLayout::split(const ParagraphView &p) {
    start();
    const std::span<const RunView> runs = p.runs();
    const std::span<const RunMark> marks = p.marks();
    // One cursor serves all runs, so the marks must be sorted by run and then offset, and must not
    // name an object run; the cursor would stay there and later marks would be missed.
    const RunMark *markAt = marks.data();
    const RunMark *const marksEnd = markAt + marks.size();
    for (std::size_t index = 0; index < runs.size(); ++index) {
        const RunView &r = runs[index];
        if (r.kind == RunView::Kind::Object) {
            pieces_.push_back(CellPiece{&r, nullptr, {}});
            continue;
        }
        const std::string_view t = r.text;
        if (p.marked) {
            // The builder knows where the tabs and line breaks are.
            std::size_t at = 0;
            for (; markAt != marksEnd && markAt->run == index; ++markAt) {
                // With "N\tAnn" and a mark at offset 1, this adds "N", marks the tab and moves on
                // to 2; "Ann" is added after the loop.
                add(r, t.substr(at, markAt->offset - at));
                mark(t[markAt->offset]);
                at = markAt->offset + 1;
            }
            add(r, t.substr(at));
            continue;
        }
        const char *q = t.data();
        const char *const end = q + t.size();
        for (;;) {
            const char *m = NextMark(q, end);
            add(r, std::string_view(q, static_cast<std::size_t>(m - q)));
            if (m == end) break;
            mark(*m);
            q = m + 1;
        }
    }
    finish();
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
        // Taken whole, so a tab or line feed inside the text would not start a cell or line; in a
        // marked paragraph they have to come as items of their own.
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

bool LineLayout::subLabelLine(const ParagraphView &p, std::size_t line) const {
    if (p.paraStyle != VCF_STYLE_STRUCTURED_PARA || line == 0) return false;
    const std::size_t lead = leading(line);
    // At least two cells must remain after the leading ones: 4 cells with 1 leading qualify, 2
    // cells with 1 leading do not.
    return lead >= 1 && cells(line) - lead >= 2;
}

}  // namespace vcfview
