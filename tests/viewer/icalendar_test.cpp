// vcfview on the iCalendar files of the shared corpus, checked against a
// reading of the files' content lines of its own: one listed entry per
// top-level component, every value in the text output, and the same output
// whether the document is read at once, a paragraph at a time or a section
// at a time.
#include "run.h"
#include "values.h"

#include "tests/support/manifest.h"
#include "tests/support/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace viewertest {
namespace {

using testlines::PhysicalLines;

namespace fs = std::filesystem;

// The corpus files whose format (MANIFEST.tsv, sixth column) is iCalendar.
std::vector<std::string> ICalendarFiles() {
    std::vector<std::string> files;
    for (const std::vector<std::string> &cols : testmanifest::Rows(std::string(VCF_CORPUS_DIR) + "/MANIFEST.tsv"))
        if (cols.size() > 5 && cols[5].rfind("ical", 0) == 0)
            files.push_back(std::string(VCF_CORPUS_DIR) + "/files/" + cols[0]);
    return files;
}

std::string Trim(const std::string &s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// ---------------------------------------------------------------------------
// The content lines, read as RFC 5545 has them read.

struct ContentLine {
    std::string name;     // folded, without a group
    std::string params;   // as written
    std::string value;    // as written
};

// `dropFoldBlank`: iCalendar drops the blank that starts a continuation
// line; vCalendar 1.0 keeps it.
std::vector<ContentLine> ContentLines(const std::string &text, bool dropFoldBlank) {
    std::vector<std::string> logical;
    for (const std::string &line : PhysicalLines(text)) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !logical.empty()) {
            logical.back() += dropFoldBlank ? line.substr(1) : line;
        } else if (!line.empty()) {
            logical.push_back(line);
        }
    }
    std::vector<ContentLine> out;
    for (const std::string &l : logical) {
        ContentLine c;
        std::size_t i = l.find_first_of(";:");
        if (i == std::string::npos) continue;   // not a content line
        std::string name = Trim(l.substr(0, i));
        if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
        c.name = Lowered(name);
        if (l[i] == ';') {
            // Parameters up to the first ":" outside double quotes.
            const std::size_t from = i + 1;
            bool quoted = false;
            for (++i; i < l.size() && (quoted || l[i] != ':'); ++i)
                if (l[i] == '"') quoted = !quoted;
            c.params = l.substr(from, i - from);
        }
        c.value = i < l.size() ? l.substr(i + 1) : std::string();
        out.push_back(std::move(c));
    }
    return out;
}

bool IsEntryKind(const std::string &kind) {
    return kind == "vevent" || kind == "vtodo" || kind == "vjournal" || kind == "vfreebusy" || kind == "vtimezone";
}

// What a reader of the file finds: whether it begins like a calendar, its
// top-level components, and the lines that belong to none of them: those
// after an entry's END up to the next BEGIN line, which no reader of
// vCalendar 1.0 renders (entries are separated by what lies between them).
struct Reading {
    bool calendar = false;
    std::size_t components = 0;
    std::vector<ContentLine> shown;   // every line but BEGIN, END and those between entries
    bool iCalendar = false;           // VERSION 2.0 (an entry without VCALENDAR around it: unless it says otherwise)
};

Reading Read(const std::string &text) {
    Reading r;
    // The first line decides.
    for (const std::string &line : PhysicalLines(text)) {
        std::string compact;
        for (const char c : line)
            if (c != ' ' && c != '\t') compact += c;
        if (compact.empty()) continue;
        compact = Lowered(compact);
        r.calendar = compact == "begin:vcalendar" || (compact.rfind("begin:", 0) == 0 && IsEntryKind(compact.substr(6)));
        r.iCalendar = r.calendar && compact != "begin:vcalendar";
        break;
    }
    if (!r.calendar) return r;
    // The last VERSION line is the one in force.
    for (const ContentLine &c : ContentLines(text, false))
        if (c.name == "version") r.iCalendar = Trim(c.value) == "2.0";

    std::vector<std::string> open;    // folded names, outermost first
    bool between = false;             // after an entry's END, before the next BEGIN
    const auto entryLevel = [&] { return !open.empty() && open[0] == "vcalendar" ? 1u : 0u; };
    bool first = true;
    for (const ContentLine &c : ContentLines(text, r.iCalendar)) {
        const std::string kind = Lowered(Trim(c.value));
        if (first) {
            // The BEGIN line the file starts with.
            first = false;
            open.push_back(kind);
            if (kind != "vcalendar") ++r.components;
            continue;
        }
        if (c.name == "begin") {
            between = false;
            const bool entryOpen = open.size() > entryLevel();
            if (kind == "vcalendar") {
                open.assign(1, kind);
            } else if (!entryOpen || IsEntryKind(kind)) {
                open.resize(entryLevel());
                open.push_back(kind);
                ++r.components;
            } else {
                open.push_back(kind);
            }
            continue;
        }
        if (between) continue;
        if (c.name == "end") {
            const auto it = std::find(open.rbegin(), open.rend(), kind);
            if (it == open.rend()) continue;
            const std::size_t level = static_cast<std::size_t>(open.rend() - it) - 1;
            const bool closesEntry = open.size() > entryLevel() && level <= entryLevel();
            open.resize(level);
            if (closesEntry) between = true;
            continue;
        }
        r.shown.push_back(c);
    }
    return r;
}

// ---------------------------------------------------------------------------
// How a value may appear in the text output.

