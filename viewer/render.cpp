/*
 * Turns the sections of a card or calendar input into text, HTML, JSON, a trace or a plain list.
 * MakeDocument picks the Document that frames an output, and the Document hands out a Sink for
 * each input; that sink takes begin(), then the sections in order, then end(). The text and HTML
 * sinks both cut paragraphs into lines and cells with SplitLines and ask IsSubLabelLine how to lay
 * a line out, so they agree on what a sub-label is. The JSON sink writes the runs uncut, while the
 * trace sink ignores section content and prints host events instead. Sinks share no state with
 * each other.
 */
#include "viewer/render.h"
#include "viewer/strcat.h"

#include "hostkit/recorder.h"
#include "viewer/labels.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

namespace vcfview {
namespace {

// ---------------------------------------------------------------------------
// Lines and cells of a paragraph

// A piece of one cell: text without tabs or line breaks (a view into its
// run), or an object.
struct Piece {
    // Both members point into the paragraph that was split, so pieces can be used only while that
    // Paragraph lives unchanged. For an object the text is empty and run->object holds its index
    // in the section's objects.
    const Run *run;
    std::string_view text;
};
using Cell = std::vector<Piece>;
using Line = std::vector<Cell>;

// Builds the grid by appending to the last cell of the last line: a tab opens a new cell, a line
// break a new line with one empty cell. A change of run alone opens nothing, so one cell can hold
// pieces in several styles. There is at least one line, and each line has at least one cell, which
// back() and Leading() depend on. "Work\t555\n" gives a line with the cells "Work" and "555", then
// a line with one empty cell.
std::vector<Line> SplitLines(const Paragraph &p) {
    std::vector<Line> lines(1, Line(1));
    for (const Run &r : p.runs) {
        if (r.kind == Run::Kind::Object) {
            lines.back().back().push_back(Piece{&r, {}});
            continue;
        }
        std::size_t start = 0;
        // Goes one step past the last character so that the end of the text closes the open piece
        // as a separator would, yet without opening a cell. The next run can then continue in the
        // same cell.
        for (std::size_t i = 0; i <= r.text.size(); ++i) {
            const bool endOfText = i == r.text.size();
            const char c = endOfText ? '\0' : r.text[i];
            if (!endOfText && c != '\n' && c != '\t') continue;
            // With two separators in a row i equals start, so no piece is stored and the cell
            // stays empty.
            if (i > start) lines.back().back().push_back(Piece{&r, std::string_view(r.text).substr(start, i - start)});
            start = i + 1;
            if (c == '\n') lines.emplace_back(1);
            else if (c == '\t') lines.back().emplace_back();
        }
    }
    return lines;
}

bool Empty(const Cell &c) { return c.empty(); }

// Counts the empty cells in front, which come from leading tabs. The count stops at the last cell
// even if that one is empty too, so line[Leading(line)] is a valid index: a line of two tabs and
// nothing else has three cells and gives 2.
std::size_t Leading(const Line &line) {
    std::size_t n = 0;
    while (n + 1 < line.size() && Empty(line[n])) ++n;
    return n;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so the three bytes of "aé"
// give 2. Alignment in the text format is therefore in code points, not in screen columns.
std::size_t Width(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        if ((static_cast<uint8_t>(c) & 0xC0u) != 0x80u) ++n;
    }
    return n;
}

bool IsStructured(const Paragraph &p) { return p.paraStyle == VCF_STYLE_STRUCTURED_PARA; }

// A sub-label line of a structured paragraph: tab, sub-label, tab, value.
bool IsSubLabelLine(const Paragraph &p, const Line &line, std::size_t index) {
    // The first line carries the paragraph's label, so it is never taken for a sub-label line even
    // when it starts with tabs.
    if (!IsStructured(p) || index == 0) return false;
    const std::size_t lead = Leading(line);
    // "\tWork\t555" has the cells "", "Work" and "555": lead is 1 and two cells remain, so it
    // qualifies. "\tWork" leaves only one cell after the tab and is laid out as an ordinary line.
    return lead >= 1 && line.size() - lead >= 2;
}

std::string KindTitle(const ObjectInfo &o) {
    switch (o.kind) {
    case ObjectKind::Photo: return "Photo";
    case ObjectKind::Logo: return "Logo";
    case ObjectKind::Sound: return "Sound";
    case ObjectKind::Key: return "Key";
    case ObjectKind::Attachment: return "Attachment";
    case ObjectKind::Other: break;
    }
    return "Object";
}

// The name an object is offered under (downloads, headings).
std::string OfferedName(const ObjectInfo &o, const std::string &stem) {
    // Only attachments bring a name, and it is used only in the form SafeFileName returns. When
    // that is empty, or for the other kinds, the name is built from the input's stem and the
    // object number, as in "card-3.png".
    std::string name = o.attachment ? SafeFileName(o.name) : std::string();
    if (name.empty()) name = stem + "-" + std::to_string(o.number) + "." + o.magic.extension;
    return name;
}

std::string ObjectSummary(const ObjectInfo &o) {
    // A failure with no bytes at all reads differently from one that struck part way: the latter
    // still reports its type and size and gets ", incomplete" at the end. An object of size 0 that
    // was read without error is described as "0 bytes".
    if (o.result != 0 && o.size == 0) return "could not be read";
    std::string s = std::string(o.magic.description) + ", " + std::to_string(o.size) + (o.size == 1 ? " byte" : " bytes");
    if (o.result != 0) s += ", incomplete";
    return s;
}

// [Photo: PNG image, 120 bytes; saved as dir/x-1.png]
std::string ObjectText(const ObjectInfo &o) {
    std::string s = "[";
    // This is the attachment's name as the input gave it, not the SafeFileName form; it is only
    // shown here, never used as a path.
    s += o.attachment && !o.name.empty() ? o.name : KindTitle(o);
    s += ": " + ObjectSummary(o);
    if (!o.savedAs.empty()) s += "; saved as " + o.savedAs;
    return s + "]";
}

std::string CellText(const Cell &cell, const Section &s) {
    std::string t;
    for (const Piece &p : cell) {
        if (p.run->kind == Run::Kind::Object) {
            // An index past the end of the section's objects adds nothing, so a run that refers to
            // a missing object leaves the rest of the cell intact.
            if (p.run->object < s.objects.size()) t += ObjectText(s.objects[p.run->object]);
        } else {
            t += p.text;
        }
    }
    return t;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

// Empty cells are dropped together with their gap, so repeated tabs don't widen the line: "Work",
// "" and "555" joined with one blank give "Work 555". Starting at from lets a caller leave out a
// sub-label it has already placed.
std::string JoinCells(const Line &line, std::size_t from, const Section &s, const char *gap) {
    std::string out;
    for (std::size_t i = from; i < line.size(); ++i) {
        const std::string t = CellText(line[i], s);
        if (t.empty()) continue;
        if (!out.empty()) out += gap;
        out += t;
    }
    return out;
}

std::string StyleName(uint32_t id) {
    switch (id) {
    case VCF_STYLE_LABEL: return "label";
    case VCF_STYLE_VALUE: return "value";
    case VCF_STYLE_COMPONENT_LABEL: return "componentLabel";
    case VCF_STYLE_SUMMARY_A: return "summaryA";
    case VCF_STYLE_SUMMARY_B: return "summaryB";
    case VCF_STYLE_SUMMARY_C: return "summaryC";
    case VCF_STYLE_SUMMARY_D: return "summaryD";
    case VCF_STYLE_STRUCTURED_PARA: return "structured";
    case VCF_STYLE_PROPERTY_PARA: return "property";
    // An unlisted id keeps its number in the name, so two such styles can still be told apart in
    // the JSON.
    default: return Cat("style", std::to_string(id));
    }
}

// ---------------------------------------------------------------------------
// text

class TextSink final : public Sink {
public:
    TextSink(Out &out, const InputInfo &info) : out_(out), info_(info) {}

    void begin() override {
        if (info_.several) out_ << "==> " << OneLine(info_.name) << " <==\n";
    }

    void section(const Section &s, const StyleSheet &) override {
        // This comes before printed_ is touched, so a section without paragraphs leaves no stray
        // blank line between its neighbours.
        if (s.paragraphs.empty()) return;
        std::string text;
        if (printed_) text += '\n';
        printed_ = true;
        // Starts as true and is cleared at the first paragraph outside the summary, so the blank
        // line after the summary appears at most once in a section. The check on first suppresses
        // it when the section has no summary to set apart.
        bool inSummary = true;
        bool first = true;
        for (const Paragraph &p : s.paragraphs) {
            if (!p.summary && inSummary) {
                inSummary = false;
                if (!first) text += '\n';
            }
            first = false;
            paragraph(p, s, text);
        }
        // PrintableText gets the finished section in one piece, layout and input text together, so
        // no cell reaches the output without passing through it.
        out_ << PrintableText(text);
    }

private:
    static void paragraph(const Paragraph &p, const Section &s, std::string &text) {
        const std::vector<Line> lines = SplitLines(p);
        // Summary lines have no label column: their cells are joined with single blanks and no
        // indentation is added.
        if (p.summary) {
            for (const Line &line : lines) text += TrimRight(JoinCells(line, 0, s, " ")) + "\n";
            return;
        }
        // The first pass finds the widest sub-label of the paragraph so that the second can
        // right-align them all. Both passes must measure the same lines with the same functions;
        // otherwise width - Width(sub) could wrap around below zero.
        std::size_t width = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (IsSubLabelLine(p, lines[k], k)) width = std::max(width, Width(CellText(lines[k][Leading(lines[k])], s)));
        }
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const Line &line = lines[k];
            std::string t;
            if (k == 0) {
                // Tabs before a label: the paragraph stands nested in a
                // calendar component, two blanks a level.
                t = std::string(2 * Leading(line), ' ') + JoinCells(line, 0, s, "  ");
            } else if (IsSubLabelLine(p, line, k)) {
                const std::size_t lead = Leading(line);
                const std::string sub = CellText(line[lead], s);
                // With the sub-labels "Work" and "Mobile" width is 6, so "Work" gets the two fixed
                // blanks and two more in front, and both values start in the same column.
                t = Cat("  ", std::string(width - Width(sub), ' '), sub, "  ", JoinCells(line, lead + 1, s, " "));
            } else {
                const std::string rest = JoinCells(line, 0, s, " ");
                // A line without content stays empty instead of becoming four blanks, which keeps
                // blank lines inside a value.
                t = rest.empty() ? std::string() : Cat("    ", rest);
            }
            text += TrimRight(std::move(t)) + "\n";
        }
    }

