// One paragraph as the module's calls build it, and its finished form.
//
// The builder keeps the paragraph's text in one buffer and a list of pieces
// over it: text in one character style (with the label ID when the host
// wrote it for PutStringById), tabs and line breaks (one character each in
// the buffer), separators (special character 6, nothing in the buffer) and
// objects.  Everything keeps its storage from one paragraph to the next.
//
// finish() resolves the pieces into the paragraph's items: special character
// 6 is resolved, leading and trailing line breaks go, and so does a last line
// of nothing but tabs (an empty value).  A separator is shown only between
// two non-empty items of a group and never at its start or end.  In a type
// list ("        ( " label 6 label 6 " )") the items are the labels and the
// separator is ", "; an empty list leaves no parentheses.  Elsewhere (the
// name paragraph) the items are the texts between separators and the
// separator is a space.  runs() then joins neighbouring text of one style
// without labels into runs.
//
// Texts are views into the builder's buffer (or static text), copied only
// where joined text did not lie side by side there; they stay valid until
// the next change to the builder.
//
// A paragraph of more than kMarkPiecesMost pieces (a value of many lines or
// tabs) takes its further tabs and line breaks into its text pieces instead:
// such a piece has `marks` set, and each tab or line feed byte in it is a
// tab or line break, as if it were a piece of its own.  So a mark costs a
// byte there, as a character does, however many there are; the paragraph
// is then `compressed`.  Separators are resolved line by line as ever: only
// the lines that hold them are cut out of such pieces.  The formats walk a
// compressed paragraph (layout.h) rather than lay it out; pieces() gives it
// the long way, every mark a piece, made for the call.
#pragma once

#include "viewer/text/copy.h"
#include "viewer/text/flat_vector.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vcfview {

struct Piece {
    enum class Kind : uint8_t { Text, Tab, Break, Separator, Object };
    Kind kind = Kind::Text;
    uint32_t style = 0;
    uint32_t labelId = 0;
    uint32_t begin = 0;    // text: [begin, end) of the builder's buffer;
    uint32_t end = 0;      // tab and break: their one character
    uint32_t object = 0;   // Object: index into the section's objects
    bool marks = false;    // Text: its tab and line feed bytes are marks
};

// The most pieces a paragraph has before its marks join its text pieces.
inline constexpr std::size_t kMarkPiecesMost = 1024;

// An item of a finished paragraph: a piece (text, tab, line break or
// object) whose text the paragraph's view gives.
using Item = Piece;

// A run: text in one style, or one object.
struct RunView {
    enum class Kind : uint8_t { Text, Object };
    Kind kind = Kind::Text;
    uint32_t style = 0;      // character style id
    uint32_t labelId = 0;    // a text the host wrote for PutStringById, else 0
    uint32_t object = 0;     // Object: index into the section's objects
    std::string_view text;   // Text
};

// Where a tab or a line break stands in the runs' texts.
struct RunMark {
    uint32_t run;
    uint32_t offset;
};

class ParagraphBuilder;

struct ParagraphView {
    static constexpr uint32_t kNoStyle = 0xFFFFFFFFu;
    uint32_t paraStyle = kNoStyle;   // the paragraph style set in it, if any
    uint32_t labelId = 0;            // first label written in the label style
    bool summary = false;            // part of the summary block
    std::span<const Item> items;     // what it shows, in order (some may be empty text)
    const char *base = nullptr;      // the items' texts are [begin, end) of this
    std::string_view text(const Item &item) const { return std::string_view(base + item.begin, item.end - item.begin); }
    // Every text byte is printable ASCII (tabs and line breaks apart).
    bool ascii = false;
    // No control character (tabs and line breaks apart), DEL, C1 control,
    // U+2028, U+2029, U+FFFE or U+FFFF is in the text, which is well-formed
    // UTF-8: it shows as it is, and only ASCII specials need escaping.
    bool safe = false;
    // No tab or line feed hides inside a text item: they are items of their
    // own.
    bool marked = false;
    // Tabs and line breaks hide in text items (those with `marks`): a
    // paragraph too long for a piece a mark.
    bool compressed = false;
    ParagraphBuilder *builder = nullptr;

