#include "viewer/paragraph/paragraph.h"

#include "viewer/text/escape.h"
#include "viewer/text/utf8.h"

#include <algorithm>

namespace vcfview {
namespace {

constexpr std::string_view kListOpen = "        ( ";
constexpr std::string_view kListClose = " )";
constexpr std::string_view kEmptyList = "        (  )";
constexpr std::string_view kComma = ", ";
constexpr std::string_view kSpace = " ";

// The first byte at or after p that is not printable ASCII (or end): eight
// bytes at a time while all eight are.
[[gnu::always_inline]] inline const char *SkipPrintableAscii(const char *p, const char *end) {
    for (uint64_t w; end - p >= 8 && (std::memcpy(&w, p, 8), escape::WordPlain<>(w));) p += 8;
    while (p < end && static_cast<uint8_t>(*p) >= 0x20 && static_cast<uint8_t>(*p) < 0x7F) ++p;
    return p;
}

}  // namespace

void TextBuffer::grow(std::size_t more) {
    std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
    while (capacity - size_ < more) capacity *= 2;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
}

void ParagraphBuilder::note(std::string_view text) {
    const char *p = text.data();
    const char *const end = p + text.size();
    while ((p = SkipPrintableAscii(p, end)) < end) {
        const auto u = static_cast<uint8_t>(*p);
        ascii_ = false;
        if (u < 0x20 || u == 0x7F) {
            safe_ = false;
            if (u == '\t' || u == '\n') marked_ = false, rawMarks_ = true;
        } else if (u == 0xC2 && p + 1 < end && static_cast<uint8_t>(p[1]) < 0xA0) {
            safe_ = false;   // a C1 control
        } else if ((u == 0xE2 || u == 0xEF) && end - p >= 3) {
            // U+2028 and U+2029 (JSON escapes them), U+FFFE and U+FFFF
            // (HTML does not show them)
            const auto b1 = static_cast<uint8_t>(p[1]), b2 = static_cast<uint8_t>(p[2]);
            if (u == 0xE2 ? b1 == 0x80 && (b2 == 0xA8 || b2 == 0xA9) : b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF))
                safe_ = false;
        }
        ++p;
    }
}

bool ParagraphBuilder::noteUtf8(std::string_view text) {
    const char *p = text.data();
    const char *const end = p + text.size();
    bool ascii = true, safe = true, marked = true;
    while ((p = SkipPrintableAscii(p, end)) < end) {
        const auto u = static_cast<uint8_t>(*p);
        ascii = false;
        if (u < 0x80) {
            safe = false;
            if (u == '\t' || u == '\n') marked = false;
            ++p;
            continue;
        }
        // Two bytes, the most of them (Latin letters): U+0080 to U+07FF,
        // of which U+0080 to U+009F are C1 controls.
        if (u >= 0xC2 && u <= 0xDF && end - p >= 2 && (static_cast<uint8_t>(p[1]) & 0xC0) == 0x80) {
            if (u == 0xC2 && static_cast<uint8_t>(p[1]) < 0xA0) safe = false;
            p += 2;
            continue;
        }
        uint32_t cp;
        const std::size_t n = NextUtf8(p, end, &cp);
        if (n == 0) return false;
        // C1 controls, U+2028 and U+2029, U+FFFE and U+FFFF (see note).
        if (cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFFFE || cp == 0xFFFF) safe = false;
        p += n;
    }
    if (!ascii) ascii_ = false;
    if (!safe) safe_ = false;
    if (!marked) marked_ = false, rawMarks_ = true;
    return true;
}

// A tab or line break of a paragraph that has its most pieces: a byte of
// the last piece when that is text in `style` without a label, else of a
// new text piece.  A line break after an empty type list stays a piece of
// its own, so that the list goes as it would; so does every mark of a
// paragraph that has a tab or line feed among its characters (text, where a
// mark byte would be taken for a mark).
void ParagraphBuilder::addMarkByte(char c, uint32_t style) {
    const auto at = static_cast<uint32_t>(text_.size());
    const bool afterEmptyList =
        c == '\n' && at >= kEmptyList.size() && text_.view(at - kEmptyList.size(), kEmptyList.size()) == kEmptyList;
    if (rawMarks_ || afterEmptyList) {
        closeLast();
        if (c == '\n' && at != 0 && text_.data()[at - 1] == ')') closesList_ = true;
        text_.push_back(c);
        pieces_.push_back(Piece{c == '\t' ? Piece::Kind::Tab : Piece::Kind::Break, style, 0, at, at + 1, 0});
        return;
    }
    compressed_ = true;
    marked_ = false;
    if (joinsText(style)) {
        pieces_.back().marks = true;
    } else {
        closeLast();
        pieces_.push_back(Piece{Piece::Kind::Text, style, 0, at, at, 0, true});
    }
    text_.push_back(c);
}

