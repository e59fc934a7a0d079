// Stop and resume as a property: stopping after every paragraph changes
// nothing, and a point saved at a stop, read past and restored gives the
// same events from that point again.
#include "render_fixture.h"

#include "tests/support/cases.h"
#include "tests/support/manifest.h"

#include "module/instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstring>
#include <sstream>

namespace {

// The name appears in failure messages and, with its punctuation replaced, in the name of the
// test.
struct Input {
    std::string name;
    std::string text;
};

// Host-assigned object ids keep counting across a restore; they are the
// host's business, so they are left out of the comparison.
std::vector<std::string> Comparable(std::span<const hostkit::Event> events) {
    std::vector<std::string> lines = hostkit::EventLines(events);
    for (std::string &line : lines) {
        // Position of the id's first digit, or npos for a line that holds no id. The fixed values
        // 12 and 15 are the lengths of the prefixes they go with.
        std::size_t from = std::string::npos;
        if (line.rfind("NewObjectId ", 0) == 0) from = 12;
        else if (line.rfind("PutGraphic {id=", 0) == 0) from = 15;
        else if (line.rfind("BeginTag 0x8003000C ", 0) == 0) from = line.find(',') + 1;
        if (from == std::string::npos || from > line.size()) continue;
        std::size_t to = from;
        while (to < line.size() && std::isdigit(static_cast<unsigned char>(line[to]))) ++to;
        // Only the run of digits is replaced, so "NewObjectId 12" becomes "NewObjectId #" and
        // whatever follows the id is still compared.
        line.replace(from, to - from, "#");
    }
    return lines;
}

// "" when `b` starts with `a`, else where and how they part.
std::string Mismatch(const std::vector<std::string> &a, const std::vector<std::string> &b, bool whole) {
    // Ends as the length of the common start of both lists, which is also the index of the first
    // difference.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // With `whole` set, both lists must end here. Without it `b` may go on: three lines of `a`
    // that open five lines of `b` count as a match.
    if (i == a.size() && (!whole || i == b.size())) return "";
    std::string s = "first difference at line " + std::to_string(i) + ":";
    for (std::size_t k = i >= 3 ? i - 3 : 0; k < i + 4; ++k) {
        s += "\n  " + (k < a.size() ? a[k] : std::string("<end>")) + "   |   " +
             (k < b.size() ? b[k] : std::string("<end>"));
    }
    return s;
}

// Used by the read-ahead loops below to stop at the end of the section in which the point was
// saved.
bool EndsSection(const hostkit::Event &e) {
    return e.routine == VCF_RTN_PUT_BREAK && !e.args.empty() &&
           (e.args[0] == VCF_BREAK_END_INPUT || e.args[0] == VCF_BREAK_SECTION);
}

// Paragraph breaks after the summary block of each section.
std::size_t RenderingParagraphs(const hostkit::SessionResult &result) {
    std::size_t count = 0;
    for (const hostkit::SectionRange &range : result.sectionRanges) {
        // Starts again as false for each section. Paragraph breaks seen before the first paragraph
        // style belong to the summary block and are not counted.
        bool rendering = false;
        for (std::size_t i = range.begin; i < range.end; ++i) {
            const hostkit::Event &e = result.events[i];
            if (e.routine == VCF_RTN_SET_STYLE && !e.args.empty() &&
                (e.args[0] == VCF_STYLE_PROPERTY_PARA || e.args[0] == VCF_STYLE_STRUCTURED_PARA))
                rendering = true;
            if (rendering && e.routine == VCF_RTN_PUT_BREAK && e.args[0] == VCF_BREAK_PARAGRAPH) ++count;
        }
    }
    return count;
}

// Names relative to the corpus directory. Inputs() adds each of them and later skips the calendar
// files already named here, so an addition to this list does not produce a second input of the
// same name.
const std::vector<std::string> kCorpusFiles = {
    "android-v21_complicated.vcf",   // quoted-printable, soft breaks, photo
    "calcard-008.vcf",               // nested AGENT cards
    "calcard-009.vcf",               // several cards, UTF-8 quoted-printable
    "belcard-vcards3_list.vcard",    // several 3.0 cards, folding
    "ezvcard-outlook-2003.vcf",      // labels, key, soft breaks
    "gammu-vcards_se-1.vcf",         // phone export
    "kcontacts-vcard5.vcf",          // logo, photo, sound
    "folker-AnsiIssue.vcf",          // malformed, mixed charsets
    "gammu-vcal_k770.vcs",           // vCalendar, several entries, alarms
    "kcalcore-vCalendar_KOrganizer_3.4.vcs.all",
    "libical-issue252.ics",          // malformed calendar with an attachment
    "syncevo-vcard21.vcf",           // large 2.1 address book
    "android-v30_comma_separated.vcf",               // a quoted comma list of types
    "opensync-vcards_evolution2_evo2-multiline.vcf",  // an escape split by a fold
    "syncevo-eds_contact.vcf",       // quoted CHARSET, escaped semicolons, many 3.0 cards
    "libical-incoming.ics",          // quoted parameter values holding ":"
    "ezvcard-gmail-single2.vcf",     // escaped colons in URLs
};

// Cards written inside cards, two levels deep, an AGENT's card among them,
// and a second card after them.
const std::string kNestedCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Parent;P\r\nBEGIN:VCARD\r\nN:One\r\nTEL:1\r\nBEGIN:VCARD\r\nFN:Two\r\n"
    "NOTE:deep\r\nEND:VCARD\r\nEMAIL:one@x\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Agent\r\nEND:VCARD\r\nEND:VCARD\r\n"
    "TEL;HOME:2\r\nbegin:vcard:\r\nFN:Three\r\nend:vcard\r\nNOTE:last\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nFN:Next\r\nEND:VCARD\r\n";

// The corpus files whose format (MANIFEST.tsv, sixth column) is iCalendar.
std::vector<std::string> ICalendarFiles() {
    // Rows with fewer than six columns are passed over, and the format matches on its first four
    // letters. The first column supplies the file name.
    std::vector<std::string> names;
    for (const std::vector<std::string> &cols : testmanifest::Rows(vcftest::CorpusDir() + "/../MANIFEST.tsv"))
        if (cols.size() > 5 && cols[5].rfind("ical", 0) == 0) names.push_back(cols[0]);
    return names;
}

// GoogleTest calls this while it registers the tests, before any test body runs. Each source of
// inputs has its own name prefix, which keeps a file that arrives by two routes apart, such as a
// listed card that is also a 4.0 card.
std::vector<Input> Inputs() {
    std::vector<Input> inputs;
    std::error_code ec;
    // With the error code passed in, a directory that cannot be opened yields no entries and
    // throws nothing; the inline and corpus inputs are still added.
    for (const auto &entry : std::filesystem::directory_iterator(rendertest::GoldenDir(), ec)) {
        const auto ext = entry.path().extension();
        if (ext == ".vcf" || ext == ".vcs" || ext == ".ics")
            inputs.push_back({"golden/" + entry.path().filename().string(), vcftest::ReadFile(entry.path().string())});
    }
    // The NOTE value spans two physical lines through a soft break and also holds an encoded CR
    // LF, so one value carries both kinds of line break. The second card has a different version,
    // so state left from the first would show.
    inputs.push_back({"inline/stop inside quoted-printable and components",
                      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nb=0D=0Ac\r\n"
                      "ORG:A;B;C\r\nAGENT:\r\nBEGIN:VCARD\r\nFN:Inner\r\nEND:VCARD\r\nTEL;HOME:1\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Second\\, card\r\nCATEGORIES:x\r\nEND:VCARD\r\n"});
    // Uses bare LF line ends, and the input stops while the card is still open.
    inputs.push_back({"inline/card without END", "BEGIN:VCARD\nFN:Open\nTEL:2\n"});
    // The fold in ORG falls between a backslash and the semicolon after it. The last NOTE ends the
    // input in the middle of a quoted-printable escape, with no line end and no END line.
    inputs.push_back({"inline/escapes, quotes, type lists, charsets and objects",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe\\;Smith;J\r\nTEL;TYPE=WORK,FAX:1\r\nURL:http\\://x\r\n"
                      "X-A;LABEL=\"a:b\":v\r\nX-Q;CHARSET=utf-8:\xC3\xA9\r\nORG:A\\\r\n ;B\r\nPHOTO;ENCODING=b:QUJDRA\r\n"
                      "TEL:2\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xC3\xBCller\r\n"
                      "X-ANDROID-CUSTOM;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=8D=81\r\n"
                      "NOTE;ENCODING=QUOTED-PRINTABLE:x=4"});
    // X-DEEP sits at a fourth level, below calendar, event and alarm, and X-B follows it so that
    // the return to the alarm is read as well. RELATED=END puts the word END in a parameter, where
    // it closes nothing.
    inputs.push_back({"inline/alarms in an event and a fragment after it",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                      "DESCRIPTION:first\r\nBEGIN:X-DEEP\r\nX-A:1\r\nEND:X-DEEP\r\nX-B:2\r\nEND:VALARM\r\n"
                      "SUMMARY:s\r\nBEGIN:VALARM\r\nTRIGGER;RELATED=END:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
                      "END:VCALENDAR\r\n"});
    // Two entries with no calendar around them; the alarm in the first is followed by another
    // property of its entry.
    inputs.push_back({"inline/fragment", "BEGIN:VTODO\nBEGIN:VALARM\nACTION:AUDIO\nREPEAT:1\nEND:VALARM\n"
                                         "DUE:1\nEND:VTODO\nBEGIN:VTODO\nSUMMARY:two\nEND:VTODO\n"});
    inputs.push_back({"inline/cards nested in a card", kNestedCards});
    inputs.push_back({"inline/calendar lines between entries, BEGIN values with text after the name",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:p\r\nBEGIN:VEVENT:\r\nSUMMARY:one\r\n"
                      "BEGIN:VALARM;x\r\nACTION:AUDIO\r\nEND: VALARM junk\r\nEND:VEVENT\r\nX-WR-CALNAME:Work\r\n"
                      "METHOD:PUBLISH\r\nEND:VCALENDAR\r\nBEGIN:VCALENDAR\r\nBEGIN:VTODO:\r\nSUMMARY:two\r\n"
                      "END:VTODO\r\nX-LATE:1\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"});
    // In the last property name the backslash follows 0x97. As a double-byte pair in Shift_JIS, it
    // is the trail byte of a character and not an escape.
    inputs.push_back({"inline/backslashes in parameters, a second byte 0x5C in a name",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nADR;TYPE=home;LABEL=\"a\\nb\":;;street;city;;;\r\n"
                      "X-A;P=\"x\\;y\":v\r\nX-B;CHARSET=SHIFT_JIS:w\r\nX\x97\\:z\r\nEND:VCARD\r\n"});
    for (const std::string &name : kCorpusFiles)
        inputs.push_back({"corpus/" + name, vcftest::ReadFile(vcftest::CorpusDir() + "/" + name)});
    // Every vCard 4.0 file of the corpus.
    for (const std::string &path : vcftest::CorpusFiles()) {
        const std::string text = vcftest::ReadFile(path);
        if (vcftest::IsCard40(text))
            inputs.push_back({"corpus40/" + std::filesystem::path(path).filename().string(), text});
    }
    // Every iCalendar file of the corpus that the module opens.
    for (const std::string &name : ICalendarFiles()) {
        // GoogleTest refuses two parameterized tests with the same name, and both routes use the
        // "corpus/" prefix.
        if (std::find(kCorpusFiles.begin(), kCorpusFiles.end(), name) != kCorpusFiles.end()) continue;
        std::string text = vcftest::ReadFile(vcftest::CorpusDir() + "/" + name);
        // The trial run leaves out files whose opening fails, since the tests below need sessions
        // that reach a stop. The text is moved only after the run has used it.
        if (vcftest::Run(text, vcftest::FileIdFor(text)).openResult == 0)
            inputs.push_back({"corpus/" + name, std::move(text)});
    }
    return inputs;
}

using testcases::PrintTo;

class StopAndResume : public testing::TestWithParam<Input> {};

// Compares a run that stops after every paragraph with an uninterrupted one. Equal events alone
// would not show that any stop took place, so the read calls are counted too: five rendering
// paragraphs in two sections call for at least 7.
TEST_P(StopAndResume, StoppingAtEveryParagraphChangesNothing) {
    const Input &in = GetParam();
    // An input without text would leave both runs nothing to differ in.
    ASSERT_FALSE(in.text.empty()) << in.name;
    const uint16_t fileId = vcftest::FileIdFor(in.text);
    const auto plain = vcftest::Run(in.text, fileId);
    ASSERT_FALSE(plain.hitLimit);

    hostkit::SessionOptions options;
    options.stopAtEveryParagraph = true;
    const auto stopped = vcftest::Run(in.text, fileId, options);
    EXPECT_FALSE(stopped.hitLimit);
    EXPECT_EQ(stopped.sections, plain.sections);
    EXPECT_EQ(vcftest::Lines(stopped), vcftest::Lines(plain));
    // A stop after every paragraph of the rendering passes, and one after
    // each summary block (whose entries all run before the stop).
    EXPECT_GE(stopped.readCalls, RenderingParagraphs(plain) + plain.sections);
}

// At each stop the callback saves a point, reads on, keeps a copy of the new events, restores the
// point and removes those events from the recorder. The run then carries on from the stop. Two
// things must hold afterwards: the whole run equals the uninterrupted one, and each kept copy
// matches what the run produced from the same place.
TEST_P(StopAndResume, RestoringASavedPointRepeatsTheEvents) {
    const Input &in = GetParam();
    ASSERT_FALSE(in.text.empty()) << in.name;
    const uint16_t fileId = vcftest::FileIdFor(in.text);
    const auto plain = vcftest::Run(in.text, fileId);

    // `mark` is an index into the recorder's events at the time of the save. It stays valid for
    // the finished run because the recorder is cut back to it after each restore.
    struct ReadAhead {
        std::size_t mark;
        std::vector<std::string> events;
    };
    std::vector<ReadAhead> aheads;
    // Counted in the callback and checked once after the run, so a failed restore does not cut the
    // callback short.
    int32_t badRestores = 0;

    hostkit::SessionOptions options;
    options.stopAtEveryParagraph = true;
    options.betweenReads = [&](hostkit::SessionContext &ctx) {
        const std::size_t mark = ctx.recorder.events().size();
        const hostkit::SavedPoint point = ctx.save();
        // Read on for one to three paragraphs, or to the end of the section.
        const std::size_t reads = 1 + ctx.readCalls % 3;
        for (std::size_t i = 0; i < reads; ++i) {
            ctx.read();
            // Fetched again after each read, because new events may move the vector's storage and
            // leave older iterators dangling.
            const auto &events = ctx.recorder.events();
            if (std::any_of(events.begin() + static_cast<std::ptrdiff_t>(mark), events.end(), EndsSection)) break;
        }
        // Must come before the truncate below, which discards these events. The ids are masked
        // because the second reading is given new ones.
        aheads.push_back({mark, Comparable(std::span(ctx.recorder.events()).subspan(mark))});
        if (ctx.restore(point) != 0) ++badRestores;
        // Without this the events read ahead would stand in the recorder twice, and the finished
        // run could not equal the plain one.
        ctx.recorder.truncate(mark);
    };
    const auto resumed = vcftest::Run(in.text, fileId, options);
    EXPECT_FALSE(resumed.hitLimit);
    EXPECT_EQ(badRestores, 0);
    EXPECT_EQ(Mismatch(Comparable(plain.events), Comparable(resumed.events), true), "");
    // If the callback never ran, the loop below would check nothing and still pass.
    ASSERT_FALSE(aheads.empty());
    for (const ReadAhead &a : aheads) {
        SCOPED_TRACE(a.mark);
        // Has to hold before the subspan, whose offset may not exceed the size of the span.
        ASSERT_LE(a.mark, resumed.events.size());
        const auto again = Comparable(std::span(resumed.events).subspan(a.mark));
        // Only a prefix is compared, since the read-ahead covers a few paragraphs and the finished
        // run goes on to the end.
        EXPECT_EQ(Mismatch(a.events, again, false), "");
    }
}

// Points saved inside a component nested in an entry (an alarm, a time
// zone's rules) come back with it: the events after a restore there are
// those of the uninterrupted run.
TEST(StopAndResumeInside, AnAlarm) {
    // Both counters run over all the files. They exist for the two checks at the end, which fail
    // if the corpus no longer exercises points inside an alarm.
    std::size_t inside = 0;
    std::size_t files = 0;
    for (const std::string &name : ICalendarFiles()) {
        const std::string text = vcftest::ReadFile(vcftest::CorpusDir() + "/" + name);
        if (text.find("BEGIN:VALARM") == std::string::npos) continue;
        SCOPED_TRACE(name);
        ++files;
        const uint16_t fileId = vcftest::FileIdFor(text);
        const auto plain = vcftest::Run(text, fileId);
        std::vector<std::pair<std::size_t, std::vector<std::string>>> aheads;
        hostkit::SessionOptions options;
        options.stopAtEveryParagraph = true;
        options.betweenReads = [&](hostkit::SessionContext &ctx) {
            const hostkit::SavedPoint point = ctx.save();
            vcf::SaveArea area;
            // Copies the saved bytes into a real object, which avoids reading them through a cast
            // pointer with the wrong type or alignment. The saved area must hold at least that
            // many bytes.
            std::memcpy(&area, point.area.data(), sizeof area);
            // The nesting comes from the saved state itself, so a point is chosen by what a
            // restore will bring back and not by the events shown so far. The depth is tested
            // before kinds[2], so that entry is read only when it is in use.
            const vcf::Nesting &n = area.calendar.nesting;
            // [calendar, entry, alarm, ...]: two levels below the calendar.
            if (area.head.renderPass == 0 || n.depth < 3 || n.kinds[2] != vcf::ComponentKind::Alarm) return;
            ++inside;
            const std::size_t mark = ctx.recorder.events().size();
            // Two paragraphs at most, fewer if the section ends first.
            for (int i = 0; i < 2; ++i) {
                ctx.read();
                const auto &events = ctx.recorder.events();
                if (std::any_of(events.begin() + static_cast<std::ptrdiff_t>(mark), events.end(), EndsSection)) break;
            }
            aheads.emplace_back(mark, Comparable(std::span(ctx.recorder.events()).subspan(mark)));
            // A failure here returns from the lambda only. The run goes on with the read-ahead
            // events still recorded, so the comparisons after it are likely to report differences
            // as well.
            ASSERT_EQ(ctx.restore(point), 0);
            ctx.recorder.truncate(mark);
        };
        const auto resumed = vcftest::Run(text, fileId, options);
        EXPECT_EQ(Mismatch(Comparable(plain.events), Comparable(resumed.events), true), "");
        for (const auto &[mark, events] : aheads)
            EXPECT_EQ(Mismatch(events, Comparable(std::span(resumed.events).subspan(mark)), false), "");
    }
    EXPECT_GE(files, 5u);
    EXPECT_GE(inside, 10u);
}

// Points saved inside a card nested in a card come back with it.
TEST(StopAndResumeInside, ANestedCard) {
    // The same procedure as for alarms, on one fixed input whose nested cards are known.
    const auto plain = vcftest::Run(kNestedCards, VCF_FILE_ID_VCARD);
    std::size_t inside = 0;
    std::vector<std::pair<std::size_t, std::vector<std::string>>> aheads;
    hostkit::SessionOptions options;
    options.stopAtEveryParagraph = true;
    options.betweenReads = [&](hostkit::SessionContext &ctx) {
        const hostkit::SavedPoint point = ctx.save();
        vcf::SaveArea area;
        std::memcpy(&area, point.area.data(), sizeof area);
        const vcf::Nesting &n = area.calendar.nesting;
        // Entry 0 is the outer card, so a card at entry 1 means the point lies inside a nested
        // one. This is one level higher than for an alarm, which has a calendar and an entry above
        // it.
        if (area.head.renderPass == 0 || n.depth < 2 || n.kinds[1] != vcf::ComponentKind::Card) return;
        ++inside;
        const std::size_t mark = ctx.recorder.events().size();
        for (int i = 0; i < 2; ++i) {
            ctx.read();
            const auto &events = ctx.recorder.events();
            if (std::any_of(events.begin() + static_cast<std::ptrdiff_t>(mark), events.end(), EndsSection)) break;
        }
        aheads.emplace_back(mark, Comparable(std::span(ctx.recorder.events()).subspan(mark)));
        ASSERT_EQ(ctx.restore(point), 0);
        ctx.recorder.truncate(mark);
    };
    const auto resumed = vcftest::Run(kNestedCards, VCF_FILE_ID_VCARD, options);
    // The text has six BEGIN lines but only two outermost cards: the nested ones, the AGENT's
    // included, open no section of their own.
    EXPECT_EQ(resumed.sections, 2u);
    EXPECT_EQ(Mismatch(Comparable(plain.events), Comparable(resumed.events), true), "");
    for (const auto &[mark, events] : aheads)
        EXPECT_EQ(Mismatch(events, Comparable(std::span(resumed.events).subspan(mark)), false), "");
    // Makes sure that enough of the stops fell inside nested cards for the comparisons above to
    // mean something.
    EXPECT_GE(inside, 6u);
}

// Test names may hold only letters, digits and underscores, so "corpus/calcard-008.vcf" becomes
// "corpus_calcard_008_vcf". Two inputs whose names differ only in punctuation would therefore
// clash. The cast matters because isalnum is undefined for negative values, which a plain char can
// have.
INSTANTIATE_TEST_SUITE_P(Inputs, StopAndResume, testing::ValuesIn(Inputs()),
                         [](const testing::TestParamInfo<Input> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
