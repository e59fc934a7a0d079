// Stream open (file IDs, the BEGIN line, the stream information, the state
// it leaves) and section setup (the nine styles, once per open).
#include "support/input_helpers.h"
#include "tests/support/cases.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testcases::PrintTo;

using vcf::Pending;
using vcf::S;
using vcf::W;

constexpr uint8_t kUntouched = 0xAA;

// Gives every test the same background, so that each byte the open writes, even a zero, stands out
// from those it leaves alone.
std::array<uint8_t, 64> FreshInfo() {
    std::array<uint8_t, 64> info;
    info.fill(kUntouched);
    return info;
}

// The StreamInfo bytes the open writes, all others left as they were.
std::array<uint8_t, 64> ExpectedInfo(std::string_view name) {
    // For "vCard" the name takes bytes 24 to 28 and its NUL byte 29; bytes 8 to 23 and 30 to 63
    // must still hold the filler. The longer "vCalendar" moves the NUL to byte 33.
    std::array<uint8_t, 64> info = FreshInfo();
    const std::array<uint8_t, 8> head = {120, 0, 0, 0, 0x00, 0x01, 0x03, 0x00};
    std::copy(head.begin(), head.end(), info.begin());
    std::copy(name.begin(), name.end(), info.begin() + 24);
    info[24 + name.size()] = 0;
    return info;
}

struct OpenCase {
    const char *name;
    // A std::string rather than a C string, since an input may contain zero bytes. The Binary case
    // begins with one and therefore passes its length of 5 explicitly.
    std::string text;
    uint16_t fileId;
    // 0 when the BEGIN line is accepted and 9 when it is not. An unknown file ID gives -1 and has
    // a test of its own, as it leaves the instance untouched.
    int32_t result;
};

class OpenTest : public ::testing::TestWithParam<OpenCase> {};

// The name in the info follows the requested file ID, not the text: a VCALENDAR opened with the
// vCard ID succeeds and still reports "vCard". The state checks hold for both results, so a caller
// cannot tell from the instance alone that the line was rejected.
TEST_P(OpenTest, RecognisesTheBeginLine) {
    const OpenCase &c = GetParam();
    vcftest::SpyHost host(c.text);
    auto info = FreshInfo();
    EXPECT_EQ(host.open(c.fileId, info.data()), c.result);
    // Accepted or not, the instance is set up and the info written.
    EXPECT_EQ(info, ExpectedInfo(c.fileId == VCF_FILE_ID_VCARD ? "vCard" : "vCalendar"));
    EXPECT_EQ(W(host.inst()).fileId, c.fileId);
    EXPECT_EQ(W(host.inst()).reader, host.handle());
    EXPECT_EQ(S(host.inst()).versionCode, 1);
    EXPECT_EQ(S(host.inst()).objectCounter, 1u);
    EXPECT_EQ(static_cast<uint32_t>(S(host.inst()).parseState), 0u);
    EXPECT_EQ(S(host.inst()).paramPos, vcf::kNoPosition);
    EXPECT_EQ(S(host.inst()).valuePos, vcf::kNoPosition);
    EXPECT_EQ(S(host.inst()).savedPosition, 0u);
    EXPECT_EQ(host.eventCount(), 0u);   // open produces no output
}