    // Held by reference, so the Out has to outlive the sink; info_ is a copy.
    Out &out_;
    InputInfo info_;
    bool printed_ = false;
};

class TextDocument final : public Document {
public:
    // Ends up between the pieces of two inputs, so the "==>" heading of the later one is set off
    // by a blank line.
    std::string separator() const override { return "\n"; }
    std::unique_ptr<Sink> sink(Out &out, const InputInfo &info) const override {
        return std::make_unique<TextSink>(out, info);
    }
    const char *extension() const override { return "txt"; }
};

// ---------------------------------------------------------------------------
// list

class ListSink final : public Sink {
public:
    ListSink(Out &out, const InputInfo &info) : out_(out), info_(info) {}
    void section(const Section &s, const StyleSheet &) override {
        std::string line;
        if (info_.several) line += OneLine(info_.name) + "\t";
        // The title depends on the kind of input, so title() is told whether this is a calendar.
        // An empty result is replaced to keep the last column from being blank.
        const std::string title = s.title(info_.fileId == VCF_FILE_ID_VCALENDAR);
        line += std::to_string(s.index) + "\t" + (title.empty() ? "(no name)" : title) + "\n";
        // The columns are the input name (only if several inputs share the output), the section
        // index and the title, separated by tabs. Sections without paragraphs are listed too.
        out_ << PrintableText(line);
    }

private:
    Out &out_;
    InputInfo info_;
};

class ListDocument final : public Document {
public:
    std::unique_ptr<Sink> sink(Out &out, const InputInfo &info) const override {
        return std::make_unique<ListSink>(out, info);
    }
    const char *extension() const override { return "list"; }
};

// ---------------------------------------------------------------------------
// trace

class TraceSink final : public Sink {
public:
    TraceSink(Out &out, const InputInfo &info) : out_(out), info_(info) {}
    bool wantsEvents() const override { return true; }

