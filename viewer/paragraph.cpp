/*
 * Collects the text, marks and objects of one paragraph and turns them into runs. The add methods
 * append bytes to one buffer, text_, and describe them by pieces that hold offsets, which stay
 * good when the buffer moves. finish closes the last piece and then takes one of two ways:
 * finishDirect makes views straight from the pieces, while finishGeneral first rebuilds each line
 * in flat_ to settle separators and empty type lists. Both fill runs_ and marks_; the run texts
 * may point into the builder, so they must be used before it is cleared or added to.
 */
#include "viewer/paragraph.h"

#include <algorithm>

namespace vcfview {
namespace {

// The patterns must match the text of a type list character for character, blanks included.
// kEmptyList is kListOpen followed directly by kListClose, 12 characters in all.
constexpr std::string_view kListOpen = "        ( ";
constexpr std::string_view kListClose = " )";
constexpr std::string_view kEmptyList = "        (  )";
constexpr std::string_view kComma = ", ";
constexpr std::string_view kSpace = " ";

}  // namespace

// Makes room for `more` bytes after the used ones by doubling, from at least 256: with 250 of 256
// used and 300 wanted, 512 leaves only 262 free, so it becomes 1024. The old block is freed, which
// ends every view into it.
void TextBuffer::grow(std::size_t more) {
    std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity - size_ < more) capacity *= 2;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    // Skipped for an empty buffer, whose data_ may still be null.
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
}

// A text piece gets its final end only here, when the next piece starts or finish runs, so text
// can be appended to it without touching the piece. Each method that adds a piece must call this
// before the buffer grows, or the earlier piece would take in the new bytes.
void ParagraphBuilder::closeLast() {
    if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Text)
        pieces_.back().end = static_cast<uint32_t>(text_.size());
}

// Keeps two facts about the paragraph's text. ascii_ falls on a byte outside 0x20 to 0x7E. marked_
// falls when the text itself brings a tab or line feed, since marks_ lists only those that came
// through addMark.
void ParagraphBuilder::note(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<uint8_t>(c);
        if (u >= 0x20 && u < 0x7F) continue;
        ascii_ = false;
        if (c == '\t' || c == '\n') marked_ = false;
    }
}

void ParagraphBuilder::addText(std::string_view text, uint32_t style, uint32_t labelId) {
    note(text);
    // Labelled text gets a piece of its own even where the style would let it join, so that its
    // label covers just that text.
    if (labelId == 0 && joinsText(style)) {
        text_.append(text);
        return;
    }
    closeLast();
    const auto at = static_cast<uint32_t>(text_.size());
    text_.append(text);
    // The end is provisional; closeLast sets it.
    pieces_.push_back(Piece{Piece::Kind::Text, style, labelId, at, at, 0});
}

// Makes sure that the last piece is text that bytes of this style can join. The piece starts
// empty, and if nothing follows it stays empty and yields no run.
void ParagraphBuilder::openText(uint32_t style) {
    if (joinsText(style)) return;
    closeLast();
    const auto at = static_cast<uint32_t>(text_.size());
    pieces_.push_back(Piece{Piece::Kind::Text, style, 0, at, at, 0});
}

// Tabs and breaks put their character into text_ as well, so "a", tab, "b" lie side by side and
// can become one view. A separator adds no bytes, since what it shows is decided only in
// resolveLine.
void ParagraphBuilder::addMark(Piece::Kind kind, uint32_t style) {
    closeLast();
    const auto at = static_cast<uint32_t>(text_.size());
    uint32_t end = at;
    if (kind == Piece::Kind::Tab) {
        text_.push_back('\t');
        end = at + 1;
    } else if (kind == Piece::Kind::Break) {
        text_.push_back('\n');
        end = at + 1;
    } else if (kind == Piece::Kind::Separator) {
        anySeparator_ = true;
    }
    pieces_.push_back(Piece{kind, style, 0, at, end, 0});
}

void ParagraphBuilder::addObject(uint32_t style, uint32_t object) {
    closeLast();
    const auto at = static_cast<uint32_t>(text_.size());
    pieces_.push_back(Piece{Piece::Kind::Object, style, 0, at, at, object});
}

void ParagraphBuilder::clear() {
    text_.clear();
    pieces_.clear();
    anySeparator_ = false;
    ascii_ = true;
    marked_ = true;
}

