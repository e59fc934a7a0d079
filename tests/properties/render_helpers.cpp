/*
 * Runs a text through the filter and turns the recorded host events into strings that tests can
 * compare. A session's events are cut by section, formatted as lines, divided into the summary
 * block and the rendering pass, split into paragraphs and, for the short form, reduced to one
 * string per paragraph. The remaining functions build the expected side, either as event lines or
 * in the short form, so their spelling has to stay in step with hostkit::EventLines and with
 * Compact. RunCompactEveryWay repeats the whole path under short reads and stops and requires the
 * same result each time.
 */
#include "properties/render_helpers.h"

#include "tests/support/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

namespace vcftest::props {
namespace {

// In the short form these are "<3>", seen where another section follows, and "<2>", seen at the
// end of the last one.
bool IsSectionBreak(const std::string &line) { return line == "PutBreak 3 0" || line == "PutBreak 2 0"; }

}  // namespace

std::string Card(std::initializer_list<std::string_view> lines, std::string_view kind) {
    std::string text = "BEGIN:" + std::string(kind) + "\r\n";
    for (std::string_view line : lines) {
        text += line;
        text += "\r\n";
    }
    text += "END:" + std::string(kind) + "\r\n";
    return text;
}

std::string Calendar(std::initializer_list<std::string_view> lines) { return Card(lines, "VCALENDAR"); }

// A section that does not exist gives no lines, so a test asking for one fails in its comparison
// and not by reading out of range.
Lines SectionLines(const hostkit::SessionResult &result, std::size_t section) {
    if (section >= result.sectionRanges.size()) return {};
    const hostkit::SectionRange range = result.sectionRanges[section];
    // Cut the events, then format: one line may stand for many characters.
    const std::span<const hostkit::Event> events(result.events);
    return hostkit::EventLines(events.subspan(range.begin, range.end - range.begin));
}

// The pass starts at the first paragraph style 7 or 8. If there is none, the section has no
// rendered property and only its closing break is returned, so an empty card still compares as one
// "<2>" or "<3>".
Lines RenderingPass(const Lines &section) {
    auto first = std::find_if(section.begin(), section.end(), [](const std::string &line) {
        return line == "SetStyle 7" || line == "SetStyle 8";
    });
    if (first == section.end()) {
        auto last = std::find_if(section.rbegin(), section.rend(), IsSectionBreak);
        return last == section.rend() ? Lines{} : Lines{*last};
    }
    return Lines(first, section.end());
}

// The closing PutBreak 1 0 stays with its paragraph. Whatever follows the last one forms a
// paragraph too, which is why expected bodies end with the section break as an entry of its own.
std::vector<Lines> SplitParagraphs(const Lines &lines) {
    std::vector<Lines> paragraphs;
    Lines current;
    for (const std::string &line : lines) {
        current.push_back(line);
        if (line == "PutBreak 1 0") {
            paragraphs.push_back(std::move(current));
            // A moved-from vector has no specified content, so it is emptied before the next
            // paragraph is collected.
            current.clear();
        }
    }
    if (!current.empty()) paragraphs.push_back(std::move(current));
    return paragraphs;
}

Lines Rendered(std::string_view text, uint16_t fileId) {
    return RenderingPass(SectionLines(vcftest::Run(text, fileId), 0));
}

std::vector<Lines> RenderedParagraphs(std::string_view text, uint16_t fileId) {
    auto paragraphs = SplitParagraphs(Rendered(text, fileId));
    // The last paragraph is dropped only if the section break is all it holds; text that was not
    // closed before the break is kept.
    if (!paragraphs.empty() && paragraphs.back().size() == 1 && IsSectionBreak(paragraphs.back()[0]))
        paragraphs.pop_back();
    return paragraphs;
}

// Merging after joining matters where one part ends and the next begins with characters, since
// recorded events show such neighbours as one line.
Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines &part : parts) all.insert(all.end(), part.begin(), part.end());
    return MergeChars(all);
}

// Joins neighbouring character lines only: chars "ab" followed by chars "c" becomes chars "abc".
// Any other line between them, a SetCharSet for instance, keeps them apart.
Lines MergeChars(const Lines &lines) {
    static const std::string kChars = "chars \"";
    Lines merged;
    for (const std::string &line : lines) {
        if (!merged.empty() && line.rfind(kChars, 0) == 0 && merged.back().rfind(kChars, 0) == 0) {
            merged.back().pop_back();   // the closing quote
            merged.back() += line.substr(kChars.size());
        } else {
            merged.push_back(line);
        }
    }
    return merged;
}