// `from` with every mark byte of a text piece a piece of its own, into `to`.
void ParagraphBuilder::expand(std::span<const Piece> from, FlatVector<Piece> &to) const {
    to.clear();
    const char *const base = text_.data();
    for (const Piece &piece : from) {
        if (piece.kind != Piece::Kind::Text || !piece.marks) {
            to.push_back(piece);
            continue;
        }
        uint32_t at = piece.begin;
        for (uint32_t i = piece.begin; i < piece.end; ++i) {
            if (base[i] != '\t' && base[i] != '\n') continue;
            if (i != at) to.push_back(Piece{Piece::Kind::Text, piece.style, piece.labelId, at, i, 0});
            to.push_back(Piece{base[i] == '\t' ? Piece::Kind::Tab : Piece::Kind::Break, piece.style, 0, i, i + 1, 0});
            at = i + 1;
        }
        if (at != piece.end) to.push_back(Piece{Piece::Kind::Text, piece.style, piece.labelId, at, piece.end, 0});
    }
}

// Every text piece with marks whose bytes hold a line feed, cut where its
// lines start and end: the text before the first line feed, that line feed
// as a line break piece, the whole lines between the first and the last
// line feed (one piece with marks, a line of its own to the resolving,
// which leaves a line without separators as it is), the last line feed as
// a piece, and the text after it.  So a line with separators is made of
// pieces that hold no line feed, as if no mark had joined the text, and
// the pieces grow by at most four for each.
void ParagraphBuilder::splitAtLines() {
    const char *const base = text_.data();
    lineSplit_.clear();
    bool any = false;
    for (const Piece &piece : std::span<const Piece>(pieces_)) {
        const char *const b = base + piece.begin;
        const char *const e = base + piece.end;
        const char *const first =
            piece.kind == Piece::Kind::Text && piece.marks ? static_cast<const char *>(std::memchr(b, '\n', e - b)) : nullptr;
        if (first == nullptr) {
            lineSplit_.push_back(piece);
            continue;
        }
        any = true;
        const char *last = e - 1;
        while (*last != '\n') --last;
        auto part = [&](const char *from, const char *to) {
            if (from == to) return;
            Piece t = piece;
            t.begin = static_cast<uint32_t>(from - base);
            t.end = static_cast<uint32_t>(to - base);
            lineSplit_.push_back(t);
        };
        auto lineBreak = [&](const char *at) {
            const auto i = static_cast<uint32_t>(at - base);
            lineSplit_.push_back(Piece{Piece::Kind::Break, piece.style, 0, i, i + 1, 0});
        };
        part(b, first);
        lineBreak(first);
        if (last != first) {
            part(first + 1, last);
            lineBreak(last);
        }
        part(last + 1, e);
    }
    if (!any) return;
    pieces_.clear();
    pieces_.append(lineSplit_.begin(), lineSplit_.end());
}

std::span<const Piece> ParagraphBuilder::pieces() {
    if (!compressed_) return pieces_;
    expand(pieces_, expanded_);
    return expanded_;
}