// Needs the piece's end to be set, so closeLast has to come first. Separators and objects get an
// empty text.
ParagraphBuilder::Flat ParagraphBuilder::flatOf(const Piece &p) const {
    Flat f{p.kind, p.style, p.labelId, {}, p.object};
    if (p.kind == Piece::Kind::Text || p.kind == Piece::Kind::Tab || p.kind == Piece::Kind::Break)
        f.text = text_.view(p.begin, p.end - p.begin);
    return f;
}

// Text as the separator rules see it: tabs and objects count one character.
void ParagraphBuilder::textOf(const Flat *begin, const Flat *end, std::string &out) const {
    out.clear();
    for (const Flat *r = begin; r != end; ++r) {
        if (r->kind == Piece::Kind::Text) out += r->text;
        else if (r->kind == Piece::Kind::Tab) out += '\t';
        else if (r->kind == Piece::Kind::Object) out += '\x01';   // never matches the patterns
    }
}

// Decides whether an item counts for the separator rules: an object or a tab does, an empty text
// does not.
bool ParagraphBuilder::HasContent(const Flat *begin, const Flat *end) {
    for (const Flat *r = begin; r != end; ++r) {
        if (r->kind == Piece::Kind::Object || r->kind == Piece::Kind::Tab) return true;
        if (r->kind == Piece::Kind::Text && !r->text.empty()) return true;
    }
    return false;
}

// The pieces of [begin, end) that hold its first `at` characters (tabs and
// other marks count one each), appended to flat_; a piece cut in two loses
// its label.
void ParagraphBuilder::appendSplitHead(const Flat *begin, const Flat *end, std::size_t at) {
    // With pieces of 5 and 4 characters and `at` 7, the first goes over whole and the second is
    // cut to 2. Only text can be cut, since the others are one character long. An empty piece
    // exactly at the cut belongs to the head and is left out by appendSplitTail, so none appears
    // twice.
    std::size_t pos = 0;
    for (const Flat *r = begin; r != end; ++r) {
        const std::size_t len = r->kind == Piece::Kind::Text ? r->text.size() : 1;
        if (pos + len <= at) {
            flat_.push_back(*r);
        } else if (pos < at) {
            Flat a = *r;
            a.text = r->text.substr(0, at - pos);
            a.labelId = 0;
            flat_.push_back(a);
        }
        pos += len;
    }
}

// The rest of [begin, end) after its first `at` characters, into scratch_.
void ParagraphBuilder::appendSplitTail(const Flat *begin, const Flat *end, std::size_t at) {
    std::size_t pos = 0;
    for (const Flat *r = begin; r != end; ++r) {
        const std::size_t len = r->kind == Piece::Kind::Text ? r->text.size() : 1;
        if (pos + len <= at) {
            // in the head
        } else if (pos >= at) {
            scratch_.push_back(*r);
        } else {
            Flat b = *r;
            b.text = r->text.substr(at - pos);
            b.labelId = 0;
            scratch_.push_back(b);
        }
        pos += len;
    }
}

namespace {

// Characters of [begin, end) as the separator rules count them.
template <typename Flat>
std::size_t CountChars(const Flat *begin, const Flat *end) {
    std::size_t n = 0;
    for (const Flat *r = begin; r != end; ++r) n += r->kind == Piece::Kind::Text ? r->text.size() : 1;
    return n;
}

// Whether the text of [begin, end) (tabs as '\t', objects as '\x01') ends
// with `suffix`.
template <typename Flat>
bool EndsWith(const Flat *begin, const Flat *end, std::string_view suffix) {
    // Compares from the back, piece by piece, so the suffix may be spread over several pieces: for
    // " )" after "        ( ", the first step removes two characters from kEmptyList and the
    // second the remaining ten. No joined copy is needed.
    for (const Flat *r = end; r != begin && !suffix.empty();) {
        --r;
        std::string_view t;
        if (r->kind == Piece::Kind::Text) t = r->text;
        else if (r->kind == Piece::Kind::Tab) t = "\t";
        else if (r->kind == Piece::Kind::Object) t = "\x01";
        const std::size_t n = std::min(t.size(), suffix.size());
        if (t.substr(t.size() - n) != suffix.substr(suffix.size() - n)) return false;
        suffix.remove_suffix(n);
    }
    return suffix.empty();
}

// A line whose last item is text ending in ")" and whose text ends with an
// empty type list (only picture or sound formats were given): it loses the
// list.
template <typename Flat>
bool EndsWithEmptyList(const Flat *begin, const Flat *end) {
    for (const Flat *r = end; r != begin;) {
        --r;
        // Empty pieces at the end are passed over, so the back() in the next test always has a
        // character to read.
        if (r->kind == Piece::Kind::Text && r->text.empty()) continue;
        if (r->kind != Piece::Kind::Text || r->text.back() != ')') return false;
        return EndsWith(begin, end, kEmptyList);
    }
    return false;
}

}  // namespace