    void begin() override {
        out_ << "# file " << OneLine(info_.name) << " (file ID " << std::to_string(info_.fileId) << ")\n";
    }
    void sectionStart(uint32_t index) override {
        // Events of the section before must be written ahead of the new heading, or they would
        // appear under the wrong one.
        flush();
        out_ << "# section " << std::to_string(index) << "\n";
    }
    void event(const hostkit::Event &e) override {
        // Only characters from blank to tilde are held back, so that EventLines sees neighbouring
        // ones together and can put them on one line. Any other event ends the batch.
        const bool printable = e.routine == VCF_RTN_PUT_CHAR && !e.args.empty() && e.args[0] >= 0x20 && e.args[0] <= 0x7E;
        pending_.push_back(e);
        // The event is queued before this test, so a non-printable one leaves in the same batch as
        // the characters before it and the order is kept. The limit of 4096 bounds the memory a
        // long value can take.
        if (!printable || pending_.size() >= 4096) flush();
    }
    void section(const Section &, const StyleSheet &) override { flush(); }
    void end() override { flush(); }

private:
    void flush() {
        if (pending_.empty()) return;
        // A run of characters cut at the batch limit continues on the next
        // line; only very long values are cut that way.
        for (const std::string &line : hostkit::EventLines(std::span<const hostkit::Event>(pending_))) out_ << line << "\n";
        // Without this the same events would be printed again at the next flush.
        pending_.clear();
    }