// finish()'s trimming of a compressed paragraph's items [begin, begin +
// count): leading line breaks go, and so, again and again, does a last line
// of nothing but tabs with the line break before it, marks inside text
// items included.
void ParagraphBuilder::trimCompressed(Item *begin, std::size_t &count) {
    const char *const base = text_.data();
    auto isMark = [](const Item &it) { return it.kind == Piece::Kind::Text && it.marks; };
    // Leading breaks.
    std::size_t first = 0;
    while (first < count) {
        Item &it = begin[first];
        if (it.kind == Piece::Kind::Break) {
            ++first;
            continue;
        }
        if (!isMark(it)) break;
        while (it.begin < it.end && base[it.begin] == '\n') ++it.begin;
        if (it.begin != it.end) break;
        ++first;
    }
    // The items kept: [first, n), the last of them up to byte lastEnd.
    std::size_t n = count;
    uint32_t lastEnd = n > first ? begin[n - 1].end : 0;
    auto endOf = [&](std::size_t k) { return k > first ? begin[k - 1].end : 0; };
    for (;;) {
        // Tabs at the end of the last line, looked past.
        std::size_t k = n;
        uint32_t kEnd = lastEnd;
        while (k > first) {
            const Item &it = begin[k - 1];
            if (it.kind == Piece::Kind::Tab) {
                --k;
                kEnd = endOf(k);
                continue;
            }
            if (isMark(it) && kEnd > it.begin && base[kEnd - 1] == '\t') {
                if (--kEnd == it.begin) {
                    --k;
                    kEnd = endOf(k);
                }
                continue;
            }
            break;
        }
        if (k == first) {
            n = first;
            break;
        }
        // A line of nothing but tabs after a line break: both go.
        const Item &it = begin[k - 1];
        if (it.kind == Piece::Kind::Break) {
            n = k - 1;
            lastEnd = endOf(n);
            continue;
        }
        if (isMark(it) && kEnd > it.begin && base[kEnd - 1] == '\n') {
            n = k;
            lastEnd = kEnd - 1;
            if (lastEnd == it.begin) {
                --n;
                lastEnd = endOf(n);
            }
            continue;
        }
        break;
    }
    if (n > first && isMark(begin[n - 1])) begin[n - 1].end = lastEnd;
    count = n > first ? n - first : 0;
    std::memmove(static_cast<void *>(begin), begin + first, count * sizeof(Item));
}

void ParagraphBuilder::addText(std::string_view text, uint32_t style, uint32_t labelId, bool plain) {
    if (!plain) note(text);
    if (labelId == 0 && joinsText(style)) {
        text_.append(text);
        return;
    }
    closeLast();
    const auto at = static_cast<uint32_t>(text_.size());
    text_.append(text);
    pieces_.push_back(Piece{Piece::Kind::Text, style, labelId, at, at, 0});
}

// Text as the separator rules see it: tabs and objects count one character.
void ParagraphBuilder::textOf(const Item *begin, const Item *end, std::string &out) const {
    out.clear();
    for (const Item *r = begin; r != end; ++r) {
        if (r->kind == Piece::Kind::Text) out += textOf(*r);
        else if (r->kind == Piece::Kind::Tab) out += '\t';
        else if (r->kind == Piece::Kind::Object) out += '\x01';   // never matches the patterns
    }
}

std::size_t ParagraphBuilder::countChars(const Item *begin, const Item *end) const {
    std::size_t n = 0;
    for (const Item *r = begin; r != end; ++r) n += r->kind == Piece::Kind::Text ? r->end - r->begin : 1;
    return n;
}

