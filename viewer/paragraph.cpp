#include "viewer/paragraph.h"

#include <algorithm>

namespace vcfview {
namespace {

constexpr std::string_view kListOpen = "        ( ";
constexpr std::string_view kListClose = " )";
constexpr std::string_view kEmptyList = "        (  )";
constexpr std::string_view kComma = ", ";
constexpr std::string_view kSpace = " ";

}  // namespace

void ParagraphBuilder::closeLast() {
    if (!pieces_.empty() && pieces_.back().kind == Piece::Kind::Text)
        pieces_.back().end = static_cast<uint32_t>(text_.size());
}

void ParagraphBuilder::addText(std::string_view text, uint32_t style, uint32_t labelId) {
    if (labelId == 0 && joinsText(style)) {
        text_.append(text);
        return;
    }
    closeLast();
    const auto at = static_cast<uint32_t>(text_.size());
    text_.append(text);
    pieces_.push_back(Piece{Piece::Kind::Text, style, labelId, at, at, 0});
}

void ParagraphBuilder::openText(uint32_t style) {
    if (joinsText(style)) return;
    closeLast();
    const auto at = static_cast<uint32_t>(text_.size());
    pieces_.push_back(Piece{Piece::Kind::Text, style, 0, at, at, 0});
}

void ParagraphBuilder::addMark(Piece::Kind kind, uint32_t style) {
    closeLast();
    const auto at = static_cast<uint32_t>(text_.size());
    uint32_t end = at;
    if (kind == Piece::Kind::Tab) {
        text_ += '\t';
        end = at + 1;
    } else if (kind == Piece::Kind::Break) {
        text_ += '\n';
        end = at + 1;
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
}

ParagraphBuilder::Flat ParagraphBuilder::flatOf(const Piece &p) const {
    Flat f{p.kind, p.style, p.labelId, {}, p.object};
    if (p.kind == Piece::Kind::Text || p.kind == Piece::Kind::Tab || p.kind == Piece::Kind::Break)
        f.text = std::string_view(text_.data() + p.begin, p.end - p.begin);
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

// One line with separators in it, from line_ to flat_ (whose part from
// `from` on is this line's output so far).
void ParagraphBuilder::resolveLine(std::size_t from) {
    const uint32_t separatorStyle = line_.empty() ? 0 : line_.front().style;
    auto lastStyle = [&]() { return flat_.size() > from ? flat_.back().style : separatorStyle; };
    auto push = [&](std::string_view text) {
        flat_.push_back(Flat{Piece::Kind::Text, lastStyle(), 0, text, 0});
    };
    // Items: the runs between separators.
    const Flat *const lineBegin = line_.data();
    const Flat *const lineEnd = line_.data() + line_.size();
    std::vector<const Flat *> &bounds = bounds_;
    bounds.clear();
    bounds.push_back(lineBegin);
    for (const Flat *r = lineBegin; r != lineEnd; ++r)
        if (r->kind == Piece::Kind::Separator) bounds.push_back(r);
    const std::size_t items = bounds.size();
    // Item i runs from itemBegin(i) to itemEnd(i).
    auto itemBegin = [&](std::size_t i) { return i == 0 ? lineBegin : bounds[i] + 1; };
    auto itemEnd = [&](std::size_t i) { return i + 1 < items ? bounds[i + 1] : lineEnd; };
    if (items == 1) {
        flat_.insert(flat_.end(), lineBegin, lineEnd);
        return;
    }

    textOf(itemBegin(0), itemEnd(0), textOfScratch_);
    const std::size_t open = textOfScratch_.rfind(kListOpen);
    bool typeList = false;
    if (open != std::string::npos) {
        std::string last;
        textOf(itemBegin(items - 1), itemEnd(items - 1), last);
        typeList = last == kListClose;
    }
    if (typeList) {
        // A type list: head "...        ( ", items, then " )".
        const std::size_t at = open + kListOpen.size();
        scratch_.clear();
        appendSplitTail(itemBegin(0), itemEnd(0), at);   // the first label
        bool any = HasContent(scratch_.data(), scratch_.data() + scratch_.size());
        for (std::size_t i = 1; i + 1 < items && !any; ++i) any = HasContent(itemBegin(i), itemEnd(i));
        if (!any) {
            // Nothing to list: drop the parentheses and the blanks before them.
            std::size_t cut = open;
            while (cut > 0 && textOfScratch_[cut - 1] == ' ') --cut;
            appendSplitHead(itemBegin(0), itemEnd(0), cut);
            return;
        }
        appendSplitHead(itemBegin(0), itemEnd(0), at);
        bool shown = false;
        auto show = [&](const Flat *b, const Flat *e) {
            if (!HasContent(b, e)) return;
            if (shown) push(kComma);
            flat_.insert(flat_.end(), b, e);
            shown = true;
        };
        // scratch_ is not touched again before this copy.
        show(scratch_.data(), scratch_.data() + scratch_.size());
        for (std::size_t i = 1; i + 1 < items; ++i) show(itemBegin(i), itemEnd(i));
        flat_.insert(flat_.end(), itemBegin(items - 1), itemEnd(items - 1));
        return;
    }
    // Items separated by blanks: the name.
    bool any = false;
    for (std::size_t i = 0; i < items; ++i) {
        if (!HasContent(itemBegin(i), itemEnd(i))) continue;
        if (any) push(kSpace);
        flat_.insert(flat_.end(), itemBegin(i), itemEnd(i));
        any = true;
    }
}

void ParagraphBuilder::endLine() {
    // A type list of nothing (only picture or sound formats were given): no
    // empty parentheses.  Only a line whose last item is text ending in ")"
    // can end so.
    bool closes = false;
    for (auto r = line_.rbegin(); r != line_.rend(); ++r) {
        if (r->kind == Piece::Kind::Text && r->text.empty()) continue;
        closes = r->kind == Piece::Kind::Text && r->text.back() == ')';
        break;
    }
    const std::size_t from = flat_.size();
    if (!separators_ && closes) {
        textOf(line_.data(), line_.data() + line_.size(), textOfScratch_);
        const std::string_view text = textOfScratch_;
        if (text.size() >= kEmptyList.size() && text.substr(text.size() - kEmptyList.size()) == kEmptyList) {
            appendSplitHead(line_.data(), line_.data() + line_.size(), text.size() - kEmptyList.size());
            line_.clear();
            return;
        }
    }
    if (separators_) resolveLine(from);
    else flat_.insert(flat_.end(), line_.begin(), line_.end());
    line_.clear();
    separators_ = false;
}

std::span<const RunView> ParagraphBuilder::finish() {
    closeLast();
    flat_.clear();
    line_.clear();
    separators_ = false;
    for (const Piece &p : pieces_) {
        if (p.kind == Piece::Kind::Break) {
            endLine();
            flat_.push_back(flatOf(p));
            continue;
        }
        if (p.kind == Piece::Kind::Separator) separators_ = true;
        line_.push_back(flatOf(p));
    }
    endLine();

    // Leading and trailing line breaks say nothing.
    std::size_t begin = 0, end = flat_.size();
    while (begin < end && flat_[begin].kind == Piece::Kind::Break) ++begin;
    while (end > begin) {
        // A last line of nothing but tabs (an empty value) goes as well.
        std::size_t k = end;
        while (k > begin && flat_[k - 1].kind == Piece::Kind::Tab) --k;
        if (k > begin && flat_[k - 1].kind == Piece::Kind::Break) end = k - 1;
        else if (k == begin) end = begin;
        else break;
    }

    // Runs: neighbouring text of one style without labels joins.
    runs_.clear();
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
    std::vector<std::pair<std::size_t, std::size_t>> &copies = copies_;
    copies.assign(runs_.size(), {kNotJoined, 0});
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const Group &group = groups_[g];
        if (group.first == group.last) continue;
        bool contiguous = true;
        std::size_t size = 0;
        const char *expect = nullptr;
        for (std::size_t i = group.first; i <= group.last; ++i) {
            const std::string_view t = flat_[i].text;
            if (t.empty()) continue;
            if (expect != nullptr && t.data() != expect) contiguous = false;
            if (expect == nullptr) runs_[g].text = t;
            expect = t.data() + t.size();
            size += t.size();
        }
        if (contiguous) {
            runs_[g].text = std::string_view(runs_[g].text.data(), size);
            continue;
        }
        copies[g] = {joined_.size(), size};
        for (std::size_t i = group.first; i <= group.last; ++i) joined_ += flat_[i].text;
    }
    for (std::size_t g = 0; g < runs_.size(); ++g)
        if (copies[g].first != kNotJoined)
            runs_[g].text = std::string_view(joined_.data() + copies[g].first, copies[g].second);
    return runs_;
}

}  // namespace vcfview