    Out &out_;
    InputInfo info_;
    std::vector<hostkit::Event> pending_;
};

class TraceDocument final : public Document {
public:
    std::unique_ptr<Sink> sink(Out &out, const InputInfo &info) const override {
        return std::make_unique<TraceSink>(out, info);
    }
    const char *extension() const override { return "trace"; }
};

// ---------------------------------------------------------------------------
// json

std::string JsonObject(const ObjectInfo &o) {
    // Members that don't apply are left out instead of being written empty: labelId when it is 0,
    // name unless this is an attachment, savedAs when nothing was saved. An attachment without a
    // name gets null, so a reader can tell that from an object that isn't an attachment.
    std::string j = Cat("{\"number\":", std::to_string(o.number));
    j += ",\"kind\":" + JsonString(KindName(o.kind));
    if (o.labelId != 0) j += ",\"labelId\":" + std::to_string(o.labelId);
    j += ",\"type\":" + JsonString(o.magic.mime != nullptr ? o.magic.mime : "application/octet-stream");
    j += ",\"description\":" + JsonString(o.magic.description != nullptr ? o.magic.description : "data");
    j += ",\"size\":" + std::to_string(o.size);
    j += ",\"offset\":" + std::to_string(o.offset);
    j += ",\"length\":" + std::to_string(o.length);
    j += ",\"status\":" + std::to_string(o.result);
    if (o.attachment) j += ",\"name\":" + (o.name.empty() ? std::string("null") : JsonString(o.name));
    if (!o.savedAs.empty()) j += ",\"savedAs\":" + JsonString(o.savedAs);
    return j + "}";
}

class JsonSink final : public Sink {
public:
    JsonSink(Out &out, const InputInfo &info) : out_(out), info_(info) {}

    void begin() override {
        // Leaves the "sections" array and the file object open; section() adds the elements and
        // end() closes both, so the output is valid JSON only if all of them run in that order.
        out_ << "\n{\"file\":" << JsonString(info_.name) << ",\"format\":"
             << (info_.fileId == VCF_FILE_ID_VCALENDAR ? "\"vcalendar\"" : "\"vcard\"")
             << ",\"fileId\":" << std::to_string(info_.fileId) << ",\"sections\":[";
    }

    void section(const Section &s, const StyleSheet &) override {
        // The comma goes in front of each element but the first, since a sink can't know whether
        // another section will follow.
        std::string j = count_++ == 0 ? "\n" : ",\n";
        j += "{\"index\":" + std::to_string(s.index);
        j += ",\"end\":" + std::string(s.endOfInput ? "\"input\"" : "\"section\"");
        j += ",\"title\":" + JsonString(s.title(info_.fileId == VCF_FILE_ID_VCALENDAR));
        j += ",\"paragraphs\":[";
        for (std::size_t i = 0; i < s.paragraphs.size(); ++i) {
            const Paragraph &p = s.paragraphs[i];
            if (i > 0) j += ',';
            j += "{\"style\":";
            // A paragraph without a style gets null for both the name and the id, so kNoStyle
            // never shows up as a number.
            j += p.paraStyle == Paragraph::kNoStyle ? "null" : JsonString(StyleName(p.paraStyle));
            j += ",\"styleId\":" + (p.paraStyle == Paragraph::kNoStyle ? std::string("null") : std::to_string(p.paraStyle));
            j += std::string(",\"summary\":") + (p.summary ? "true" : "false");
            if (p.labelId != 0) j += ",\"labelId\":" + std::to_string(p.labelId);
            j += ",\"runs\":[";
            for (std::size_t k = 0; k < p.runs.size(); ++k) {
                const Run &r = p.runs[k];
                if (k > 0) j += ',';
                j += "{\"style\":" + JsonString(StyleName(r.style)) + ",\"styleId\":" + std::to_string(r.style);
                // An object run gives only its index into this section's "objects" array below,
                // counted from 0. That is not the object's own "number". Text runs keep their tabs
                // and line breaks, as nothing is split here.
                if (r.kind == Run::Kind::Object) {
                    j += ",\"object\":" + std::to_string(r.object);
                } else {
                    if (r.labelId != 0) j += ",\"labelId\":" + std::to_string(r.labelId);
                    j += ",\"text\":" + JsonString(r.text);
                }
                j += '}';
            }
            j += "]}";
        }
        j += "],\"objects\":[";
        for (std::size_t i = 0; i < s.objects.size(); ++i) {
            if (i > 0) j += ',';
            j += JsonObject(s.objects[i]);
        }
        j += "]}";
        out_ << j;
    }