// Blanks, tabs and line breaks as single blanks, none at the ends.
std::string Squeeze(const std::string &s) {
    std::string out;
    for (const char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool ValidUtf8WithoutControls(const std::string &s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            if (c != '\t') return false;
            ++i;
            continue;
        }
        const std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (n == 9) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// Names whose value is shown a ";"-separated part to a line.
bool ShownInParts(const std::string &name) {
    return name == "categories" || name == "rdate" || name == "resources" || name == "org" || name == "n" ||
           name == "adr";
}

bool Appears(const std::string &output, const std::string &raw, bool decode) {
    for (const std::string &form : {decode ? Unescaped(raw) : raw, raw}) {
        const std::string s = Squeeze(form);
        if (s.empty() || output.find(s) != std::string::npos) return true;
    }
    return false;
}

class ICalendarCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = ICalendarFiles();
        ASSERT_GE(files_.size(), 35u);
    }
    std::vector<std::string> files_;
};

TEST_F(ICalendarCorpus, OneEntryPerTopLevelComponent) {
    for (const std::string &f : files_) {
        SCOPED_TRACE(f);
        const Reading r = Read(ReadFile(f));
        const Result list = Vcfview({"--list", f});
        if (!r.calendar) {
            EXPECT_EQ(list.status, 1);
            EXPECT_EQ(list.out, "");
            continue;
        }
        ASSERT_EQ(list.status, 0);
        const auto listed = static_cast<std::size_t>(std::count(list.out.begin(), list.out.end(), '\n'));
        // A calendar without components is still one entry: its own properties.
        EXPECT_EQ(listed, std::max<std::size_t>(r.components, 1));
    }
}

TEST_F(ICalendarCorpus, EveryValueAppearsInTheText) {
    std::size_t checked = 0;
    for (const std::string &f : files_) {
        SCOPED_TRACE(f);
        const Reading r = Read(ReadFile(f));
        if (!r.calendar) continue;
        // The values as written (their readable dates: ViewerReadable).
        const Result text = Vcfview({"--raw", f});
        ASSERT_EQ(text.status, 0);
        const std::string output = Squeeze(text.out);
        for (const ContentLine &c : r.shown) {
            const std::string folded = Lowered(c.params);
            // Embedded data is shown as an object, not as its base64 text.
            if (folded.find("encoding=base64") != std::string::npos || folded.find("encoding=b;") != std::string::npos ||
                folded.find("encoding=b:") != std::string::npos)
                continue;
            if (!ValidUtf8WithoutControls(c.value)) continue;   // shown, but not as these bytes
            const std::vector<std::string> parts = ShownInParts(c.name) ? Components(c.value) : std::vector{c.value};
            for (const std::string &part : parts) {
                ++checked;
                EXPECT_TRUE(Appears(output, Trim(part), r.iCalendar)) << c.name << ": " << part;
            }
        }
    }
    EXPECT_GT(checked, 1000u);
}

TEST_F(ICalendarCorpus, PagedAndBySectionEqualsAWholeRun) {
    for (const std::string &f : files_) {
        SCOPED_TRACE(f);
        const Result full = Vcfview({f});
        if (full.status != 0) continue;
        EXPECT_EQ(Vcfview({"--page-size", "1", f}).out, full.out);
        const Result list = Vcfview({"--list", f});
        const auto count = static_cast<std::size_t>(std::count(list.out.begin(), list.out.end(), '\n'));
        std::string joined;
        for (std::size_t i = 1; i <= count; ++i) {
            const Result one = Vcfview({"--section", std::to_string(i), f});
            ASSERT_EQ(one.status, 0) << "section " << i;
            if (one.out.empty()) continue;
            if (!joined.empty()) joined += "\n";
            joined += one.out;
        }
        EXPECT_EQ(joined, full.out);
    }
}

// A fragment with an alarm: read as a calendar, headed by its kind, the
// alarm indented under it in text, and in HTML in a box under its heading,
// the kind in the header.
TEST(ICalendarText, AlarmsStandUnderTheirEntry) {
    const std::string path = std::string(VIEWER_TEST_TMP) + "/alarm-fragment.ics";
    fs::create_directories(VIEWER_TEST_TMP);
    std::ofstream(path, std::ios::binary) << "BEGIN:VEVENT\r\nSUMMARY:Lunch\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                                             "TRIGGER;RELATED=END:-PT5M\r\nEND:VALARM\r\nLOCATION:Here\r\nEND:VEVENT\r\n";
    const Result text = Vcfview({path});
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(text.out,
              "Lunch\nHere\n\nEvent\nSummary\n    Lunch\n  Alarm\n  Action\n    DISPLAY\n  Trigger        ( END )\n"
              "    5 minutes before the end\nLocation\n    Here\n");
    EXPECT_NE(Vcfview({"--raw", path}).out.find("  Trigger        ( END )\n    -PT5M\n"), std::string::npos);
    const Result html = Vcfview({"--format", "html", path});
    const std::size_t box = html.out.find("<div class=\"component\" role=\"group\" aria-label=\"Alarm\">\n"
                                          "<div class=\"para heading p8\" data-label=\"90105\">\n"
                                          "<div class=\"line\"><span class=\"s0\">Alarm</span></div>");
    ASSERT_NE(box, std::string::npos) << html.out;
    // The box ends before the event's location.
    EXPECT_LT(html.out.find("5 minutes before the end</time>"), html.out.find("</div>\n<div class=\"para p8\" data-label=\"79373\">"));
    EXPECT_NE(html.out.find("<div class=\"kind\">Event</div>"), std::string::npos);
    fs::remove(path);
}

}  // namespace
}  // namespace viewertest