// Whether that text of [begin, end) ends with `suffix`.
bool ParagraphBuilder::endsWith(const Item *begin, const Item *end, std::string_view suffix) const {
    for (const Item *r = end; r != begin && !suffix.empty();) {
        --r;
        std::string_view t;
        if (r->kind == Piece::Kind::Text) t = textOf(*r);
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
bool ParagraphBuilder::endsWithEmptyList(const Item *begin, const Item *end) const {
    for (const Item *r = end; r != begin;) {
        --r;
        if (r->kind == Piece::Kind::Text && r->end == r->begin) continue;
        if (r->kind != Piece::Kind::Text || text_.data()[r->end - 1] != ')') return false;
        return endsWith(begin, end, kEmptyList);
    }
    return false;
}

bool ParagraphBuilder::hasContent(const Item *begin, const Item *end) const {
    for (const Item *r = begin; r != end; ++r) {
        if (r->kind == Piece::Kind::Object || r->kind == Piece::Kind::Tab) return true;
        if (r->kind == Piece::Kind::Text && r->end != r->begin) return true;
    }
    return false;
}

// The items of [begin, end) that hold its first `at` characters (tabs and
// other marks count one each), appended to items_; a piece cut in two loses
// its label.
void ParagraphBuilder::appendSplitHead(const Item *begin, const Item *end, std::size_t at) {
    std::size_t pos = 0;
    for (const Item *r = begin; r != end; ++r) {
        const std::size_t len = r->kind == Piece::Kind::Text ? r->end - r->begin : 1;
        if (pos + len <= at) {
            items_.push_back(*r);
        } else if (pos < at) {
            Item a = *r;
            a.end = static_cast<uint32_t>(a.begin + (at - pos));
            a.labelId = 0;
            items_.push_back(a);
        }
        pos += len;
    }
}

// The rest of [begin, end) after its first `at` characters, into scratch_.
void ParagraphBuilder::splitTail(const Item *begin, const Item *end, std::size_t at) {
    std::size_t pos = 0;
    for (const Item *r = begin; r != end; ++r) {
        const std::size_t len = r->kind == Piece::Kind::Text ? r->end - r->begin : 1;
        if (pos + len <= at) {
            // in the head
        } else if (pos >= at) {
            scratch_.push_back(*r);
        } else {
            Item b = *r;
            b.begin = static_cast<uint32_t>(b.begin + (at - pos));
            b.labelId = 0;
            scratch_.push_back(b);
        }
        pos += len;
    }
}

// One line with separators in it, from line_ to items_ (whose part from
// `from` on is this line's output so far).
void ParagraphBuilder::resolveLine(std::size_t from) {
    const uint32_t separatorStyle = line_.empty() ? 0 : line_[0].style;
    auto lastStyle = [&]() { return items_.size() > from ? items_.back().style : separatorStyle; };
    auto push = [&](uint32_t at, uint32_t size) {
        items_.push_back(Item{Piece::Kind::Text, lastStyle(), 0, at, at + size, 0});
    };
    // Items: the runs between separators.
    const Item *const lineBegin = line_.data();
    const Item *const lineEnd = line_.data() + line_.size();
    bounds_.clear();
    bounds_.push_back(lineBegin);
    for (const Item *r = lineBegin; r != lineEnd; ++r)
        if (r->kind == Piece::Kind::Separator) bounds_.push_back(r);
    const std::size_t items = bounds_.size();
    // Item i runs from itemBegin(i) to itemEnd(i).
    auto itemBegin = [&](std::size_t i) { return i == 0 ? lineBegin : bounds_[i] + 1; };
    auto itemEnd = [&](std::size_t i) { return i + 1 < items ? bounds_[i + 1] : lineEnd; };
    if (items == 1) {
        items_.append(lineBegin, lineEnd);
        return;
    }

    // A type list: head "...        ( ", items, then " )".
    const Item *lastBegin = itemBegin(items - 1);
    const Item *lastEnd = itemEnd(items - 1);
    std::size_t open = std::string::npos;
    if (countChars(lastBegin, lastEnd) == kListClose.size() && endsWith(lastBegin, lastEnd, kListClose)) {
        if (endsWith(itemBegin(0), itemEnd(0), kListOpen)) {
            open = countChars(itemBegin(0), itemEnd(0)) - kListOpen.size();
        } else {
            textOf(itemBegin(0), itemEnd(0), textOfScratch_);
            open = textOfScratch_.rfind(kListOpen);
        }
    }
    if (open != std::string::npos) {
        const std::size_t at = open + kListOpen.size();
        scratch_.clear();
        splitTail(itemBegin(0), itemEnd(0), at);   // the first label
        bool any = hasContent(scratch_.data(), scratch_.data() + scratch_.size());
        for (std::size_t i = 1; i + 1 < items && !any; ++i) any = hasContent(itemBegin(i), itemEnd(i));
        if (!any) {
            // Nothing to list: drop the parentheses and the blanks before them.
            textOf(itemBegin(0), itemEnd(0), textOfScratch_);
            std::size_t cut = open;
            while (cut > 0 && textOfScratch_[cut - 1] == ' ') --cut;
            appendSplitHead(itemBegin(0), itemEnd(0), cut);
            return;
        }
        appendSplitHead(itemBegin(0), itemEnd(0), at);
        bool shown = false;
        auto show = [&](const Item *b, const Item *e) {
            if (!hasContent(b, e)) return;
            if (shown) push(comma_, static_cast<uint32_t>(kComma.size()));
            items_.append(b, e);
            shown = true;
        };
        show(scratch_.data(), scratch_.data() + scratch_.size());
        for (std::size_t i = 1; i + 1 < items; ++i) show(itemBegin(i), itemEnd(i));
        items_.append(lastBegin, lastEnd);
        return;
    }
    // Items separated by blanks: the name.
    bool any = false;
    for (std::size_t i = 0; i < items; ++i) {
        if (!hasContent(itemBegin(i), itemEnd(i))) continue;
        if (any) push(space_, static_cast<uint32_t>(kSpace.size()));
        items_.append(itemBegin(i), itemEnd(i));
        any = true;
    }
}

// The items of [begin, end) that lie before the buffer position `cut` (a
// piece cut in two loses its label), appended to items_.  For a line whose
// pieces lie side by side in the buffer and hold no object, this is
// appendSplitHead at `cut` minus the line's start.
void ParagraphBuilder::appendHeadAt(const Item *begin, const Item *end, uint32_t cut) {
    for (const Item *r = begin; r != end; ++r) {
        if (r->end <= cut) {
            items_.push_back(*r);
        } else if (r->begin < cut) {
            Item a = *r;
            a.end = cut;
            a.labelId = 0;
            items_.push_back(a);
        }
    }
}

// The items of [begin, end) with the piece that straddles the buffer
// position `cut` cut in two (both parts lose its label), appended to
// items_: appendHeadAt at `cut`, then the rest from `cut` on.
void ParagraphBuilder::appendCutAt(const Item *begin, const Item *end, uint32_t cut) {
    // Room for every piece cut in two, then one size.
    const std::size_t size = items_.size();
    Item *const first = items_.reserve(size + 2 * static_cast<std::size_t>(end - begin)) + size;
    Item *out = first;
    for (const Item *r = begin; r != end; ++r) {
        *out = *r;
        if (r->begin < cut && r->end > cut) {
            out->end = cut;
            out->labelId = 0;
            ++out;
            *out = out[-1];
            out->begin = cut;
            out->end = r->end;
        }
        ++out;
    }
    items_.resize(size + static_cast<std::size_t>(out - first));
}

// resolveLine for a line [begin, end) with separators (in bounds_) whose
// pieces lie side by side in the buffer and hold no object: the text the
// separator rules read is then the buffer itself, each item's text the
// bytes between two separators, and an item has content when it has bytes.
void ParagraphBuilder::resolveLineQuick(const Item *begin, const Item *end) {
    const std::size_t from = items_.size();
    const uint32_t separatorStyle = begin->style;
    auto push = [&](uint32_t at, uint32_t size) {
        const uint32_t style = items_.size() > from ? items_.back().style : separatorStyle;
        items_.push_back(Item{Piece::Kind::Text, style, 0, at, at + size, 0});
    };
    const char *const base = text_.data();
    const Item *const *const seps = bounds_.data();
    const std::size_t n = bounds_.size();   // items: n + 1
    const uint32_t lineEnd = end[-1].end;
    // Item i: pieces [first(i), last(i)), bytes [from(i), to(i)).
    auto first = [&](std::size_t i) { return i == 0 ? begin : seps[i - 1] + 1; };
    auto last = [&](std::size_t i) { return i < n ? seps[i] : end; };
    auto bytesFrom = [&](std::size_t i) { return i == 0 ? begin->begin : seps[i - 1]->end; };
    auto bytesTo = [&](std::size_t i) { return i < n ? seps[i]->begin : lineEnd; };

    // A type list: head "...        ( ", items, then " )".
    const uint32_t lastFrom = bytesFrom(n);
    std::size_t open = std::string_view::npos;
    const std::string_view head(base + begin->begin, bytesTo(0) - begin->begin);
    if (lineEnd - lastFrom == kListClose.size() && std::string_view(base + lastFrom, kListClose.size()) == kListClose)
        open = head.rfind(kListOpen);
    if (open != std::string_view::npos) {
        const auto at = static_cast<uint32_t>(begin->begin + open + kListOpen.size());
        bool any = bytesTo(0) > at;
        for (std::size_t i = 1; i < n && !any; ++i) any = bytesTo(i) > bytesFrom(i);
        if (!any) {
            // Nothing to list: drop the parentheses and the blanks before them.
            std::size_t cut = open;
            while (cut > 0 && head[cut - 1] == ' ') --cut;
            appendHeadAt(begin, seps[0], static_cast<uint32_t>(begin->begin + cut));
            return;
        }
        // The head, and the first label after it, in one pass.
        appendCutAt(begin, seps[0], at);
        bool shown = bytesTo(0) > at;
        for (std::size_t i = 1; i < n; ++i) {
            if (bytesTo(i) == bytesFrom(i)) continue;
            if (shown) push(comma_, static_cast<uint32_t>(kComma.size()));
            items_.append(first(i), last(i));
            shown = true;
        }
        items_.append(first(n), end);
        return;
    }
    // Items separated by blanks: the name.
    bool any = false;
    for (std::size_t i = 0; i <= n; ++i) {
        if (bytesTo(i) == bytesFrom(i)) continue;
        if (any) push(space_, static_cast<uint32_t>(kSpace.size()));
        items_.append(first(i), last(i));
        any = true;
    }
}

// One line of pieces [begin, end) to items_; `quick`: its pieces lie side
// by side in the buffer and hold no object (see resolveLineQuick).
void ParagraphBuilder::finishLine(const Item *begin, const Item *end, bool separators, bool quick) {
    if (separators) {
        if (quick && !generalOnly_) {
            resolveLineQuick(begin, end);
            return;
        }
        line_.clear();
        line_.append(begin, end);
        resolveLine(items_.size());
    } else if (endsWithEmptyList(begin, end)) {
        appendSplitHead(begin, end, countChars(begin, end) - kEmptyList.size());
    } else {
        items_.append(begin, end);
    }
}

// Whether some line of the pieces would lose an empty type list.
bool ParagraphBuilder::anyEmptyList() const {
    std::size_t lineStart = 0;
    bool closes = false;
    for (std::size_t i = 0; i <= pieces_.size(); ++i) {
        if (i == pieces_.size() || pieces_[i].kind == Piece::Kind::Break) {
            if (closes && endsWithEmptyList(pieces_.data() + lineStart, pieces_.data() + i)) return true;
            lineStart = i + 1;
            closes = false;
            continue;
        }
        const Piece &p = pieces_[i];
        if (p.kind == Piece::Kind::Text && p.end == p.begin) continue;
        closes = p.kind == Piece::Kind::Text && text_.data()[p.end - 1] == ')';
    }
    return false;
}

// The pieces, line by line, to items_ in one pass.
void ParagraphBuilder::resolvePieces() {
    // The separators' own texts go after the paragraph's.
    comma_ = static_cast<uint32_t>(text_.size());
    text_.append(kComma);
    space_ = static_cast<uint32_t>(text_.size());
    text_.append(kSpace);
    items_.clear();
    const Item *const e = pieces_.data() + pieces_.size();
    const Item *lineBegin = pieces_.data();
    bounds_.clear();
    bool quick = !anyObject_;
    uint32_t expect = lineBegin != e ? lineBegin->begin : 0;
    // Lines that stay as they are (and the breaks between them) go to
    // items_ together: the pieces from `copied` on are not there yet.
    const Item *copied = lineBegin;
    const char *const base = text_.data();
    for (const Item *r = lineBegin;; ++r) {
        if (r == e || r->kind == Piece::Kind::Break) {
            if (!bounds_.empty()) {
                items_.append(copied, lineBegin);
                finishLine(lineBegin, r, true, quick);
                copied = r;
            } else if (r != lineBegin &&
                       (r[-1].kind == Piece::Kind::Text && (r[-1].end == r[-1].begin || base[r[-1].end - 1] == ')')) &&
                       endsWithEmptyList(lineBegin, r)) {
                // (a line whose last item is no text, or text that does
                // not end in ")", cannot end in an empty type list)
                items_.append(copied, lineBegin);
                finishLine(lineBegin, r, false, quick);
                copied = r;
            }
            if (r == e) break;
            lineBegin = r + 1;
            bounds_.clear();
            quick = !anyObject_;
            expect = r->end;
            continue;
        }
        if (r->begin != expect) quick = false;
        expect = r->end;
        if (r->kind == Piece::Kind::Separator) bounds_.push_back(r);
    }
    items_.append(copied, e);
}

std::span<const Item> ParagraphBuilder::finish() {
    closeLast();
    runsMade_ = false;
    // Separators are resolved line by line: a compressed paragraph's line
    // breaks in text must bound its lines as pieces do.
    if (compressed_ && anySeparator_) splitAtLines();
    // An empty type list can end only a line that ends in ")" (the last
    // line, or one before a break: see addMark).
    const bool mayClose =
        closesList_ || (text_.size() != 0 && text_.data()[text_.size() - 1] == ')') || generalOnly_;
    if (!anySeparator_ && !(mayClose && anyEmptyList())) {
        // Nothing to resolve: the pieces are the items.
        finished_ = pieces_.data();
        finishedCount_ = pieces_.size();
        resolved_ = false;
    } else {
        resolvePieces();
        finished_ = items_.data();
        finishedCount_ = items_.size();
        resolved_ = true;
    }

    // Leading line breaks, and trailing ones with a last line of nothing but
    // tabs (an empty value), say nothing.
    if (compressed_) {
        // The pieces stay as they came (pieces() gives them); the items
        // are a copy that trimming may cut.
        if (!resolved_) {
            items_.clear();
            items_.append(pieces_.begin(), pieces_.end());
        }
        Item *const items = items_.data();
        trimCompressed(items, finishedCount_);
        finished_ = items;
        return std::span<const Item>(items, finishedCount_);
    }
    const Item *begin = finished_;
    const Item *end = begin + finishedCount_;
    while (begin != end && begin->kind == Piece::Kind::Break) ++begin;
    while (end != begin) {
        const Item *k = end;
        while (k != begin && k[-1].kind == Piece::Kind::Tab) --k;
        if (k == begin) {
            end = begin;
            break;
        }
        if (k[-1].kind != Piece::Kind::Break) break;
        end = k - 1;
    }
    finished_ = begin;
    finishedCount_ = static_cast<std::size_t>(end - begin);
    return std::span<const Item>(begin, end);
}

// The text of run `run`, `size` bytes joined from finished item `first`
// on, that does not lie side by side in the buffer: a copy in joined_ (kept
// as an offset until the end, since joined_ may move while it grows).
void ParagraphBuilder::copyRun(std::size_t run, std::size_t first, std::size_t size) {
    const std::size_t at = joined_.size();
    // Room for the whole run at once: a run of many small items would
    // otherwise grow the copy step by step, each step a copy of its own.
    if (joined_.capacity() - at < size) joined_.reserve(std::max(at + size, 2 * joined_.capacity()));
    for (std::size_t k = first; k < finishedCount_; ++k) {
        const Item &r = finished_[k];
        if (r.kind == Piece::Kind::Object) break;
        joined_ += textOf(r);
        if (joined_.size() - at == size) break;
    }
    copies_.push_back(Copy{run, at});
}

// The runs of a paragraph that was not resolved and holds no object: its
// items are the pieces, which lie side by side in the buffer, so a run is
// the bytes from its first item to the next run's first item (or the end),
// and an empty item (which the runs pass over) has no bytes to count.
void ParagraphBuilder::runsSideBySide() {
    const char *const base = text_.data();
    const Item *r = finished_;
    const Item *const e = r + finishedCount_;
    RunView *const out = runs_.reserve(finishedCount_);
    RunMark *const outMarks = marks_.reserve(finishedCount_);
    while (r != e && r->end == r->begin) ++r;
    if (r == e) {
        runs_.resize(0);
        marks_.resize(0);
        return;
    }
    // The run under way: the next one of out, written when it closes.
    RunView *run = out;
    RunMark *mark = outMarks;
    uint32_t index = 0;   // the run under way's
    uint32_t style = r->style;
    uint32_t labelId = r->labelId;
    uint32_t runBegin = r->begin;
    if (r->kind != Piece::Kind::Text) *mark++ = RunMark{0, 0};
    for (++r; r != e; ++r) {
        if (r->end == r->begin) continue;
        const bool isMark = r->kind != Piece::Kind::Text;   // a tab or a line break
        if ((r->labelId | labelId) == 0 && r->style == style) {
            if (isMark) *mark++ = RunMark{index, r->begin - runBegin};
            continue;
        }
        *run++ = RunView{RunView::Kind::Text, style, labelId, 0, std::string_view(base + runBegin, r->begin - runBegin)};
        ++index;
        if (isMark) *mark++ = RunMark{index, 0};
        style = r->style;
        labelId = r->labelId;
        runBegin = r->begin;
    }
    *run++ = RunView{RunView::Kind::Text, style, labelId, 0, std::string_view(base + runBegin, e[-1].end - runBegin)};
    runs_.resize(static_cast<std::size_t>(run - out));
    marks_.resize(static_cast<std::size_t>(mark - outMarks));
}

// The runs in one pass that writes each run once, when it is closed.  A
// joined run is one view of the buffer where its items lie side by side
// (every paragraph that was not resolved), else a copy made by copyRun.
// `objects`: the items may hold objects.
template <bool objects>
void ParagraphBuilder::runsOnePass() {
    const char *const base = text_.data();
    const Item *const items = finished_;
    const std::size_t count = finishedCount_;
    copies_.clear();
    joined_.clear();
    RunView *const out = runs_.reserve(count);
    RunMark *const outMarks = marks_.reserve(count);
    RunView *run = out;
    RunMark *mark = outMarks;
    uint32_t index = 0;        // the next run's
    bool open = false;         // a text run is under way, not yet written ...
    uint32_t style = 0;        // ... in this style
    uint32_t labelId = 1;      // ... with this label (not 0 while none is, so that nothing joins)
    std::size_t first = 0;     // its first item
    uint32_t runBegin = 0;     // where that item starts in the buffer
    uint32_t runEnd = 0;       // where its last item ends
    uint32_t size = 0;         // its size
    bool contiguous = true;    // its items lie side by side
    auto close = [&]() {
        *run++ = RunView{RunView::Kind::Text, style, labelId, 0, std::string_view(base + runBegin, size)};
        if (!contiguous) copyRun(index, first, size);
        ++index;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Item &r = items[i];
        if (objects && r.kind == Piece::Kind::Object) {
            if (open) close();
            *run++ = RunView{RunView::Kind::Object, r.style, 0, r.object, {}};
            ++index;
            open = false;
            labelId = 1;
            continue;
        }
        if (r.end == r.begin) continue;
        const bool isMark = r.kind != Piece::Kind::Text;   // a tab or a line break
        if ((r.labelId | labelId) == 0 && r.style == style) {
            if (isMark) *mark++ = RunMark{index, size};
            if (r.begin != runEnd) contiguous = false;
            runEnd = r.end;
            size += r.end - r.begin;
            continue;
        }
        if (open) close();
        if (isMark) *mark++ = RunMark{index, 0};
        open = true;
        style = r.style;
        labelId = r.labelId;
        first = i;
        runBegin = r.begin;
        runEnd = r.end;
        size = r.end - r.begin;
        contiguous = true;
    }
    if (open) close();
    runs_.resize(static_cast<std::size_t>(run - out));
    marks_.resize(static_cast<std::size_t>(mark - outMarks));
    for (const Copy &c : copies_) runs_[c.run].text = std::string_view(joined_.data() + c.at, runs_[c.run].text.size());
}

template void ParagraphBuilder::runsOnePass<true>();
template void ParagraphBuilder::runsOnePass<false>();

// runs() the general way, which the quick ones must match (for tests).
void ParagraphBuilder::runsGeneral() {
    runs_.clear();
    marks_.clear();
    copies_.clear();
    joined_.clear();
    // Neighbouring text of one style without labels joins.  A joined run is
    // one view where its items lie side by side, else a copy.
    const char *const base = text_.data();
    std::size_t first = 0;     // the current run's first item
    bool contiguous = true;    // ... and its items lie side by side
    bool joins = false;        // the last run is text without a label ...
    uint32_t joinStyle = 0;    // ... in this style
    uint32_t runEnd = 0;       // where the current run's last item ends
    const Item *const items = finished_;
    const std::size_t count = finishedCount_;
    for (std::size_t i = 0; i < count; ++i) {
        const Item &r = items[i];
        if (r.kind == Piece::Kind::Object) {
            if (!contiguous) copyRun(runs_.size() - 1, first, runs_.back().text.size());
            runs_.push_back(RunView{RunView::Kind::Object, r.style, 0, r.object, {}});
            contiguous = true;
            joins = false;
            continue;
        }
        if (r.end == r.begin) continue;
        const bool mark = r.kind == Piece::Kind::Tab || r.kind == Piece::Kind::Break;
        if (joins && r.style == joinStyle && r.labelId == 0) {
            RunView &lastRun = runs_.back();
            if (mark)
                marks_.push_back(RunMark{static_cast<uint32_t>(runs_.size() - 1), static_cast<uint32_t>(lastRun.text.size())});
            if (runEnd != r.begin) contiguous = false;
            runEnd = r.end;
            // The size grows here; a run that is not contiguous gets its
            // text when it is closed.
            lastRun.text = std::string_view(lastRun.text.data(), lastRun.text.size() + (r.end - r.begin));
            continue;
        }
        if (!contiguous) copyRun(runs_.size() - 1, first, runs_.back().text.size());
        if (mark) marks_.push_back(RunMark{static_cast<uint32_t>(runs_.size()), 0});
        runs_.push_back(RunView{RunView::Kind::Text, r.style, r.labelId, 0, std::string_view(base + r.begin, r.end - r.begin)});
        joins = r.labelId == 0;
        joinStyle = r.style;
        first = i;
        contiguous = true;
        runEnd = r.end;
    }
    if (!contiguous) copyRun(runs_.size() - 1, first, runs_.back().text.size());
    for (const Copy &c : copies_) runs_[c.run].text = std::string_view(joined_.data() + c.at, runs_[c.run].text.size());
}

}  // namespace vcfview