// One line with separators in it, from line_ to flat_ (whose part from
// `from` on is this line's output so far).
void ParagraphBuilder::resolveLine(std::size_t from) {
    // An inserted comma or blank takes the style of the piece written just before it, so it can
    // join that text. Its view refers to a constant, not to text_, which finishGeneral has to
    // allow for when it joins.
    const uint32_t separatorStyle = line_.empty() ? 0 : line_[0].style;
    auto lastStyle = [&]() { return flat_.size() > from ? flat_.back().style : separatorStyle; };
    auto push = [&](std::string_view text) { flat_.push_back(Flat{Piece::Kind::Text, lastStyle(), 0, text, 0}); };
    // Items: the runs between separators.
    const Flat *const lineBegin = line_.data();
    const Flat *const lineEnd = line_.data() + line_.size();
    // bounds_[0] is the line's start and each later entry a separator, so n separators make n + 1
    // items. Two separators in a row give an empty item between them.
    bounds_.clear();
    bounds_.push_back(lineBegin);
    for (const Flat *r = lineBegin; r != lineEnd; ++r)
        if (r->kind == Piece::Kind::Separator) bounds_.push_back(r);
    const std::size_t items = bounds_.size();
    // Item i runs from itemBegin(i) to itemEnd(i).
    auto itemBegin = [&](std::size_t i) { return i == 0 ? lineBegin : bounds_[i] + 1; };
    auto itemEnd = [&](std::size_t i) { return i + 1 < items ? bounds_[i + 1] : lineEnd; };
    if (items == 1) {
        flat_.append(lineBegin, lineEnd);
        return;
    }

    // A type list: head "...        ( ", items, then " )".
    const Flat *lastBegin = itemBegin(items - 1);
    const Flat *lastEnd = itemEnd(items - 1);
    std::size_t open = std::string::npos;
    // The closing item must be exactly " )"; the count is compared first because EndsWith alone
    // would also accept longer text.
    if (CountChars(lastBegin, lastEnd) == kListClose.size() && EndsWith(lastBegin, lastEnd, kListClose)) {
        // Usually the head ends with the opening and its position follows from the lengths.
        // Otherwise the first label shares the item and the opening is searched for: in "Tel
        // ( home" it is found at 3, and the label starts at 3 + 10 = 13.
        if (EndsWith(itemBegin(0), itemEnd(0), kListOpen)) {
            open = CountChars(itemBegin(0), itemEnd(0)) - kListOpen.size();
        } else {
            textOf(itemBegin(0), itemEnd(0), textOfScratch_);
            open = textOfScratch_.rfind(kListOpen);
        }
    }
    if (open != std::string::npos) {
        const std::size_t at = open + kListOpen.size();
        // scratch_ holds the first label apart from the head, because the head must not be written
        // before it is known whether anything is listed.
        scratch_.clear();
        appendSplitTail(itemBegin(0), itemEnd(0), at);   // the first label
        bool any = HasContent(scratch_.data(), scratch_.data() + scratch_.size());
        for (std::size_t i = 1; i + 1 < items && !any; ++i) any = HasContent(itemBegin(i), itemEnd(i));
        if (!any) {
            // Nothing to list: drop the parentheses and the blanks before them.
            textOf(itemBegin(0), itemEnd(0), textOfScratch_);
            std::size_t cut = open;
            while (cut > 0 && textOfScratch_[cut - 1] == ' ') --cut;
            appendSplitHead(itemBegin(0), itemEnd(0), cut);
            return;
        }
        // "Tel        ( home", "work" and " )" come out as "Tel        ( home, work )". An empty
        // item is skipped together with its comma.
        appendSplitHead(itemBegin(0), itemEnd(0), at);
        bool shown = false;
        auto show = [&](const Flat *b, const Flat *e) {
            if (!HasContent(b, e)) return;
            if (shown) push(kComma);
            flat_.append(b, e);
            shown = true;
        };
        show(scratch_.data(), scratch_.data() + scratch_.size());
        for (std::size_t i = 1; i + 1 < items; ++i) show(itemBegin(i), itemEnd(i));
        flat_.append(lastBegin, lastEnd);
        return;
    }
    // Items separated by blanks: the name.
    bool any = false;
    // The blank is written only once a later item has content, so empty items at the start, middle
    // or end leave none behind.
    for (std::size_t i = 0; i < items; ++i) {
        if (!HasContent(itemBegin(i), itemEnd(i))) continue;
        if (any) push(kSpace);
        flat_.append(itemBegin(i), itemEnd(i));
        any = true;
    }
}

