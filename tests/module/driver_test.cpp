// The read driver: the two passes of a section, where the rendering pass
// starts, how sections end, stopping and resuming, and the recording of and
// return to input positions.
#include "support/input_helpers.h"
#include "tests/support/cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

using testcases::PrintTo;

using vcf::Pending;
using vcf::S;
using vcf::W;
using Op = vcftest::StreamCall::Op;

// Counts lines that are equal as a whole; a match inside a longer line does not count. std::count
// gives a signed number, and the cast lets it be compared with unsigned ones.
std::size_t CountLines(const std::vector<std::string> &lines, const std::string &line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// A card longer than the default 2048-byte buffer whose summary needs no
// return into the first buffer (its FN stands near the END).
std::string LongCard() {
    // The FN line starts at 13 + 13 + 3007 = 3033 and the text has 3051 bytes. Offset 13 has left
    // a 2048-byte buffer by the time END is read, so going back for the rendering pass takes a
    // real seek.
    return "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE:" + std::string(3000, 'n') + "\r\nFN:Al\r\nEND:VCARD\r\n";
}

// Runs one section as a host does, with or without the VwStreamTell.
std::vector<std::string> ReadOneSection(vcftest::SpyHost &host, bool tell) {
    // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this function
    // has to return one.
    EXPECT_EQ(host.open(), 0);
    host.section();
    // Marked after section(), so the returned lines leave out what open() and section() reported.
    const std::size_t mark = host.eventCount();
    if (tell) host.tell();
    // Drops the stream calls made so far, so that the tests can count what the read alone did.
    host.spy().clear();
    EXPECT_EQ(host.read(), 0);
    return host.lines(mark);
}

// The BEGIN line takes bytes 0 to 12, so the V of VERSION is at 13. The tell records 14, one past
// it, and the rendering pass goes back to the recorded position less one, where the V is read
// again.
TEST(Driver, TellAfterOpenRecords14AndTheRenderingPassStartsAt13) {
    vcftest::SpyHost host(LongCard());
    const auto lines = ReadOneSection(host, true);
    EXPECT_EQ(S(host.inst()).savedPosition, 14u);
    const auto seeks = host.spy().seeks();
    // ASSERT, because the next lines index seeks[0], which must not be done on an empty list.
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0].op, Op::Seek);
    EXPECT_EQ(seeks[0].mode, 0);
    EXPECT_EQ(seeks[0].position, 13u);
    EXPECT_EQ(lines.back(), "PutBreak 2 0");
}

TEST(Driver, WithoutTellEveryRenderingPassStartsAtZero) {
    vcftest::SpyHost told(LongCard());
    vcftest::SpyHost untold(LongCard());
    const auto withTell = ReadOneSection(told, true);
    const auto withoutTell = ReadOneSection(untold, false);
    const auto seeks = untold.spy().seeks();
    ASSERT_EQ(seeks.size(), 1u);
    // No position was recorded, so the pass goes back to 0 instead of 13 and reads the BEGIN line
    // a second time.
    EXPECT_EQ(seeks[0].position, 0u);
    // Read from 0, the BEGIN line renders nothing: the same output.
    EXPECT_EQ(withoutTell, withTell);
}

TEST(Driver, CardWithoutEndIsClosedByTheEndOfInput) {
    const auto result = vcftest::Run("BEGIN:VCARD\r\nFN:Al\r\nNOTE:x");
    const auto lines = vcftest::Lines(result);
    EXPECT_EQ(result.sections, 1u);
    EXPECT_TRUE(result.reachedEnd);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "PutBreak 2 0");
    EXPECT_EQ(CountLines(lines, "PutBreak 2 0"), 1u);
    // A 3 closes a section that another one follows. The input is used up here, so the break is 2
    // even though no END line came.
    EXPECT_EQ(CountLines(lines, "PutBreak 3 0"), 0u);
    EXPECT_EQ(CountLines(lines, "chars \"Al\""), 2u);   // summary and rendering pass
    // The note is written by the rendering pass alone; a second hit would mean that it also got
    // into the summary.
    EXPECT_EQ(CountLines(lines, "chars \"x\""), 1u);
}

