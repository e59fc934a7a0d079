#include "viewer/model.h"

#include "vcfilter.h"

#include <string_view>
#include <utility>

namespace vcfview {
namespace {

using Line = std::vector<RawRun>;

bool HasContent(const Line &item) {
    for (const RawRun &r : item) {
        if (r.kind == RawRun::Kind::Object || r.kind == RawRun::Kind::Tab) return true;
        if (r.kind == RawRun::Kind::Text && !r.text.empty()) return true;
    }
    return false;
}

std::string TextOf(const Line &item) {
    std::string s;
    for (const RawRun &r : item) {
        if (r.kind == RawRun::Kind::Text) s += r.text;
        else if (r.kind == RawRun::Kind::Tab) s += '\t';
        else if (r.kind == RawRun::Kind::Object) s += '\x01';   // never matches the patterns below
    }
    return s;
}

// Splits `item` so that the first part holds its first `at` characters of
// text (tabs and objects count one each).
std::pair<Line, Line> SplitAt(const Line &item, std::size_t at) {
    Line head, tail;
    std::size_t pos = 0;
    for (const RawRun &r : item) {
        const std::size_t len = r.kind == RawRun::Kind::Text ? r.text.size() : 1;
        if (pos + len <= at) {
            head.push_back(r);
        } else if (pos >= at) {
            tail.push_back(r);
        } else {
            RawRun a = r, b = r;
            a.text = r.text.substr(0, at - pos);
            b.text = r.text.substr(at - pos);
            a.labelId = b.labelId = 0;
            head.push_back(std::move(a));
            tail.push_back(std::move(b));
        }
        pos += len;
    }
    return {std::move(head), std::move(tail)};
}

uint32_t LastStyle(const Line &item, uint32_t fallback) {
    return item.empty() ? fallback : item.back().style;
}

// Moves the runs of `part` to the end of `out`; `part` keeps its storage.
void Append(Line &out, Line &&part) {
    for (RawRun &r : part) out.push_back(std::move(r));
}
void Append(Line &out, const Line &part) { out.insert(out.end(), part.begin(), part.end()); }

RawRun TextRun(uint32_t style, std::string text) {
    return RawRun{RawRun::Kind::Text, style, 0, std::move(text), 0};
}

// One line (no breaks in it) with separators in it.
Line ResolveLine(const Line &line, uint32_t styleOfSeparators) {
    std::vector<Line> items(1);
    for (const RawRun &r : line) {
        if (r.kind == RawRun::Kind::Separator) items.emplace_back();
        else items.back().push_back(r);
    }
    if (items.size() == 1) return line;

    Line out;
    // A type list opens with eight blanks, "(" and a blank: a name whose
    // parts hold "( " and " )" stays a name.
    static constexpr std::string_view kListOpen = "        ( ";
    const std::string first = TextOf(items.front());
    const std::size_t open = first.rfind(kListOpen);
    if (open != std::string::npos && TextOf(items.back()) == " )") {
        // A type list: head "...        ( ", items, then " )".
        auto [head, rest] = SplitAt(items.front(), open + kListOpen.size());
        std::vector<Line> labels;
        labels.push_back(std::move(rest));
        for (std::size_t i = 1; i + 1 < items.size(); ++i) labels.push_back(items[i]);
        std::vector<Line *> shown;
        for (Line &l : labels) {
            if (HasContent(l)) shown.push_back(&l);
        }
        if (shown.empty()) {
            // Nothing to list: drop the parentheses and the blanks before them.
            std::size_t cut = open;
            while (cut > 0 && first[cut - 1] == ' ') --cut;
            return SplitAt(items.front(), cut).first;
        }
        Append(out, std::move(head));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (i > 0) out.push_back(TextRun(LastStyle(out, styleOfSeparators), ", "));
            Append(out, std::move(*shown[i]));
        }
        Append(out, items.back());
        return out;
    }
    // Items separated by blanks: the name.
    bool any = false;
    for (Line &item : items) {
        if (!HasContent(item)) continue;
        if (any) out.push_back(TextRun(LastStyle(out, styleOfSeparators), " "));
        Append(out, std::move(item));
        any = true;
    }
    return out;
}

}  // namespace