// One line of pieces [b, e) to flat_.
void ParagraphBuilder::finishLine(std::size_t b, std::size_t e) {
    bool separators = false;
    line_.clear();
    for (std::size_t i = b; i < e; ++i) {
        line_.push_back(flatOf(pieces_[i]));
        separators |= pieces_[i].kind == Piece::Kind::Separator;
    }
    const Flat *begin = line_.data();
    const Flat *end = begin + line_.size();
    if (separators) resolveLine(flat_.size());
    else if (EndsWithEmptyList(begin, end)) appendSplitHead(begin, end, CountChars(begin, end) - kEmptyList.size());
    else flat_.append(begin, end);
}

// Leading line breaks, and trailing ones with a last line of nothing but
// tabs (an empty value), say nothing: [*begin, *end) is what stays.
template <typename Items>
void Trim(const Items &items, std::size_t *beginOut, std::size_t *endOut) {
    std::size_t begin = 0, end = items.size();
    while (begin < end && items[begin].kind == Piece::Kind::Break) ++begin;
    while (end > begin) {
        // Tabs are dropped only when a break or the start lies before them. "a", break, tab
        // shrinks to "a", and the loop then looks for further such lines; "a", tab keeps its tab.
        std::size_t k = end;
        while (k > begin && items[k - 1].kind == Piece::Kind::Tab) --k;
        if (k > begin && items[k - 1].kind == Piece::Kind::Break) end = k - 1;
        else if (k == begin) end = begin;
        else break;
    }
    *beginOut = begin;
    *endOut = end;
}

// Whether some line of the pieces would lose an empty type list.
bool ParagraphBuilder::anyEmptyList() const {
    std::size_t lineStart = 0;
    bool closes = false;
    // Runs one step past the last piece so that the final line, which has no break after it, is
    // tested too.
    for (std::size_t i = 0; i <= pieces_.size(); ++i) {
        if (i == pieces_.size() || pieces_[i].kind == Piece::Kind::Break) {
            if (closes) {
                // Rare: the full test on this line.
                FlatVector<Flat> &line = line_;
                // Borrows line_, which finishLine clears before it uses it.
                line.clear();
                for (std::size_t k = lineStart; k < i; ++k) line.push_back(flatOf(pieces_[k]));
                if (EndsWithEmptyList(line.data(), line.data() + line.size())) return true;
            }
            lineStart = i + 1;
            closes = false;
            continue;
        }
        const Piece &p = pieces_[i];
        // Empty texts leave `closes` alone, so it describes the last piece with content, just as
        // EndsWithEmptyList sees it.
        if (p.kind == Piece::Kind::Text && p.end == p.begin) continue;
        closes = p.kind == Piece::Kind::Text && text_.data()[p.end - 1] == ')';
    }
    return false;
}

// The runs straight from the pieces: no separators, no empty type lists.
// Pieces of one style without labels lie side by side in the buffer, so a
// joined run is one view.
bool ParagraphBuilder::finishDirect() {
    std::size_t begin, end;
    Trim(pieces_, &begin, &end);
    for (std::size_t i = begin; i < end; ++i) {
        const Piece &p = pieces_[i];
        if (p.kind == Piece::Kind::Object) {
            runs_.push_back(RunView{RunView::Kind::Object, p.style, 0, {}, p.object});
            continue;
        }
        if (p.end == p.begin) continue;
        const std::string_view text = text_.view(p.begin, p.end - p.begin);
        const bool mark = p.kind == Piece::Kind::Tab || p.kind == Piece::Kind::Break;
        if (!runs_.empty()) {
            RunView &last = runs_.back();
            // A run joins only text of the same style, and only when neither side carries a label.
            if (last.kind == RunView::Kind::Text && last.style == p.style && last.labelId == 0 && p.labelId == 0) {
                if (last.text.data() + last.text.size() != text.data()) return false;
                // Marks are recorded before the run is extended, so the offset is the mark's own
                // place: "ab", tab, "cd" in one style become one run with a mark at 2.
                if (mark)
                    marks_.push_back(RunMark{static_cast<uint32_t>(runs_.size() - 1), static_cast<uint32_t>(last.text.size())});
                last.text = std::string_view(last.text.data(), last.text.size() + text.size());
                continue;
            }
        }
        if (mark) marks_.push_back(RunMark{static_cast<uint32_t>(runs_.size()), 0});
        runs_.push_back(RunView{RunView::Kind::Text, p.style, p.labelId, text, 0});
    }
    return true;
}