TEST(Driver, EachCardIsASectionClosedBy3ThenBy2) {
    const std::string text =
        "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nFN:C\r\nEND:VCARD\r\n";
    const auto result = vcftest::Run(text);
    ASSERT_EQ(result.sections, 3u);
    ASSERT_EQ(result.sectionRanges.size(), 3u);
    const auto all = vcftest::Lines(result);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The range is half-open and counts lines in the whole event list, so begin and end serve
        // directly as iterator offsets.
        const auto &range = result.sectionRanges[i];
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(range.begin),
                                             all.begin() + static_cast<std::ptrdiff_t>(range.end));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "StartSection 0 0 0");
        EXPECT_EQ(lines.back(), i < 2 ? "PutBreak 3 0" : "PutBreak 2 0");
        // The last line is checked above; this rules out a second closing break earlier in the
        // section.
        EXPECT_EQ(CountLines(lines, "PutBreak 3 0") + CountLines(lines, "PutBreak 2 0"), 1u);
        // The index gives the letter: 0 is A, 1 is B, 2 is C. The two hits are the summary and the
        // rendering pass.
        EXPECT_EQ(CountLines(lines, "chars \"" + std::string(1, static_cast<char>('A' + i)) + "\""), 2u);
        // Only the first section defines styles.
        EXPECT_EQ(CountLines(lines, "EndTag 0xA008001C 8"), i == 0 ? 1u : 0u);
    }
}

TEST(Driver, NextSectionStartsOnTheBOfItsBegin) {
    const std::string text = "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\n";
    vcftest::SpyHost host(text);
    ASSERT_EQ(host.open(), 0);
    host.section();
    host.tell();
    host.read();
    ASSERT_EQ(host.lines().back(), "PutBreak 3 0");
    host.section();
    host.tell();
    // Searching from 1 skips the BEGIN at 0. The first card takes 13 + 6 + 11 = 30 bytes, so the
    // recorded position is 30, on the B itself.
    EXPECT_EQ(S(host.inst()).savedPosition, text.find("BEGIN", 1));
}

TEST(Driver, FinishedSectionOnlyReportsTheEnd) {
    vcftest::SpyHost host("BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n");
    ReadOneSection(host, true);
    // Both passes are done, so a further read has nothing left to parse. The loop below makes two
    // such calls, to show that the first leaves the state as the second needs it.
    ASSERT_EQ(S(host.inst()).passCount, 2);
    const uint64_t position = vcf::ReaderPosition(host.handle());
    for (int call = 0; call < 2; ++call) {
        host.spy().clear();
        const std::size_t mark = host.eventCount();
        EXPECT_EQ(host.read(), 0);
        EXPECT_EQ(host.lines(mark), std::vector<std::string>{"PutBreak 2 0"});
        EXPECT_EQ(host.spy().movingCalls(), 0u);
        EXPECT_EQ(vcf::ReaderPosition(host.handle()), position);
    }
}

// ---------------------------------------------------------------------------
// Stopping and resuming

const std::string kCard =
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nFN:John Doe\r\nTEL;HOME:555\r\n"
    "NOTE;ENCODING=QUOTED-PRINTABLE:a=3Db\r\nEMAIL;INTERNET:j@d\r\nEND:VCARD\r\n";

TEST(Driver, StopAfterAParagraphReturnsAndTheNextCallGoesOn) {
    const auto plain = vcftest::Lines(vcftest::Run(kCard));

    vcftest::SpyHost host(kCard);
    // Returning 1 asks the module to stop at this break, 0 to go on. Breaks of other kinds do not
    // stop it.
    host.recorder().setBreakPolicy([](uint32_t kind, std::size_t) { return kind == VCF_BREAK_PARAGRAPH ? 1 : 0; });
    ASSERT_EQ(host.open(), 0);
    host.section();
    host.tell();
    std::vector<std::vector<std::string>> chunks;
    // Ends at the closing break of the section; 100 guards against a module that stops without
    // getting on. The inner back() is allowed because the ASSERT below leaves the test when a
    // chunk is empty.
    for (int call = 0; call < 100 && (chunks.empty() || chunks.back().back() != "PutBreak 2 0"); ++call) {
        const std::size_t mark = host.eventCount();
        EXPECT_EQ(host.read(), 0);
        chunks.push_back(host.lines(mark));
        ASSERT_FALSE(chunks.back().empty());
        if (chunks.back().back() == "PutBreak 1 0") {
            // Every stop leaves a clean line state.
            EXPECT_EQ(static_cast<uint32_t>(S(host.inst()).parseState), 0u);
            EXPECT_EQ(W(host.inst()).propertyName[0], '\0');
            EXPECT_EQ(S(host.inst()).valuePos, vcf::kNoPosition);
        }
    }
    // The summary read ends with its block; after it, one paragraph a call.
    ASSERT_GE(chunks.size(), 8u);
    // Chunk 0 is the summary and the last chunk closes the section, so both are left out. In
    // between, a read that ran past a stop would show two paragraph breaks in one chunk.
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CountLines(chunks[i], "PutBreak 1 0"), 1u);
        EXPECT_EQ(chunks[i].back(), "PutBreak 1 0");
    }
    // Joined together, the chunks must equal the run without stops: no event is lost at a stop and
    // none is sent twice.
    EXPECT_EQ(host.lines(), plain);
}