    void end() override { out_ << "\n]}"; }

private:
    Out &out_;
    InputInfo info_;
    std::size_t count_ = 0;
};

class JsonDocument final : public Document {
public:
    // Head, separator and tail together form one array around the pieces; with no pieces at all
    // the result is still valid, with an empty "files" array.
    std::string head(const std::string &) const override { return "{\"vcfview\":1,\"files\":["; }
    std::string separator() const override { return ","; }
    std::string tail() const override { return "\n]}\n"; }
    std::unique_ptr<Sink> sink(Out &out, const InputInfo &info) const override {
        return std::make_unique<JsonSink>(out, info);
    }
    const char *extension() const override { return "json"; }
};

// ---------------------------------------------------------------------------
// html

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

// There are 1440 twips to the inch, so 720 gives "0.5in". Four significant digits always fit the
// buffer, also for the largest uint32_t.
std::string Inches(uint32_t twips) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4gin", twips / 1440.0);
    return buf;
}

// The module's styles of this open, as CSS under the input's own id.
std::string StyleCss(const StyleSheet &styles, const std::string &scope) {
    std::string css;
    for (uint32_t id = 0; id < kMaxStyles; ++id) {
        // Ids that were never defined produce no rule; text in such a style simply inherits from
        // the page.
        const StyleInfo *s = styles.find(id);
        if (s == nullptr) continue;
        // Kind 0 is handled as a character style and becomes class .s plus the id, the class that
        // cell() puts on its spans. The other kinds become .p plus the id, used on paragraphs.
        if (s->kind == 0) {
            std::string rule;
            rule += s->bold ? "font-weight:bold;" : "font-weight:normal;";
            rule += s->italic ? "font-style:italic;" : "font-style:normal;";
            if (s->smallCaps) rule += "font-variant:small-caps;letter-spacing:0.02em;";
            if (s->height != 0) {
                char buf[48];
                // The height is in half points, so 24 becomes "font-size:12pt".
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
            // Neighbouring stops at the same position count as one; otherwise the second stop
            // could coincide with the first and leave no room between sub-label and value.
            if (tabs.empty() || tabs.back().position != t.position) tabs.push_back(t);
        }
        const std::string p = scope + " .p" + std::to_string(id);
        uint32_t step = tabs.empty() ? 360 : tabs.front().position;
        // A first stop at 0 or beyond 14400 twips (10 inches) gives no usable indent step, so a
        // quarter inch takes its place. The cap also keeps step * n far from overflowing.
        if (step == 0 || step > 14400) step = 360;
        for (uint32_t n = 1; n <= 4; ++n) css += p + " .t" + std::to_string(n) + "{padding-left:" + Inches(step * n) + "}\n";
        if (!tabs.empty() && tabs.front().position <= 14400) {
            const uint32_t first = tabs.front().position;
            css += p + " .sub{width:" + Inches(first) + ";text-align:" + (tabs.front().kind == 2 ? "right" : "left") + "}\n";
            // The second stop counts only if it lies beyond the first, so second - first can't
            // wrap around; otherwise the value starts 180 twips after it. A lone stop at 1440
            // gives second 1620: a sub-label 1in wide, a margin of 0.125in and a value width of
            // 100% less 1.125in.
            const uint32_t second = tabs.size() > 1 && tabs[1].position > first && tabs[1].position <= 14400
                                        ? tabs[1].position
                                        : first + 180;
            css += p + " .val{margin-left:" + Inches(second - first) + ";max-width:calc(100% - " + Inches(second) + ")}\n";
        }
    }
    return css;
}

class HtmlSink final : public Sink {
public:
    // The scope "#i1" matches the id that begin() writes on the article, which keeps the style
    // rules of one input from touching another on the same page.
    HtmlSink(Out &out, const InputInfo &info) : out_(out), info_(info), scope_(Cat("#i", std::to_string(info.ordinal))) {
        stem_ = StemOf(info.name);
    }
    // object() embeds the bytes in the page as base64, so this sink has to ask for them.
    bool wantsObjectBytes() const override { return true; }

    void begin() override {
        out_ << "\n<article class=\"input\" id=\"i" << std::to_string(info_.ordinal) << "\">\n<h1>"
             << HtmlEscape(info_.name) << "</h1>\n";
    }

    void section(const Section &s, const StyleSheet &styles) override {
        // The style sheet arrives only with a section, so its CSS is written at the first one,
        // even if that section has no paragraphs. The flag also tells end() whether any section
        // came at all.
        if (!styled_) {
            styled_ = true;
            out_ << "<style>\n" << StyleCss(styles, scope_) << "</style>\n";
        }
        if (s.paragraphs.empty()) return;
        std::string h = Cat("<section class=\"card\" id=\"i", std::to_string(info_.ordinal), "-s", std::to_string(s.index),
                            "\">\n");
        // Follows the paragraphs to open the header at the start of a summary stretch and close it
        // at its end. The check after the loop closes it for a section that ends within its
        // summary.
        bool inSummary = false;
        for (const Paragraph &p : s.paragraphs) {
            if (p.summary && !inSummary) h += "<header class=\"summary\">\n";
            if (!p.summary && inSummary) h += "</header>\n";
            inSummary = p.summary;
            paragraph(p, s, h);
        }
        if (inSummary) h += "</header>\n";
        h += "</section>\n";
        out_ << h;
    }

    void end() override {
        if (!styled_) out_ << "<p class=\"meta\">Nothing to show.</p>\n";
        out_ << "</article>\n";
    }

private:
    void paragraph(const Paragraph &p, const Section &s, std::string &h) const {
        h += "<div class=\"para";
        if (p.summary) h += " summary";
        if (p.paraStyle != Paragraph::kNoStyle) h += " p" + std::to_string(p.paraStyle);
        h += "\"";
        if (p.labelId != 0) h += " data-label=\"" + std::to_string(p.labelId) + "\"";
        h += ">\n";
        const std::vector<Line> lines = SplitLines(p);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const Line &line = lines[k];
            const std::size_t lead = Leading(line);
            if (IsSubLabelLine(p, line, k)) {
                h += "<div class=\"line sub-line\"><span class=\"sub\">";
                // The sub-label gets a box of its own and all remaining cells share the value box,
                // so a long value wraps inside its column instead of running under the sub-label.
                cell(line[lead], p, s, h);
                h += "</span><span class=\"val\">";
                for (std::size_t i = lead + 1; i < line.size(); ++i) {
                    if (i > lead + 1 && !Empty(line[i])) h += "<span class=\"gap\"></span>";
                    cell(line[i], p, s, h);
                }
                h += "</span></div>\n";
                continue;
            }
            h += "<div class=\"line";
            // StyleCss defines only .t1 to .t4, hence the clamp: one leading tab gives t1 and six
            // give t4. A continuation line without tabs gets t2, which sets it off from the label.
            if (k > 0 && !p.summary) h += " t" + std::to_string(std::clamp<std::size_t>(lead == 0 ? 2 : lead, 1, 4));
            // A label after tabs stands nested in a calendar component.
            if (k == 0 && lead > 0 && !p.summary) h += " t" + std::to_string(std::min<std::size_t>(lead, 4));
            h += "\">";
            // Gaps stand between cells that have content, never before the first one, so empty
            // cells widen nothing.
            bool any = false;
            for (std::size_t i = lead; i < line.size(); ++i) {
                if (Empty(line[i])) continue;
                if (any) h += "<span class=\"gap\"></span>";
                cell(line[i], p, s, h);
                any = true;
            }
            h += "</div>\n";
        }
        h += "</div>\n";
    }

    void cell(const Cell &c, const Paragraph &p, const Section &s, std::string &h) const {
        // A value cell that is wholly a web or mail address becomes a link.
        std::string link;
        // A link needs the cell to be a single text piece in the value style, because the whole
        // piece becomes the anchor. A cell put together from several runs stays plain text.
        if (c.size() == 1 && c[0].run->kind == Run::Kind::Text && c[0].run->style == VCF_STYLE_VALUE) {
            link = SafeLink(c[0].text);
            // Mail links are tried only under the e-mail label and only if SafeLink returned
            // nothing, so a web address there still wins.
            if (link.empty() && p.labelId == VCF_LABEL_EMAIL) link = MailtoLink(c[0].text);
        }
        for (const Piece &piece : c) {
            if (piece.run->kind == Run::Kind::Object) {
                if (piece.run->object < s.objects.size()) object(s.objects[piece.run->object], h);
                continue;
            }
            h += "<span class=\"s" + std::to_string(piece.run->style) + "\">";
            if (!link.empty()) {
                h += "<a href=\"" + HtmlEscape(link) + "\" rel=\"noopener noreferrer nofollow\">" + HtmlEscape(piece.text) +
                     "</a>";
            } else {
                h += HtmlEscape(piece.text);
            }
            h += "</span>";
        }
    }

    void object(const ObjectInfo &o, std::string &h) const {
        const std::string title = KindTitle(o);
        // Nothing was read, so there is nothing to embed or download; a note takes the object's
        // place, worded by ObjectSummary.
        if (o.size == 0) {
            h += "<span class=\"missing\">" + HtmlEscape("[" + title + ": " + ObjectSummary(o) + "]") + "</span>";
            return;
        }
        // An object is shown in place only if its kind allows it, its bytes look like an image and
        // it was read completely. A key or an attachment that happens to be an image is offered as
        // a download, and so is a photo that was cut short.
        const bool picture = o.kind == ObjectKind::Photo || o.kind == ObjectKind::Logo || o.kind == ObjectKind::Other;
        if (picture && o.magic.image && o.result == 0) {
            h += "<img class=\"object\" alt=\"" + HtmlEscape(title) + "\" src=\"data:" + o.magic.mime + ";base64," +
                 Base64(o.bytes) + "\">";
            return;
        }
        if (o.kind == ObjectKind::Sound && o.magic.audio && o.result == 0) {
            h += "<audio class=\"object\" controls src=\"data:" + std::string(o.magic.mime) + ";base64," +
                 Base64(o.bytes) + "\"></audio>";
            return;
        }
        const std::string name = OfferedName(o, stem_);
        // The link names a generic binary type instead of the detected one, so that the browser
        // saves the data and doesn't try to display it.
        h += "<a class=\"object\" download=\"" + HtmlEscape(name) + "\" href=\"data:application/octet-stream;base64," +
             Base64(o.bytes) + "\">" + HtmlEscape(name) + "</a> <span class=\"meta\">" +
             HtmlEscape("(" + title + ", " + ObjectSummary(o) + ")") + "</span>";
    }

    Out &out_;
    InputInfo info_;
    std::string scope_;
    std::string stem_;
    bool styled_ = false;
};