std::vector<Run> FinishRuns(std::vector<RawRun> &raw) {
    // Lines, each resolved on its own.
    Line flat;
    Line line;
    bool separators = false;
    auto endLine = [&]() {
        // A type list of nothing (only picture or sound formats were given):
        // no empty parentheses.
        static constexpr std::string_view kEmptyList = "        (  )";
        // Only a line whose last item is text ending in ")" can end so.
        bool closes = false;
        for (auto r = line.rbegin(); r != line.rend(); ++r) {
            if (r->kind == RawRun::Kind::Text && r->text.empty()) continue;
            closes = r->kind == RawRun::Kind::Text && r->text.back() == ')';
            break;
        }
        if (!separators && closes) {
            const std::string text = TextOf(line);
            if (text.size() >= kEmptyList.size() && text.compare(text.size() - kEmptyList.size(), kEmptyList.size(), kEmptyList) == 0)
                line = SplitAt(line, text.size() - kEmptyList.size()).first;
        }
        if (separators) {
            const uint32_t style = line.empty() ? 0 : line.front().style;
            Append(flat, ResolveLine(line, style));
        } else {
            Append(flat, std::move(line));
        }
        line.clear();
        separators = false;
    };
    flat.reserve(raw.size());
    for (RawRun &r : raw) {
        if (r.kind == RawRun::Kind::Break) {
            endLine();
            flat.push_back(std::move(r));
            continue;
        }
        if (r.kind == RawRun::Kind::Separator) separators = true;
        line.push_back(std::move(r));
    }
    endLine();

    // Leading and trailing line breaks say nothing.
    std::size_t begin = 0, end = flat.size();
    while (begin < end && flat[begin].kind == RawRun::Kind::Break) ++begin;
    while (end > begin) {
        // A last line of nothing but tabs (an empty value) goes as well.
        std::size_t k = end;
        while (k > begin && flat[k - 1].kind == RawRun::Kind::Tab) --k;
        if (k > begin && flat[k - 1].kind == RawRun::Kind::Break) end = k - 1;
        else if (k == begin) end = begin;
        else break;
    }

    std::vector<Run> runs;
    for (std::size_t i = begin; i < end; ++i) {
        RawRun &r = flat[i];
        if (r.kind == RawRun::Kind::Object) {
            Run run;
            run.kind = Run::Kind::Object;
            run.style = r.style;
            run.object = r.object;
            runs.push_back(std::move(run));
            continue;
        }
        std::string text = r.kind == RawRun::Kind::Tab     ? std::string("\t")
                           : r.kind == RawRun::Kind::Break ? std::string("\n")
                                                           : std::move(r.text);
        if (text.empty()) continue;
        if (!runs.empty() && runs.back().kind == Run::Kind::Text && runs.back().style == r.style &&
            runs.back().labelId == 0 && r.labelId == 0) {
            runs.back().text += text;
            continue;
        }
        Run run;
        run.style = r.style;
        run.labelId = r.labelId;
        run.text = std::move(text);
        runs.push_back(std::move(run));
    }
    return runs;
}

namespace {

// The text of a summary paragraph on one line: line breaks and other
// control characters become single blanks.
std::string OneLineText(const Paragraph &p) {
    std::string t;
    for (const Run &r : p.runs) {
        if (r.kind != Run::Kind::Text) continue;
        for (const char c : r.text) {
            const auto u = static_cast<uint8_t>(c);
            if (u < 0x20 || u == 0x7F) {
                if (!t.empty() && t.back() != ' ') t += ' ';
            } else {
                t += c;
            }
        }
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::size_t lead = 0;
    while (lead < t.size() && t[lead] == ' ') ++lead;
    return t.substr(lead);
}

bool AllInStyle(const Paragraph &p, uint32_t style) {
    for (const Run &r : p.runs) {
        if (r.style != style) return false;
    }
    return !p.runs.empty();
}

}  // namespace

std::string Section::title(bool calendar) const {
    if (calendar) {
        // An entry's summary block starts with its summary.
        for (const Paragraph &p : paragraphs) {
            if (!p.summary) continue;
            std::string t = OneLineText(p);
            if (!t.empty()) return t;
        }
        return {};
    }
    // A card's summary block holds its name in the name style and its
    // organisation in a style of its own.
    for (const uint32_t style : {VCF_STYLE_SUMMARY_A, VCF_STYLE_SUMMARY_C}) {
        for (const Paragraph &p : paragraphs) {
            if (!p.summary || !AllInStyle(p, style)) continue;
            std::string t = OneLineText(p);
            if (!t.empty()) return t;
        }
    }
    return {};
}

}  // namespace vcfview