TEST(Driver, StopInTheSummaryTakesEffectBeforeTheRenderingPassReadsAToken) {
    const auto plain = vcftest::Lines(vcftest::Run(kCard));
    vcftest::SpyHost host(kCard);
    // Stops at the first break reported, whatever its kind, which falls in the summary.
    host.recorder().setBreakPolicy([](uint32_t, std::size_t index) { return index == 0 ? 1 : 0; });
    ASSERT_EQ(host.open(), 0);
    host.section();
    host.tell();
    EXPECT_EQ(host.read(), 0);
    // Events from here on belong to the rendering pass; the restored run below is compared with
    // these and not with the whole list.
    const std::size_t afterSummary = host.eventCount();

    // Switched to the rendering pass, reader at the section start less one,
    // nothing read since, and a fresh line state.
    FilterInstance *inst = host.inst();
    EXPECT_EQ(S(inst).renderPass, 1u);
    // One pass, the summary, is complete, while renderPass already says that the next read
    // renders.
    EXPECT_EQ(S(inst).passCount, 1);
    // The 14 recorded by the tell less 1, as kCard also begins with a BEGIN line of 13 bytes.
    EXPECT_EQ(vcf::ReaderPosition(host.handle()), 13u);
    EXPECT_EQ(S(inst).hasPendingChar, Pending::None);
    EXPECT_EQ(static_cast<uint32_t>(S(inst).parseState), 0u);
    EXPECT_EQ(S(inst).tokenPos, 0u);
    EXPECT_EQ(S(inst).paramPos, vcf::kNoPosition);
    // An encoding or type flag left over from the summary would be applied to the first rendered
    // line.
    EXPECT_EQ(W(inst).encoding, vcf::Encoding::SevenBit);
    EXPECT_EQ(W(inst).typeFlags.bits, 0u);

    // Save here, read to the end, come back and read again.
    const auto live = host.saveArea();
    host.tell();
    const auto point = host.saveArea();
    host.restoreArea(live);
    EXPECT_EQ(host.read(), 0);
    const auto rest = host.lines(afterSummary);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), "PutBreak 2 0");

    // Checked before the second reading, whose repeated events would be added to host.lines().
    EXPECT_EQ(host.lines(), plain);

    // The area has to be back before the seek, because the seek goes to the position recorded in
    // it.
    host.restoreArea(point);
    EXPECT_EQ(host.seek(), 0);
    const std::size_t mark = host.eventCount();
    EXPECT_EQ(host.read(), 0);
    EXPECT_EQ(host.lines(mark), rest);
}

TEST(Driver, FirstRenderedLineDoesNotInheritTheSummarysParameters) {
    // The summary reads the two phones with their TYPE flags; the rendering
    // pass must label the first TEL with its own type only.
    const std::string text = "BEGIN:VCARD\r\nTEL;WORK:1\r\nTEL;HOME:2\r\nEND:VCARD\r\n";
    const auto lines = vcftest::Lines(vcftest::Run(text));
    // WORK comes first and HOME last, so a HOME flag left over from the summary would land on the
    // WORK line as well and raise this count to 3.
    EXPECT_EQ(CountLines(lines, "PutStringById 79428"), 2u);   // home: summary, rendering
    EXPECT_EQ(CountLines(lines, "PutStringById 79429"), 2u);   // work: summary, rendering
}

// ---------------------------------------------------------------------------
// VwStreamTell, VwStreamSeek