    // The runs, and where their tabs and line breaks stand (when `marked`).
    std::span<const RunView> runs() const;
    std::span<const RunMark> marks() const;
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
    bool hasRoom() const { return size_ != capacity_; }
    // False when the buffer is full (then append grows it).
    bool tryPush(char c) {
        if (size_ == capacity_) return false;
        data_[size_++] = c;
        return true;
    }
    // Two bytes where there is room for both; false, changing nothing,
    // where not.
    bool tryPush2(char a, char b) {
        if (capacity_ - size_ < 2) return false;
        data_[size_] = a;
        data_[size_ + 1] = b;
        size_ += 2;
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
        CopyBytes(data_.get() + size_, p, n);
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
    // The pieces of the finished paragraph, every tab and line break one of
    // its own (made for the call when the paragraph is compressed).
    std::span<const Piece> pieces();
    bool empty() const { return pieces_.empty(); }
    bool compressed() const { return compressed_; }
    // The pieces kept (marks in text pieces not counted).
    std::size_t piecesKept() const { return pieces_.size(); }
    // The pieces as they are kept: tabs and line breaks that joined text
    // pieces (those with `marks`) are bytes of their text.
    std::span<const Piece> piecesAsKept() const { return pieces_; }

    // True when the last piece is text in `style` without a label: text in
    // that style may simply be appended to text().
    bool joinsText(uint32_t style) const {
        return !pieces_.empty() && pieces_.back().kind == Piece::Kind::Text && pieces_.back().style == style &&
               pieces_.back().labelId == 0;
    }
    // Adds text in `style` (with a label or not), joined to the last piece
    // where that is text of the same style without label.  `plain`: the
    // text is known to be printable ASCII.
    void addText(std::string_view text, uint32_t style, uint32_t labelId = 0, bool plain = false);
    // addText of a label (`labelId` not 0), inlined: a piece of its own.
    [[gnu::always_inline]] void addLabel(std::string_view text, uint32_t style, uint32_t labelId, bool plain) {
        if (!plain) note(text);
        closeLast();
        const auto at = static_cast<uint32_t>(text_.size());
        pieces_.push_back(Piece{Piece::Kind::Text, style, labelId, at, at, 0});
        text_.append(text);
    }
    // Starts a text piece at the end of the buffer (or goes on with the last
    // one, as addText would) so that bytes appended to text() join it.
    void openText(uint32_t style) {
        if (joinsText(style)) return;
        closeLast();
        const auto at = static_cast<uint32_t>(text_.size());
        pieces_.push_back(Piece{Piece::Kind::Text, style, 0, at, at, 0});
    }
    // Tab, line break or separator.
    void addMark(Piece::Kind kind, uint32_t style) {
        if (kind != Piece::Kind::Separator && pieces_.size() >= kMarkPiecesMost) {
            addMarkByte(kind == Piece::Kind::Tab ? '\t' : '\n', style);
            return;
        }
        closeLast();
        const auto at = static_cast<uint32_t>(text_.size());
        uint32_t end = at;
        if (kind == Piece::Kind::Tab || kind == Piece::Kind::Break) {
            text_.push_back(kind == Piece::Kind::Tab ? '\t' : '\n');
            end = at + 1;
            // A line that ends in ")" may end in an empty type list.
            if (kind == Piece::Kind::Break && at != 0 && text_.data()[at - 1] == ')') closesList_ = true;
        } else if (kind == Piece::Kind::Separator) {
            anySeparator_ = true;
        }
        pieces_.push_back(Piece{kind, style, 0, at, end, 0});
    }
    // A tab or a line break in `style` (addMark of one of them).
    void addTab(uint32_t style) { addCharMark(Piece::Kind::Tab, '\t', style); }
    void addBreak(uint32_t style) { addTabOrBreak(false, style); }
    // addTab or addBreak, in one copy of the code where it is inlined.
    [[gnu::always_inline]] void addTabOrBreak(bool tab, uint32_t style) {
        const std::size_t at = text_.size();
        if (!tab && at != 0 && text_.data()[at - 1] == ')') closesList_ = true;
        addCharMark(tab ? Piece::Kind::Tab : Piece::Kind::Break, tab ? '\t' : '\n', style);
    }
    // addTabOrBreak where the buffer and the pieces have room for it, with
    // no call (so that a caller may stay a leaf); false, changing nothing,
    // where either is full.
    [[gnu::always_inline]] bool tryAddTabOrBreak(bool tab, uint32_t style) {
        if (!text_.hasRoom() || !pieces_.hasRoom() || pieces_.size() >= kMarkPiecesMost) return false;
        const auto at = static_cast<uint32_t>(text_.size());
        if (!tab && at != 0 && text_.data()[at - 1] == ')') closesList_ = true;
        closeLast();
        // The piece before the byte: a store to the buffer's bytes could
        // alias anything, one to the piece cannot.
        pieces_.tryPush(Piece{tab ? Piece::Kind::Tab : Piece::Kind::Break, style, 0, at, at + 1, 0});
        text_.tryPush(tab ? '\t' : '\n');
        return true;
    }
    void addObject(uint32_t style, uint32_t object) {
        closeLast();
        const auto at = static_cast<uint32_t>(text_.size());
        pieces_.push_back(Piece{Piece::Kind::Object, style, 0, at, at, object});
        anyObject_ = true;
    }
    // What text appended to text() directly holds: anything but printable
    // ASCII (see ParagraphView::ascii), or a tab or line feed in a text piece
    // (see ParagraphView::marked).
    void notAscii() { ascii_ = false; }
    void unsafe() {
        ascii_ = false;
        safe_ = false;
    }
    void rawMarks() {
        unsafe();
        marked_ = false;
        rawMarks_ = true;
    }
    // Notes what `text` holds.
    void note(std::string_view text);
    // The same for text that is to be shown as it stands only when it is
    // well-formed UTF-8: false, noting nothing, when it is not.
    bool noteUtf8(std::string_view text);
    bool ascii() const { return ascii_; }
    bool safe() const { return safe_; }
    bool marked() const { return marked_; }

    // The finished items (the paragraph shows nothing when none of them has
    // content); their texts are in text().
    std::span<const Item> finish();
    // Runs of the finished items (computed once per finish).
    std::span<const RunView> runs() {
        if (!runsMade_) makeRuns();
        return runs_;
    }
    std::span<const RunMark> marks() const { return marks_; }
    // Resolves every paragraph, and makes its runs, the general way, which
    // the quick one must match (for tests).
    void generalFinishOnly(bool on) { generalOnly_ = on; }
    // Empties the builder; the storage stays.
    void clear() {
        text_.clear();
        pieces_.clear();
        anySeparator_ = false;
        anyObject_ = false;
        closesList_ = false;
        ascii_ = true;
        safe_ = true;
        marked_ = true;
        rawMarks_ = false;
        compressed_ = false;
    }

private:
    void closeLast() {
        if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Text)
            pieces_.back().end = static_cast<uint32_t>(text_.size());
    }
    [[gnu::always_inline]] void addCharMark(Piece::Kind kind, char c, uint32_t style) {
        if (pieces_.size() >= kMarkPiecesMost) [[unlikely]] {
            addMarkByte(c, style);
            return;
        }
        closeLast();
        const auto at = static_cast<uint32_t>(text_.size());
        text_.push_back(c);
        pieces_.push_back(Piece{kind, style, 0, at, at + 1, 0});
    }
    std::string_view textOf(const Item &item) const { return text_.view(item.begin, item.end - item.begin); }
    void addMarkByte(char c, uint32_t style);
    void expand(std::span<const Piece> from, FlatVector<Piece> &to) const;
    void splitAtLines();
    void trimCompressed(Item *begin, std::size_t &count);
    bool anyEmptyList() const;
    void resolvePieces();
    void finishLine(const Item *begin, const Item *end, bool separators, bool quick);
    void resolveLine(std::size_t from);
    void resolveLineQuick(const Item *begin, const Item *end);
    void appendHeadAt(const Item *begin, const Item *end, uint32_t cut);
    void appendCutAt(const Item *begin, const Item *end, uint32_t cut);
    void copyRun(std::size_t run, std::size_t first, std::size_t size);
    void makeRuns() {
        runsMade_ = true;
        if (generalOnly_) runsGeneral();
        else if (!resolved_ && !anyObject_) runsSideBySide();
        else if (anyObject_) runsOnePass<true>();
        else runsOnePass<false>();
    }
    void runsSideBySide();
    template <bool objects>
    void runsOnePass();
    void runsGeneral();
    void appendSplitHead(const Item *begin, const Item *end, std::size_t at);
    void splitTail(const Item *begin, const Item *end, std::size_t at);
    void textOf(const Item *begin, const Item *end, std::string &out) const;
    std::size_t countChars(const Item *begin, const Item *end) const;
    bool endsWith(const Item *begin, const Item *end, std::string_view suffix) const;
    bool endsWithEmptyList(const Item *begin, const Item *end) const;
    bool hasContent(const Item *begin, const Item *end) const;