// Resolves each line into flat_, keeps the breaks between them, trims the whole and then joins.
// Trimming comes after resolving, since a line can lose its content on the way.
void ParagraphBuilder::finishGeneral() {
    flat_.clear();
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (pieces_[i].kind != Piece::Kind::Break) continue;
        finishLine(lineStart, i);
        flat_.push_back(flatOf(pieces_[i]));
        lineStart = i + 1;
    }
    // The last line has no break to end it; with no pieces at all this handles one empty line.
    finishLine(lineStart, pieces_.size());

    std::size_t begin, end;
    Trim(flat_, &begin, &end);
    // Runs: neighbouring text of one style without labels joins.
    runs_.clear();
    // groups_ runs parallel to runs_: entry g tells which part of flat_ makes up run g. Objects
    // get an entry as well, to keep the indexes equal.
    groups_.clear();
    for (std::size_t i = begin; i < end; ++i) {
        const Flat &r = flat_[i];
        if (r.kind == Piece::Kind::Object) {
            runs_.push_back(RunView{RunView::Kind::Object, r.style, 0, {}, r.object});
            groups_.push_back(Group{i, i});
            continue;
        }
        if (r.text.empty()) continue;
        if (!runs_.empty()) {
            RunView &last = runs_.back();
            if (last.kind == RunView::Kind::Text && last.style == r.style && last.labelId == 0 && r.labelId == 0) {
                // Only the range is extended here; the run's text still covers just its first
                // piece until the loop below completes it.
                groups_.back().last = i;
                continue;
            }
        }
        runs_.push_back(RunView{RunView::Kind::Text, r.style, r.labelId, r.text, 0});
        groups_.push_back(Group{i, i});
    }
    // A joined run is one view where its pieces lie side by side, else a
    // copy in joined_ (offsets first: joined_ may move while it grows).
    joined_.clear();
    constexpr std::size_t kNotJoined = static_cast<std::size_t>(-1);
    copies_.clear();
    for (std::size_t g = 0; g < runs_.size(); ++g) copies_.push_back(Copy{kNotJoined, 0});
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const Group &group = groups_[g];
        const auto markKind = [&](std::size_t i) {
            return flat_[i].kind == Piece::Kind::Tab || flat_[i].kind == Piece::Kind::Break;
        };
        if (group.first == group.last) {
            if (markKind(group.first)) marks_.push_back(RunMark{static_cast<uint32_t>(g), 0});
            continue;
        }
        // Checks that each text starts where the one before it ended. "Ann", an inserted blank and
        // "Lee" fail this, because the blank lies elsewhere, and are copied to joined_ as "Ann
        // Lee".
        bool contiguous = true;
        std::size_t size = 0;
        const char *expect = nullptr;
        for (std::size_t i = group.first; i <= group.last; ++i) {
            const std::string_view t = flat_[i].text;
            if (t.empty()) continue;
            if (markKind(i)) marks_.push_back(RunMark{static_cast<uint32_t>(g), static_cast<uint32_t>(size)});
            if (expect != nullptr && t.data() != expect) contiguous = false;
            if (expect == nullptr) runs_[g].text = t;
            expect = t.data() + t.size();
            size += t.size();
        }
        if (contiguous) {
            runs_[g].text = std::string_view(runs_[g].text.data(), size);
            continue;
        }
        copies_[g] = Copy{joined_.size(), size};
        for (std::size_t i = group.first; i <= group.last; ++i) joined_ += flat_[i].text;
    }
    // Views into joined_ are made only now that it has its final size.
    for (std::size_t g = 0; g < runs_.size(); ++g)
        if (copies_[g].at != kNotJoined) runs_[g].text = std::string_view(joined_.data() + copies_[g].at, copies_[g].size);
}

// The direct way is taken when the paragraph has no separator and no line that would lose an empty
// list. closeLast comes first because both tests and flatOf read the end of the last piece. The
// returned span refers to runs_, so the next finish or clear ends its use.
std::span<const RunView> ParagraphBuilder::finish() {
    closeLast();
    runs_.clear();
    marks_.clear();
    if (!anySeparator_ && !anyEmptyList() && finishDirect()) return runs_;
    // finishDirect may have stopped halfway, and finishGeneral adds to marks_ without clearing it.
    runs_.clear();
    marks_.clear();
    finishGeneral();
    return runs_;
}

}  // namespace vcfview