TEST(Positions, TellTwiceRecordsTheSamePosition) {
    vcftest::SpyHost host("BEGIN:VCARD\r\nVERSION:2.1\r\n");
    ASSERT_EQ(host.open(), 0);
    host.spy().clear();
    EXPECT_EQ(VwStreamTell(nullptr, host.inst()), 0);   // the handle is not used
    const uint32_t first = S(host.inst()).savedPosition;
    host.tell();
    EXPECT_EQ(S(host.inst()).savedPosition, first);
    EXPECT_EQ(first, 14u);
    // The position is kept in two halves, and 14 fits in the low one.
    EXPECT_EQ(S(host.inst()).savedPositionHigh, 0u);
    // A tell works from the reader's own position and asks the stream for nothing.
    EXPECT_TRUE(host.spy().calls().empty());
}

TEST(Positions, SeekInsideTheBufferMakesNoHostCall) {
    // Stopped after the summary, the whole card is still in the buffer.
    const std::string text = "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n";
    vcftest::SpyHost host(text);
    host.recorder().setBreakPolicy([](uint32_t, std::size_t index) { return index == 0 ? 1 : 0; });
    ASSERT_EQ(host.open(), 0);
    host.section();
    host.tell();
    host.read();
    // The summary is over and the reader has gone back to 13, so the seek to 14 below really moves
    // it.
    ASSERT_EQ(S(host.inst()).renderPass, 1u);
    host.spy().clear();
    EXPECT_EQ(VwStreamSeek(nullptr, host.inst()), 0);   // the handle is not used
    EXPECT_TRUE(host.spy().calls().empty());
    // The seek goes to the recorded 14 itself, not to the byte before it as the rendering pass
    // does.
    EXPECT_EQ(vcf::ReaderPosition(host.handle()), 14u);
    EXPECT_EQ(vcf::ReadByte(host.handle()), static_cast<uint32_t>(text[14]));
    EXPECT_TRUE(host.spy().calls().empty());
}

TEST(Positions, SeekOutsideTheBufferMakesExactlyOneSeek) {
    const std::string text = LongCard();
    vcftest::SpyHost host(text);
    // Reading both passes to the end leaves the later part of the 3051 bytes in the buffer, so
    // offset 14 is out of its reach.
    ReadOneSection(host, true);
    host.spy().clear();
    EXPECT_EQ(host.seek(), 0);
    ASSERT_EQ(host.spy().calls().size(), 1u);
    const auto call = host.spy().calls()[0];
    EXPECT_EQ(call.op, Op::Seek);
    EXPECT_EQ(call.mode, 0);
    EXPECT_EQ(call.position, 14u);
    // The refill after it finds the stream where it wants it: no second seek.
    EXPECT_EQ(vcf::ReadByte(host.handle()), static_cast<uint32_t>(text[14]));
    EXPECT_EQ(host.spy().seeks().size(), 1u);
}

TEST(Positions, FailedSeekIsReportedAndRetriedByTheNextRead) {
    const std::string text = LongCard();
    vcftest::SpyHost host(text);
    ReadOneSection(host, true);
    hostkit::StreamFaults faults;
    // The fault is set by call number: the seeks made so far plus 1 is the one that host.seek() is
    // about to make. The retry comes after it and succeeds.
    faults.seekErrors = {host.stream().counters().seek + 1, 1};
    host.faulty().setFaults(faults);
    host.spy().clear();
    EXPECT_EQ(host.seek(), -1);
    EXPECT_EQ(vcf::ReadByte(host.handle()), static_cast<uint32_t>(text[14]));
    const auto seeks = host.spy().seeks();
    // The first is the failed call, the second the retry made by ReadByte. The reader has to keep
    // 14 as its target after the error, or the byte would come from the wrong place.
    ASSERT_EQ(seeks.size(), 2u);
    EXPECT_EQ(seeks[1].position, 14u);
    EXPECT_EQ(seeks[1].result, 0);
}

// ---------------------------------------------------------------------------
// Sections and save/restore as a property: every section start recorded
// right after VwStreamSection can be restored after the whole input was
// read, and reading from it gives that section's events again.

