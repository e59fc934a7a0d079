// The HTML format: one self-contained page, no scripts, nothing loaded from
// elsewhere.  Each input is an <article>, each card a <section> with its
// summary block in a <header>, each paragraph a <div> of lines, each text
// run a <span> in its character style; the module's styles become CSS
// scoped to the input's article; objects are embedded as data: URLs.
#include "viewer/escape.h"
#include "viewer/format.h"
#include "viewer/layout.h"
#include "viewer/output.h"

#include "vcfilter.h"

#include <algorithm>
#include <cstdio>

namespace vcfview {
namespace {

// Page-wide rules that the per-input rules from StyleCss() build on. .sub and .val are
// inline-block because a plain span would ignore the width StyleCss() gives .sub. pre-wrap keeps
// runs of blanks in the text, and min-height keeps a line without text from collapsing.
const char kPageStyle[] = R"(
body { font-family: system-ui, "DejaVu Sans", sans-serif; color: #1d2126; background: #eef0f3; margin: 0; padding: 1.5em; }
main { max-width: 52em; margin: 0 auto; }
article.input > h1 { font-size: 0.95em; font-weight: normal; color: #5b6470; margin: 1.5em 0 0.5em; }
section.card { background: #fff; border: 1px solid #d5d9df; border-radius: 8px; padding: 1em 1.4em; margin: 0 0 1em; }
header.summary { border-bottom: 1px solid #e3e6ea; padding-bottom: 0.7em; margin-bottom: 0.7em; }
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
)";

// A twip is 1/1440 inch, so 720 becomes "0.5in". Four significant digits keep the result well
// inside buf for any uint32_t.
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
            // Normal weight and slope are written out too, so the rule also overrides what a run
            // would inherit.
            rule += s->bold ? "font-weight:bold;" : "font-weight:normal;";
            rule += s->italic ? "font-style:italic;" : "font-style:normal;";
            if (s->smallCaps) rule += "font-variant:small-caps;letter-spacing:0.02em;";
            // Heights count half points: 24 gives "font-size:12pt;". With 0 no size is written and
            // the run inherits the one around it.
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
        // Drops a stop at the same position as the one kept before it, so that tabs[1] below is a
        // different stop. Just neighbours are compared; equal stops that stand apart both stay.
        for (const StyleInfo::Tab &t : s->tabs) {
            if (tabs.empty() || tabs.back().position != t.position) tabs.push_back(t);
        }
        const std::string p = scope + " .p" + std::to_string(id);
        // .t1 to .t4 indent by multiples of the first stop: a stop at 360 gives 0.25in, 0.5in,
        // 0.75in and 1in. Without a stop, or with one at 0 or beyond 14400 (10 inches), the step
        // is 360.
        uint32_t step = tabs.empty() ? 360 : tabs.front().position;
        if (step == 0 || step > 14400) step = 360;
        for (uint32_t n = 1; n <= 4; ++n) css += p + " .t" + std::to_string(n) + "{padding-left:" + Inches(step * n) + "}\n";
        if (!tabs.empty() && tabs.front().position <= 14400) {
            const uint32_t first = tabs.front().position;
            css += p + " .sub{width:" + Inches(first) + ";text-align:" + (tabs.front().kind == 2 ? "right" : "left") + "}\n";
            // The second stop counts when it lies after the first and within 10 inches; otherwise
            // the value starts 180 twips after the first. Testing for > first also keeps second -
            // first from wrapping round. Stops at 1440 and 1620 make .sub 1in wide and give .val a
            // margin of 0.125in and a width of at most 100% less 1.125in.
            const uint32_t second = tabs.size() > 1 && tabs[1].position > first && tabs[1].position <= 14400
                                        ? tabs[1].position
                                        : first + 180;
            css += p + " .val{margin-left:" + Inches(second - first) + ";max-width:calc(100% - " + Inches(second) + ")}\n";
        }
    }
    return css;
}

// Writes one input's article straight to the writer as the calls arrive. The open tags are tracked
// in opened_ and inSummary_, so the order matters: begin(), then sectionStart(), the paragraphs
// and sectionEnd() of a section, and end() last.
class HtmlFormat final : public Format {
public:
    HtmlFormat(Writer &out, const InputInfo &info) : out_(out), info_(info) {}
    // A data: URL holds the object's whole content, so its size and first bytes would not be
    // enough.
    ObjectNeed objectNeed() const override { return ObjectNeed::Bytes; }

    void begin() override {
        // This ID is the scope style() puts in front of the CSS rules: both must be "i" and the
        // ordinal, or the input loses its styles.
        out_ << "\n<article class=\"input\" id=\"i";
        AppendNumber(out_, info_.ordinal);
        out_ << "\">\n<h1>";
        AppendHtml(out_, info_.name);
        out_ << "</h1>\n";
    }
    // Writes nothing yet: the section tag waits for the first paragraph, so a section without one
    // leaves no empty card.
    void sectionStart(uint32_t) override {
        opened_ = false;
        inSummary_ = false;
    }
    void paragraph(const ParagraphView &p, const SectionView &s) override {
        style(s);
        if (!opened_) {
            opened_ = true;
            out_ << "<section class=\"card\" id=\"i";
            AppendNumber(out_, info_.ordinal);
            out_ << "-s";
            AppendNumber(out_, s.index);
            out_ << "\">\n";
        }
        // The header follows changes of p.summary: a summary paragraph opens it, the next ordinary
        // one closes it. inSummary_ is updated after both tests because they compare with the
        // paragraph before.
        if (p.summary && !inSummary_) out_ << "<header class=\"summary\">\n";
        if (!p.summary && inSummary_) out_ << "</header>\n";
        inSummary_ = p.summary;
        paragraphHtml(p, s);
    }
    void sectionEnd(const SectionView &s) override {
        // Runs even when the section showed nothing, so that styled_ tells end() a section was
        // seen.
        style(s);
        if (!opened_) return;
        // A card of summary paragraphs alone still has its header open here.
        if (inSummary_) out_ << "</header>\n";
        out_ << "</section>\n";
    }
    void end() override {
        if (!styled_) out_ << "<p class=\"meta\">Nothing to show.</p>\n";
        out_ << "</article>\n";
    }

private:
    // The styles go out once, before the first section's content.
    void style(const SectionView &s) {
        // The rules come from the first section to get here, and a null sheet counts as an empty
        // one. For ordinal 2 a rule reads "#i2 .s5{...}".
        if (styled_) return;
        styled_ = true;
        out_ << "<style>\n";
        out_ << StyleCss(s.styles != nullptr ? *s.styles : StyleSheet{}, "#i" + std::to_string(info_.ordinal));
        out_ << "</style>\n";
    }

    void paragraphHtml(const ParagraphView &p, const SectionView &s) {
        out_ << "<div class=\"para";
        if (p.summary) out_ << " summary";
        // The .t, .sub and .val rules of StyleCss() apply inside this class; without a paragraph
        // style the lines have just the page's own rules.
        if (p.paraStyle != ParagraphView::kNoStyle) {
            out_ << " p";
            AppendNumber(out_, p.paraStyle);
        }
        out_.push_back('"');
        if (p.labelId != 0) {
            out_ << " data-label=\"";
            AppendNumber(out_, p.labelId);
            out_.push_back('"');
        }
        out_ << ">\n";
        // Must come before the loop: lines(), leading() and cell() answer for the paragraph split
        // last.
        layout_.split(p);
        for (std::size_t k = 0; k < layout_.lines(); ++k) {
            const std::size_t lead = layout_.leading(k);
            if (layout_.subLabelLine(p, k)) {
                out_ << "<div class=\"line sub-line\"><span class=\"sub\">";
                cell(layout_.cell(k, lead), p, s);
                out_ << "</span><span class=\"val\">";
                // The cell at lead is the sub-label, the rest are the value. A later cell with
                // content gets its gap even when those before it are empty: "" and "b" give a gap,
                // then "b".
                for (std::size_t i = lead + 1; i < layout_.cells(k); ++i) {
                    if (i > lead + 1 && !layout_.empty(k, i)) out_ << "<span class=\"gap\"></span>";
                    cell(layout_.cell(k, i), p, s);
                }
                out_ << "</span></div>\n";
                continue;
            }
            out_ << "<div class=\"line";
            // A line below the label without tabs is indented like one with two, so a lead of 0
            // gives t2. A lead of 7 gives t4, the last indent StyleCss() defines.
            if (k > 0 && !p.summary) {
                out_ << " t";
                AppendNumber(out_, std::clamp<std::size_t>(lead == 0 ? 2 : lead, 1, 4));
            }
            // A label after tabs stands nested in a calendar component.
            if (k == 0 && lead > 0 && !p.summary) {
                out_ << " t";
                AppendNumber(out_, std::min<std::size_t>(lead, 4));
            }
            out_ << "\">";
            bool any = false;
            // Leading tabs are passed over because the t class stands for them. Empty cells take
            // their gap with them: "a", "" and "b" give a single gap.
            for (std::size_t i = lead; i < layout_.cells(k); ++i) {
                if (layout_.empty(k, i)) continue;
                if (any) out_ << "<span class=\"gap\"></span>";
                cell(layout_.cell(k, i), p, s);
                any = true;
            }
            out_ << "</div>\n";
        }
        out_ << "</div>\n";
    }

    void cell(std::span<const CellPiece> c, const ParagraphView &p, const SectionView &s) {
        // A value cell that is wholly a web or mail address becomes a link.
        std::string link;
        // An address spread over several pieces stays plain text. A link therefore means there is
        // exactly one piece, and the loop below writes one anchor.
        if (c.size() == 1 && c[0].run->kind == RunView::Kind::Text && c[0].run->style == VCF_STYLE_VALUE) {
            link = SafeLink(c[0].text);
            if (link.empty() && p.labelId == VCF_LABEL_EMAIL) link = MailtoLink(c[0].text);
        }
        for (const CellPiece &piece : c) {
            if (piece.run->kind == RunView::Kind::Object) {
                if (piece.run->object < s.objects.size()) object(s.objects[piece.run->object]);
                continue;
            }
            out_ << "<span class=\"s";
            AppendNumber(out_, piece.run->style);
            out_ << "\">";
            if (!link.empty()) {
                out_ << "<a href=\"";
                AppendHtml(out_, link);
                out_ << "\" rel=\"noopener noreferrer nofollow\">";
                text(piece.text, p);
                out_ << "</a>";
            } else {
                text(piece.text, p);
            }
            out_ << "</span>";
        }
    }

    void text(std::string_view t, const ParagraphView &p) {
        if (p.safe) AppendHtmlSafe(out_, t);
        else AppendHtml(out_, t);
    }

    void bytes(const ObjectInfo &o) {
        AppendBase64(out_, reinterpret_cast<const uint8_t *>(o.bytes.data()), o.bytes.size());
    }

    void object(const ObjectInfo &o) {
        const std::string_view title = KindTitle(o);
        // Covers a failed read and an empty object alike. A partial read, with a result set but
        // some bytes there, goes on to the download link below.
        if (o.size == 0) {
            out_ << "<span class=\"missing\">";
            std::string text = "[";
            text += title;
            text += ": ";
            text += ObjectSummary(o);
            text += ']';
            AppendHtml(out_, text);
            out_ << "</span>";
            return;
        }
        const bool picture = o.kind == ObjectKind::Photo || o.kind == ObjectKind::Logo || o.kind == ObjectKind::Other;
        // Shown in place only when the kind, the recognised content and a complete read agree. A
        // key or an attachment becomes a link even when its bytes are an image.
        if (picture && o.magic.image && o.result == 0) {
            out_ << "<img class=\"object\" alt=\"";
            AppendHtml(out_, title);
            out_ << "\" src=\"data:" << o.magic.mime << ";base64,";
            bytes(o);
            out_ << "\">";
            return;
        }
        if (o.kind == ObjectKind::Sound && o.magic.audio && o.result == 0) {
            out_ << "<audio class=\"object\" controls src=\"data:" << o.magic.mime << ";base64,";
            bytes(o);
            out_ << "\"></audio>";
            return;
        }
        const std::string name = OfferedName(o, info_.stem);
        out_ << "<a class=\"object\" download=\"";
        AppendHtml(out_, name);
        // The type is fixed whatever the content was recognised as, so the browser saves the
        // object rather than rendering it.
        out_ << "\" href=\"data:application/octet-stream;base64,";
        bytes(o);
        out_ << "\">";
        AppendHtml(out_, name);
        out_ << "</a> <span class=\"meta\">";
        std::string meta = "(";
        meta += title;
        meta += ", ";
        meta += ObjectSummary(o);
        meta += ')';
        AppendHtml(out_, meta);
        out_ << "</span>";
    }

    // Held by reference, so the writer must outlive this object; info_ is a copy.
    Writer &out_;
    const InputInfo info_;
    // Set once per input; unlike the two flags below, sectionStart() does not reset it.
    bool styled_ = false;
    bool opened_ = false;
    bool inSummary_ = false;
    LineLayout layout_;
};

class HtmlDocument final : public Document {
public:
    // The policy refuses everything but what HtmlFormat writes: pictures and sounds as data: URLs,
    // and inline styles. Embedding another kind of content needs an entry of its own here. The
    // body and main tags stay open for the pieces, and tail() closes them.
    std::string head(const std::string &title) const override {
        return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
               "media-src data:; style-src 'unsafe-inline'\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
               HtmlEscape(title) + "</title>\n<style>" + kPageStyle + "</style>\n</head>\n<body>\n<main>";
    }
    std::string tail() const override { return "</main>\n</body>\n</html>\n"; }
    std::unique_ptr<Format> format(Writer &out, const InputInfo &info) const override {
        return std::make_unique<HtmlFormat>(out, info);
    }
    const char *extension() const override { return "html"; }
};

}  // namespace

std::unique_ptr<Document> MakeHtmlDocument() { return std::make_unique<HtmlDocument>(); }

}  // namespace vcfview
