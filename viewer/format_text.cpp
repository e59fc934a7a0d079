// The text format: the document as a person reads it.  Each card starts with
// its summary block, then a blank line, then one paragraph per property: the
// label with its type list on one line, the value on the lines below
// indented by four spaces; structured values under right-aligned
// sub-labels; objects as a bracketed line.  A blank line separates cards.
#include "viewer/escape.h"
#include "viewer/format.h"
#include "viewer/layout.h"

#include <algorithm>

namespace vcfview {
namespace {

class TextFormat final : public Format {
public:
    TextFormat(Writer &out, const InputInfo &info) : out_(out), info_(info) {}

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
    // The texts of the paragraph's objects, by run.
    void objectTexts(const ParagraphView &p, const SectionView &s) {
        if (s.objects.empty()) return;
        objectTexts_.resize(p.runs.size());
        for (std::size_t i = 0; i < p.runs.size(); ++i) {
            const RunView &r = p.runs[i];
            if (r.kind == RunView::Kind::Object && r.object < s.objects.size()) objectTexts_[i] = ObjectText(s.objects[r.object]);
            else if (r.kind == RunView::Kind::Object) objectTexts_[i].clear();
        }
    }
    std::string_view pieceText(const CellPiece &piece, const ParagraphView &p) const {
        if (piece.run->kind != RunView::Kind::Object) return piece.text;
        return objectTexts_[static_cast<std::size_t>(piece.run - p.runs.data())];
    }
    std::size_t cellWidth(std::span<const CellPiece> cell, const ParagraphView &p) const {
        std::size_t n = 0;
        for (const CellPiece &piece : cell) n += Width(pieceText(piece, p));
        return n;
    }
    void addCell(std::span<const CellPiece> cell, const ParagraphView &p) {
        for (const CellPiece &piece : cell) {
            // Text of printable ASCII needs no look; an object's line names
            // files and may hold anything.
            const bool object = piece.run->kind == RunView::Kind::Object;
            segments_.push_back(Segment{pieceText(piece, p), object || !p.ascii});
        }
    }
    void literal(std::string_view text) { segments_.push_back(Segment{text, false}); }
    // The non-empty cells of a line from `from` on, `gap` between them.
    void join(std::size_t line, std::size_t from, std::string_view gap, const ParagraphView &p) {
        bool any = false;
        for (std::size_t i = from; i < layout_.cells(line); ++i) {
            const std::span<const CellPiece> cell = layout_.cell(line, i);
            if (cell.empty()) continue;
            if (any) literal(gap);
            addCell(cell, p);
            any = true;
        }
    }
    // The segments gathered, less trailing blanks, and a line break.
    void writeLine() {
        while (!segments_.empty()) {
            std::string_view &last = segments_.back().text;
            while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
            if (!last.empty()) break;
            segments_.pop_back();
        }
        for (const Segment &segment : segments_) {
            if (segment.escape) AppendPrintable(out_, segment.text);
            else out_.append(segment.text);
        }
        out_.push_back('\n');
        segments_.clear();
    }

    void layout(const ParagraphView &p, const SectionView &s) {
        layout_.split(p);
        objectTexts(p, s);
        const std::size_t lines = layout_.lines();
        if (p.summary) {
            for (std::size_t k = 0; k < lines; ++k) {
                join(k, 0, " ", p);
                writeLine();
            }
            return;
        }
        std::size_t width = 0;
        for (std::size_t k = 0; k < lines; ++k)
            if (layout_.subLabelLine(p, k)) width = std::max(width, cellWidth(layout_.cell(k, layout_.leading(k)), p));
        for (std::size_t k = 0; k < lines; ++k) {
            if (k == 0) {
                join(k, 0, "  ", p);
            } else if (layout_.subLabelLine(p, k)) {
                const std::size_t lead = layout_.leading(k);
                const std::span<const CellPiece> sub = layout_.cell(k, lead);
                literal("  ");
                const std::size_t pad = width - cellWidth(sub, p);
                for (std::size_t n = pad; n > 0;) {
                    const std::size_t step = std::min(n, kBlanks.size());
                    literal(kBlanks.substr(0, step));
                    n -= step;
                }
                addCell(sub, p);
                literal("  ");
                join(k, lead + 1, " ", p);
            } else {
                const std::size_t before = segments_.size();
                literal("    ");
                join(k, 0, " ", p);
                if (segments_.size() == before + 1) segments_.clear();
            }
            writeLine();
        }
    }

    static constexpr std::string_view kBlanks = "                                ";

    Writer &out_;
    const InputInfo info_;
    bool printed_ = false;
    bool started_ = false;
    bool inSummary_ = true;
    LineLayout layout_;
    struct Segment {
        std::string_view text;
        bool escape;
    };
    FlatVector<Segment> segments_;
    std::vector<std::string> objectTexts_;
};

class TextDocument final : public Document {
public:
    std::string separator() const override { return "\n"; }
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<TextFormat>(out, info);
    }
    const char *extension() const override { return "txt"; }
};

}  // namespace

std::unique_ptr<Document> MakeTextDocument() { return std::make_unique<TextDocument>(); }

}  // namespace vcfview