Lines OpenLabel(uint32_t label, uint32_t paragraph) {
    return {"SetStyle " + std::to_string(paragraph), "SetStyle 0", "PutStringById " + std::to_string(label)};
}

Lines OpenLabelLine(uint32_t label, uint32_t paragraph) {
    return Join({OpenLabel(label, paragraph), {"PutSpecialChar 5", "SetStyle 1"}});
}

namespace {

// The readable form of characters, as hostkit::EventLines groups them.
std::string Quoted(std::string_view text) {
    // Quotes and backslashes are escaped so that the closing quote stays unambiguous; UnquoteChars
    // undoes this.
    std::string out = "chars \"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// An empty text adds no character line, because no characters means no event; an expected chars ""
// would never match.
Lines PlainValue(std::string_view text) {
    Lines lines = {"PutSpecialChar 1", "PutSpecialChar 1", "SetCharSet 0x00030100"};
    if (!text.empty()) lines.push_back(Quoted(text));
    return lines;
}

Lines Text(std::string_view text, bool withBreak) {
    Lines lines = {"SetCharSet 0x00030100"};
    if (!text.empty()) lines.push_back(Quoted(text));
    if (withBreak) lines.push_back("PutSpecialChar 5");
    return lines;
}

Lines CloseValue() { return {"PutSpecialChar 5", "PutBreak 1 0"}; }

Lines SubLabelLine(uint32_t label, std::string_view text) {
    return Join({{"SetStyle 2", "PutSpecialChar 1", "PutStringById " + std::to_string(label), "SetStyle 1",
                  "PutSpecialChar 1"},
                 Text(text, true)});
}

Lines NoTypeList() { return {"PutSpecialChar 5"}; }

// Each item is followed by PutSpecialChar 6, the last one too, hence the comma before " )" in the
// short form. The extension is an item shown as text and comes after the ids.
Lines TypeList(std::initializer_list<uint32_t> labels, std::string_view extension) {
    Lines lines = Text("        ( ", false);
    for (uint32_t label : labels) {
        lines.push_back("PutStringById " + std::to_string(label));
        lines.push_back("PutSpecialChar 6");
    }
    if (!extension.empty()) {
        const Lines ext = Text(extension, false);
        lines.insert(lines.end(), ext.begin(), ext.end());
        lines.push_back("PutSpecialChar 6");
    }
    const Lines close = Text(" )", true);
    lines.insert(lines.end(), close.begin(), close.end());
    return MergeChars(lines);
}

Lines Graphic(uint32_t start, uint32_t length, uint32_t id) {
    const std::string n = std::to_string(id);
    return {"NewObjectId " + n, "SetObjectInfo 193 8 " + std::to_string(start) + " " + std::to_string(length),
            "SetObjectInfo 193 8192 2 0", "SetObjectInfo 194 0 0 0", "PutGraphic {id=" + n + "}"};
}

namespace {

std::string UnquoteChars(const std::string &line) {
    // chars "..." with \" and \\ escaped
    std::string out;
    // Index 7 is just past chars " and the loop stops before the closing quote. A backslash is
    // skipped only if another character stands between it and that quote, so the quote itself is
    // never copied.
    for (std::size_t i = 7; i + 1 < line.size(); ++i) {
        if (line[i] == '\\' && i + 2 < line.size()) ++i;
        out += line[i];
    }
    return out;
}

}  // namespace

std::string Compact(const Lines &paragraph) {
    std::string out;
    for (const std::string &line : paragraph) {
        // Styles, character sets and the paragraph's own break are left out, so comparisons in the
        // short form do not notice a change in them. Any event without a short sign is kept in
        // braces, such as "{char U+00FC}", so an unexpected call still shows up.
        if (line.rfind("SetStyle ", 0) == 0 || line.rfind("SetCharSet ", 0) == 0 || line == "PutBreak 1 0") continue;
        if (line.rfind("PutStringById ", 0) == 0) out += "#" + line.substr(14);
        else if (line.rfind("chars \"", 0) == 0) out += UnquoteChars(line);
        else if (line == "PutSpecialChar 1") out += "~";
        else if (line == "PutSpecialChar 5") out += "/";
        else if (line == "PutSpecialChar 6") out += ",";
        else if (line == "PutBreak 3 0") out += "<3>";
        else if (line == "PutBreak 2 0") out += "<2>";
        else out += "{" + line + "}";
    }
    return out;
}

CompactRun RunCompact(std::string_view text, uint16_t fileId, const hostkit::SessionOptions &options,
                      const hostkit::StreamFaults &stream) {
    const auto result = vcftest::Run(text, fileId, options, stream);
    CompactRun run;
    run.openResult = result.openResult;
    // A session stopped by its limit does not count as having reached the end.
    run.reachedEnd = result.reachedEnd && !result.hitLimit;
    for (std::size_t i = 0; i < result.sections; ++i) {
        const Lines all = SectionLines(result, i);
        const Lines rendering = RenderingPass(all);
        // The summary block: after the section setup (three calls) and, in
        // the first section, the style definitions.
        const Lines summary(all.begin(), all.end() - static_cast<std::ptrdiff_t>(rendering.size()));
        auto first = summary.begin() + std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(summary.size()));
        // There is no break on purpose of the result: the start moves past the last matching
        // EndTag, so all style definitions are skipped. Sections without any keep the three-call
        // start.
        for (auto it = summary.begin(); it != summary.end(); ++it)
            if (it->rfind("EndTag 0xA008001C", 0) == 0) first = it + 1;
        Paragraphs head;
        for (const Lines &p : SplitParagraphs(Lines(first, summary.end()))) head.push_back(Compact(p));
        Paragraphs body;
        for (const Lines &p : SplitParagraphs(rendering)) body.push_back(Compact(p));
        run.summaries.push_back(std::move(head));
        run.rendering.push_back(std::move(body));
    }
    return run;
}

CompactRun RunCompactEveryWay(std::string_view text, uint16_t fileId) {
    const CompactRun plain = RunCompact(text, fileId);
    hostkit::SessionOptions stopping;
    stopping.stopAtEveryParagraph = true;
    for (const bool stop : {false, true}) {
        for (const uint32_t cap : {0u, 1u, 2u, 3u, 7u}) {
            // Without stops and without a cap the run would repeat the plain one, so nine runs are
            // compared with it.
            if (!stop && cap == 0) continue;
            SCOPED_TRACE(std::string(stop ? "stop after every paragraph, " : "") + "refills of at most " +
                         std::to_string(cap) + " bytes (0: any)");
            hostkit::StreamFaults stream;
            stream.shortReads = cap;
            const CompactRun run = RunCompact(text, fileId, stop ? stopping : hostkit::SessionOptions{}, stream);
            // These are expectations, not assertions, so a difference in one way of reading does
            // not hide the others; the trace names the way that differed.
            EXPECT_EQ(run.openResult, plain.openResult);
            EXPECT_EQ(run.reachedEnd, plain.reachedEnd);
            EXPECT_EQ(run.summaries, plain.summaries);
            EXPECT_EQ(run.rendering, plain.rendering);
        }
    }
    return plain;
}

// The line length must be above zero, or the loop would not advance. The break goes between lines
// only, with none after the last.
std::string Base64(const std::vector<uint8_t> &bytes, std::size_t lineLength, std::string_view lineBreak) {
    const std::string flat = testbase64::Encode(bytes);
    std::string out;
    for (std::size_t i = 0; i < flat.size(); i += lineLength) {
        if (i != 0) out += lineBreak;
        out += flat.substr(i, lineLength);
    }
    return out;
}

std::string Id(uint32_t label) { return "#" + std::to_string(label); }

// Has to match what Compact makes of TypeList and NoTypeList: one item "#5" gives "        ( #5,
// )/", no items give "/".
std::string List(std::initializer_list<std::string> items) {
    if (items.size() == 0) return "/";
    std::string out = "        ( ";
    for (const std::string &i : items) out += i + ",";
    return out + " )/";
}

std::string Para(uint32_t label, const std::string &list, std::string_view value) {
    return Id(label) + list + "~~" + std::string(value) + "/";
}

}  // namespace vcftest::props