// Object ids come from the host (NewObjectId), which hands out fresh ones
// when a section is read again: number them by first appearance instead,
// where the module passes them back (PutGraphic, the attachment record).
std::vector<std::string> WithLocalObjectIds(const std::vector<std::string> &lines) {
    // Maps the host's id, as text, to its number within these lines: if 57 and then 60 are handed
    // out, they become #1 and #2.
    std::map<std::string, std::string> ids;
    std::vector<std::string> out;
    for (const std::string &line : lines) {
        std::size_t from = std::string::npos;
        if (line.rfind("NewObjectId ", 0) == 0) {
            // 12 is the length of the prefix with its blank, so the key is the id alone. emplace
            // leaves an id that is already known with its first number.
            ids.emplace(line.substr(12), "#" + std::to_string(ids.size() + 1));
            from = 0;
        } else if (line.rfind("PutGraphic ", 0) == 0 || line.rfind("BeginTag 0x8003000C", 0) == 0) {
            // Numbers before the brace are left alone. Without a brace find gives npos, and the
            // line is copied unchanged.
            from = line.find('{');
        }
        if (from == std::string::npos) {
            out.push_back(line);
            continue;
        }
        // Every word made of digits alone is a number that may be an id.
        const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
        std::string rewritten = line.substr(0, from);
        for (std::size_t i = from; i < line.size();) {
            if (!isWord(line[i])) {
                rewritten += line[i++];
                continue;
            }
            std::size_t end = i;
            while (end < line.size() && isWord(line[end])) ++end;
            // Whole words are looked up, so with 57 known as #1 the text {57, 570} becomes {#1,
            // 570}.
            const std::string word = line.substr(i, end - i);
            const auto found = ids.find(word);
            const bool number = word.find_first_not_of("0123456789") == std::string::npos;
            rewritten += number && found != ids.end() ? found->second : word;
            i = end;
        }
        out.push_back(rewritten);
    }
    return out;
}

// Where two event tables part, for the failure message.
std::string FirstDifference(const std::vector<std::string> &a, const std::vector<std::string> &b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::string out = "first difference at line " + std::to_string(i) + ":";
    for (std::size_t j = i >= 3 ? i - 3 : 0; j < i + 3; ++j)
        out += "\n  " + (j < a.size() ? a[j] : "<end>") + "  |  " + (j < b.size() ? b[j] : "<end>");
    return out;
}

struct SectionRecord {
    std::vector<uint8_t> point;
    std::vector<std::string> lines;   // after VwStreamSection
    // Stays 0 while no closing break has been seen.
    int32_t last = 0;                 // 3 or 2
};

std::vector<SectionRecord> ReadAllSections(vcftest::SpyHost &host, bool &finished) {
    std::vector<SectionRecord> sections;
    finished = false;
    // The limits on sections and on reads per section turn an endless run into finished = false,
    // which the caller reports.
    for (int s = 0; s < 2000 && !finished; ++s) {
        host.section();
        // The tell comes before the save, so that the area holds the position of this section's
        // start.
        host.tell();
        SectionRecord record;
        record.point = host.saveArea();
        const std::size_t mark = host.eventCount();
        for (int call = 0; call < 50; ++call) {
            host.read();
            const auto lines = host.lines(mark);
            if (std::find(lines.begin(), lines.end(), "PutBreak 3 0") != lines.end()) record.last = 3;
            // Tested second, so 2 wins if both closing breaks were found, and the outer loop ends.
            if (std::find(lines.begin(), lines.end(), "PutBreak 2 0") != lines.end()) record.last = 2;
            if (record.last != 0) break;
        }
        record.lines = host.lines(mark);
        finished = record.last == 2;
        // Taken before record is moved into the list, so that nothing is read from it afterwards.
        const bool ended = record.last != 0;
        sections.push_back(std::move(record));
        // A section still open after 50 reads is kept in the list, but finished stays false and
        // CheckSectionsRestore fails on that.
        if (!ended) break;
    }
    return sections;
}