// Accepted and rejected lines come in close pairs, such as "BEGIN:VCARD:" with and without a line
// break after it. When adding bytes as hex escapes, mind that an escape swallows every hex digit
// behind it: "\xFFRD" works because R is not one, while "\xFFCA" would not.
INSTANTIATE_TEST_SUITE_P(
    Lines, OpenTest,
    ::testing::Values(
        OpenCase{"VCard", "BEGIN:VCARD\r\nVERSION:2.1\r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"LowerCase", "begin:vcard\r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"MixedCaseLf", "Begin:vCard\nFN:x\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"BlanksAroundColon", "BEGIN : VCARD\r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"TabsAroundColon", "BEGIN\t:\tVCARD \r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"LeadingBlankLines", "\r\n\r\n  BEGIN:VCARD\r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"CalendarAsCard", "BEGIN:VCALENDAR\r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"CardAsCalendar", "BEGIN:VCARD\r\n", VCF_FILE_ID_VCALENDAR, 0},
        OpenCase{"Calendar", "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n", VCF_FILE_ID_VCALENDAR, 0},
        // The value's name decides: letters, digits and "-" after any
        // blanks; what follows is not part of it.
        OpenCase{"ParameterAfterValue", "BEGIN:VCARD;X\r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"ColonAfterValue", "BEGIN:VCALENDAR:\r\n", VCF_FILE_ID_VCALENDAR, 0},
        OpenCase{"ColonAfterValueAsCard", "BEGIN:VCARD:\r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"BlankBeforeAndTextAfter", "BEGIN: VCALENDAR:x\r\n", VCF_FILE_ID_VCALENDAR, 0},
        OpenCase{"BlankInsideValue", "BEGIN:V CARD\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"SeparatorFirst", "BEGIN:;VCARD\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"NoLineBreakAfterColon", "BEGIN:VCARD:", VCF_FILE_ID_VCARD, 9},
        OpenCase{"Empty", "", VCF_FILE_ID_VCARD, 9},
        OpenCase{"EmptyCalendar", "", VCF_FILE_ID_VCALENDAR, 9},
        OpenCase{"NoLineBreak", "BEGIN:VCARD", VCF_FILE_ID_VCARD, 9},
        OpenCase{"EmptyValue", "BEGIN:\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"EntryAsCard", "BEGIN:VEVENT\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"NestedComponent", "BEGIN:VALARM\r\n", VCF_FILE_ID_VCALENDAR, 9},
        OpenCase{"OtherComponent", "BEGIN:X-THING\r\n", VCF_FILE_ID_VCALENDAR, 9},
        OpenCase{"LongerWord", "BEGIN:VCARDS\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"OtherProperty", "VERSION:2.1\r\nBEGIN:VCARD\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"SemicolonForColon", "BEGIN;VCARD\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"GroupPrefix", "a.BEGIN:VCARD\r\n", VCF_FILE_ID_VCARD, 9},
        // 0xFF is a byte of the value, not the end of the input: it ends
        // the name, as any byte but a letter, a digit or "-" does.
        OpenCase{"ByteFFInValue", "BEGIN:VCARD\xFF\r\n", VCF_FILE_ID_VCARD, 0},
        OpenCase{"ByteFFInsideValue", "BEGIN:VCA\xFFRD\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"ByteFFInName", "BEGIN\xFF:VCARD\r\n", VCF_FILE_ID_VCARD, 9},
        OpenCase{"Binary", std::string("\x00\x01\x02\xFF\xFE", 5), VCF_FILE_ID_VCARD, 9}),
    testcases::CaseName());

TEST(Open, UnknownFileIdChangesNothing) {
    // The direct neighbours of 1141 and 1196, the two values that VwGetInfo returns for code 7,
    // plus both ends of the 16-bit range. A check by range instead of by exact value would let one
    // of them through.
    for (uint16_t id : {uint16_t{0}, uint16_t{1140}, uint16_t{1142}, uint16_t{1195}, uint16_t{1197}, uint16_t{65535}}) {
        SCOPED_TRACE(id);
        vcftest::SpyHost host("BEGIN:VCARD\r\n");
        std::vector<uint8_t> area(VCF_SAVE_AREA_SIZE, 0x5D);
        // Filling the save area with 0x5D makes a clearing visible that would not show on zeroed
        // memory. The snapshot is taken after this and spans the whole instance, including the
        // slots and user words.
        host.restoreArea(area);
        const auto *bytes = reinterpret_cast<const uint8_t *>(host.inst());
        const std::vector<uint8_t> before(bytes, bytes + sizeof(FilterInstance));
        auto info = FreshInfo();
        EXPECT_EQ(host.open(id, info.data()), -1);
        EXPECT_EQ(info, FreshInfo());
        EXPECT_EQ(std::memcmp(before.data(), host.inst(), before.size()), 0);
        EXPECT_TRUE(host.spy().calls().empty());
    }
}

TEST(Open, NullInfoIsAllowed) {
    vcftest::SpyHost host("BEGIN:VCARD\r\n");
    EXPECT_EQ(host.open(VCF_FILE_ID_VCARD, nullptr), 0);
}

// The BEGIN line with its line break is 13 bytes long, yet the reader stands at 14: finding the
// end of the line took one character more. That 'V' is kept in pendingChar, and whatever reads
// next has to take it from there first, or the line would start with "ERSION".
TEST(Open, LeavesTheNextLinesFirstCharacterPending) {
    vcftest::SpyHost host("BEGIN:VCARD\r\nVERSION:2.1\r\n");
    ASSERT_EQ(host.open(), 0);
    EXPECT_EQ(S(host.inst()).hasPendingChar, Pending::Char);
    EXPECT_EQ(S(host.inst()).pendingChar, 'V');
    EXPECT_EQ(vcf::ReaderPosition(host.handle()), 14u);
}

// Whatever a previous input or a restored save area left, the open starts
// from the same state; routines, user words and selfPointer survive.
TEST(Open, ClearsEverythingBeforeTheRoutines) {
    // Two hosts open the same text, one fresh and one filled with garbage beforehand. If the open
    // clears all it should, the two instances end up byte for byte alike, without a list of fields
    // to keep up to date.
    const std::string text = "BEGIN:VCARD\r\nFN:x\r\n";
    vcftest::SpyHost clean(text);
    vcftest::SpyHost dirty(text);
    ASSERT_EQ(clean.open(), 0);
    std::vector<uint8_t> garbage(VCF_SAVE_AREA_SIZE);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 31 + 7);
    dirty.restoreArea(garbage);
    // restoreArea reaches the save area alone, so the working state behind it is overwritten
    // directly. This must come before the open, whose clearing is what is being tested.
    std::memset(static_cast<void *>(&dirty.inst()->work), 0x6B, sizeof(vcf::WorkingState));
    // Taken after the garbage was written and before the open. The routines and user words lie
    // behind the cleared range, and losing them would cut the host off from its output.
    const auto routines = dirty.inst()->routines;
    const uint64_t user1 = dirty.inst()->userWord1;
    ASSERT_EQ(dirty.open(), 0);

    EXPECT_EQ(clean.saveArea(), dirty.saveArea());
    // Each host has a reader of its own, so this pointer differs by nature. Making it equal allows
    // one memcmp over the working state, which also compares padding; setting the fields one by
    // one in the open would therefore not be enough.
    W(dirty.inst()).reader = W(clean.inst()).reader;   // the one field that differs
    EXPECT_EQ(std::memcmp(static_cast<const void *>(&clean.inst()->work), &dirty.inst()->work,
                          vcf::kWorkingEnd - vcf::kSaveAreaSize),
              0);
    EXPECT_EQ(dirty.inst()->routines, routines);
    EXPECT_EQ(dirty.inst()->userWord1, user1);
    EXPECT_EQ(dirty.inst()->selfPointer, dirty.inst());
    // The first-pass record starts out empty.
    EXPECT_EQ(vcf::R(dirty.inst()).fnPos, vcf::kNoPosition);
    EXPECT_EQ(vcf::R(dirty.inst()).telPos[9], vcf::kNoPosition);
    EXPECT_EQ(vcftest::TextOf(S(dirty.inst()).charsetName), "");
}

// ---------------------------------------------------------------------------
// Section setup

std::vector<std::string> SectionStart() { return {"StartSection 0 0 0", "SetTextOptionA 1 0", "SetTextOptionB 1 0"}; }

// Builds the expected trace in the order in which the calls are sent, since the comparison is by
// position. Styles 0 to 6 are begun with kind 0 and 7 to 8 with kind 1; a style's number is its
// place in this sequence.
std::vector<std::string> StyleDefinitions() {
    std::vector<std::string> lines;
    // The ID appears twice, as the tag's argument and inside the braces: begin(7, 1) gives
    // "BeginTag 0xA008001C 7 {28,7,1,0,0xFFFFFFFF,0xFFFFFFFF,0}". Both places have to agree.
    auto begin = [&](int id, int kind) {
        lines.push_back("BeginTag 0xA008001C " + std::to_string(id) + " {28," + std::to_string(id) + "," +
                        std::to_string(kind) + ",0,0xFFFFFFFF,0xFFFFFFFF,0}");
    };
    auto end = [&](int id) { lines.push_back("EndTag 0xA008001C " + std::to_string(id)); };
    auto attr = [&](const char *args) { lines.push_back(std::string("SetFormatAttribute ") + args); };
    auto options = [&] {
        lines.push_back("SetTextOptionA 1 0");
        lines.push_back("SetTextOptionB 1 0");
    };
    begin(0, 0);  // LabelStyle
    attr("8 2 1 0");
    attr("8 4 1 0");
    options();
    end(0);
    begin(1, 0);  // ValueStyle
    attr("8 2 0 0");
    attr("8 4 0 0");
    attr("8 3 0 0");
    options();
    end(1);
    begin(2, 0);  // ComponentLabelStyle
    attr("8 2 0 0");
    attr("8 4 0 0");
    attr("8 3 1 0");
    options();
    end(2);
    const std::array<int, 4> heights = {44, 32, 28, 24};   // SummaryStyleA..D
    // The four summary styles differ in ID and height alone: i = 0 gives style 3 with height 44, i
    // = 3 gives style 6 with height 24. The height is sent after the text options and just before
    // the end tag.
    for (int i = 0; i < 4; ++i) {
        begin(3 + i, 0);
        attr("8 2 1 0");
        attr("8 4 0 0");
        attr("8 3 0 0");
        options();
        lines.push_back("SetCharHeight " + std::to_string(heights[static_cast<std::size_t>(i)]));
        end(3 + i);
    }
    begin(7, 1);  // StructuredParaStyle
    attr("21 0 0 0");
    lines.push_back("SetTabStop {2,0,0,2160}");
    lines.push_back("SetTabStop {1,0,0,2340}");
    attr("23 0 0 0");
    end(7);
    begin(8, 1);  // PropertyParaStyle: the same stop twice
    attr("21 0 0 0");
    lines.push_back("SetTabStop {1,0,0,360}");
    lines.push_back("SetTabStop {1,0,0,360}");
    attr("23 0 0 0");
    end(8);
    return lines;
}

// `a` is taken by value and extended, so the caller's vector is not changed and a temporary can be
// moved in.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Section, DefinesTheNineStylesOncePerOpen) {
    vcftest::SpyHost host("BEGIN:VCARD\r\nFN:x\r\n");
    ASSERT_EQ(host.open(), 0);
    EXPECT_EQ(VwStreamSection(nullptr, host.inst()), 0);   // the handle is not used
    EXPECT_EQ(host.lines(), Concat(SectionStart(), StyleDefinitions()));
    // The nine styles take the IDs 0 to 8, so the next free one is 9. The loop below checks that
    // each entry of styleIds equals its own index.
    EXPECT_EQ(W(host.inst()).nextStyleId, 9u);
    for (uint32_t i = 0; i < vcf::kStyleCount; ++i) EXPECT_EQ(W(host.inst()).styleIds[i], i);

    // A second section of the same open defines none.
    std::size_t mark = host.eventCount();
    host.section();
    // lines(mark) yields just the lines recorded since the mark, so the definitions from the first
    // section do not count here.
    EXPECT_EQ(host.lines(mark), SectionStart());

    // A new open defines them again, with the same ids.
    ASSERT_EQ(host.open(), 9);   // the reader is past the BEGIN line now
    // Even an open that answers 9 resets the instance, including the memory of which styles exist.
    // That is why the next section sends the full list again although no card was recognised.
    mark = host.eventCount();
    host.section();
    EXPECT_EQ(host.lines(mark), Concat(SectionStart(), StyleDefinitions()));
    EXPECT_EQ(host.recorder().badUserWordCalls(), 0u);
}

// A complete run over the first card fills the pass counters and the record, and a second section
// then has to bring them back to their starting values. Positions left from the first card would
// otherwise be taken for properties of the second, which has nothing but a NOTE.
TEST(Section, ResetsPassesAndTheFirstPassRecord) {
    const std::string text =
        "BEGIN:VCARD\r\nFN:A\r\nTEL;HOME:1\r\nEMAIL;INTERNET:e\r\nURL:u\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nNOTE:n\r\nEND:VCARD\r\n";
    vcftest::SpyHost host(text);
    ASSERT_EQ(host.open(), 0);
    host.section();
    host.tell();
    host.read();
    // These assertions show that there is something to reset. If the run had left the counters and
    // the record empty, the checks after the second section would pass without proving anything.
    ASSERT_EQ(S(host.inst()).passCount, 2);
    ASSERT_NE(vcf::R(host.inst()).fnPos, vcf::kNoPosition);
    ASSERT_TRUE(vcf::R(host.inst()).telTypes[0].has(vcf::kTypeBitAnyType));

    host.section();
    // A reference into the instance, not a copy, so it shows the record as the second section left
    // it.
    const vcf::FirstPassRecord &r = vcf::R(host.inst());
    EXPECT_EQ(S(host.inst()).passCount, 0);
    EXPECT_EQ(S(host.inst()).renderPass, 0u);
    for (uint32_t p : {r.fnPos, r.nPos, r.titlePos, r.orgPos, r.intlLabelPos, r.labelPos, r.intlAdrPos, r.adrPos,
                       r.summaryPos, r.locationPos, r.dtstartPos, r.statusPos})
        EXPECT_EQ(p, vcf::kNoPosition);
    // All slots are checked, not just the first one that the card used. An empty slot is marked by
    // kNoPosition and not by 0, since 0 is a valid position in the stream; the type bits do go
    // back to 0.
    for (std::size_t i = 0; i < vcf::kSlotCount; ++i) {
        EXPECT_EQ(r.telPos[i], vcf::kNoPosition);
        EXPECT_EQ(r.emailPos[i], vcf::kNoPosition);
        EXPECT_EQ(r.urlPos[i], vcf::kNoPosition);
        EXPECT_EQ(r.telTypes[i].bits, 0u);
        EXPECT_EQ(r.emailTypes[i].bits, 0u);
    }
    EXPECT_EQ(r.fnEncoding, vcf::Encoding::SevenBit);
    EXPECT_EQ(r.titleEncoding, vcf::Encoding::SevenBit);
}

}  // namespace
