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

#include "viewer/flat_vector.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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

// Where a tab or a line break stands in the runs' texts.
struct RunMark {
    uint32_t run;
    uint32_t offset;
};

struct ParagraphView {
    static constexpr uint32_t kNoStyle = 0xFFFFFFFFu;
    uint32_t paraStyle = kNoStyle;   // the paragraph style set in it, if any
    uint32_t labelId = 0;            // first label written in the label style
    bool summary = false;            // part of the summary block
    std::span<const RunView> runs;
    // Every text byte is printable ASCII (tabs and line breaks apart).
    bool ascii = false;
    // When set, `marks` holds every tab and line break of the runs, in order;
    // else they must be looked for.
    bool marked = false;
    std::span<const RunMark> marks;
};

// The paragraph's text: a plain growing buffer whose push is a compare and
// a store.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer &) = delete;
    TextBuffer &operator=(const TextBuffer &) = delete;

    std::size_t size() const { return size_; }
    const char *data() const { return data_.get(); }
    std::string_view view(std::size_t at, std::size_t n) const { return std::string_view(data_.get() + at, n); }
    std::string_view tail(std::size_t at) const { return view(at, size_ - at); }
    // False when the buffer is full (then append grows it).
    bool tryPush(char c) {
        if (size_ == capacity_) return false;
        data_[size_++] = c;
        return true;
    }
    void push_back(char c) {
        if (!tryPush(c)) {
            grow(1);
            data_[size_++] = c;
        }
    }
    void append(const char *p, std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        if (n != 0) std::memcpy(data_.get() + size_, p, n);
        size_ += n;
    }
    void append(std::string_view s) { append(s.data(), s.size()); }
    void resize(std::size_t n) { size_ = n < size_ ? n : size_; }
    void clear() { size_ = 0; }

private:
    void grow(std::size_t more);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class ParagraphBuilder {
public:
    // The text buffer; appending to it extends the last piece when that is
    // a text piece (see joinsText() and openText()).
    TextBuffer &text() { return text_; }
    std::span<const Piece> pieces() const { return pieces_; }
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
    // What the text appended to text() directly holds: anything but
    // printable ASCII, tabs or line feeds (see ParagraphView).
    void notAscii() { ascii_ = false; }
    void rawMarks() {
        ascii_ = false;
        marked_ = false;
    }
    // Notes what `text` holds.
    void note(std::string_view text);
    bool ascii() const { return ascii_; }
    bool marked() const { return marked_; }
    std::span<const RunMark> marks() const { return marks_; }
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

    void closeLast();
    Flat flatOf(const Piece &p) const;
    bool anyEmptyList() const;
    bool finishDirect();
    void finishGeneral();
    void finishLine(std::size_t begin, std::size_t end);
    void resolveLine(std::size_t from);
    void appendSplitHead(const Flat *begin, const Flat *end, std::size_t at);
    void appendSplitTail(const Flat *begin, const Flat *end, std::size_t at);
    static bool HasContent(const Flat *begin, const Flat *end);
    void textOf(const Flat *begin, const Flat *end, std::string &out) const;

    TextBuffer text_;
    FlatVector<Piece> pieces_;
    bool ascii_ = true;
    bool marked_ = true;
    FlatVector<RunMark> marks_;
    // Finishing.
    FlatVector<Flat> flat_;
    mutable FlatVector<Flat> line_;
    FlatVector<Flat> scratch_;
    bool anySeparator_ = false;
    std::string textOfScratch_;
    std::string joined_;
    struct Group {
        std::size_t first;
        std::size_t last;   // inclusive
    };
    FlatVector<Group> groups_;
    struct Copy {
        std::size_t at;
        std::size_t size;
    };
    FlatVector<Copy> copies_;
    FlatVector<const Flat *> bounds_;
    FlatVector<RunView> runs_;
};

}  // namespace vcfview