// `expectedSections` 0: any number.
void CheckSectionsRestore(const std::string &text, uint16_t fileId, std::size_t expectedSections = 0) {
    vcftest::SpyHost host(text);
    // A text that the module does not open gives no sections to compare, and the check ends here
    // without a failure.
    if (host.open(fileId) != 0) return;
    bool finished = false;
    const auto sections = ReadAllSections(host, finished);
    // A failing ASSERT leaves this helper alone, so CorpusFiles still goes on to its next file.
    ASSERT_TRUE(finished);
    if (expectedSections != 0) {
        EXPECT_EQ(sections.size(), expectedSections);
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        const auto &lines = sections[i].lines;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), i + 1 < sections.size() ? "PutBreak 3 0" : "PutBreak 2 0");
        EXPECT_EQ(CountLines(lines, "PutBreak 3 0") + CountLines(lines, "PutBreak 2 0"), 1u);
    }
    // Restore in reverse order, so that every point is far from the reader.
    for (std::size_t i = sections.size(); i-- > 0;) {
        SCOPED_TRACE("restored section " + std::to_string(i));
        // The point was saved after VwStreamSection, so section() is not called again, and neither
        // of the two compared lists has its events.
        host.restoreArea(sections[i].point);
        EXPECT_EQ(host.seek(), 0);
        const std::size_t mark = host.eventCount();
        for (int call = 0; call < 50; ++call) {
            host.read();
            const auto lines = host.lines(mark);
            if (!lines.empty() && (lines.back() == "PutBreak 3 0" || lines.back() == "PutBreak 2 0")) break;
        }
        // Each list is numbered on its own, so ids that are fresh in the second reading still
        // match if they are used in the same places.
        const auto again = WithLocalObjectIds(host.lines(mark));
        const auto first = WithLocalObjectIds(sections[i].lines);
        EXPECT_EQ(again, first) << FirstDifference(again, first);
    }
    EXPECT_EQ(host.recorder().badUserWordCalls(), 0u);
}

struct MultiCardCase {
    const char *name;
    std::string text;
    uint16_t fileId;
    // Passed on as expectedSections, where 0 would turn the count check off.
    std::size_t sections;
};

class SectionRestoreTest : public ::testing::TestWithParam<MultiCardCase> {};

TEST_P(SectionRestoreTest, EverySectionStartCanBeRestored) {
    CheckSectionsRestore(GetParam().text, GetParam().fileId, GetParam().sections);
}

// In the calendar the VEVENT and the VTODO are a section each. In the last text the junk line
// between the cards adds none, and the second card counts although it has no END.
INSTANTIATE_TEST_SUITE_P(
    Files, SectionRestoreTest,
    ::testing::Values(
        MultiCardCase{"VersionsAndCharsets",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN;CHARSET=UTF-8:Zo\xC3\xAB\r\nNOTE:a\\,b\r\n c\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=windows-1251:\xCF\xE5\xF2\xFF;\r\n"
                      "NOTE:x\\,y\r\n z\r\nTEL;HOME:1\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nVERSION:2.0\r\nFN:Ann\r\nNOTE:p\\nq\r\nEND:VCARD\r\n"
                      "BEGIN:VCARD\r\nFN:inherits 2.0\r\nNOTE:r\\;s\r\nEND:VCARD\r\n",
                      VCF_FILE_ID_VCARD, 4},
        MultiCardCase{"QuotedPrintableAndGroups",
                      "BEGIN:VCARD\r\nVERSION:2.1\r\nitem1.TEL;WORK;PREF:+1\r\n"
                      "NOTE;ENCODING=QUOTED-PRINTABLE:line=0D=0A=\r\nnext\r\nEND:VCARD\r\n\r\n"
                      "begin:vcard\r\nfn:lower\r\nadr;intl:;;Street;City\r\nend:vcard\r\n",
                      VCF_FILE_ID_VCARD, 2},
        MultiCardCase{"Calendar",
                      "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:One\r\n"
                      "DTSTART:20240101T100000\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nSUMMARY:Two\r\n"
                      "STATUS:NEEDS ACTION\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
                      VCF_FILE_ID_VCALENDAR, 2},
        MultiCardCase{"NoEndAndByteFF",
                      "BEGIN:VCARD\r\nNOTE:\xFF\xFF\r\nEND:VCARD\r\n\xFF\xFF junk\r\nBEGIN:VCARD\r\nFN:\xFF\r\n",
                      VCF_FILE_ID_VCARD, 2}),
    testcases::CaseName());

TEST(SectionRestore, CorpusFiles) {
    const auto files = vcftest::CorpusFiles();
    // With an empty list the loop would pass without checking a thing, so a corpus that is not
    // found fails here.
    ASSERT_FALSE(files.empty());
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        const std::string text = vcftest::ReadFile(path);
        // No section count is given, so the closing breaks and the restored events are checked,
        // but not how many sections a file has.
        CheckSectionsRestore(text, vcftest::FileIdFor(text));
    }
}

}  // namespace