class HtmlDocument final : public Document {
public:
    std::string head(const std::string &title) const override {
        // The policy allows only what the page carries itself: data: images and audio, and inline
        // styles, which kPageStyle and the <style> block of each input need. Scripts and outside
        // resources fall under default-src 'none', so a new kind of embedded content needs its own
        // entry here.
        return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
               "media-src data:; style-src 'unsafe-inline'\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
               HtmlEscape(title) + "</title>\n<style>" + kPageStyle + "</style>\n</head>\n<body>\n<main>";
    }
    std::string tail() const override { return "</main>\n</body>\n</html>\n"; }
    std::unique_ptr<Sink> sink(Out &out, const InputInfo &info) const override {
        return std::make_unique<HtmlSink>(out, info);
    }
    const char *extension() const override { return "html"; }
};

}  // namespace

std::unique_ptr<Document> MakeDocument(Format format) {
    switch (format) {
    case Format::Text: return std::make_unique<TextDocument>();
    case Format::Html: return std::make_unique<HtmlDocument>();
    case Format::Json: return std::make_unique<JsonDocument>();
    case Format::Trace: return std::make_unique<TraceDocument>();
    case Format::List: return std::make_unique<ListDocument>();
    }
    // Reached only by a Format value outside the enumerators above; the caller gets a text
    // document instead of a null pointer.
    return std::make_unique<TextDocument>();
}

}  // namespace vcfview
