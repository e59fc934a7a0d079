// End-to-end tests of vcfview: the built program run on the examples, the
// shared corpus and fixtures written here.
#include "json.h"
#include "run.h"
#include "values.h"

#include "tests/support/base64.h"
#include "tests/support/cases.h"
#include "tests/support/manifest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace viewertest {
namespace {

namespace fs = std::filesystem;
using testcases::PrintTo;

// Must stay above kExampleCases: objects at namespace scope are initialised in the order they are
// defined, and that table calls Example(), which reads this string. VCF_SOURCE_DIR becomes a
// std::string first because two literals cannot be joined with +.
const std::string kExamples = std::string(VCF_SOURCE_DIR) + "/examples";
// Copied into kSameOutputCases while that table is initialised, so it has to be defined before it.
// Its size also sets the expected number of refusals in EveryFormatOnEveryFile, which runs each
// name here on each input. A name added here widens both tests.
const std::vector<std::string> kFormats = {"text", "html", "json", "trace"};
// Why the module refuses an input.
const std::string kRefused =
    ": no BEGIN:VCARD, BEGIN:VCALENDAR or BEGIN:VEVENT/VTODO/VJOURNAL/VFREEBUSY/VTIMEZONE line at the start\n";

// Returns a new vector on each call, so a caller may append to the result, as AllInputs does. Its
// signature also fits SameOutputCase::inputs, which stores the function and not the list.
std::vector<std::string> Examples() {
    return {kExamples + "/contacts.vcf", kExamples + "/card30.vcf", kExamples + "/card40.vcf",
            kExamples + "/calendar.vcs"};
}

// The examples come first, then the corpus files in the order CorpusFiles gives them.
// JobsEqualSequential passes the whole list as one command line, so the order here is the order of
// its output.
std::vector<std::string> AllInputs() {
    std::vector<std::string> all = Examples();
    for (const std::string &f : CorpusFiles()) all.push_back(f);
    return all;
}

// Reports a parse error against the input named by `what` but lets the test go on, since EXPECT
// does not return. After an error the result is whatever ParseJson left in `j`. Callers that need
// only valid JSON ignore the result.
Json ParseOrFail(const std::string &text, const std::string &what) {
    Json j;
    std::string error;
    EXPECT_TRUE(ParseJson(text, &j, &error)) << what << ": " << error;
    return j;
}

// Line feed and tab pass, but a carriage return counts as a control byte, as does 0x7F. Bytes from
// 0x80 up pass, so UTF-8 text is not reported.
bool HasRawControl(std::string_view s) {
    for (const char c : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is -61 and would compare as less than
        // 0x20; the cast makes it 195.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7F) return true;
    }
    return false;
}

// The JSON lines of a document that hold one section each, by index.
std::vector<std::string> SectionLines(const std::string &json) {
    // Works on the text and not on parsed JSON, so two runs can be compared byte for byte. It
    // relies on the writer putting each section on a line of its own that starts with its index.
    std::vector<std::string> lines;
    std::istringstream in(json);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start, which makes it a prefix test. It also
        // skips empty lines, so back() below has a character to look at.
        if (line.rfind("{\"index\":", 0) != 0) continue;
        // The last section of a document has no comma after it. Without this step a section would
        // compare unequal whenever its place in the document changed.
        if (line.back() == ',') line.pop_back();   // another section follows
        lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------
// Formats on the examples

std::string Example(const char *name) { return kExamples + "/" + name; }

// A run on the examples and what its output holds: all of it, its start,
// pieces found in it and pieces not found in it.
struct ExampleCase {
    const char *name;
    std::vector<std::string> args;
    // nullopt leaves this comparison out, whereas an empty string would demand empty output.
    std::optional<std::string> whole;
    // An empty start matches any output, because the prefix test finds "" at position 0.
    std::string start;
    // Each piece is searched for from the beginning of the output, so the order of the pieces is
    // not checked.
    std::vector<std::string> holds;
    // An empty piece would be found in any output and fail its case. A NUL byte therefore has to
    // be given as std::string(1, '\0'), because the literal "\0" converts to an empty string.
    std::vector<std::string> lacks;
};

// Each row is one run of the program. Members a row does not need are still written, as nullopt,
// "" or {}, because the values are matched to the members by position.
const std::vector<ExampleCase> kExampleCases = {
    {"ContactsAsText",
     {Example("contacts.vcf")},
     std::nullopt,
     // Summary first: the name built by the module, then title and phones
     // with their type labels; separators only between non-empty items.
     "Dr. John Quincy Public Esq.\nChief Scientist\n",
     {"+1-555-0100        ( Work, Voice )\n", "Telephone        ( Cell )\n    +1-555-0101\n",
      // Structured values under their sub-labels.
      "Family name  Public\n", "     Region  IL\n",
      // A quoted-printable soft line break joins the two lines.
      "nine to five; on Fridays",
      // UTF-8 (quoted-printable and plain) and windows-1251 values.
      "Family name  M\xC3\xBCller\n", "Br\xC3\xB6tchen jeden Morgen ab 6 Uhr \xE2\x80\x94 bitte am Hintereingang",
      "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0\n",
      // Objects are read back and identified by their bytes.
      "[Photo: PNG image, 186 bytes]", "[Sound: WAV sound, 1004 bytes]",
      // One blank line between cards: the second card follows its
      // predecessor's last line, its time of revision in words.
      "Revision\n    2024-01-15 09:30 UTC\n\nJ\xC3\xBCrgen M\xC3\xBCller\n"},
     {}},
    // A card with escapes.
    {"Card30AsText",
     {Example("card30.vcf")},
     std::nullopt,
     "",
     {"    Analytical Engines, Ltd.\n    Computing\n",
      "machine.\n    Her notes on the engine; a translation of Menabrea's paper, with additions, "
      "ran to three times its length.\n",
      "[Photo: PNG image, 111 bytes]"},
     {}},
    {"CalendarAsText",
     {Example("calendar.vcs")},
     std::nullopt,
     "Quarterly planning meeting\nRoom 4.12, Main Building\n2024-03-12 09:00 UTC\n",
     {"Attendee  John Public <john.public@example.com>\n    Role  OWNER\n", "[agenda.txt: data, 112 bytes]",
      "\nSend the minutes of the planning meeting\n"},
     {}},
    // One self-contained page.
    {"ContactsAsHtml",
     {"--format", "html", Example("contacts.vcf")},
     std::nullopt,
     "<!DOCTYPE html>",
     {"</html>\n", "<img class=\"object\" alt=\"Photo\" src=\"data:image/png;base64,iVBORw0KGgo",
      "<audio class=\"object\" controls src=\"data:audio/wav;base64,UklGR",
      "<a href=\"https://www.example.com/~jpublic\"", "<a href=\"mailto:john.public@example.com\"",
      // The module's styles as CSS: the label style bold, the name 22pt.
      "#i1 .s0{font-weight:bold;", "font-size:22pt;"},
     // Nothing is loaded from elsewhere; no NUL byte.
     {"http://", std::string(1, '\0')}},
    {"CalendarAsHtml",
     {"--format", "html", Example("calendar.vcs")},
     std::nullopt,
     "",
     {"download=\"agenda.txt\" href=\"data:application/octet-stream;base64,UXVhcnRlcmx5"},
     {}},
    // Every call.
    {"Card30AsTrace",
     {"--format", "trace", Example("card30.vcf")},
     std::nullopt,
     "# file ",
     {"# section 1\nStartSection 0 0 0\nSetTextOptionA 1 0\n", "BeginTag 0xA008001C 0 {28,0,0,0,0xFFFFFFFF,0xFFFFFFFF,0}\n",
      "SetTabStop {2,0,0,2160}\n", "chars \"Ada Lovelace\"\n", "PutGraphic {id=1}\n", "PutBreak 2 0\n"},
     {}},
    // The number and name of each section; the file's name first when there
    // are several.
    {"ContactsAsList",
     {"--list", Example("contacts.vcf")},
     "1\tDr. John Quincy Public Esq.\n2\tJ\xC3\xBCrgen M\xC3\xBCller\n"
     "3\t\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0\n",
     "",
     {},
     {}},
    {"CalendarAsList",
     {"--list", Example("calendar.vcs")},
     "1\tQuarterly planning meeting\n2\tSend the minutes of the planning meeting\n",
     "",
     {},
     {}},
    {"TwoFilesAsList",
     {"--list", Example("card30.vcf"), Example("calendar.vcs")},
     Example("card30.vcf") + "\t1\tAda Lovelace\n" + Example("calendar.vcs") + "\t1\tQuarterly planning meeting\n" +
         Example("calendar.vcs") + "\t2\tSend the minutes of the planning meeting\n",
     "",
     {},
     {}},
};

// TEST_P needs a fixture class to carry its parameter. It holds no state, so the cases do not
// depend on each other.
class ExampleOutput : public testing::TestWithParam<ExampleCase> {};

// One body serves the whole table. It requires exit status 0 and an empty standard error, so a
// case that should fail or print a notice does not belong in kExampleCases.
TEST_P(ExampleOutput, HoldsWhatAPersonReads) {
    const ExampleCase &c = GetParam();
    const Result r = Vcfview(c.args);
    // A failed run ends the case here with the program's own message, ahead of a long list of
    // missing pieces.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (c.whole) {
        EXPECT_EQ(r.out, *c.whole);
    }
    // A match at 0 is the one accepted result: rfind with position 0 returns npos when the output
    // starts differently.
    EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << r.out;
    for (const std::string &piece : c.holds) EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    for (const std::string &piece : c.lacks) EXPECT_EQ(r.out.find(piece), std::string::npos) << piece;
}

// Gives the parameterised cases names that begin with "ViewerExamples/", so the filter
// ViewerExamples* selects them together with the plain tests of that group.
INSTANTIATE_TEST_SUITE_P(ViewerExamples, ExampleOutput, testing::ValuesIn(kExampleCases), testcases::CaseName());

// Goes down the document level by level, from file to section to paragraph and object. Each
// array's size is asserted before a fixed index is used on it, except for paragraphs and runs.
TEST(ViewerExamples, JsonFollowsTheSchema) {
    const Result r = Vcfview({"--format", "json", kExamples + "/contacts.vcf"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = ParseOrFail(r.out, "contacts json");
    EXPECT_EQ(j["vcfview"].number, 1);
    ASSERT_EQ(j["files"].size(), 1u);
    const Json &file = j["files"][0];
    EXPECT_EQ(file["format"].string, "vcard");
    EXPECT_EQ(file["fileId"].number, 1141);
    // contacts.vcf holds three cards, the same three that the ContactsAsList case names.
    ASSERT_EQ(file["sections"].size(), 3u);
    const Json &s1 = file["sections"][0];
    EXPECT_EQ(s1["index"].number, 1);
    // "end" tells what closed a section: "section" when another one follows and "input" when the
    // input ran out, as the third and last card shows.
    EXPECT_EQ(s1["end"].string, "section");
    EXPECT_EQ(file["sections"][2]["end"].string, "input");
    EXPECT_EQ(s1["title"].string, "Dr. John Quincy Public Esq.");
    EXPECT_TRUE(s1["paragraphs"][0]["summary"].boolean);
    EXPECT_EQ(s1["paragraphs"][0]["runs"][0]["style"].string, "summaryA");
    // Objects are listed per section. The first card has just its photo, although extracting the
    // whole file also yields a sound.
    ASSERT_EQ(s1["objects"].size(), 1u);
    const Json &photo = s1["objects"][0];
    EXPECT_EQ(photo["kind"].string, "photo");
    EXPECT_EQ(photo["type"].string, "image/png");
    EXPECT_EQ(photo["size"].number, 186);
    EXPECT_GT(photo["offset"].number, 0);
    // The object run points at the object, in a paragraph labelled PHOTO.
    bool found = false;
    for (const Json &p : s1["paragraphs"].array) {
        for (const Json &run : p["runs"].array) {
            // The type decides and not the value, because 0 is a real index: it is the first
            // object of the section, which is the very one expected here.
            if (run["object"].type == Json::Type::Number) {
                found = true;
                EXPECT_EQ(p["labelId"].number, 79402);
                EXPECT_EQ(run["object"].number, 0);
            }
        }
    }
    // Without this check the test would pass on a document in which no run points at an object, as
    // the expectations inside the loop would not be reached.
    EXPECT_TRUE(found);
}

TEST(ViewerExamples, TitleIsTheNameOrTheSummary) {
    // A card is called by its name, else its organisation; its job title,
    // phones, e-mail addresses and address are no name.  An entry is called
    // by its summary.
    const std::string dir = Scratch();
    struct Case {
        const char *file;
        std::string body;
        std::string title;
    };
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    const std::string end = "END:VCARD\r\n";
    // In n.vcf the family name comes first in the property, Public;John, and the title turns it
    // round to John Public. In org.vcf the two parts of the organisation are joined by a blank.
    // phone.vcf, mail.vcf and title.vcf have neither a name nor an organisation, so their title is
    // empty.
    const std::vector<Case> cases = {
        {"fn.vcf", card + "FN:Ann Example\r\nTITLE:Boss\r\nTEL;HOME:1\r\n" + end, "Ann Example"},
        {"n.vcf", card + "N:Public;John\r\nORG:Widgets\r\n" + end, "John Public"},
        {"org.vcf", card + "TITLE:Boss\r\nORG:Widgets;Research\r\nTEL;HOME;FAX:1\r\n" + end, "Widgets Research"},
        {"phone.vcf", card + "TEL;HOME;FAX:555\r\n" + end, ""},
        {"mail.vcf", card + "EMAIL;INTERNET;WORK:a@example.com\r\nEMAIL;PREF:b@example.com\r\n" + end, ""},
        {"title.vcf", card + "TITLE:Boss\r\nADR:;;1 Main St;Town\r\n" + end, ""},
        {"cal.vcs",
         "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nLOCATION:Room 1\r\nSUMMARY:Lunch\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         "Lunch"},
    };
    for (const Case &c : cases) {
        const std::string f = dir + "/" + c.file;
        WriteFile(f, c.body);
        const Result list = Vcfview({"--list", f});
        ASSERT_EQ(list.status, 0) << c.file << list.err;
        // The list prints "(no name)" where the title is empty, while the JSON checked below keeps
        // the empty string. The expected text is therefore derived from the title, and each case
        // states it once.
        EXPECT_EQ(list.out, "1\t" + (c.title.empty() ? std::string("(no name)") : c.title) + "\n") << c.file;
        const Json j = ParseOrFail(Vcfview({"--format", "json", f}).out, c.file);
        EXPECT_EQ(j["files"][0]["sections"][0]["title"].string, c.title) << c.file;
    }
}

// ---------------------------------------------------------------------------
// Every format on every input: no crash, exit 0, or 1 for a refused file.

TEST(ViewerCorpus, EveryFormatOnEveryFile) {
    const std::vector<std::string> files = AllInputs();
    // Keeps the test from passing on the four examples alone when the corpus is missing or cut
    // short.
    ASSERT_GT(files.size(), 100u);
    // Counts refused runs and not refused files, so one refused file adds one for each format.
    int refused = 0;
    for (const std::string &f : files) {
        for (const std::string &format : kFormats) {
            const Result r = Vcfview({"--format", format, f});
            // Status 2, which the program uses for wrong options, is not accepted either. The
            // assertion ends the whole test at the first bad run and names the format and the
            // file.
            ASSERT_TRUE(r.status == 0 || r.status == 1) << format << " " << f << " status " << r.status << "\n" << r.err;
            if (r.status == 1) {
                EXPECT_EQ(r.err, "vcfview: " + f + kRefused) << format;
                if (format == "json") {
                    // JSON lists the input all the same, with why it failed.
                    const Json j = ParseOrFail(r.out, f);
                    EXPECT_EQ(j["files"][0]["sections"].size(), 0u) << f;
                    EXPECT_EQ(j["files"][0]["status"].number, 1) << f;
                    // kRefused begins with the ": " that follows the file name and ends with a
                    // line feed, and the JSON error has neither. substr(2) takes off the first two
                    // characters, and the line feed is added on the other side.
                    EXPECT_EQ(j["files"][0]["errors"][0].string + "\n", kRefused.substr(2)) << f;
                } else {
                    // The formats other than JSON write nothing at all for a refused input, so no
                    // empty page or heading is left in the output.
                    EXPECT_EQ(r.out, "");
                }
                ++refused;
                continue;
            }
            EXPECT_EQ(r.err, "") << format << " " << f;
            EXPECT_FALSE(r.out.empty()) << format << " " << f;
            // The result is dropped: here it matters only that the output parses.
            if (format == "json") ParseOrFail(r.out, f);
            if (format == "html") {
                EXPECT_EQ(r.out.find("<script"), std::string::npos) << f;
                EXPECT_NE(r.out.find("</html>"), std::string::npos) << f;
            }
            if (format != "trace") {
                EXPECT_FALSE(HasRawControl(r.out)) << format << " " << f;
            }
        }
    }
    // The corpus holds one file whose first line is no BEGIN line at all
    // (BEGIN;); files that begin with a calendar entry are read.
    EXPECT_EQ(refused, 1 * static_cast<int>(kFormats.size()));
}

// ---------------------------------------------------------------------------
// Random access and paging

TEST(ViewerRandomAccess, SectionsJoinToTheFullOutput) {
    // The examples and every corpus file with several cards or entries.
    std::vector<std::string> files = Examples();
    for (const std::vector<std::string> &cols : testmanifest::Rows(std::string(VCF_CORPUS_DIR) + "/MANIFEST.tsv")) {
        // Column 7 is a comma-separated list of tags. With a comma put at each end, ",multi,"
        // matches a whole tag wherever it stands: "a,multi" becomes ",a,multi,", while "multiline"
        // does not match. Rows too short to have the column are passed over before it is read.
        if (cols.size() > 7 && (std::string(",").append(cols[7]).append(",")).find(",multi,") != std::string::npos)
            files.push_back(std::string(VCF_CORPUS_DIR) + "/files/" + cols[0]);
    }
    // The four examples are already in the list, so this asks for at least seven files from the
    // manifest.
    ASSERT_GT(files.size(), 10u);
    for (const std::string &f : files) {
        const Result full = Vcfview({f});
        ASSERT_EQ(full.status, 0) << f;
        const Result list = Vcfview({"--list", f});
        // The list prints one line per section, so its line feeds give the number of sections.
        // This holds as long as a title cannot bring a line feed of its own into the list.
        const auto count = static_cast<std::size_t>(std::count(list.out.begin(), list.out.end(), '\n'));
        // With no sections both sides of the comparisons below could be empty and still agree.
        ASSERT_GT(count, 0u) << f;
        // Text: the sections, each shown alone, joined by the blank line
        // that separates cards, give the whole document.
        std::string joined;
        // Sections are numbered from 1 on the command line, so the loop runs up to and including
        // count.
        for (std::size_t i = 1; i <= count; ++i) {
            const Result one = Vcfview({"--section", std::to_string(i), f});
            ASSERT_EQ(one.status, 0) << f << " section " << i << ": " << one.err;
            // A section that prints nothing adds no separator either. For the outputs "A\n", ""
            // and "B\n" the joined text is "A\n\nB\n"; without this line it would hold one more
            // blank line than the full output.
            if (one.out.empty()) continue;
            if (!joined.empty()) joined += "\n";
            joined += one.out;
        }
        EXPECT_EQ(joined, full.out) << f;
        // JSON: each section equals its part of the full document, objects
        // (numbers, offsets, sizes) included.
        const Result fullJson = Vcfview({"--format", "json", f});
        const std::vector<std::string> fullLines = SectionLines(fullJson.out);
        // The index arithmetic in the last loop needs one line for each section that the list
        // counted.
        ASSERT_EQ(fullLines.size(), count) << f;
        std::string all;
        // Builds the numbers from the last to the first, "3,2,1" for three sections. The condition
        // i >= 1 matters because i is unsigned: it stops at 0, where i >= 0 would be true without
        // end.
        for (std::size_t i = count; i >= 1; --i) {
            if (!all.empty()) all += ',';
            all += std::to_string(i);
        }
        // Asking in reverse means that no section is read straight after the one before it, so its
        // content cannot depend on having passed through the document in order.
        const Result reversed = Vcfview({"--format", "json", "--section", all, f});
        ASSERT_EQ(reversed.status, 0) << reversed.err;
        const std::vector<std::string> lines = SectionLines(reversed.out);
        ASSERT_EQ(lines.size(), count);
        // Line i of the reversed run is section count - i. With three sections, lines[0] is
        // section 3 and is compared with fullLines[2].
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(lines[i], fullLines[count - 1 - i]) << f << " section " << count - i;
    }
}

// Separates two kinds of error. A number beyond the last section is a fault of that input, with
// status 1 and the other sections still shown; a value that cannot be a section number is a usage
// error, with status 2.
TEST(ViewerRandomAccess, MissingSectionIsAnError) {
    const std::string f = kExamples + "/contacts.vcf";
    const Result r = Vcfview({"--section", "2,9", f});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vcfview: " + f + ": no section 9 (it has 3)\n");
    EXPECT_EQ(r.out, Vcfview({"--section", "2", f}).out) << "the sections that exist are still shown";
    // Numbers out of order, repeated, missing: each shown where it is asked for.
    const std::vector<std::string> all = SectionLines(Vcfview({"--format", "json", f}).out);
    ASSERT_EQ(all.size(), 3u);
    // The two options add up to the single request 3,1,3,9,1. Section 9 does not exist and drops
    // out, which leaves 3,1,3,1 in that order, repeats included.
    const Result mixed = Vcfview({"--format", "json", "--section", "3,1,3", "-s", "9,1", f});
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, "vcfview: " + f + ": no section 9 (it has 3)\n");
    EXPECT_EQ(SectionLines(mixed.out), (std::vector<std::string>{all[2], all[0], all[2], all[0]}));
    // Sections count from 1, so 0 is turned down as an option value and not reported as a missing
    // section.
    EXPECT_EQ(Vcfview({"--section", "0", f}).status, 2);
    EXPECT_EQ(Vcfview({"--section", "x", f}).status, 2);
}

// Options that change how an input is read, not what is shown: each value
// gives the output and the exit status of a run without the option.
struct SameOutputCase {
    const char *name;
    // A function and not a list, so the corpus is read when the test runs and not while the table
    // is being initialised.
    std::vector<std::string> (*inputs)();
    std::vector<std::string> formats;
    std::string option;
    std::vector<std::string> values;
};

// The first row is by far the larger: four formats, each with one plain run and two with the
// option, make 12 runs for each input. The second row makes 12 runs in all, from four examples in
// one format.
const std::vector<SameOutputCase> kSameOutputCases = {
    {"PageSize", AllInputs, kFormats, "--page-size", {"1", "3"}},
    {"BufferKib", Examples, {"json"}, "--buffer-kib", {"1", "64"}},
};

class OptionKeepsTheOutput : public testing::TestWithParam<SameOutputCase> {};

// Nothing here says what the right output is; it is taken from a run without the option. A mistake
// that both runs share is left to the other tests.
TEST_P(OptionKeepsTheOutput, Unchanged) {
    const SameOutputCase &c = GetParam();
    for (const std::string &f : c.inputs()) {
        for (const std::string &format : c.formats) {
            // Made once per file and format and reused for each value of the option.
            const Result full = Vcfview({"--format", format, f});
            for (const std::string &value : c.values) {
                // The expectations below do not name the run, so the trace adds the format,
                // option, value and file to a failure.
                SCOPED_TRACE(format + " " + c.option + " " + value + " " + f);
                const Result r = Vcfview({"--format", format, c.option, value, f});
                // The status is compared and not required to be 0, because the inputs may include
                // files that the program refuses.
                EXPECT_EQ(r.status, full.status);
                EXPECT_EQ(r.out, full.out);
            }
        }
    }
}

// The prefix puts these cases under ViewerRandomAccess in a test filter, beside the plain tests of
// that name.
INSTANTIATE_TEST_SUITE_P(ViewerRandomAccess, OptionKeepsTheOutput, testing::ValuesIn(kSameOutputCases),
                         testcases::CaseName());

// ---------------------------------------------------------------------------
// Batch

TEST(ViewerBatch, JobsEqualSequential) {
    // The list mixes good files, a refused one from the corpus and, at the end, a path that does
    // not exist. The comparison of standard error therefore also covers the order of messages when
    // several jobs run.
    std::vector<std::string> args = AllInputs();
    args.push_back("/nonexistent/card.vcf");
    for (const std::string &format : {std::string("text"), std::string("json"), std::string("html")}) {
        std::vector<std::string> seq = {"--format", format};
        seq.insert(seq.end(), args.begin(), args.end());
        // Differs from the sequential command in --jobs alone, so any difference in the results
        // comes from the sharing of work.
        std::vector<std::string> par = {"--jobs", "4", "--format", format};
        par.insert(par.end(), args.begin(), args.end());
        const Result a = Vcfview(seq);
        const Result b = Vcfview(par);
        // One bad input is enough for status 1, although the others are converted.
        EXPECT_EQ(a.status, 1);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.out, a.out) << format;
        EXPECT_EQ(b.err, a.err) << format;
        if (format == "json") {
            const Json j = ParseOrFail(a.out, "several inputs");
            // The inputs share one JSON document, with one entry in "files" for each of them.
            EXPECT_GT(j["files"].size(), 100u);
        }
        if (format == "text") {
            // With several inputs the text format puts a heading with the file's name before its
            // content. With a single input there is none, as the ContactsAsText case shows.
            EXPECT_NE(a.out.find("==> " + kExamples + "/card30.vcf <==\n"), std::string::npos);
        }
    }
}

TEST(ViewerBatch, DirectoriesAndOutputDirectory) {
    const std::string dir = Scratch();
    WriteFile(dir + "/in/b/two.vcf", "BEGIN:VCARD\r\nFN:Two\r\nEND:VCARD\r\n");
    // The extension in capitals has to be recognised as well.
    WriteFile(dir + "/in/a.VCF", "BEGIN:VCARD\r\nFN:One\r\nEND:VCARD\r\n");
    // This is a valid card, so if it is left out of the list it is because of the file's name and
    // not its content.
    WriteFile(dir + "/in/b/skip.txt", "BEGIN:VCARD\r\nFN:Skipped\r\nEND:VCARD\r\n");
    WriteFile(dir + "/in/c/two.vcs", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Three\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const Result list = Vcfview({"--list", dir + "/in"});
    ASSERT_EQ(list.status, 0) << list.err;
    // The files come in the order of their paths, not in the order they were written above. One
    // operand was given, but it stands for several inputs, so each line starts with the file's
    // name.
    EXPECT_EQ(list.out, dir + "/in/a.VCF\t1\tOne\n" + dir + "/in/b/two.vcf\t1\tTwo\n" + dir + "/in/c/two.vcs\t1\tThree\n");

    // Several inputs and -o: one file per input, the tree below the
    // directory's parent mirrored, each name with the format's extension.
    const Result r = Vcfview({"-o", dir + "/out", "--format", "html", dir + "/in"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The new extension is added to the whole name and does not replace the old one. a.vcf and
    // a.vcs in one directory would thus give a.vcf.html and a.vcs.html, not one name for both.
    EXPECT_NE(ReadFile(dir + "/out/in/a.VCF.html").find(">One</span>"), std::string::npos);
    EXPECT_NE(ReadFile(dir + "/out/in/b/two.vcf.html").find(">Two</span>"), std::string::npos);
    EXPECT_NE(ReadFile(dir + "/out/in/c/two.vcs.html").find(">Three</span>"), std::string::npos);
    // One input and -o: that file.
    ASSERT_EQ(Vcfview({"-o", dir + "/one.json", "--format", "json", dir + "/in/a.VCF"}).status, 0);
    EXPECT_NE(ReadFile(dir + "/one.json").find("\"title\":\"One\""), std::string::npos);
    // Never over an input.
    const Result over = Vcfview({"-o", dir + "/in/a.VCF", dir + "/in/a.VCF"});
    EXPECT_EQ(over.status, 1);
    // Looks for the property as the card writes it, "FN:One". The text format shows the name
    // without "FN:", so output written over the card would not match.
    EXPECT_NE(ReadFile(dir + "/in/a.VCF").find("FN:One"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Objects

TEST(ViewerExtract, WritesEveryObjectDecoded) {
    const std::string dir = Scratch();
    // Two inputs write to one directory, which is why the names made for objects begin with the
    // name of their input.
    const Result r = Vcfview({"--extract", dir + "/x", kExamples + "/contacts.vcf", kExamples + "/calendar.vcs"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An object without a file name of its own is called after its input and its number in that
    // input. The number goes on from card to card: the photo is 1 and the sound 2. The attachment
    // in the calendar has a name and keeps it.
    const std::string png = ReadFile(dir + "/x/contacts-1.png");
    ASSERT_EQ(png.size(), 186u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    // A PNG file closes with the IEND chunk's type and checksum. Finding them as the last eight
    // bytes shows that nothing was cut off or added at the end.
    EXPECT_EQ(png.substr(png.size() - 8), std::string("IEND\xAE\x42\x60\x82", 8));
    const std::string wav = ReadFile(dir + "/x/contacts-2.wav");
    ASSERT_EQ(wav.size(), 1004u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The file is compared from its first byte, so the base64 has to be decoded and nothing may
    // stand in front of the data.
    EXPECT_EQ(ReadFile(dir + "/x/agenda.txt").rfind("Quarterly planning, 12 March 2024\n", 0), 0u);
    EXPECT_NE(r.out.find("saved as " + dir + "/x/contacts-1.png]"), std::string::npos);

    // A second run never overwrites: the new files get -2.
    WriteFile(dir + "/x/agenda.txt", "mine");
    ASSERT_EQ(Vcfview({"--extract", dir + "/x", kExamples + "/contacts.vcf", kExamples + "/calendar.vcs"}).status, 0);
    // The file was changed between the two runs, so this tells it apart from one written again
    // with the same bytes.
    EXPECT_EQ(ReadFile(dir + "/x/agenda.txt"), "mine");
    EXPECT_EQ(ReadFile(dir + "/x/agenda-2.txt").size(), 112u);
    // The suffix for a name already taken comes after the object's number: 1 is the object and 2
    // the second file of that name. The bytes must still be those of the first run.
    EXPECT_EQ(ReadFile(dir + "/x/contacts-1-2.png"), png);
}

TEST(ViewerExtract, AttachmentNamesStayInside) {
    const std::string dir = Scratch();
    struct Case {
        // Put into the X-FILENAME parameter as it stands, control bytes included. It must not
        // contain a colon, which would end the parameter.
        std::string given;
        // The name expected below the output directory, which also becomes the attachment's
        // content.
        std::string written;
    };
    // Whatever precedes the last slash or backslash is dropped, so "../../x" gives "x". Nothing
    // usable remains of "..", and as the fourth attachment of cal.vcs it becomes "cal-4.bin". A
    // leading dot goes, each control byte turns into "_" and a run of dots shrinks to one. The
    // names written must differ from each other, or a numeric suffix would be added.
    const std::vector<Case> cases = {
        {"../../x", "x"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini"},
        {"..", "cal-4.bin"},
        {".hidden", "hidden"},
        {"a\x01\x1b[2Jb.txt", "a__[2Jb.txt"},
        {"dots...txt", "dots.txt"},
    };
    std::string cal = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Files\r\n";
    // Each attachment holds the name it should get, so two files exchanged by mistake are noticed
    // when they are read back.
    for (const Case &c : cases)
        cal += "ATTACH;VALUE=BINARY;ENCODING=BASE64;X-FILENAME=" + c.given + ":" +
               testbase64::Encode("data of " + c.written) + "\r\n";
    cal += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    WriteFile(dir + "/cal.vcs", cal);
    const Result r = Vcfview({"--extract", dir + "/out", dir + "/cal.vcs"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    // Walks the whole scratch directory and not just "out", so a file written beside the output
    // directory turns up as an extra name.
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(names.begin(), names.end());
    // The input lies in the scratch directory too and is part of the listing.
    std::vector<std::string> expected = {"cal.vcs"};
    for (const Case &c : cases) expected.push_back("out/" + c.written);
    std::sort(expected.begin(), expected.end());
    // The full lists are compared. An extra file fails the test, and so does a missing one, such
    // as an attachment that went to some place above the scratch directory.
    EXPECT_EQ(names, expected);
    for (const Case &c : cases) EXPECT_EQ(ReadFile(dir + "/out/" + c.written), "data of " + c.written) << c.given;
}

TEST(ViewerExtract, JobsNumberNamesInInputOrder) {
    // Three inputs called "a": their objects' names are numbered in input
    // order however the work is shared, even when the first input takes
    // much longer to reach its object.
    const std::string dir = Scratch();
    std::string slow;
    // Twenty thousand cards without an object stand before the first input's photo. With three
    // jobs the other two inputs can reach theirs long before it, which is the situation that could
    // spoil the numbering.
    for (int i = 0; i < 20000; ++i) slow += "BEGIN:VCARD\r\nFN:Filler " + std::to_string(i) + "\r\nEND:VCARD\r\n";
    // The data starts with the GIF signature, which agrees with the declared type. The rest says
    // which input it came from.
    auto card = [](const std::string &who) {
        return "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:" + who + "\r\nPHOTO;ENCODING=BASE64;TYPE=GIF:" +
               testbase64::Encode("GIF89a " + who) + "\r\nEND:VCARD\r\n";
    };
    WriteFile(dir + "/in/1/a.vcf", slow + card("first"));
    WriteFile(dir + "/in/2/a.vcf", card("second"));
    WriteFile(dir + "/in/3/a.vcf", card("third"));
    // Index 0 holds the results of the run without --jobs, index 1 those with three jobs.
    std::vector<std::string> runs[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
        // Each run gets an empty directory. In a shared one the files of the first run would push
        // the second run's names on to higher numbers.
        const std::string out = dir + "/x" + std::to_string(parallel);
        std::vector<std::string> args = {"--format", "json", "--extract", out};
        if (parallel == 1) args.insert(args.end(), {"--jobs", "3"});
        for (const char *in : {"/in/1/a.vcf", "/in/2/a.vcf", "/in/3/a.vcf"}) args.push_back(dir + in);
        const Result r = Vcfview(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Json j = ParseOrFail(r.out, "extract");
        for (const Json &file : j["files"].array) {
            // The object is in the last section of each file: the first input has 20001 sections,
            // the others one.
            const std::string saved = file["sections"].array.back()["objects"][0]["savedAs"].string;
            // Makes sure the path starts with the directory that is cut off on the next line.
            // Without that prefix the names of the two runs, which go to different directories,
            // could not be compared.
            ASSERT_EQ(saved.rfind(out + "/", 0), 0u) << saved;
            runs[parallel].push_back(saved.substr(out.size() + 1) + "=" + ReadFile(saved));
        }
    }
    // The three inputs share the stem "a", and each object is number 1 in its input, so all three
    // ask for a-1.gif. The first input gets it, and the others get -2 and -3 in input order.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"a-1.gif=GIF89a first", "a-1-2.gif=GIF89a second", "a-1-3.gif=GIF89a third"}));
    EXPECT_EQ(runs[1], runs[0]);
}

TEST(ViewerExtract, ManyAttachmentsOfOneName) {
    // Two inputs whose attachments all share one name: numbered from the
    // plain name up in input and file order, with and without --jobs.
    const std::string dir = Scratch();
    // The numbers checked below are all derived from this value, so it can be changed in this one
    // place.
    constexpr int kEach = 150;
    for (int input = 1; input <= 2; ++input) {
        std::string cal = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:Files\r\n";
        // The content is "input/position", which ties each numbered file to the attachment it came
        // from.
        for (int i = 0; i < kEach; ++i)
            cal += "ATTACH;VALUE=BINARY;ENCODING=BASE64;X-FILENAME=f.txt:" +
                   testbase64::Encode(std::to_string(input) + "/" + std::to_string(i)) + "\r\n";
        cal += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        WriteFile(dir + "/in" + std::to_string(input) + ".vcs", cal);
    }
    for (const char *jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        // One directory for each value of --jobs, so that both runs start from names that are
        // free.
        const std::string out = dir + "/out" + jobs;
        const Result r = Vcfview({"-q", "-j", jobs, "--format", "json", "--extract", out, dir + "/in1.vcs", dir + "/in2.vcs"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(out + "/f.txt"), "1/0");
        EXPECT_EQ(ReadFile(out + "/f-2.txt"), "1/1");
        // The plain name counts as number 1, so attachment i of the first input gets number i + 1.
        // With 150 each, f-150.txt holds "1/149", f-151.txt begins the second input with "2/0" and
        // f-300.txt holds "2/149".
        EXPECT_EQ(ReadFile(out + "/f-" + std::to_string(kEach) + ".txt"), "1/" + std::to_string(kEach - 1));
        EXPECT_EQ(ReadFile(out + "/f-" + std::to_string(kEach + 1) + ".txt"), "2/0");
        EXPECT_EQ(ReadFile(out + "/f-" + std::to_string(2 * kEach) + ".txt"), "2/" + std::to_string(kEach - 1));
        std::size_t files = 0;
        for (const auto &e : fs::directory_iterator(out)) files += e.is_regular_file() ? 1 : 0;
        // The checks above are samples; the total of 300 shows that no attachment was lost or
        // written twice. The braces accept the value because it is a constant that fits the type.
        EXPECT_EQ(files, std::size_t{2 * kEach});
    }
}

// ---------------------------------------------------------------------------
// Outside input stays data

TEST(ViewerSafety, HostileValuesInEveryFormat) {
    const std::string dir = Scratch();
    // An SVG document with a handler, declared as GIF in the card below. Its bytes are no GIF, so
    // the type must not be taken from the declaration.
    const std::string notImage = testbase64::Encode("<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>");
    // Each property puts markup or control bytes in a different place: name, note, link, mail
    // address, parameter, and the object's data. One card thus reaches the different parts of the
    // page where a value is written.
    const std::string card =
        "BEGIN:VCARD\r\nVERSION:2.1\r\n"
        "FN:Eve \"<b>\" & 'x' \x1b[31mred\x07\r\n"
        "NOTE:<script>alert(1)</script>\r\n"
        "URL:javascript:alert(1)\r\n"
        "URL:https://ok.example/\"onmouseover=\"alert(1)\r\n"
        "EMAIL;INTERNET:x\"@y.example<img src=x>\r\n"
        "X-EVIL;X-<img src=x onerror=alert(1)>=1:</div><iframe>\r\n"
        "PHOTO;ENCODING=BASE64;TYPE=GIF:" + notImage + "\r\n"
        "END:VCARD\r\n";
    WriteFile(dir + "/evil.vcf", card);
    const std::string f = dir + "/evil.vcf";

    const Result html = Vcfview({"--format", "html", f});
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_EQ(html.out.find("<script"), std::string::npos);
    EXPECT_EQ(html.out.find("<iframe"), std::string::npos);
    // The viewer's own pictures begin "<img class=", as the ContactsAsHtml case shows, so this
    // text could come only from a value of the card.
    EXPECT_EQ(html.out.find("<img src"), std::string::npos);
    EXPECT_EQ(html.out.find("<b>"), std::string::npos);
    // The address may still appear as text; it must just not become a link.
    EXPECT_EQ(html.out.find("href=\"javascript"), std::string::npos);
    // Searched with a real double quote, since the name of the handler alone does appear inside
    // the escaped address.
    EXPECT_EQ(html.out.find("onmouseover=\""), std::string::npos);
    EXPECT_EQ(html.out.find("data:image"), std::string::npos) << "not an image by its bytes";
    // The checks above would also pass if the values were dropped. This one and the next require
    // them to be there, in escaped form.
    EXPECT_NE(html.out.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.out.find("Eve &quot;&lt;b&gt;&quot; &amp; &#39;x&#39;"), std::string::npos);
    EXPECT_FALSE(HasRawControl(html.out));
    // The quote in the URL cannot end the attribute.
    EXPECT_NE(html.out.find("href=\"https://ok.example/%22onmouseover=%22alert(1)\""), std::string::npos);

    const Result json = Vcfview({"--format", "json", f});
    ASSERT_EQ(json.status, 0);
    // The raw document is examined before it is parsed. The control bytes are there as JSON
    // escapes, and parsing turns them back into the bytes that the loop below looks for.
    EXPECT_FALSE(HasRawControl(json.out));
    const Json j = ParseOrFail(json.out, "hostile json");
    const Json &s = j["files"][0]["sections"][0];
    // The title leaves out the escape and bell bytes, while the paragraph runs keep them. The
    // printable "[31m" after the escape byte stays in both.
    EXPECT_EQ(s["title"].string, "Eve \"<b>\" & 'x' [31mred");
    bool note = false, name = false;
    for (const Json &p : s["paragraphs"].array) {
        for (const Json &run : p["runs"].array) {
            // A value's run begins with the two tabs that set it off from its label, so they
            // belong to the expected text.
            if (run["text"].string == "\t\t<script>alert(1)</script>") note = true;
            if (run["text"].string == "\t\tEve \"<b>\" & 'x' \x1b[31mred\x07") name = true;
        }
    }
    EXPECT_TRUE(note) << "JSON keeps the value exactly";
    EXPECT_TRUE(name) << "control characters escaped, not lost";
    EXPECT_EQ(s["objects"][0]["type"].string, "application/octet-stream");

    for (const char *format : {"text", "trace"}) {
        const Result r = Vcfview({"--format", format, f});
        ASSERT_EQ(r.status, 0);
        EXPECT_FALSE(HasRawControl(r.out)) << format;
    }
    const Result list = Vcfview({"--list", f});
    EXPECT_FALSE(HasRawControl(list.out));
    // In the text format each control byte is shown as U+FFFD, which is EF BF BD in UTF-8, so a
    // reader can see that something stood there.
    EXPECT_NE(Vcfview({f}).out.find("Eve \"<b>\" & 'x' \xEF\xBF\xBD[31mred\xEF\xBF\xBD"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Character sets, byte-order marks, standard input

// One value far larger than every buffer of the viewer (the output's
// 64 KiB, the JSON spool's 1 MiB in memory): every format writes all of it,
// in order, and the JSON of its section stays valid.
TEST(ViewerStreaming, AValueLargerThanEveryBuffer) {
    const std::string dir = Scratch();
    std::string note;
    // The loop has no limit on i and ends when the note reaches 3 MiB, which is 3 << 20 or 3145728
    // bytes. The running number makes each piece different, so a lost, repeated or misplaced piece
    // changes the text.
    for (int i = 0; note.size() < (3u << 20); ++i) note += "line " + std::to_string(i) + " of a long note; ";
    note += "end.";
    // The TEL line after the note shows that reading goes on at the right place once the long
    // value is over.
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big Note\r\nNOTE:" + note + "\r\nTEL:1\r\nEND:VCARD\r\n";
    // The same card twice, so the second section starts after a value that has already gone
    // through every buffer.
    WriteFile(dir + "/big.vcf", card + card);
    const Result text = Vcfview({dir + "/big.vcf"});
    EXPECT_EQ(text.status, 0);
    // Found as one piece, this proves that the note is complete, in order and followed directly by
    // the next property.
    const std::string block = "Note\n    " + note + "\nTelephone\n    1\n";
    const std::size_t first = text.out.find(block);
    ASSERT_NE(first, std::string::npos);
    // The search starts behind the first block; from the beginning it would find that one again.
    EXPECT_NE(text.out.find(block, first + block.size()), std::string::npos) << "the second card";

    const Result json = Vcfview({"--format", "json", dir + "/big.vcf"});
    EXPECT_EQ(json.status, 0);
    const Json j = ParseOrFail(json.out, "json");
    const Json &sections = j["files"][0]["sections"];
    ASSERT_EQ(sections.size(), 2u);
    for (std::size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(sections[s]["title"].string, "Big Note");
        bool found = false;
        for (const Json &p : sections[s]["paragraphs"].array)
            for (const Json &r : p["runs"].array) found |= r["text"].string == "\t\t" + note;
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(std::string(sections[1]["end"].string), "input");

    const Result html = Vcfview({"--format", "html", dir + "/big.vcf"});
    EXPECT_EQ(html.status, 0);
    // The last 4096 bytes are enough to show that the value was written to its end. The note has
    // no character that HTML escapes, so it can be searched for as it is.
    EXPECT_NE(html.out.find(note.substr(note.size() - 4096)), std::string::npos);
    // "</html>\n" is eight bytes long, so its last occurrence must be exactly at the end, with
    // nothing written after it.
    EXPECT_EQ(html.out.rfind("</html>\n"), html.out.size() - 8);
}

// The options as CLI11 takes them: every spelling of a value, the last of a
// repeated option, grouped short flags, "--" before names that look like
// options.
TEST(ViewerOptions, EverySpellingOfAnOption) {
    const std::string card = kExamples + "/card30.vcf";
    const std::string json = Vcfview({"--format", "json", card}).out;
    // An empty reference would let each comparison below succeed on runs that print nothing.
    ASSERT_FALSE(json.empty());
    // In order: a value after "=", one joined to the short flag, one as a separate word, a
    // repeated option whose last value counts, and a group whose last flag takes the value.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--format=json", card}, {"-fjson", card}, {"-f", "json", card},
          {"--format", "text", "--format", "json", card}, {"-qf", "json", card}}) {
        const Result r = Vcfview(args);
        EXPECT_EQ(r.status, 0) << args[0];
        EXPECT_EQ(r.out, json) << args[0];
    }
    const Result list = Vcfview({"-lq", "--", card});
    EXPECT_EQ(list.out, "1\tAda Lovelace\n");
    // Only the letter that is not known is named, not the whole group "-Zq".
    const Result unknownShort = Vcfview({"-Zq", card});
    EXPECT_EQ(unknownShort.status, 2);
    EXPECT_EQ(unknownShort.err, "vcfview: unknown option '-Z'; try 'vcfview --help'\n");
}

TEST(ViewerInput, ByteOrderMarksAndUtf16) {
    const std::string dir = Scratch();
    // The last letter of the surname is written \x65 because a plain "e" after \x9F would be read
    // as one more digit of the hexadecimal escape. The text is limited to characters of one or two
    // UTF-8 bytes, which is all that the conversion below handles.
    const std::string plain = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Zo\xC3\xAB Stra\xC3\x9F\x65\r\nNOTE:caf\xC3\xA9\r\nEND:VCARD\r\n";
    WriteFile(dir + "/plain.vcf", plain);
    WriteFile(dir + "/bom8.vcf", "\xEF\xBB\xBF" + plain);
    // The same text as UTF-16, both byte orders.
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (std::size_t i = 0; i < plain.size();) {
        // A byte below 0x80 is the character itself and takes one step; the branch below widens
        // this to two bytes.
        uint32_t cp = static_cast<uint8_t>(plain[i]);
        std::size_t n = 1;
        // Takes five bits from the first byte and six from the second. C3 AB gives 3 << 6 | 0x2B =
        // 0xEB, written as EB 00 in one file and 00 EB in the other.
        if (cp >= 0xC0) n = 2, cp = ((cp & 0x1F) << 6) | (static_cast<uint8_t>(plain[i + 1]) & 0x3F);
        le += static_cast<char>(cp & 0xFF), le += static_cast<char>(cp >> 8);
        be += static_cast<char>(cp >> 8), be += static_cast<char>(cp & 0xFF);
        i += n;
    }
    WriteFile(dir + "/le.vcf", le);
    WriteFile(dir + "/be.vcf", be);
    // A single input gets no heading with its name, so the output of differently named files can
    // be compared as a whole.
    const Result expected = Vcfview({dir + "/plain.vcf"});
    ASSERT_EQ(expected.status, 0);
    // Checks the reference itself, since four runs that all went wrong in the same way would still
    // agree.
    EXPECT_NE(expected.out.find("Zo\xC3\xAB Stra\xC3\x9F" "e\n"), std::string::npos);
    for (const char *name : {"bom8.vcf", "le.vcf", "be.vcf"}) {
        const Result r = Vcfview({dir + "/" + name});
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out, expected.out) << name;
    }
    // Standard input is spooled, and behaves as the file.
    const Result in = Vcfview({"-"}, dir + "/le.vcf");
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.out, expected.out);
    // A BOM makes UTF-8 the default even when --charset says otherwise.
    EXPECT_EQ(Vcfview({"--charset", "windows-1252", dir + "/bom8.vcf"}).out, expected.out);
}

TEST(ViewerInput, DefaultCharacterSet) {
    const std::string dir = Scratch();
    // "caf" + E9 (Latin-1 / windows-1252), then a UTF-8 "é" in another value.
    WriteFile(dir + "/mixed.vcf", "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:caf\xE9\r\nNOTE:caf\xC3\xA9 \x80\r\nTITLE:caf\xC3\xA9\r\nEND:VCARD\r\n");
    const std::string f = dir + "/mixed.vcf";
    struct Case {
        const char *charset;
        // `name` is expected from the byte E9, which is no valid UTF-8 there, and `title` from the
        // bytes C3 A9, which are. One file thus shows how a set treats both kinds of value.
        std::string name, title;
    };
    const std::vector<Case> cases = {
        {"auto", "caf\xC3\xA9", "caf\xC3\xA9"},             // each value on its own: windows-1252, UTF-8
        {"utf-8", "caf\xEF\xBF\xBD", "caf\xC3\xA9"},        // invalid UTF-8 becomes U+FFFD
        {"ISO-8859-7", "caf\xCE\xB9", "caf\xCE\x93\xC2\xA9"},  // any set iconv knows
    };
    for (const Case &c : cases) {
        const Result r = Vcfview({"--charset", c.charset, "--format", "json", f});
        ASSERT_EQ(r.status, 0) << c.charset << r.err;
        const Json j = ParseOrFail(r.out, c.charset);
        const Json &s = j["files"][0]["sections"][0];
        EXPECT_EQ(s["title"].string, c.name) << c.charset;
        // Paragraph 0 is the name and paragraph 1 the job title, the order in which the summary
        // shows them.
        EXPECT_EQ(s["paragraphs"][1]["runs"][0]["text"].string, c.title) << c.charset;
    }
    // A name that iconv does not know is a usage error and not a problem of the input, hence 2 and
    // not 1.
    EXPECT_EQ(Vcfview({"--charset", "no-such-set", f}).status, 2);
}

// A name in each of several sets, each in a card of its own: the title (the
// summary's name) and the body's formatted name are shown decoded.
TEST(ViewerInput, NamedCharacterSets) {
    const std::string dir = Scratch();
    struct Case {
        const char *what;
        // Decides whether a backslash in the value is an escape: the two Shift_JIS cases differ in
        // this.
        const char *version;
        const char *charset;
        std::string bytes;
        std::string shown;
    };
    // 伊能 圭一: both 能 (94 5C) and 圭 (8C 5C) end in a backslash byte.
    const std::string ino = "\xE4\xBC\x8A\xE8\x83\xBD \xE5\x9C\xAD\xE4\xB8\x80";
    // For a set named Latin-1 or windows-1252, bytes that form valid UTF-8 are read as UTF-8. C3
    // BC FC is not valid, so each byte stands for one character. ISO-8859-2 is taken at its word
    // even where the bytes would be valid UTF-8. The byte 80 under ISO-8859-1 shows as the euro
    // sign, its meaning in windows-1252.
    const std::vector<Case> cases = {
        {"shift_jis 2.1", "2.1", "SHIFT_JIS", "\x88\xC9\x94\x5C \x8C\x5C\x88\xEA", ino},
        // In 3.0 the 5C of 能 is no escape: "\\," after it is the comma.
        {"shift_jis 3.0", "3.0", "SHIFT_JIS", "\x88\xC9\x94\x5C\\, \x8C\x5C\x88\xEA",
         "\xE4\xBC\x8A\xE8\x83\xBD, \xE5\x9C\xAD\xE4\xB8\x80"},
        {"gbk", "3.0", "GBK", "\xD5\xC5\xCE\xB0", "\xE5\xBC\xA0\xE4\xBC\x9F"},
        {"iso-8859-1", "2.1", "ISO-8859-1", "M\xFCller \x80", "M\xC3\xBCller \xE2\x82\xAC"},
        {"koi8-r", "2.1", "KOI8-R", "\xE9\xD7\xC1\xCE", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
        // Named Latin-1, written in UTF-8.
        {"latin1 holding utf-8", "2.1", "latin1", "M\xC3\xBCller", "M\xC3\xBCller"},
        {"windows-1252 holding utf-8", "2.1", "Windows-1252", "\xC3\x89mile", "\xC3\x89mile"},
        // ... but not when the bytes are no UTF-8, nor for another set.
        {"latin1 not utf-8", "2.1", "latin1", "\xC3\xBC\xFC", "\xC3\x83\xC2\xBC\xC3\xBC"},
        {"latin2 is latin2", "2.1", "ISO-8859-2", "\xC3\xBC", "\xC4\x82\xC5\xBA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string f = dir + "/card.vcf";
        // The file is written anew for each case under the same name, so the character set and the
        // bytes are what changes from run to run.
        WriteFile(f, std::string("BEGIN:VCARD\r\nVERSION:") + c.version + "\r\nFN;CHARSET=" + c.charset + ":" +
                         c.bytes + "\r\nEND:VCARD\r\n");
        const Result r = Vcfview({"--format", "json", f});
        ASSERT_EQ(r.status, 0) << r.err;
        const Json j = ParseOrFail(r.out, c.what);
        const Json &s = j["files"][0]["sections"][0];
        EXPECT_EQ(s["title"].string, c.shown);
        const Result text = Vcfview({f});
        // The label and the indentation are part of the search, so this finds the body's own line
        // and not the summary, which shows the same name.
        EXPECT_NE(text.out.find("Formatted name\n    " + c.shown + "\n"), std::string::npos) << text.out;
    }
}

// The Shift_JIS cards of the corpus in Japanese, as text and as HTML.
TEST(ViewerInput, ShiftJisCorpusFilesInJapanese) {
    const std::string files = std::string(VCF_CORPUS_DIR) + "/files/";
    // 安藤 and ロイド
    const std::string ando = "\xE5\xAE\x89\xE8\x97\xA4", roido = "\xE3\x83\xAD\xE3\x82\xA4\xE3\x83\x89";
    for (const char *name : {"android-v21_japanese_2.vcf", "android-v21_multiple_entry.vcf"}) {
        SCOPED_TRACE(name);
        const std::string f = files + name;
        // GTEST_SKIP returns from the whole test, so the remaining file and the address check at
        // the end are left out as well.
        if (!fs::exists(f)) GTEST_SKIP() << "no corpus at " << files;
        for (const char *format : {"text", "html"}) {
            const Result r = Vcfview({"--format", format, f});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(ando), std::string::npos) << format;
            EXPECT_NE(r.out.find(roido), std::string::npos) << format;
            EXPECT_EQ(r.out.find("\xEF\xBF\xBD"), std::string::npos) << format;   // no U+FFFD
        }
    }
    // The address of the first file is quoted-printable Shift_JIS.
    const Result r = Vcfview({files + "android-v21_japanese_2.vcf"});
    EXPECT_NE(r.out.find("\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD"), std::string::npos);   // 東京都
}

TEST(ViewerInput, TypeIsGuessedOrForced) {
    const std::string dir = Scratch();
    struct Case {
        std::string file, text;
        std::vector<std::string> options;
        // The number by which the output tells the two kinds apart: in these cases 1141 goes with
        // a card and 1196 with a calendar.
        int fileId;
        // Null means that the title is not checked, as for the calendar that is forced to be read
        // as a card.
        const char *title = nullptr;
    };
    const std::string cal = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // Not const, because the loop below adds one case for each kind of entry that can stand
    // without a calendar around it.
    std::vector<Case> cases = {
        // A calendar in a file named .vcf: the content decides, unless
        // --type says otherwise.
        {"cal.vcf", cal, {}, 1196, "Lunch"},
        {"cal.vcf", cal, {"--type", "vcard"}, 1141},
        // The BEGIN line's value is read as the module reads it: the name
        // after any blanks, whatever follows it.
        {"named.vcf", "BEGIN:VCALENDAR:\r\nBEGIN:VEVENT\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", {}, 1196},
        {"named.vcf", "BEGIN: VEVENT;x\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n", {}, 1196},
        {"card.ics", "BEGIN:VCARD:\r\nFN:Ann\r\nEND:VCARD\r\n", {}, 1141},
    };
    // A calendar entry without a VCALENDAR around it, whatever the name.
    for (const std::string kind : {"VEVENT", "VTODO", "VJOURNAL", "VFREEBUSY", "vtimezone"})
        cases.push_back({"entry.vcf", "BEGIN:" + kind + "\r\nSUMMARY:Alone\r\nEND:" + kind + "\r\n", {}, 1196});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Some cases share a file name, and each write replaces the one before. cal.vcf is left in
        // place for the check after the loop.
        WriteFile(dir + "/" + c.file, c.text);
        std::vector<std::string> args = {"--format", "json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir + "/" + c.file);
        const Json j = ParseOrFail(Vcfview(args).out, c.file);
        EXPECT_EQ(j["files"][0]["fileId"].number, c.fileId);
        if (c.title) {
            EXPECT_EQ(j["files"][0]["sections"][0]["title"].string, c.title);
        }
    }
    // --type wants the name of a type, such as "vcard"; a file extension is a usage error.
    EXPECT_EQ(Vcfview({"--type", "vcs", dir + "/cal.vcf"}).status, 2);
}

// Files as phones and mail programs write them: a LABEL parameter holding
// "\n", entries begun BEGIN:VEVENT:, a card written inside a card, calendar
// lines between two entries.
TEST(ViewerInput, RealExportsInText) {
    const std::string dir = Scratch();
    struct Fixture {
        const char *name;
        std::string text;
        // A card inside a card belongs to the section of the outer one, so nested.vcf counts as
        // one section, while two entries of a calendar count as two.
        std::size_t sections;
        std::vector<std::string> shown;   // in this order in the text
    };
    // In nested.vcf the inner card is shown indented under "Card", and the telephone after it is
    // back at the outer level. In between.ics the calendar lines between the entries appear before
    // the heading of the second entry.
    const std::vector<Fixture> fixtures = {
        {"adr.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nADR;TYPE=home;LABEL=\"a\\nb\":;;street;city;;;\r\nEND:VCARD\r\n", 1,
         {"Address        ( Home )\n", "    Street  street\n", "  Locality  city\n"}},
        {"events.vcs",
         "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT:\r\nSUMMARY:one\r\nEND:VEVENT\r\nBEGIN:VEVENT:\r\n"
         "SUMMARY:two\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         2, {"Summary\n    one\n", "Summary\n    two\n"}},
        {"nested.vcf",
         "BEGIN:VCARD\r\nN:parent\r\nBEGIN:VCARD\r\nN:nest1\r\nEND:VCARD\r\nTEL:1\r\nEND:VCARD\r\n", 1,
         {"Name\n  Family name  parent\n", "  Card\n  Name\n  Family name  nest1\nTelephone\n    1\n"}},
        {"between.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:one\r\nEND:VEVENT\r\nX-WR-CALNAME:Work\r\n"
         "METHOD:PUBLISH\r\nBEGIN:VEVENT\r\nSUMMARY:two\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         2, {"Summary\n    one\n", "X-WR-CALNAME\n    Work\nMethod\n    PUBLISH\nEvent\nSummary\n    two\n"}},
    };
    for (const Fixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        WriteFile(dir + "/" + f.name, f.text);
        const Result r = Vcfview({dir + "/" + f.name});
        ASSERT_EQ(r.status, 0) << r.err;
        // Each search starts where the last match ended, which enforces the order and keeps one
        // match from serving two pieces.
        std::size_t at = 0;
        for (const std::string &piece : f.shown) {
            const std::size_t found = r.out.find(piece, at);
            EXPECT_NE(found, std::string::npos) << piece << "\nin\n" << r.out;
            // After a piece that is not found the position stays where it was, so the pieces that
            // follow are still tested on the same rest of the output.
            if (found != std::string::npos) at = found + piece.size();
        }
        const Json j = ParseOrFail(Vcfview({"--format", "json", dir + "/" + f.name}).out, f.name);
        EXPECT_EQ(j["files"][0]["sections"].size(), f.sections);
    }
}

// ---------------------------------------------------------------------------
// Errors and conventions

TEST(ViewerErrors, RefusedAndUnreadableInputs) {
    const std::string dir = Scratch();
    WriteFile(dir + "/empty.vcf", "");
    WriteFile(dir + "/text.vcf", "Dear John,\r\nthis is not a card.\r\n");
    WriteFile(dir + "/good.vcf", "BEGIN:VCARD\r\nFN:Good\r\nEND:VCARD\r\n");
    // The good file stands among four that fail in three different ways, so the run has to carry
    // on after an error and still has errors to report after the success.
    const Result r = Vcfview({"--list", dir + "/empty.vcf", dir + "/nope.vcf", dir + "/good.vcf", "/dev/null", dir + "/text.vcf"});
    EXPECT_EQ(r.status, 1);
    // The messages are compared as one string, which also fixes their order: that of the inputs on
    // the command line.
    EXPECT_EQ(r.err, "vcfview: " + dir + "/empty.vcf" + kRefused + "vcfview: " + dir +
                         "/nope.vcf: No such file or directory\n" + "vcfview: /dev/null: not a regular file\n" +
                         "vcfview: " + dir + "/text.vcf" + kRefused);
    EXPECT_EQ(r.out, dir + "/good.vcf\t1\tGood\n") << "the other files are still converted";
    EXPECT_EQ(Vcfview({dir + "/good.vcf"}).status, 0);

    // A directory with nothing to read says so, alone or beside other inputs.
    WriteFile(dir + "/nothing/notes.txt", "BEGIN:VCARD\r\nFN:Skipped\r\nEND:VCARD\r\n");
    fs::create_directories(dir + "/void");
    const std::string nothing = ": nothing to read (no .vcf, .vcard, .vcs or .ics file in it)\n";
    const Result empty = Vcfview({dir + "/void"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "vcfview: " + dir + "/void" + nothing);
    // The directory contributes no input, which leaves good.vcf as the only one. The list
    // therefore shows it without its name, unlike the run above.
    const Result beside = Vcfview({"--list", dir + "/nothing", dir + "/good.vcf"});
    EXPECT_EQ(beside.status, 1);
    EXPECT_EQ(beside.out, "1\tGood\n");
    EXPECT_EQ(beside.err, "vcfview: " + dir + "/nothing" + nothing);
}

TEST(ViewerErrors, UnreadableDirectoriesAreReported) {
    // A folder that cannot be read, inside a directory operand or as one,
    // is reported as an unreadable file is: a message, a status line with
    // status 1, exit status 1 without --status.  Run unprivileged, since
    // root reads a folder of mode 000.
    const std::string dir = Scratch();
    WriteFile(dir + "/book/a.vcf", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n");
    WriteFile(dir + "/book/locked/b.vcf", "BEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n");
    WriteFile(dir + "/book/open/c.vcf", "BEGIN:VCARD\r\nFN:C\r\nEND:VCARD\r\n");
    WriteFile(dir + "/book/z.vcf", "BEGIN:VCARD\r\nFN:Z\r\nEND:VCARD\r\n");
    WriteFile(dir + "/top/d.vcf", "BEGIN:VCARD\r\nFN:D\r\nEND:VCARD\r\n");
    fs::permissions(dir, fs::perms::all);   // the status file is written here
    // The modes are taken away only after the files have been written, since an ordinary user
    // could not create anything in these folders afterwards.
    fs::permissions(dir + "/book/locked", fs::perms::none);
    fs::permissions(dir + "/top", fs::perms::none);

    // The operands are relative to the scratch directory, so the paths in the output and the
    // messages are short and the same on each machine.
    const Result r = VcfviewUnprivileged({"--list", "book", "top"}, dir);
    EXPECT_EQ(r.status, 1);
    // The folder that cannot be read does not end the walk: open/c.vcf and z.vcf come after it and
    // are still listed.
    EXPECT_EQ(r.out, "book/a.vcf\t1\tA\nbook/open/c.vcf\t1\tC\nbook/z.vcf\t1\tZ\n");
    EXPECT_EQ(r.err, "vcfview: book/locked: Permission denied\nvcfview: top: Permission denied\n");
    const Result s = VcfviewUnprivileged({"-q", "--status", "st.tsv", "--list", "book", "top"}, dir);
    // With --status the failures are recorded in that file, and the exit status says only that the
    // run itself was carried out.
    EXPECT_EQ(s.status, 0) << s.err;
    // The columns are the path, the status, the number of sections and the message, with a tab
    // between them. A good file ends in an empty message, hence the tab before the line feed. A
    // folder has a line in its place among the files.
    EXPECT_EQ(ReadFile(dir + "/st.tsv"), "book/a.vcf\t0\t1\t\n"
                                         "book/locked\t1\t0\tPermission denied\n"
                                         "book/open/c.vcf\t0\t1\t\n"
                                         "book/z.vcf\t0\t1\t\n"
                                         "top\t1\t0\tPermission denied\n");
    // Gives the owner access again, so that the tree can be listed and emptied later. The checks
    // above are EXPECT and not ASSERT, so a failure does not skip this step.
    fs::permissions(dir + "/book/locked", fs::perms::owner_all);
    fs::permissions(dir + "/top", fs::perms::owner_all);
}

TEST(ViewerErrors, InputsWithoutPropertiesSaySo) {
    // A BEGIN line and no property line before its END or the end of the
    // input: converted (exit 0), with the notice "no properties".
    const std::string dir = Scratch();
    const std::vector<std::pair<std::string, std::string>> empty = {
        {"closed.vcf", "BEGIN:VCARD\r\nEND:VCARD\r\n"},
        {"open.vcf", "begin:vcard\r\n"},
        {"junk.vcf", "BEGIN:VCARD\r\nno colon on this line\r\n\r\nEND:VCARD\r\n"},
        {"entry.ics", "BEGIN:VEVENT\r\nEND:VEVENT\r\n"},   // only the entry's heading
        {"alarm.vcs", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nBEGIN:VALARM\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
    };
    // One property anywhere is enough to keep the notice away: the calendar's own VERSION in the
    // first file, and a NOTE with an empty value in the second of two cards.
    const std::vector<std::pair<std::string, std::string>> full = {
        {"version.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"},
        {"some.vcf", "BEGIN:VCARD\r\nEND:VCARD\r\nBEGIN:VCARD\r\nNOTE:\r\nEND:VCARD\r\n"},
    };
    std::vector<std::string> args = {"-q", "--status", dir + "/st.tsv"};
    std::string status, notices;
    // Arguments, status lines and notices are built in the same pass, which keeps all three in the
    // order of the inputs.
    for (const auto &[name, text] : empty) {
        WriteFile(dir + "/" + name, text);
        args.push_back(dir + "/" + name);
        status += dir + "/" + name + "\t0\t1\tno properties\n";
        notices += "vcfview: " + dir + "/" + name + ": no properties\n";
    }
    for (const auto &[name, text] : full) {
        WriteFile(dir + "/" + name, text);
        args.push_back(dir + "/" + name);
        // some.vcf is the one file here with two cards, so its section count is 2. The message
        // column stays empty.
        status += dir + "/" + name + "\t0\t" + (name == "some.vcf" ? "2" : "1") + "\t\n";
    }
    for (const char *format : {"text", "json", "jsonl", "html", "trace", "csv", "list"}) {
        SCOPED_TRACE(format);
        // A fresh copy for each format; otherwise the options of the earlier rounds would pile up.
        std::vector<std::string> a = args;
        // "list" is not a value of --format but a switch of its own.
        if (std::string(format) == "list") a.push_back("--list");
        else a.insert(a.end(), {"--format", format});
        if (std::string(format) == "csv") a.insert(a.end(), {"-o", dir + "/csv"});   // contacts and calendars
        const Result r = Vcfview(a);
        EXPECT_EQ(r.status, 0) << r.err;
        // The same text is expected for each format, since the notices go to standard error and do
        // not depend on what is written to the output.
        EXPECT_EQ(r.err, notices);
        EXPECT_EQ(ReadFile(dir + "/st.tsv"), status);
    }
    // Without --status: the same notices, and still exit 0.
    const Result plain = Vcfview({"-q", dir + "/closed.vcf", "-j", "2", dir + "/some.vcf", dir + "/open.vcf"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "vcfview: " + dir + "/closed.vcf: no properties\nvcfview: " + dir + "/open.vcf: no properties\n");
    // A section shown alone speaks for itself.
    EXPECT_EQ(Vcfview({"-q", "-s", "1", dir + "/some.vcf"}).err, "vcfview: " + dir + "/some.vcf: no properties\n");
    // The second card has a NOTE, so there is no notice. The first card alone does cause one,
    // although the file as a whole does not.
    EXPECT_EQ(Vcfview({"-q", "-s", "2", dir + "/some.vcf"}).err, "");
}

TEST(ViewerErrors, FileNamesStayOnOneLine) {
    // A name holding a line break or a tab cannot split a message, a list
    // line or a heading: they show as U+FFFD.
    const std::string dir = Scratch();
    const std::string odd = dir + "/odd\nname\t.vcf";
    // Each control character becomes one U+FFFD, so the line feed and the tab give two of them and
    // the other letters keep their place.
    const std::string shown = dir + "/odd\xEF\xBF\xBDname\xEF\xBF\xBD.vcf";
    WriteFile(odd, "BEGIN:VCARD\r\nFN:Odd\r\nEND:VCARD\r\n");
    WriteFile(dir + "/bad\n.vcf", "not a card\r\n");
    // Covers a name in the list, in the message for a refused file and in the message for a file
    // that does not exist, all in one run.
    const Result r = Vcfview({"--list", odd, kExamples + "/card30.vcf", dir + "/bad\n.vcf", dir + "/gone\n.vcf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, shown + "\t1\tOdd\n" + kExamples + "/card30.vcf\t1\tAda Lovelace\n");
    EXPECT_EQ(r.err, "vcfview: " + dir + "/bad\xEF\xBF\xBD.vcf" + kRefused + "vcfview: " + dir +
                         "/gone\xEF\xBF\xBD.vcf: No such file or directory\n");
    EXPECT_EQ(Vcfview({odd, kExamples + "/card30.vcf"}).out.rfind("==> " + shown + " <==\n", 0), 0u);
    EXPECT_EQ(Vcfview({"--format", "trace", odd}).out.rfind("# file " + shown + " (file ID 1141)\n", 0), 0u);
}

TEST(ViewerErrors, UsageAndConventions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        // The message without the hint at the end. The test adds the hint and the line feed, so
        // the comparison is with the whole of standard error and not just with its start.
        std::string errStart;
    };
    // Every usage error is one line that ends by pointing at --help.
    const std::vector<Case> cases = {
        {{}, 2, "vcfview: no input files"},
        {{"--bogus", "x.vcf"}, 2, "vcfview: unknown option '--bogus'"},
        {{"--format", "pdf", "x.vcf"}, 2, "vcfview: invalid format 'pdf' for --format"},
        {{"--jobs", "0", "x.vcf"}, 2, "vcfview: invalid number '0' for --jobs"},
        {{"--page-size"}, 2, "vcfview: option '--page-size' needs a value"},
        {{"--quiet=1", "x.vcf"}, 2, "vcfview: option '--quiet' takes no value"},
        {{"-q=1", "x.vcf"}, 2, "vcfview: option '-q' takes no value"},
        {{"-lq=1", "x.vcf"}, 2, "vcfview: option '-q' takes no value"},
        {{"-qx"}, 2, "vcfview: option '--extract' needs a value"},
        {{"--format", "a\nb", "x.vcf"}, 2, "vcfview: invalid format 'a\xEF\xBF\xBD" "b' for --format"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.errStart);
        // The test does not create x.vcf. The expected message is still the one about the option,
        // so the options have to be checked before an input is opened.
        const Result r = Vcfview(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.errStart + "; try 'vcfview --help'\n") << "one line";
        EXPECT_EQ(r.out, "");
    }
    const Result help = Vcfview({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: vcfview [OPTION]... FILE...\n", 0), 0u);
    const Result version = Vcfview({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("vcfview ", 0), 0u);
    EXPECT_NE(version.out.find("\nmodule date (fixed value the module reports): Apr 15 2016 14:32:06\n"),
              std::string::npos);
    // -- ends the options; --quiet never prints a bar (standard error is no terminal here anyway).
    const Result dash = Vcfview({"-q", "--", kExamples + "/card30.vcf"});
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(dash.err, "");
}

// ---------------------------------------------------------------------------
// vCard 4.0 and data: URIs, checked against an independent reading of the
// content lines (RFC 6350: a fold is a line break and one blank, both
// dropped; backslash escapes in values).

struct Card40Line {
    std::string name;    // folded to lower case, without its group
    std::string value;   // as written, unfolded, escapes not decoded
    std::vector<std::size_t> folds;   // where in `value` a fold was joined
};

// Joins folded lines into one logical line and hands it to `finish` at each line break that is not
// a fold. It shares no code with the program under test, so a mistake in the program is not
// repeated in the expected values.
std::vector<Card40Line> ReadContentLines(const std::string &text) {
    std::vector<Card40Line> out;
    std::string logical;
    std::vector<std::size_t> folds;
    auto finish = [&]() {
        // Blank lines, and a line break at the very end of the text, leave nothing collected.
        if (logical.empty()) return;
        // The name ends at ";" or ":"; the value starts after the first ":" outside quotes.
        std::size_t i = 0;
        // A colon inside quotes belongs to a parameter. In ADR;LABEL="a:b":;;x the value starts
        // after the second colon.
        bool quoted = false;
        for (; i < logical.size(); ++i) {
            if (logical[i] == '"') quoted = !quoted;
            if (logical[i] == ':' && !quoted) break;
        }
        // A line without a colon outside quotes is not a content line and is dropped.
        if (i < logical.size()) {
            Card40Line line;
            // find returns npos when there is no ";", and min then picks the colon.
            // "TEL;TYPE=home:1" gives "TEL", as does "TEL:1".
            std::string name = logical.substr(0, std::min(i, logical.find(';')));
            // Removes the group, so "item1.EMAIL" is treated as "EMAIL".
            if (name.rfind('.') != std::string::npos) name = name.substr(name.rfind('.') + 1);
            line.name = Lowered(name);
            line.value = logical.substr(i + 1);
            // Turns positions in the logical line into positions in the value and leaves out folds
            // before the colon. If NOTE:ab is folded after the a, the fold is at 6 and the colon
            // at 4, which gives 6 - 4 - 1 = 1, the index of b.
            for (std::size_t f : folds)
                if (f > i) line.folds.push_back(f - i - 1);
            out.push_back(std::move(line));
        }
        logical.clear();
        folds.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\r' || text[i] == '\n') {
            // CR LF counts as one break of two characters; a CR or an LF alone counts as a break
            // of one.
            std::size_t next = i + (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
            if (next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
                // The length collected so far is the index that the first character after the fold
                // will have.
                folds.push_back(logical.size());
                // Skips the break and exactly one blank. A second blank belongs to the value and
                // is kept.
                i = next + 1;
                continue;
            }
            finish();
            i = next;
            continue;
        }
        logical += text[i++];
    }
    // The last line may end without a line break.
    finish();
    return out;
}

// Blanks as the text output lays them out: tabs and runs of blanks are one
// space, none at the ends.
std::string Squeezed(std::string_view s) {
    // Applied both to the program's output and to the expected text, so the two can be compared
    // whatever indentation or alignment the output uses. "\ta \t b " becomes "a b". Line feeds are
    // kept.
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            // The test for an empty result drops blanks at the start, and the test for a blank at
            // the end shortens a run to one.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool IsCard40File(const std::string &text) {
    for (const Card40Line &line : ReadContentLines(text)) {
        // The first VERSION line decides, with blanks around the number ignored. A text without
        // such a line is not counted as 4.0.
        if (line.name == "version") return Squeezed(line.value) == "4.0";
    }
    return false;
}

// The base64 text of a data: URI with base64 data, or nullopt.
std::optional<std::string> Base64OfDataUri(const std::string &value) {
    // The lower-case copy serves only to recognise the scheme and the encoding. Changing case
    // keeps the length, so the position of the comma is valid in the original, from which the data
    // is taken because case matters in base64.
    const std::string lower = Lowered(value);
    if (lower.rfind("data:", 0) != 0) return std::nullopt;
    const std::size_t comma = lower.find(',');
    if (comma == std::string::npos) return std::nullopt;
    std::string head = lower.substr(5, comma - 5);
    // If the value is still escaped, its comma is written "\," and the backslash ends up at the
    // end of the head.
    if (!head.empty() && head.back() == '\\') head.pop_back();
    // Accepts "image/png;base64" and a bare "base64". The length is tested first because a head
    // shorter than seven characters would make the start position wrap round and compare throw.
    if (head != "base64" && (head.size() < 7 || head.compare(head.size() - 7, 7, ";base64") != 0)) return std::nullopt;
    return value.substr(comma + 1);
}

std::vector<std::string> Card40Files() {
    std::vector<std::string> files;
    for (const std::string &f : CorpusFiles())
        if (IsCard40File(ReadFile(f))) files.push_back(f);
    return files;
}

TEST(ViewerCard40, EveryValueShowsDecodedAndWhole) {
    const std::vector<std::string> files = Card40Files();
    ASSERT_GE(files.size(), 10u);
    // Count what was really compared. The loops below skip a good deal, and the minimum values at
    // the end keep the test from passing with next to nothing checked.
    std::size_t checked = 0, escapes = 0, folds = 0;
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        // The values as written (their readable dates: ViewerReadable).
        const Result r = Vcfview({"--raw", "--all-fields", f});
        ASSERT_EQ(r.status, 0) << r.err;
        // The output with each line squeezed but the line feeds kept, so an expected text cannot
        // match across two lines.
        std::string shown;
        {
            std::istringstream in(r.out);
            std::string line;
            while (std::getline(in, line)) shown += Squeezed(line) + "\n";
        }
        for (const Card40Line &line : ReadContentLines(ReadFile(f))) {
            // These lines only mark where a card starts and ends, so their values are not expected
            // in the output.
            if (line.name == "begin" || line.name == "end") continue;
            if ((line.name == "photo" || line.name == "logo" || line.name == "sound" || line.name == "key") &&
                Base64OfDataUri(Unescaped(line.value)))
                continue;   // an object (ViewerCard40.DataUrisExtract)
            // What the module shows of the value: its components, each on a
            // line of its own, for the structured names; the first component
            // of REV; the whole value otherwise.
            std::vector<std::string> pieces;
            // Split first and decode afterwards: a\;b;c gives the parts a\;b and c, then a;b and
            // c. Decoding first would make the escaped semicolon look like a separator.
            const std::vector<std::string> parts = Components(line.value);
            if (line.name == "n" || line.name == "adr" || line.name == "org" || line.name == "gender") {
                // Up to five parts are expected for a name, two for gender and seven for the
                // others. Parts beyond that number are not looked for.
                const std::size_t shownParts = line.name == "n" ? 5 : line.name == "gender" ? 2 : 7;
                for (std::size_t i = 0; i < parts.size() && i < shownParts; ++i) pieces.push_back(Unescaped(parts[i]));
            } else if (line.name == "rev") {
                // parts[0] exists even for an empty value, because Components starts with one
                // empty part.
                pieces.push_back(Unescaped(parts[0]));
            } else {
                pieces.push_back(Unescaped(line.value));
            }
            for (const std::string &piece : pieces) {
                // A decoded "\n" makes one value take several lines in the output, so each of them
                // is looked up separately.
                std::istringstream lines(piece);
                std::string part;
                while (std::getline(lines, part)) {
                    const std::string expected = Squeezed(part);
                    // An empty text would be found in any output and would raise the count without
                    // checking anything.
                    if (expected.empty()) continue;
                    ++checked;
                    EXPECT_NE(shown.find(expected), std::string::npos) << line.name << ": " << expected;
                }
            }
            // No escape stands as written.
            for (std::size_t i = 0; i + 1 < line.value.size(); ++i) {
                if (line.value[i] != '\\' || std::string_view(",;nN\\").find(line.value[i + 1]) == std::string::npos)
                    continue;
                ++escapes;
                // Up to four characters before the escape are included, so that the search is for
                // this value and not for the same escape elsewhere. For Smith\, Jr the slice is
                // "mith\,".
                const std::size_t from = i >= 4 ? i - 4 : 0;
                EXPECT_EQ(shown.find(line.value.substr(from, i + 2 - from)), std::string::npos)
                    << line.name << ": raw " << line.value.substr(from, i + 2 - from);
                // Steps over the escaped character too. Otherwise the second backslash of "\\n"
                // would be taken for the start of another escape.
                ++i;
            }
            // No fold leaves its blank inside the value.
            for (std::size_t at : line.folds) {
                // At either end of the value a fold has text on one side at most, so there is no
                // word it could split.
                if (at == 0 || at >= line.value.size()) continue;
                // Builds the word as it would look if the blank of the fold had stayed. With
                // "international" folded after "intern", the text that must not appear is "intern
                // ationa".
                const std::size_t from = at >= 6 ? at - 6 : 0;
                const std::string split =
                    Squeezed(line.value.substr(from, at - from) + " " + line.value.substr(at, 6));
                const std::string whole = line.value.substr(from, at - from + 6);
                // Left out are places with an escape nearby, whose shown form differs, and places
                // that already have a blank within reach, since the check is meant for a fold
                // inside one word.
                if (whole.find('\\') != std::string::npos || split.find(' ') == std::string::npos ||
                    whole.find(' ') != std::string::npos)
                    continue;
                ++folds;
                EXPECT_EQ(shown.find(split), std::string::npos) << line.name << ": split word " << split;
            }
        }
    }
    // The least number of comparisons of each kind that the corpus has to supply.
    EXPECT_GE(checked, 150u);
    EXPECT_GE(escapes, 4u);
    EXPECT_GE(folds, 10u);
}

TEST(ViewerCard40, DataUrisExtract) {
    const std::string dir = Scratch();
    std::size_t uris = 0;
    for (const std::string &f : CorpusFiles()) {
        const std::string text = ReadFile(f);
        // One pair for each data: URI, in the order of the lines. The extension stays empty when
        // the media type is neither PNG nor JPEG, and is then not compared.
        std::vector<std::pair<std::string, std::string>> expected;   // bytes, extension
        for (const Card40Line &line : ReadContentLines(text)) {
            if (line.name != "photo" && line.name != "logo" && line.name != "sound" && line.name != "key") continue;
            const std::optional<std::string> base64 = Base64OfDataUri(Unescaped(line.value));
            if (!base64) continue;
            const std::string lower = Lowered(line.value);
            const std::string ext = lower.rfind("data:image/png", 0) == 0    ? "png"
                                    : lower.rfind("data:image/jpeg", 0) == 0 ? "jpg"
                                                                              : "";
            expected.emplace_back(testbase64::Decode(*base64), ext);
        }
        // Without an object there may be no output directory, and listing one that does not exist
        // would throw.
        if (expected.empty()) continue;
        SCOPED_TRACE(f);
        const std::string out = dir + "/" + fs::path(f).stem().string();
        const Result r = Vcfview({"-q", "--extract", out, f});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> written;
        for (const auto &e : fs::directory_iterator(out)) written.push_back(e.path().string());
        // directory_iterator promises no order. Sorted by name, object numbers below ten follow
        // the order of the lines, which is what pairs written[i] with expected[i].
        std::sort(written.begin(), written.end());
        ASSERT_EQ(written.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ++uris;
            // Rules out the case where the expected bytes and the file are equal because both are
            // empty.
            EXPECT_FALSE(expected[i].first.empty());
            EXPECT_EQ(ReadFile(written[i]), expected[i].first) << written[i];
            // The media type names the extension (PNG or JPEG here); without one the bytes do.
            if (!expected[i].second.empty()) {
                // extension() returns the dot as well, so it is added on the other side.
                EXPECT_EQ(fs::path(written[i]).extension().string(), "." + expected[i].second);
            }
        }
    }
    EXPECT_GE(uris, 4u);
}

TEST(ViewerCard40, MediaTypeNamesTheObject) {
    // A PNG picture announced as JPEG: the file's media type names it.
    const std::string dir = Scratch();
    // The media type is split by a fold and written partly in capitals, so the line must be joined
    // and the case ignored before it can be recognised. The data begins like the PNG in the
    // ContactsAsHtml case, so the declared type and the bytes disagree.
    const std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:M\r\nPHOTO:data:image/JP\r\n EG;base64,"
                             "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAAD0lEQVQIHQEEAPv/AP///wX+Av4DfRnGAAAAAElFTkSuQmCC"
                             "\r\nEND:VCARD\r\n";
    WriteFile(dir + "/m.vcf", card);
    const Result r = Vcfview({"-q", "--extract", dir + "/x", "--format", "json", dir + "/m.vcf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The extension follows the declared type as well, so the file name and the JSON type agree
    // with each other.
    EXPECT_TRUE(fs::exists(dir + "/x/m-1.jpg"));
    const Json j = ParseOrFail(r.out, "m.vcf");
    EXPECT_EQ(j["files"][0]["sections"][0]["objects"][0]["type"].string, "image/jpeg");
}

}  // namespace
}  // namespace viewertest
