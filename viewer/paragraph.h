// One paragraph as the module's calls build it, and its finished form.
//
// The builder keeps the paragraph's text in one buffer and a list of pieces
// over it: text in one character style (with the label ID when the host
// wrote it for PutStringById), tabs and line breaks (one character each in
// the buffer), separators (special character 6, nothing in the buffer) and
// objects.  Both keep their storage from one paragraph to the next.
//
// finish() turns the pieces into runs: leading and trailing line breaks go,
// and so does a last line of nothing but tabs (an empty value); special
// character 6 is resolved; neighbouring text of one style without label is
// joined.  A separator is shown only between two non-empty items and never
// at the start or end of a group.  In a type list ("        ( " label 6
// label 6 " )") the items are the labels and the separator is ", "; an empty
// list leaves no parentheses.  Elsewhere (the name paragraph) the items are
// the texts between separators and the separator is a space.
//
// The runs' texts are views into the builder's buffer, copied only where
// joined text was not contiguous there; they stay valid until the next
// change to the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vcfview {

struct Piece {
    enum class Kind : uint8_t { Text, Tab, Break, Separator, Object };
    Kind kind = Kind::Text;
    uint32_t style = 0;
    uint32_t labelId = 0;
    uint32_t begin = 0;    // text: [begin, end) of the builder's buffer;
    uint32_t end = 0;      // tab and break: their one character
    uint32_t object = 0;   // Object: index into the section's objects
};

// A run of a finished paragraph.
struct RunView {
    enum class Kind : uint8_t { Text, Object };
    Kind kind = Kind::Text;
    uint32_t style = 0;      // character style id
    uint32_t labelId = 0;    // a text the host wrote for PutStringById, else 0
    std::string_view text;   // Text
    uint32_t object = 0;     // Object: index into the section's objects
};

struct ParagraphView {
    static constexpr uint32_t kNoStyle = 0xFFFFFFFFu;
    uint32_t paraStyle = kNoStyle;   // the paragraph style set in it, if any
    uint32_t labelId = 0;            // first label written in the label style
    bool summary = false;            // part of the summary block
    std::span<const RunView> runs;
};

class ParagraphBuilder {
public:
    // The text buffer; appending to it extends the last piece when that is
    // an open text piece (see textOpen()).
    std::string &text() { return text_; }
    const std::vector<Piece> &pieces() const { return pieces_; }
    bool empty() const { return pieces_.empty(); }

    // True when the last piece is text in `style` without a label: text in
    // that style may simply be appended to text().
    bool joinsText(uint32_t style) const {
        return !pieces_.empty() && pieces_.back().kind == Piece::Kind::Text && pieces_.back().style == style &&
               pieces_.back().labelId == 0;
    }
    // Adds text in `style` (with a label or not), joined to the last piece
    // where that is text of the same style without label.
    void addText(std::string_view text, uint32_t style, uint32_t labelId = 0);
    // Starts a text piece at the end of the buffer (or goes on with the last
    // one, as addText would) so that bytes appended to text() join it.
    void openText(uint32_t style);
    // Tab, line break or separator.
    void addMark(Piece::Kind kind, uint32_t style);
    void addObject(uint32_t style, uint32_t object);

    // The finished runs (none when the paragraph shows nothing).
    std::span<const RunView> finish();
    // Empties the builder; the storage stays.
    void clear();

private:
    // A piece of the finished form: a view, a kind, a style.
    struct Flat {
        Piece::Kind kind;
        uint32_t style;
        uint32_t labelId;
        std::string_view text;   // Text, Tab ("\t") and Break ("\n")
        uint32_t object;
    };
    using FlatLine = std::vector<Flat>;

    void closeLast();
    Flat flatOf(const Piece &p) const;
    void endLine();
    void resolveLine(std::size_t from);
    void appendSplitHead(const Flat *begin, const Flat *end, std::size_t at);
    void appendSplitTail(const Flat *begin, const Flat *end, std::size_t at);
    static bool HasContent(const Flat *begin, const Flat *end);
    void textOf(const Flat *begin, const Flat *end, std::string &out) const;

    std::string text_;
    std::vector<Piece> pieces_;
    // Finishing.
    std::vector<Flat> flat_;
    std::vector<Flat> line_;
    std::vector<Flat> scratch_;
    bool separators_ = false;
    std::string textOfScratch_;
    std::string joined_;
    struct Group {
        std::size_t first;
        std::size_t last;   // inclusive
    };
    std::vector<Group> groups_;
    std::vector<std::pair<std::size_t, std::size_t>> copies_;
    std::vector<const Flat *> bounds_;
    std::vector<RunView> runs_;
};

}  // namespace vcfview