    TextBuffer text_;
    FlatVector<Piece> pieces_;
    bool anySeparator_ = false;
    bool anyObject_ = false;
    bool closesList_ = false;   // a line before a break ends in ")"
    bool generalOnly_ = false;
    bool ascii_ = true;
    bool safe_ = true;
    bool marked_ = true;
    bool rawMarks_ = false;             // a tab or line feed came as a character
    bool compressed_ = false;           // some marks are bytes of text pieces
    FlatVector<Piece> expanded_;        // pieces(), of a compressed paragraph
    FlatVector<Piece> lineSplit_;       // splitAtLines()' scratch
    // Finishing.
    FlatVector<Item> items_;
    const Item *finished_ = nullptr;   // the finished items: pieces_ or items_
    std::size_t finishedCount_ = 0;
    bool resolved_ = false;             // ... items_, resolved from the pieces
    uint32_t comma_ = 0;               // where ", " and " " stand in the buffer
    uint32_t space_ = 0;
    FlatVector<Item> line_;
    FlatVector<Item> scratch_;
    FlatVector<const Item *> bounds_;   // a line's separators
    std::string textOfScratch_;
    // Runs.
    bool runsMade_ = false;
    struct Copy {
        std::size_t run;
        std::size_t at;   // where its text starts in joined_
    };
    FlatVector<Copy> copies_;
    std::string joined_;
    FlatVector<RunView> runs_;
    FlatVector<RunMark> marks_;
};

inline std::span<const RunView> ParagraphView::runs() const { return builder->runs(); }
inline std::span<const RunMark> ParagraphView::marks() const {
    builder->runs();
    return builder->marks();
}

}  // namespace vcfview
