// The HTML format: one self-contained page, no scripts, nothing loaded from
// elsewhere.  Each input is an <article>; each card or entry a <section>
// whose <header> holds what a person looks for first: a card's photo beside
// its name, then its title, organisation, address, phones, mail and web
// addresses (as tel:, mailto: and https: links); an entry's kind, time range
// and location.  Then the body: a <div> a paragraph, a <span> a text run in
// its character style; what is nested in an entry (alarms, a time zone's
// rules) stands in a box of its own under its heading.  Dates, durations and
// rules read in words inside <time datetime="..."> (unless --raw); the
// module's styles become CSS scoped to the input's article; objects are
// embedded as data: URLs.
//
// A section is kept until it ends, since its header needs what comes later
// (the photo, the end of an event): in spools that keep 1 MiB in memory and
// the rest in temporary files.  An input of more than 20 sections gets an
// index of their names with links to them, written after them (kept in a
// spool too) and shown first by CSS.  So memory holds at most the spools'
// 1 MiB each, the paragraph being written and its objects' bytes.
#include "viewer/text/escape.h"
#include "viewer/formats/format.h"
#include "viewer/paragraph/layout.h"
#include "viewer/text/output.h"
#include "viewer/paragraph/paragraph_dates.h"

#include "vcfilter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace vcfview {
namespace {

const char kPageStyle[] = R"(
body { font-family: system-ui, sans-serif; color: #1d2126; background: #eef0f3; margin: 0; padding: 1.5em; }
main { max-width: 52em; margin: 0 auto; }
article.input { display: flex; flex-direction: column; }
article.input > h1 { order: -2; font-size: 0.95em; font-weight: normal; color: #5b6470; margin: 1.5em 0 0.5em; }
nav.index { order: -1; background: #fff; border: 1px solid #d5d9df; border-radius: 8px; padding: 0.6em 1.4em; margin: 0 0 1em; }
nav.index h2 { font-size: 1em; margin: 0.2em 0 0.4em; }
nav.index ol { columns: 14em; margin: 0; padding: 0 0 0 1.6em; }
nav.index li { break-inside: avoid; }
section.card { background: #fff; border: 1px solid #d5d9df; border-radius: 8px; padding: 1em 1.4em; margin: 0 0 1em; }
header.summary { display: flex; gap: 1.2em; align-items: center; border-bottom: 1px solid #e3e6ea; padding-bottom: 0.7em; margin-bottom: 0.7em; }
header.summary:last-child { border-bottom: none; padding-bottom: 0; margin-bottom: 0; }
figure.portrait { flex: none; margin: 0; }
figure.portrait img.object { width: 7em; height: 7em; object-fit: cover; border-radius: 12%; margin: 0; }
.who { flex: 1; min-width: 0; }
.kind { font-size: 0.8em; text-transform: uppercase; letter-spacing: 0.08em; color: #5b6470; }
.component { margin: 0.4em 0; padding: 0.1em 0 0.1em 0.9em; border-left: 3px solid #b8c4d6; }
.component > .heading { color: #2f4a6d; }
.para { margin: 0.3em 0; }
.line { white-space: pre-wrap; overflow-wrap: anywhere; min-height: 1em; }
.gap { display: inline-block; width: 2em; }
.sub { display: inline-block; vertical-align: top; }
.val { display: inline-block; vertical-align: top; }
img.object { display: block; max-width: 100%; max-height: 16em; margin: 0.3em 0; border-radius: 4px; }
audio.object { display: block; margin: 0.3em 0; }
a.object { font-weight: 600; }
.meta { color: #5b6470; font-size: 0.9em; }
.missing { color: #9a3b3b; }
@media print {
  body { background: #fff; padding: 0; }
  main { max-width: none; }
  article.input { display: block; }
  nav.index { display: none; }
  section.card { border: none; border-radius: 0; padding: 0; margin: 0; }
  section.card + section.card { break-before: page; }
  a { color: inherit; text-decoration: none; }
}
)";

constexpr std::size_t kIndexAfter = 20;   // more sections than this get an index
constexpr std::size_t kMaxDepth = 16;     // boxes of nested components
constexpr std::string_view kListOpen = "        ( ";
// A line of a paragraph, at no tab level or at levels 1 to 4.
constexpr std::array<std::string_view, 5> kLineOpens = {
    "<div class=\"line\">", "<div class=\"line t1\">", "<div class=\"line t2\">", "<div class=\"line t3\">",
    "<div class=\"line t4\">"};

std::string Inches(uint32_t twips) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4gin", twips / 1440.0);
    return buf;
}

// The module's styles of this open, as CSS under the input's own id.
std::string StyleCss(const StyleSheet &styles, const std::string &scope) {
    std::string css;
    for (uint32_t id = 0; id < kMaxStyles; ++id) {
        const StyleInfo *s = styles.find(id);
        if (s == nullptr) continue;
        if (s->kind == 0) {
            std::string rule;
            rule += s->bold ? "font-weight:bold;" : "font-weight:normal;";
            rule += s->italic ? "font-style:italic;" : "font-style:normal;";
            if (s->smallCaps) rule += "font-variant:small-caps;letter-spacing:0.02em;";
            if (s->height != 0) {
                char buf[48];
                std::snprintf(buf, sizeof buf, "font-size:%.4gpt;", s->height / 2.0);
                rule += buf;
            }
            css += scope + " .s" + std::to_string(id) + "{" + rule + "}\n";
            continue;
        }
        // A paragraph style: indentation by tab stops, and for lines of a
        // sub-label and a value, the sub-label up to the first stop and the
        // value from the second.
        std::vector<StyleInfo::Tab> tabs;
        for (const StyleInfo::Tab &t : s->tabs) {
            if (tabs.empty() || tabs.back().position != t.position) tabs.push_back(t);
        }
        const std::string p = scope + " .p" + std::to_string(id);
        uint32_t step = tabs.empty() ? 360 : tabs.front().position;
        if (step == 0 || step > 14400) step = 360;
        for (uint32_t n = 1; n <= 4; ++n) css += p + " .t" + std::to_string(n) + "{padding-left:" + Inches(step * n) + "}\n";
        if (!tabs.empty() && tabs.front().position <= 14400) {
            const uint32_t first = tabs.front().position;
            css += p + " .sub{width:" + Inches(first) + ";text-align:" + (tabs.front().kind == 2 ? "right" : "left") + "}\n";
            const uint32_t second = tabs.size() > 1 && tabs[1].position > first && tabs[1].position <= 14400
                                        ? tabs[1].position
                                        : first + 180;
            css += p + " .val{margin-left:" + Inches(second - first) + ";max-width:calc(100% - " + Inches(second) + ")}\n";
        }
    }
    return css;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A web or mail address the page may link to, into `out` (emptied first):
// https: and mailto: only, so that following a link never leaves the page
// unencrypted.
void WebLinkInto(std::string_view value, std::string &out) {
    if (!StartsNoCase(value, "https:") && !StartsNoCase(value, "mailto:")) {
        out.clear();
        return;
    }
    SafeLinkInto(value, out);
}

// Where kListOpen first stands in `t` (or npos): found from its "(", which
// few texts hold.
std::size_t FindListOpen(std::string_view t) {
    static_assert(kListOpen == "        ( ");
    const char *const begin = t.data();
    const char *const end = begin + t.size();
    const char *p = begin + std::min<std::size_t>(t.size(), 8);
    while (end - p >= 2) {
        p = static_cast<const char *>(std::memchr(p, '(', static_cast<std::size_t>(end - p - 1)));
        if (p == nullptr) break;
        if (p[1] == ' ' && std::memcmp(p - 8, "        ", 8) == 0) return static_cast<std::size_t>(p - 8 - begin);
        ++p;
    }
    return std::string_view::npos;
}

bool IsEntryKind(uint32_t labelId) {
    return labelId >= VCF_LABEL_EVENT && labelId <= VCF_LABEL_TIMEZONE_ENTRY;
}

bool IsComponentKind(uint32_t labelId) {
    return labelId == VCF_LABEL_ALARM || labelId == VCF_LABEL_STANDARD_TIME || labelId == VCF_LABEL_DAYLIGHT_TIME;
}

// Every piece of the paragraph that shows something is in `style`.
bool AllInStyle(const ParagraphView &p, uint32_t style) {
    bool any = false;
    for (const Item &item : p.items) {
        if (item.kind == Piece::Kind::Object) return false;
        if (item.kind != Piece::Kind::Text || item.end == item.begin) continue;
        if (item.style != style) return false;
        any = true;
    }
    return any;
}

// Output kept in a string, for the small pieces written later.
struct StringOut {
    std::string text;
    void push_back(char c) { text.push_back(c); }
    void append(const char *p, std::size_t n) { text.append(p, n); }
    StringOut &operator<<(std::string_view t) {
        text.append(t);
        return *this;
    }
};

// An entry's start, end, due date or length as its paragraph gave it, and
// as it was read there.
struct Moment {
    bool given = false;
    std::string raw;
    std::string tzid;
    dates::DateValue value;
    std::size_t zoneAt = 0;  // where value.at's TZID starts in `tzid`
    void set(const DateField &f) {
        if (given) return;
        given = true;
        raw.assign(f.raw);
        tzid.assign(f.context.tzid);
        value = f.rendering.value;
        const dates::DateTime &at = value.at;
        zoneAt = at.zone == dates::Zone::Named ? static_cast<std::size_t>(at.tzid.data() - f.context.tzid.data()) : 0;
    }
    // The date-time read, its TZID a view of `tzid`.
    dates::DateTime at() const {
        dates::DateTime d = value.at;
        if (d.zone == dates::Zone::Named) d.tzid = std::string_view(tzid).substr(zoneAt, d.tzid.size());
        return d;
    }
};

// "<span class=\"sN\">" for the style ids below 64, made once: every text
// piece opens one, and one copy of at most 24 bytes is the cheapest way.
struct SpanOpen {
    std::array<char, 24> text{};
    uint8_t size = 0;
};

constexpr std::array<SpanOpen, 64> MakeSpanOpens() {
    std::array<SpanOpen, 64> opens{};
    constexpr std::string_view kHead = "<span class=\"s";
    for (uint32_t id = 0; id < opens.size(); ++id) {
        SpanOpen &t = opens[id];
        for (const char c : kHead) t.text[t.size++] = c;
        if (id >= 10) t.text[t.size++] = static_cast<char>('0' + id / 10);
        t.text[t.size++] = static_cast<char>('0' + id % 10);
        t.text[t.size++] = '"';
        t.text[t.size++] = '>';
    }
    return opens;
}

inline constexpr auto kSpanOpens = MakeSpanOpens();

// The opens of ids below 10 are 17 bytes long, the others 18: appends of a
// fixed size, which stay a few moves.
template <typename Out>
inline void AppendSpanOpen(Out &o, uint32_t style) {
    static_assert(kSpanOpens[9].size == 17 && kSpanOpens[10].size == 18 && kSpanOpens.size() <= 100);
    if (style < 10) {
        o.append(kSpanOpens[style].text.data(), 17);
        return;
    }
    if (style < kSpanOpens.size()) {
        o.append(kSpanOpens[style].text.data(), 18);
        return;
    }
    o << "<span class=\"s";
    AppendNumber(o, style);
    o << "\">";
}

// kLineOpens padded to 24 bytes, for copies of one fixed size.
struct LineOpen {
    std::array<char, 24> text{};
    uint8_t size = 0;
};
constexpr std::array<LineOpen, kLineOpens.size()> MakeLineOpens() {
    std::array<LineOpen, kLineOpens.size()> opens{};
    for (std::size_t i = 0; i < opens.size(); ++i) {
        for (const char c : kLineOpens[i]) opens[i].text[opens[i].size++] = c;
    }
    return opens;
}
inline constexpr auto kPaddedLineOpens = MakeLineOpens();

template <typename Out>
inline void AppendLineOpen(Out &o, std::size_t level) {
    if constexpr (std::is_base_of_v<ByteOut, Out>) {
        if (char *at = o.room(sizeof(LineOpen::text))) {
            std::memcpy(at, kPaddedLineOpens[level].text.data(), sizeof(LineOpen::text));
            o.advance(at + kPaddedLineOpens[level].size);
            return;
        }
    }
    o << kLineOpens[level];
}

// "<span class=\"sN\">TEXT</span>" for a safe text of 1 to 32 bytes with
// nothing to escape and a style below 64, the common piece: one look at the
// room, the open and the close as whole words.  False (nothing written)
// otherwise, and always for an output that is no ByteOut.
template <typename Out>
[[gnu::always_inline]] inline bool AppendShortSpan(Out &o, uint32_t style, std::string_view t) {
    if constexpr (!std::is_base_of_v<ByteOut, Out>) {
        return false;
    } else {
        const std::size_t n = t.size();
        if (n - 1 >= 32 || style >= kSpanOpens.size()) return false;
        constexpr std::size_t kMost = sizeof(SpanOpen::text) + 32 + 8;
        char *at = o.room(kMost);
        if (at == nullptr || !escape::TextUpTo32HtmlFree(t.data(), n)) return false;
        const SpanOpen &open = kSpanOpens[style];
        std::memcpy(at, open.text.data(), sizeof open.text);
        at += open.size;
        CopyUpTo32(at, t.data(), n);
        at += n;
        std::memcpy(at, "</span>", 8);
        o.advance(at + 7);
        return true;
    }
}

class HtmlFormat final : public Format {
public:
    HtmlFormat(Writer &out, const InputInfo &info, const Presentation &presentation)
        : out_(out), info_(info), presentation_(presentation), calendar_(info.fileId == VCF_FILE_ID_VCALENDAR) {}
    ObjectNeed objectNeed() const override { return ObjectNeed::Bytes; }

    void begin() override {
        out_ << "\n<article class=\"input\" id=\"i";
        AppendNumber(out_, info_.ordinal);
        out_ << "\">\n<h1>";
        AppendHtml(out_, info_.name);
        out_ << "</h1>\n";
    }
    void sectionStart(uint32_t) override { resetSection(); }

    void paragraph(const ParagraphView &p, const SectionView &s) override {
        style(s);
        // A paragraph of more marks than pieces is walked, not laid out.
        std::size_t lead0 = 0;
        bool oneLine = true;
        if (p.compressed) {
            const WalkedLine first = WalkLine(p.runs(), WalkPlace{});
            lead0 = first.lead;
            oneLine = first.last;
        } else {
            layout_.split(p);
            lead0 = layout_.leading(0);
            oneLine = layout_.lines() == 1;
        }
        dated_ = !presentation_.raw && !dates_.analyse(p).empty();
        if (p.summary) {
            headAny_ = true;
            const DateField *f = dateAt(0);
            if (f != nullptr && f->place == DateField::Place::Summary && !summaryDate_.given) {
                // An entry's start: at the end of the section it becomes its
                // time range.
                summaryDate_.given = true;
                summaryDate_.raw.assign(f->raw);
                summaryDateStyle_ = f->style;
                summaryDateHtml_.text.clear();
                paragraphHtml(summaryDateHtml_, p, s);
                return;
            }
            paragraphHtml(summaryDate_.given ? headAfter_ : headBefore_, p, s);
            return;
        }
        const std::size_t level = std::min(lead0, kMaxDepth);
        if (calendar_ && level == 0 && oneLine && IsEntryKind(p.labelId) && kind_.empty()) {
            // "Event", "To-do", ...: the header says it.
            textWithoutMarks(kind_, p);
            headAny_ = true;
            return;
        }
        if (calendar_ && level == 0 && dated_) noteTimes();
        if (!calendar_ && !photoPlaced_ && p.labelId == VCF_LABEL_PHOTO && placePhoto(p, s)) return;

        bodyAny_ = true;
        const bool heading = level >= 1 && oneLine &&
                             (IsComponentKind(p.labelId) ||
                              (p.labelId == 0 && level > boxes_ && AllInStyle(p, VCF_STYLE_LABEL)));
        if (heading) {
            closeBoxes(level - 1);
            openBoxes(level - 1);
            body_ << "<div class=\"component\" role=\"group\" aria-label=\"";
            textWithoutMarks(body_, p);
            body_ << "\">\n";
            ++boxes_;
        } else {
            closeBoxes(level);
            openBoxes(level);
        }
        paragraphHtml(body_, p, s, heading);
    }

    void sectionEnd(const SectionView &s) override {
        style(s);
        if (!headAny_ && !bodyAny_ && !photoPlaced_) return;
        out_ << "<section class=\"card " << (calendar_ ? "entry" : "contact") << "\" id=\"i";
        AppendNumber(out_, info_.ordinal);
        out_ << "-s";
        AppendNumber(out_, s.index);
        out_ << "\">\n";
        if (headAny_ || photoPlaced_) {
            out_ << "<header class=\"summary\">\n";
            if (photoPlaced_) {
                out_ << "<figure class=\"portrait\">";
                keep(photo_);
                out_ << "</figure>\n";
            }
            out_ << "<div class=\"who\">\n";
            if (!kind_.empty()) out_ << "<div class=\"kind\">" << kind_ << "</div>\n";
            keep(headBefore_);
            if (summaryDate_.given && !timeRange()) out_ << summaryDateHtml_.text;
            keep(headAfter_);
            out_ << "</div>\n</header>\n";
        }
        if (bodyAny_) {
            closeBoxes(0);
            out_ << "<div class=\"body\">\n";
            keep(body_);
            out_ << "</div>\n";
        }
        out_ << "</section>\n";
        indexEntry(s);
    }

    void end() override {
        if (!styled_) out_ << "<p class=\"meta\">Nothing to show.</p>\n";
        if (indexed_ > kIndexAfter) {
            out_ << "<nav class=\"index\" aria-label=\"Index\">\n<h2>Index</h2>\n<ol>\n";
            keep(index_);
            out_ << "</ol>\n</nav>\n";
        }
        out_ << "</article>\n";
    }

    std::string_view failure() const override { return failure_; }

private:
    // A spool's bytes into the output; a spool that lost them is the
    // input's failure.
    void keep(Spool &spool) {
        if (!spool.moveTo(out_) && failure_.empty()) failure_ = spool.error();
    }

    void resetSection() {
        headAny_ = bodyAny_ = photoPlaced_ = false;
        kind_.clear();
        summaryDate_.given = false;
        start_.given = end_.given = due_.given = length_.given = false;
        boxes_ = 0;
        linkMemo_ = 0;
    }

    // A card's mail and telephone links are asked for twice, for its summary
    // and for its body: each link made is kept, by its text, for the rest
    // of the section.  The link of `text` (a view of the memo or of link_,
    // valid up to the next call), empty when it is none.
    enum class LinkKind : uint8_t { Mail, Tel };
    struct LinkMemo {
        LinkKind kind = LinkKind::Mail;
        std::string text, href;
    };
    static constexpr std::size_t kLinkMemos = 16;
    std::string_view linkOf(LinkKind kind, std::string_view text) {
        for (std::size_t i = 0; i < linkMemo_; ++i) {
            const LinkMemo &m = linkMemos_[i];
            if (m.kind == kind && m.text.size() == text.size() &&
                std::memcmp(m.text.data(), text.data(), text.size()) == 0)
                return m.href;
        }
        std::string &out = linkMemo_ < kLinkMemos ? linkMemos_[linkMemo_].href : link_;
        if (kind == LinkKind::Mail) MailtoLinkInto(text, out);
        else TelLinkInto(text, out);
        if (out.empty() || linkMemo_ == kLinkMemos) return out;
        LinkMemo &m = linkMemos_[linkMemo_++];
        m.kind = kind;
        m.text.assign(text.data(), text.size());
        return m.href;
    }

    // The styles go out once, before the first section's content.
    void style(const SectionView &s) {
        if (!styled_) [[unlikely]]
            writeStyle(s);
    }
    [[gnu::noinline]] void writeStyle(const SectionView &s) {
        styled_ = true;
        out_ << "<style>\n";
        out_ << StyleCss(s.styles != nullptr ? *s.styles : StyleSheet{}, "#i" + std::to_string(info_.ordinal));
        out_ << "</style>\n";
    }

    const DateField *dateAt(std::size_t line) const { return dated_ ? dates_.at(line) : nullptr; }

    void noteTimes() {
        for (const DateField &f : dates_.fields()) {
            if (f.place != DateField::Place::Value || !f.rendering.parsed) continue;
            switch (f.labelId) {
            case VCF_LABEL_DTSTART: start_.set(f); break;
            case VCF_LABEL_DTEND: end_.set(f); break;
            case VCF_LABEL_DUE: due_.set(f); break;
            case VCF_LABEL_DURATION: length_.set(f); break;
            default: break;
            }
        }
    }

    // An entry's start in its header: from its start to its end, due date
    // or length, in the zone its start names.  False when the summary's
    // date is not the start.
    bool timeRange() {
        if (!start_.given || start_.raw != summaryDate_.raw) return false;
        // Each was read when its paragraph came (noteTimes keeps only those
        // that read).
        const dates::DateTime start = start_.at();
        const Moment &last = end_.given ? end_ : due_;
        const bool hasEnd = last.given;
        const dates::DateTime end = last.at();
        const bool hasLength = !hasEnd && length_.given;
        if (!dates::MakeRange(start, hasEnd ? &end : nullptr, hasLength ? &length_.value.length : nullptr, range_))
            return false;
        out_ << "<div class=\"para summary when\"><div class=\"line\"><span class=\"s";
        AppendNumber(out_, summaryDateStyle_);
        out_ << "\">";
        moment(out_, range_.from.View(), range_.fromHtml.View(), start_.raw);
        if (!range_.to.Empty()) {
            out_ << " \xE2\x80\x93 ";
            moment(out_, range_.to.View(), range_.toHtml.View(), last.given && hasEnd ? last.raw : length_.raw);
        }
        out_ << "</span></div></div>\n";
        return true;
    }

    void indexEntry(const SectionView &s) {
        ++indexed_;
        index_ << "<li><a href=\"#i";
        AppendNumber(index_, info_.ordinal);
        index_ << "-s";
        AppendNumber(index_, s.index);
        index_ << "\">";
        std::string_view title = s.title;
        if (!presentation_.raw && !title.empty() &&
            dates::Render(dates::ValueKind::DateTime, title, {}, titleDate_))
            title = titleDate_.readable.View();
        if (title.empty()) title = "(no name)";
        // Names are mostly plain but for letters of other scripts, which
        // the general way would look at one by one.
        if ((title.size() <= 32 && escape::TextUpTo32HtmlPlain(title.data(), title.size())) || HtmlPlain(title))
            index_.append(title.data(), title.size());
        else AppendHtml(index_, title);
        index_ << "</a></li>\n";
    }

    // The first photo of a card goes beside its name, when it is all its
    // paragraph shows and the browser can show it.
    bool placePhoto(const ParagraphView &p, const SectionView &s) {
        const ObjectInfo *photo = nullptr;
        for (const Item &item : p.items) {
            if (item.kind == Piece::Kind::Object) {
                if (photo != nullptr || s.object(item.object) == nullptr) return false;
                photo = s.object(item.object);
            } else if (item.kind == Piece::Kind::Text && item.labelId == 0 && item.end != item.begin) {
                return false;
            }
        }
        if (photo == nullptr || photo->kind != ObjectKind::Photo || !photo->magic.image || photo->result != 0 ||
            photo->size == 0)
            return false;
        object(photo_, *photo);
        photoPlaced_ = true;
        return true;
    }

    void openBoxes(std::size_t level) {
        for (; boxes_ < level; ++boxes_) body_ << "<div class=\"component\">\n";
    }
    void closeBoxes(std::size_t level) {
        for (; boxes_ > level; --boxes_) body_ << "</div>\n";
    }

    // A date, time or length: the readable form in a <time> element with
    // its machine form, the value as written in its title.
    template <typename Out>
    void moment(Out &o, std::string_view readable, std::string_view datetime, std::string_view raw) {
        if constexpr (std::is_base_of_v<ByteOut, Out>) {
            if (momentInRoom(o, readable, datetime, raw)) return;
        }
        if (datetime.empty()) {
            o << "<span class=\"date\" title=\"";
        } else {
            // The HTML forms of dates hold only ASCII digits, letters and
            // "-:+/": nothing to escape.
            o << "<time datetime=\"";
            o.append(datetime.data(), datetime.size());
            o << "\" title=\"";
        }
        AppendHtml(o, raw);
        o << "\">";
        AppendHtml(o, readable);
        o << (datetime.empty() ? "</span>" : "</time>");
    }

    // moment() after one look at the room, when the readable form and the
    // raw value are of 1 to 32 bytes with nothing to escape (the common
    // date); false (nothing written) otherwise.
    static bool momentInRoom(ByteOut &o, std::string_view readable, std::string_view datetime, std::string_view raw) {
        if (raw.size() - 1 >= 32 || readable.size() - 1 >= 32 || datetime.size() > 32) return false;
        char *at = o.room(160);
        if (at == nullptr || !escape::TextUpTo32HtmlPlain(raw.data(), raw.size()) ||
            !escape::TextUpTo32HtmlPlain(readable.data(), readable.size()))
            return false;
        // The fixed parts as copies of their known sizes, the texts as
        // short copies.
        auto fixed = [&at](std::string_view t) {
            std::memcpy(at, t.data(), t.size());
            at += t.size();
        };
        auto text = [&at](std::string_view t) {
            CopyUpTo32(at, t.data(), t.size());
            at += t.size();
        };
        if (datetime.empty()) {
            fixed("<span class=\"date\" title=\"");
        } else {
            fixed("<time datetime=\"");
            text(datetime);
            fixed("\" title=\"");
        }
        text(raw);
        fixed("\">");
        text(readable);
        if (datetime.empty()) fixed("</span>");
        else fixed("</time>");
        o.advance(at);
        return true;
    }

    template <typename Out>
    void dateHtml(Out &o, const DateField &f) {
        AppendSpanOpen(o, f.style);
        if (f.kind == dates::ValueKind::Rule) {
            o << "<span class=\"rule\" title=\"";
            AppendHtml(o, f.raw);
            o << "\">";
            AppendHtml(o, f.rendering.readable.View());
            o << "</span>";
        } else if (f.kind == dates::ValueKind::DateList) {
            dates::DateListReader items(f.raw, f.context);
            dates::DateValue item;
            std::string_view itemText;
            bool first = true;
            while (items.Next(item, &itemText)) {
                if (!first) o << ", ";
                first = false;
                formText_.Clear();
                htmlText_.Clear();
                dates::AppendReadable(item, formText_);
                if (!dates::AppendHtmlDatetime(item, htmlText_)) htmlText_.Clear();
                moment(o, formText_.View(), htmlText_.Overflowed() ? std::string_view() : htmlText_.View(), itemText);
            }
        } else {
            moment(o, f.rendering.readable.View(), dates::HtmlDatetime(f.rendering, htmlText_), f.raw);
        }
        o << "</span>";
    }

    // The link a summary line of a card starts with: its text up to the
    // type list, when that is a web or mail address or (in a paragraph of
    // nothing but numbers) a telephone number.
    std::string_view linkText(std::size_t line) const {
        for (std::size_t i = 0; i < layout_.cells(line); ++i) {
            const std::span<const CellPiece> c = layout_.cell(line, i);
            if (c.empty()) continue;
            if (c.front().object()) return {};
            const std::string_view t = c.front().text;
            return t.substr(0, FindListOpen(t));
        }
        return {};
    }
    bool phoneParagraph() {
        bool any = false;
        for (std::size_t k = 0; k < layout_.lines(); ++k) {
            const std::string_view t = linkText(k);
            if (t.empty()) continue;
            if (linkOf(LinkKind::Tel, t).empty()) return false;
            any = true;
        }
        return any;
    }

    // "<div class=\"para[ summary][ heading][ pN]\"[ data-label=\"N\"]>\n" in
    // one append.  A paragraph of a label opens as the last one of that
    // label did: the opens are kept in a small table by label, style and
    // flags, and one found there is a copy of whole words.
    template <typename Out>
    void paragraphOpen(Out &o, const ParagraphView &p, bool heading) {
        const uint32_t flags = (p.summary ? 1u : 0u) | (heading ? 2u : 0u);
        ParagraphOpen &e = paragraphOpens_[((p.labelId ^ (p.paraStyle << 7) ^ (flags << 13)) * 0x9E3779B1u) >>
                                           (32 - kParagraphOpenBits)];
        if (e.size == 0 || e.labelId != p.labelId || e.paraStyle != p.paraStyle || e.flags != flags) [[unlikely]] {
            e.size = static_cast<uint8_t>(makeParagraphOpen(e.text.data(), p, heading));
            e.labelId = p.labelId;
            e.paraStyle = p.paraStyle;
            e.flags = static_cast<uint8_t>(flags);
        }
        if constexpr (std::is_base_of_v<ByteOut, Out>) {
            if (char *at = o.room(sizeof e.text)) {
                std::memcpy(at, e.text.data(), sizeof e.text);
                o.advance(at + e.size);
                return;
            }
        }
        o.append(e.text.data(), e.size);
    }

    // The open of paragraphOpen into `buf` (room for the longest); its size.
    static std::size_t makeParagraphOpen(char *buf, const ParagraphView &p, bool heading) {
        std::size_t n = 0;
        auto put = [&](std::string_view t) {
            std::memcpy(buf + n, t.data(), t.size());
            n += t.size();
        };
        auto number = [&](uint32_t v) {
            if (v < 100) {
                if (v >= 10) buf[n++] = escape::kDigitPairs[v * 2];
                buf[n++] = static_cast<char>('0' + v % 10);
                return;
            }
            if (v >= 10000 && v < 100000) {   // a label id
                const uint32_t rest = v % 1000;
                std::memcpy(buf + n, &escape::kDigitPairs[(v / 1000) * 2], 2);
                std::memcpy(buf + n + 2, &escape::kDigitPairs[(rest / 10) * 2], 2);
                buf[n + 4] = static_cast<char>('0' + rest % 10);
                n += 5;
                return;
            }
            char digits[10];
            std::size_t d = 0;
            do {
                digits[d++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            while (d > 0) buf[n++] = digits[--d];
        };
        put("<div class=\"para");
        if (p.summary) put(" summary");
        if (heading) put(" heading");
        if (p.paraStyle != ParagraphView::kNoStyle) {
            put(" p");
            number(p.paraStyle);
        }
        buf[n++] = '"';
        if (p.labelId != 0) {
            put(" data-label=\"");
            number(p.labelId);
            buf[n++] = '"';
        }
        put(">\n");
        return n;
    }

    // The pieces of cell `index` of a walked line, into cellPieces_.
    std::span<const CellPiece> walkedCell(std::span<const RunView> runs, WalkPlace &at) {
        cellPieces_.clear();
        WalkCell(runs, at, [&](const CellPiece &piece) { cellPieces_.push_back(piece); });
        return std::span<const CellPiece>(cellPieces_.data(), cellPieces_.size());
    }
    // linkText() of a walked line.
    static std::string_view walkedLinkText(std::span<const RunView> runs, const WalkedLine &line) {
        WalkPlace at = line.start;
        std::string_view t;
        bool found = false;
        for (std::size_t i = 0; i < line.cells && !found; ++i)
            WalkCell(runs, at, [&](const CellPiece &piece) {
                if (found) return;
                found = true;
                if (!piece.object()) t = piece.text.substr(0, FindListOpen(piece.text));
            });
        return t;
    }
    bool walkedPhoneParagraph(std::span<const RunView> runs) {
        bool any = false;
        for (WalkPlace at;;) {
            const WalkedLine line = WalkLine(runs, at);
            const std::string_view t = walkedLinkText(runs, line);
            if (!t.empty()) {
                if (linkOf(LinkKind::Tel, t).empty()) return false;
                any = true;
            }
            if (line.last) return any;
            at = line.next;
        }
    }

    // paragraphHtml() of a paragraph whose marks hide in its text (too many
    // for a piece each): the same lines, walked and kept nowhere but the
    // cell being written.
    template <typename Out>
    void paragraphHtmlWalking(Out &o, const ParagraphView &p, const SectionView &s, bool heading) {
        paragraphOpen(o, p, heading);
        const std::span<const RunView> runs = p.runs();
        const bool links = p.summary && !calendar_ && AllInStyle(p, VCF_STYLE_SUMMARY_D);
        int phones = -1;
        WalkPlace at;
        for (std::size_t k = 0;; ++k) {
            const WalkedLine line = WalkLine(runs, at);
            at = line.next;
            const DateField *date = dateAt(k);
            if (date != nullptr && date->place != DateField::Place::SubLabel) {
                if (k == date->firstLine) {
                    o << (date->place == DateField::Place::Value ? "<div class=\"line t2\">" : "<div class=\"line\">");
                    dateHtml(o, *date);
                    o << "</div>\n";
                }
                if (line.last) break;
                continue;
            }
            const std::size_t lead = line.lead;
            WalkPlace cellAt = line.start;
            for (std::size_t i = 0; i < lead; ++i) walkedCell(runs, cellAt);
            if (p.paraStyle == VCF_STYLE_STRUCTURED_PARA && k != 0 && lead >= 1 && line.cells - lead >= 2) {
                if (line.contentAfterSub || presentation_.allFields) {
                    o << "<div class=\"line sub-line\"><span class=\"sub\">";
                    const std::span<const CellPiece> sub = walkedCell(runs, cellAt);
                    if (!quickCell(o, sub, p)) cell(o, sub, p, s);
                    o << "</span><span class=\"val\">";
                    if (date != nullptr) {
                        dateHtml(o, *date);
                    } else {
                        for (std::size_t i = lead + 1; i < line.cells; ++i) {
                            const std::span<const CellPiece> c = walkedCell(runs, cellAt);
                            if (i > lead + 1 && !c.empty()) o << "<span class=\"gap\"></span>";
                            if (!quickCell(o, c, p)) cell(o, c, p, s);
                        }
                    }
                    o << "</span></div>\n";
                }
                if (line.last) break;
                continue;
            }
            AppendLineOpen(o, k > 0 && !p.summary ? std::clamp<std::size_t>(lead == 0 ? 2 : lead, 1, 4) : 0);
            std::string_view href;
            std::size_t linked = 0;
            bool web = false;
            if (links) {
                const std::string_view t = walkedLinkText(runs, line);
                if (phones != 1) {
                    WebLinkInto(t, href_);
                    href = href_;
                    web = !href.empty();
                    if (href.empty()) href = linkOf(LinkKind::Mail, t);
                    if (href.empty() && phones < 0) phones = walkedPhoneParagraph(runs) ? 1 : 0;
                }
                if (href.empty() && phones == 1) href = linkOf(LinkKind::Tel, t);
                linked = t.size();
            }
            bool any = false;
            for (std::size_t i = lead; i < line.cells; ++i) {
                const std::span<const CellPiece> c = walkedCell(runs, cellAt);
                if (c.empty()) continue;
                if (any) o << "<span class=\"gap\"></span>";
                if (!any && !href.empty()) linkedCell(o, c, href, web, linked, p, s);
                else if (!quickCell(o, c, p)) cell(o, c, p, s);
                any = true;
            }
            o << "</div>\n";
            if (line.last) break;
        }
        o << "</div>\n";
    }

    template <typename Out>
    void paragraphHtml(Out &o, const ParagraphView &p, const SectionView &s, bool heading = false) {
        if (p.compressed) {
            paragraphHtmlWalking(o, p, s, heading);
            return;
        }
        paragraphOpen(o, p, heading);
        const LineLayout::View L = layout_.view();
        // A card's summary lines of addresses and numbers are links.
        const bool links = p.summary && !calendar_ && AllInStyle(p, VCF_STYLE_SUMMARY_D);
        // Whether the lines are numbers is asked only of a line that is no
        // web or mail address, and once.
        int phones = -1;
        for (std::size_t k = 0; k < L.lines(); ++k) {
            const std::size_t lead = L.leading(k);
            if (const DateField *f = dateAt(k)) {
                if (k == f->firstLine && f->place != DateField::Place::SubLabel) {
                    o << (f->place == DateField::Place::Value ? "<div class=\"line t2\">" : "<div class=\"line\">");
                    dateHtml(o, *f);
                    o << "</div>\n";
                }
                if (f->place != DateField::Place::SubLabel) continue;
            }
            if (L.subLabelLine(p, k, lead)) {
                bool value = false;
                for (std::size_t i = lead + 1; i < L.cells(k) && !value; ++i) value = !L.empty(k, i);
                if (!value && !presentation_.allFields) continue;   // an empty sub-label
                o << "<div class=\"line sub-line\"><span class=\"sub\">";
                if (!quickCell(o, L.cell(k, lead), p)) cell(o, L.cell(k, lead), p, s);
                o << "</span><span class=\"val\">";
                if (const DateField *f = dateAt(k)) {
                    dateHtml(o, *f);
                } else {
                    for (std::size_t i = lead + 1; i < L.cells(k); ++i) {
                        if (i > lead + 1 && !L.empty(k, i)) o << "<span class=\"gap\"></span>";
                        if (!quickCell(o, L.cell(k, i), p)) cell(o, L.cell(k, i), p, s);
                    }
                }
                o << "</span></div>\n";
                continue;
            }
            AppendLineOpen(o, k > 0 && !p.summary ? std::clamp<std::size_t>(lead == 0 ? 2 : lead, 1, 4) : 0);
            std::string_view href;
            std::size_t linked = 0;
            bool web = false;
            if (links) {
                const std::string_view t = linkText(k);
                // In a paragraph of numbers no line is a web or mail address.
                if (phones != 1) {
                    WebLinkInto(t, href_);
                    href = href_;
                    web = !href.empty();
                    if (href.empty()) href = linkOf(LinkKind::Mail, t);
                    if (href.empty() && phones < 0) phones = phoneParagraph() ? 1 : 0;
                }
                if (href.empty() && phones == 1) href = linkOf(LinkKind::Tel, t);
                linked = t.size();
            }
            bool any = false;
            for (std::size_t i = lead; i < L.cells(k); ++i) {
                if (L.empty(k, i)) continue;
                if (any) o << "<span class=\"gap\"></span>";
                if (!any && !href.empty()) linkedCell(o, L.cell(k, i), href, web, linked, p, s);
                else if (!quickCell(o, L.cell(k, i), p)) cell(o, L.cell(k, i), p, s);
                any = true;
            }
            o << "</div>\n";
        }
        o << "</div>\n";
    }

    // A cell whose first `linked` bytes are the text of a link.
    template <typename Out>
    void linkedCell(Out &o, std::span<const CellPiece> c, std::string_view href, bool web, std::size_t linked,
                    const ParagraphView &p, const SectionView &s) {
        const CellPiece &first = c.front();
        AppendSpanOpen(o, first.run->style);
        o << "<a href=\"";
        linkHref(o, href, web);
        o << "\" rel=\"noopener noreferrer nofollow\">";
        text(o, first.text.substr(0, linked), p);
        o << "</a>";
        text(o, first.text.substr(linked), p);
        o << "</span>";
        cell(o, c.subspan(1), p, s);
    }

    // cell() of the common cell, inline: one text piece of safe text that
    // can be no link, written by AppendShortSpan.  False (nothing written)
    // for any other.
    template <typename Out>
    static bool quickCell(Out &o, std::span<const CellPiece> c, const ParagraphView &p) {
        if (c.size() != 1 || !p.safe) return false;
        const RunView &r = *c[0].run;
        if (r.kind != RunView::Kind::Text) return false;
        const std::string_view t = c[0].text;
        if (r.style == VCF_STYLE_VALUE) {
            // The cells cell() looks at for a link.
            if (p.labelId == VCF_LABEL_EMAIL || p.labelId == VCF_LABEL_TEL || t.empty()) return false;
            const char lead = static_cast<char>(t.front() | 0x20);
            if (lead == 'h' || lead == 'm') return false;
        }
        return AppendShortSpan(o, r.style, t);
    }

    template <typename Out>
    void cell(Out &o, std::span<const CellPiece> c, const ParagraphView &p, const SectionView &s) {
        // A value cell that is wholly a web or mail address, or the number
        // of a telephone, becomes a link.
        std::string_view link;
        bool web = false;
        if (c.size() == 1 && c[0].run->kind == RunView::Kind::Text && c[0].run->style == VCF_STYLE_VALUE) {
            const char lead = c[0].text.empty() ? '\0' : static_cast<char>(c[0].text.front() | 0x20);
            if (lead == 'h' || lead == 'm') {   // https: or mailto:
                WebLinkInto(c[0].text, link_);
                link = link_;
                web = !link.empty();
            }
            if (link.empty() && p.labelId == VCF_LABEL_EMAIL) link = linkOf(LinkKind::Mail, c[0].text);
            if (link.empty() && p.labelId == VCF_LABEL_TEL) link = linkOf(LinkKind::Tel, c[0].text);
        }
        for (const CellPiece &piece : c) {
            if (piece.run->kind == RunView::Kind::Object) {
                if (const ObjectInfo *obj = s.object(piece.run->object)) object(o, *obj);
                continue;
            }
            if (link.empty() && p.safe && AppendShortSpan(o, piece.run->style, piece.text)) continue;
            AppendSpanOpen(o, piece.run->style);
            if (!link.empty()) {
                o << "<a href=\"";
                linkHref(o, link, web);
                o << "\" rel=\"noopener noreferrer nofollow\">";
                text(o, piece.text, p);
                o << "</a>";
            } else {
                text(o, piece.text, p);
            }
            o << "</span>";
        }
    }

    // A link's target: a web address may hold & and ' and any character;
    // mailto: and tel: links made here hold only ASCII letters, digits and
    // "%+-.:@_~", nothing to escape.
    template <typename Out>
    static void linkHref(Out &o, std::string_view href, bool web) {
        if (web) AppendHtml(o, href);
        else o.append(href.data(), href.size());
    }

    // The paragraph's text items, without the tabs and line breaks that
    // hide in them (those of a compressed paragraph).
    template <typename Out>
    void textWithoutMarks(Out &o, const ParagraphView &p) {
        for (const Item &item : p.items) {
            if (item.kind != Piece::Kind::Text) continue;
            std::string_view t = p.text(item);
            if (!item.marks) {
                text(o, t, p);
                continue;
            }
            for (;;) {
                const char *const m = NextMark(t.data(), t.data() + t.size());
                text(o, t.substr(0, static_cast<std::size_t>(m - t.data())), p);
                if (m == t.data() + t.size()) break;
                t.remove_prefix(static_cast<std::size_t>(m - t.data()) + 1);
            }
        }
    }

    template <typename Out>
    void text(Out &o, std::string_view t, const ParagraphView &p) {
        if (p.safe) AppendHtmlSafe(o, t);
        else AppendHtml(o, t);
    }

    template <typename Out>
    void bytes(Out &o, const ObjectInfo &obj) {
        AppendBase64(o, reinterpret_cast<const uint8_t *>(obj.bytes.data()), obj.bytes.size());
    }

    template <typename Out>
    void object(Out &o, const ObjectInfo &obj) {
        const std::string_view title = KindTitle(obj);
        if (obj.size == 0) {
            o << "<span class=\"missing\">";
            std::string t = "[";
            t += title;
            t += ": ";
            t += ObjectSummary(obj);
            t += ']';
            AppendHtml(o, t);
            o << "</span>";
            return;
        }
        const bool picture =
            obj.kind == ObjectKind::Photo || obj.kind == ObjectKind::Logo || obj.kind == ObjectKind::Other;
        if (picture && obj.magic.image && obj.result == 0) {
            o << "<img class=\"object\" alt=\"";
            AppendHtml(o, title);
            o << "\" src=\"data:" << obj.magic.mime << ";base64,";
            bytes(o, obj);
            o << "\">";
            return;
        }
        if (obj.kind == ObjectKind::Sound && obj.magic.audio && obj.result == 0) {
            o << "<audio class=\"object\" controls src=\"data:" << obj.magic.mime << ";base64,";
            bytes(o, obj);
            o << "\"></audio>";
            return;
        }
        const std::string name = OfferedName(obj, info_.stem);
        o << "<a class=\"object\" download=\"";
        AppendHtml(o, name);
        o << "\" href=\"data:application/octet-stream;base64,";
        bytes(o, obj);
        o << "\">";
        AppendHtml(o, name);
        o << "</a> <span class=\"meta\">";
        std::string meta = "(";
        meta += title;
        meta += ", ";
        meta += ObjectSummary(obj);
        meta += ')';
        AppendHtml(o, meta);
        o << "</span>";
    }

    // An open made by paragraphOpen; size 0 when none is kept.  The
    // longest, with both flags and ten-digit numbers, is 71 bytes.
    struct ParagraphOpen {
        uint32_t labelId = 0;
        uint32_t paraStyle = 0;
        uint8_t flags = 0;
        uint8_t size = 0;
        std::array<char, 80> text{};
    };
    static constexpr unsigned kParagraphOpenBits = 6;
    std::array<ParagraphOpen, std::size_t{1} << kParagraphOpenBits> paragraphOpens_{};

    Writer &out_;
    const InputInfo info_;
    const Presentation presentation_;
    const bool calendar_;
    bool styled_ = false;
    LineLayout layout_;
    FlatVector<CellPiece> cellPieces_;   // the cell being written of a walked paragraph
    ParagraphDates dates_;
    bool dated_ = false;   // dates_ holds the paragraph's dates
    dates::FormText formText_, htmlText_;
    dates::Rendering titleDate_;
    dates::Range range_;

    // The section being written.
    bool headAny_ = false, bodyAny_ = false;
    bool photoPlaced_ = false;
    Spool photo_;
    std::string link_;   // the link of the cell being written
    std::string href_;   // the link of the summary line being written
    std::array<LinkMemo, kLinkMemos> linkMemos_;
    std::size_t linkMemo_ = 0;   // linkMemos_ in use
    std::string kind_;
    Spool headBefore_, headAfter_;   // summary paragraphs around its date
    Moment summaryDate_;
    uint32_t summaryDateStyle_ = 0;
    StringOut summaryDateHtml_;
    Moment start_, end_, due_, length_;
    Spool body_;
    std::size_t boxes_ = 0;

    // The index: a line per entry, so it grows with the input; kept in
    // memory only up to 256 KiB.
    Spool index_{std::size_t{256} << 10};
    std::size_t indexed_ = 0;
    std::string failure_;   // why a spool lost what it held
};

class HtmlDocument final : public Document {
public:
    explicit HtmlDocument(const Presentation &presentation) : presentation_(presentation) {}
    std::string head(const std::string &title) const override {
        return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
               "media-src data:; style-src 'unsafe-inline'\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
               HtmlEscape(title) + "</title>\n<style>" + kPageStyle + "</style>\n</head>\n<body>\n<main>";
    }
    std::string tail() const override { return "</main>\n</body>\n</html>\n"; }
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<HtmlFormat>(out, info, presentation_);
    }
    const char *extension() const override { return "html"; }

private:
    const Presentation presentation_;
};

}  // namespace

std::unique_ptr<Document> MakeHtmlDocument(const Presentation &presentation) {
    return std::make_unique<HtmlDocument>(presentation);
}

}  // namespace vcfview
