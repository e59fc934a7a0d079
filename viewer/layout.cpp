#include "viewer/layout.h"

#include "vcfilter.h"

namespace vcfview {

void LineLayout::split(std::span<const RunView> runs) {
    pieces_.clear();
    cellStart_.clear();
    lineStart_.clear();
    lineStart_.push_back(0);
    cellStart_.push_back(0);
    for (const RunView &r : runs) {
        if (r.kind == RunView::Kind::Object) {
            pieces_.push_back(CellPiece{&r, {}});
            continue;
        }
        std::size_t start = 0;
        const std::string_view t = r.text;
        for (std::size_t i = 0; i <= t.size(); ++i) {
            const bool endOfText = i == t.size();
            const char c = endOfText ? '\0' : t[i];
            if (!endOfText && c != '\n' && c != '\t') continue;
            if (i > start) pieces_.push_back(CellPiece{&r, t.substr(start, i - start)});
            start = i + 1;
            if (c == '\n') {
                cellStart_.push_back(pieces_.size());
                lineStart_.push_back(cellStart_.size() - 1);
            } else if (c == '\t') {
                cellStart_.push_back(pieces_.size());
            }
        }
    }
    cellStart_.push_back(pieces_.size());
    lineStart_.push_back(cellStart_.size() - 1);
}

bool LineLayout::subLabelLine(const ParagraphView &p, std::size_t line) const {
    if (p.paraStyle != VCF_STYLE_STRUCTURED_PARA || line == 0) return false;
    const std::size_t lead = leading(line);
    return lead >= 1 && cells(line) - lead >= 2;
}

}  // namespace vcfview
