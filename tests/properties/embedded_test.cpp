// Embedded data: where base64 data ends and the next property starts, the
// announcement of graphics and attachments, and the attachment numbering.
#include "properties/render_helpers.h"

#include "module/instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vcftest::props {
namespace {

constexpr uint16_t kCal = VCF_FILE_ID_VCALENDAR;

// Byte offset of a piece of the input, used for the expected ranges. A missing piece fails the
// test but does not stop it: the result is then npos cut to 32 bits.
uint32_t At(const std::string &text, std::string_view what, std::size_t from = 0) {
    const std::size_t p = text.find(what, from);
    EXPECT_NE(p, std::string::npos) << what;
    return static_cast<uint32_t>(p);
}

// What a plain TEL line renders to. Seeing it after a photo proves that the reader resumed at the
// right byte.
Lines TelParagraph(std::string_view number) {
    return Join({OpenLabel(79406), {"SetStyle 1"}, NoTypeList(), PlainValue(number), CloseValue()});
}

Lines PhotoParagraph(uint32_t start, uint32_t end, uint32_t id = 1) {
    // The announced range is the data alone: from start up to end.
    return Join({OpenLabelLine(79402), Graphic(start, end - start, id), CloseValue()});
}

// Turns expected text into the byte form in which decoded objects are returned.
std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Each case is checked in two ways: by the range announced for the photo, and by the bytes
// obtained when that range is read back through the decoder.
TEST(Base64Data, EndsAndWhereTheNextPropertyStarts) {
    struct Case {
        const char *name;
        std::string text;
        // Position of the first data byte in the whole input, not within the line.
        uint32_t start;
        // One past the last announced byte, so the length is end - start.
        uint32_t end;
        bool telFollows;          // a TEL:555 paragraph renders after the photo
        std::optional<std::string> decoded;   // what the announced range decodes to
    };
    std::vector<Case> cases;
    // Finds the first match of startAt for the start and lets endOf work out the end from the same
    // text.
    auto add = [&](const char *name, std::string text, std::string_view startAt, auto endOf, bool tel,
                   const char *decoded) {
        // Both offsets are taken before the text is moved into the case; afterwards the string
        // could no longer be searched.
        const uint32_t start = At(text, startAt);
        const uint32_t end = endOf(text);
        cases.push_back({name, std::move(text), start, end, tel,
                         decoded != nullptr ? std::optional<std::string>(decoded) : std::nullopt});
    };
    // RA== plus its CR makes 5 bytes, so the LF stays outside the range. QUJD gives ABC and RA==
    // gives D.
    add("pad line, then a blank line: end after the CR of the pad line",
        Card({"PHOTO;ENCODING=BASE64;TYPE=JPEG:", "    QUJD", "    RA==", "", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "RA==\r\n") + 5; }, true, "ABCD");
    // Here the fifth byte after the start of RA== is the LF itself, as there is no CR before it.
    add("pad line ended by a lone LF",
        "BEGIN:VCARD\nPHOTO;ENCODING=BASE64:QUJD\n RA==\nTEL:555\nEND:VCARD\n", "QUJD",
        [](const std::string &t) { return At(t, "RA==\n") + 5; }, true, "ABCD");
    // The end lies 6 past the j: five characters and the CR. The range therefore covers the junk,
    // but decoding is over at the padding and gives ABCD.
    add("text after the pad on its line is passed over",
        Card({"PHOTO;ENCODING=BASE64:QUJDRA==junk!", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "junk!\r\n") + 6; }, true, "ABCD");
    // Without padding, the first byte of the next line decides: a space would continue the data, a
    // T starts a property. QUJD with its CR LF makes a range of 6 bytes.
    add("no padding, TEL directly after: the reader moves back to the T",
        Card({"PHOTO;ENCODING=BASE64:QUJD", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "TEL:"); }, true, "ABC");
    add("folded data without padding, then TEL",
        Card({"PHOTO;ENCODING=BASE64:QUJD", " QUJD", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "TEL:"); }, true, "ABCABC");
    // Unpadded last groups: the range stops before the T of TEL, and the
    // group's bytes are read back without the T.
    add("no padding, last group of two, then TEL", Card({"PHOTO;ENCODING=BASE64:QUJDRA", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "TEL:"); }, true, "ABCD");
    // REU holds 18 bits, enough for D and E. If the T were taken into the group, REUT would give a
    // third byte, 0x13, after them.
    add("no padding, last group of three, then TEL", Card({"PHOTO;ENCODING=BASE64:QUJDREU", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "TEL:"); }, true, "ABCDE");
    // The unfinished group stands on a folded line of its own: RA gives 12 bits, of which 8 make
    // the D and 4 are dropped.
    add("no padding, folded, last group of two, then TEL",
        Card({"PHOTO;ENCODING=BASE64:QUJD", " QUJD", " RA", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "TEL:"); }, true, "ABCABCD");
    // The end is the Q after the folding space, so nothing of the spoiled line is announced, not
    // even its QU. Only the first line's ABC is left.
    add("a space inside the second line: the data ends at that line",
        Card({"PHOTO;ENCODING=BASE64:QUJD", " QU JD", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "QU JD"); }, true, "ABC");
    // The range ends one past the bad byte. QU before it holds 12 bits, which make one byte, A;
    // the JD after it is lost.
    add("a byte 200 on the first line: the reader stays after it",
        Card({"PHOTO;ENCODING=BASE64:QU\xC8JD", "TEL:555"}), "QU",
        [](const std::string &t) { return At(t, "\xC8") + 1; }, true, "A");
    // As a signed char 0xFF is -1, the usual end-of-file value, so it must not be taken for the
    // end: TEL still has to render. The second QUJD lies outside the range.
    add("a byte 0xFF on the first line is a bad byte, not the end",
        Card({"PHOTO;ENCODING=BASE64:QUJD\xFFQUJD", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "\xFF") + 1; }, true, "ABC");
    // The length 6 is needed because a C string would stop at the NUL; the search for it below
    // passes a length for the same reason. The end is one past the NUL, and RA before it gives D.
    add("a NUL byte ends the data, even after a line break",
        Card({"PHOTO;ENCODING=BASE64:QUJD", std::string(" RA\0==", 6), "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, std::string_view("\0", 1)) + 1; }, true, "ABCD");
    // The start is the first Q, past the empty line and the two spaces of indent, not the byte
    // after the colon.
    add("the data starts on the line after the colon",
        Card({"PHOTO;ENCODING=BASE64:", "", "  QUJD", "  RA==", "TEL:555"}), "QUJD",
        [](const std::string &t) { return At(t, "RA==\r\n") + 5; }, true, "ABCD");
    {
        // Nothing but the end of the input after the colon.
        std::string text = "BEGIN:VCARD\r\nPHOTO;ENCODING=BASE64:";
        // The text is 35 bytes long, so the expected range runs from 34 to 35 and holds just the
        // colon. There is no data to compare, hence no decoded value.
        const auto n = static_cast<uint32_t>(text.size());
        cases.push_back({"empty up to the end of the input", text, n - 1, n, false, std::nullopt});
    }

    {
        // A 40-byte photo written without padding, right before TEL: its
        // range holds nothing of TEL and it reads back as all 40 bytes.
        std::vector<uint8_t> photo(40);
        // The values climb by 7 and wrap at 256: index 36 gives 255 and index 37 gives 6. All 40
        // differ, so a lost or shifted byte would show.
        for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<uint8_t>(i * 7 + 3);
        std::string data = Base64(photo, 1000, "");
        // 40 bytes make 13 full groups and one byte over, 56 characters ending in "==". Erasing
        // from the first '=' leaves 54, a last group of two.
        data.erase(data.find('='));
        std::string text = Card({"PHOTO;ENCODING=BASE64:" + data, "TEL:555"});
        const uint32_t start = At(text, data);
        const uint32_t end = At(text, "TEL:");
        cases.push_back({"40-byte photo without padding", std::move(text), start, end, true,
                         std::string(photo.begin(), photo.end())});
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hostkit::SessionOptions options;
        // Makes the session read the announced objects back, which fills result.objects for the
        // checks below.
        options.readObjects = true;
        const auto result = vcftest::Run(c.text, VCF_FILE_ID_VCARD, options);
        const auto paragraphs = SplitParagraphs(RenderingPass(SectionLines(result, 0)));
        // The photo, the TEL where one follows, and the closing break. A reader left at the wrong
        // byte would lose the TEL paragraph or add one.
        ASSERT_EQ(paragraphs.size(), c.telFollows ? 3u : 2u) << ::testing::PrintToString(paragraphs);
        EXPECT_EQ(paragraphs[0], PhotoParagraph(c.start, c.end));
        if (c.telFollows) {
            EXPECT_EQ(paragraphs[1], TelParagraph("555"));
        }
        EXPECT_EQ(paragraphs.back(), Lines{"PutBreak 2 0"});
        ASSERT_EQ(result.objects.size(), 1u);
        // The case without data still announces one object, but what reading it gives is not
        // checked.
        if (c.decoded) {
            EXPECT_EQ(result.objects[0].result, 0);
            EXPECT_EQ(result.objects[0].bytes, Bytes(*c.decoded));
        }
    }
}

// The short encoding name has to work in either case and give the same range rules as BASE64: the
// end is again one past the CR of the padded line.
TEST(Base64Data, ThreeZeroEncodingB) {
    for (const char *encoding : {"b", "B"}) {
        SCOPED_TRACE(encoding);
        const std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nPHOTO;ENCODING=" + std::string(encoding) +
                                 ";TYPE=JPEG:QUJD\r\n RA==\r\nTEL:555\r\nEND:VCARD\r\n";
        hostkit::SessionOptions options;
        options.readObjects = true;
        const auto result = vcftest::Run(text, VCF_FILE_ID_VCARD, options);
        const auto paragraphs = SplitParagraphs(RenderingPass(SectionLines(result, 0)));
        ASSERT_EQ(paragraphs.size(), 4u);   // VERSION, PHOTO, TEL, the end
        EXPECT_EQ(paragraphs[1], PhotoParagraph(At(text, "QUJD"), At(text, "RA==\r\n") + 5));
        EXPECT_EQ(paragraphs[2], TelParagraph("555"));
        ASSERT_EQ(result.objects.size(), 1u);
        EXPECT_EQ(result.objects[0].bytes, Bytes("ABCD"));
    }
}

TEST(Base64Data, EveryMediaPropertyAndKeyEmbedsWithItsOwnId) {
    // Four graphics in a calendar, then an attachment: four ids, and the
    // attachment is still tag number 1 (graphics do not count).
    const std::string text = Calendar({"PHOTO;ENCODING=BASE64:QUJD", "LOGO;ENCODING=BASE64:QUJD",
                                       "SOUND;ENCODING=BASE64:QUJD", "KEY;TYPE=PGP;ENCODING=BASE64:QUJD",
                                       "ATTACH;VALUE=BINARY;ENCODING=BASE64:QUJD"});
    const auto result = vcftest::Run(text, kCal);
    const auto paragraphs = SplitParagraphs(RenderingPass(SectionLines(result, 0)));
    ASSERT_EQ(paragraphs.size(), 6u);
    std::vector<uint32_t> starts;
    // Collects where each property's data starts. The search moves on by one byte after a match,
    // so the same place is not found twice.
    for (std::size_t from = 0, p; (p = text.find("QUJD", from)) != std::string::npos; from = p + 1)
        starts.push_back(static_cast<uint32_t>(p));
    ASSERT_EQ(starts.size(), 5u);
    // Each data line is directly followed by the next property: the reader
    // moves back to its first byte, which the announced range leaves out.
    auto next = [&](std::size_t i) { return starts[i] + 6; };
    // Each data line is QUJD CR LF, so the ranges are 6 bytes long, and the ids 1 to 4 follow the
    // order of the properties.
    EXPECT_EQ(paragraphs[0], PhotoParagraph(starts[0], next(0), 1));
    EXPECT_EQ(paragraphs[1], Join({OpenLabelLine(79396), Graphic(starts[1], next(1) - starts[1], 2), CloseValue()}));
    EXPECT_EQ(paragraphs[2], Join({OpenLabelLine(79405), Graphic(starts[2], next(2) - starts[2], 3), CloseValue()}));
    EXPECT_EQ(paragraphs[3], Join({OpenLabel(79395), {"SetStyle 1"}, TypeList({79454}),
                                   Graphic(starts[3], next(3) - starts[3], 4), CloseValue()}));
    // Entry 5 comes right after the label line, then two SetObjectInfo entries, then the tag at 8.
    // The object id goes on to 5 while the tag number is 1, so the two are counted apart.
    EXPECT_EQ(paragraphs[4][5], "NewObjectId 5");
    EXPECT_EQ(paragraphs[4][8], "BeginTag 0x8003000C 1 {0,5,0}");
}

TEST(Base64Data, GraphicRecordLayout) {
    hostkit::SessionOptions options;
    const auto result = vcftest::Run(Card({"LOGO;ENCODING=BASE64:QUJD"}), VCF_FILE_ID_VCARD, options);
    const auto graphic = std::find_if(result.events.begin(), result.events.end(),
                                      [](const hostkit::Event &e) { return e.routine == VCF_RTN_PUT_GRAPHIC; });
    // Checked with ASSERT because the iterator is dereferenced in the next line.
    ASSERT_NE(graphic, result.events.end());
    ASSERT_EQ(graphic->record.size(), 196u);
    // 196 bytes are 49 words of 32 bits. Comparing them all at once also pins each word not named
    // below to zero.
    std::vector<uint32_t> words(49);
    std::memcpy(words.data(), graphic->record.data(), 196);
    std::vector<uint32_t> expected(49, 0);
    expected[0] = 196;   // byte 0
    expected[2] = 1;     // byte 8
    // The keys are byte offsets, 20 apart, and dividing by 4 gives the word index: byte 68 is word
    // 17.
    for (std::size_t b : {68u, 88u, 108u, 128u}) expected[b / 4] = 1;
    expected[140 / 4] = 4;
    expected[160 / 4] = 1;   // the object id from NewObjectId
    expected[164 / 4] = 0xFFFFFFFFu;
    expected[192 / 4] = 0xFFFFFFFFu;
    EXPECT_EQ(words, expected);
}

TEST(Base64Data, IdentifierNotWrittenByTheHostStaysZero) {
    // A host without NewObjectId: the records carry 0.
    hostkit::SessionOptions options;
    // Starts from the full list of routines and takes out one, so nothing else about the host
    // changes.
    std::vector<uint16_t> ids(hostkit::kRoutineIds.begin(), hostkit::kRoutineIds.end());
    ids.erase(std::remove(ids.begin(), ids.end(), VCF_RTN_NEW_OBJECT_ID), ids.end());
    options.onlyRoutines = ids;
    const std::string text = Calendar({"PHOTO;ENCODING=BASE64:QUJD", "ATTACH;VALUE=BINARY;ENCODING=BASE64:QUJD"});
    const auto paragraphs = SplitParagraphs(RenderingPass(SectionLines(vcftest::Run(text, kCal, options), 0)));
    // The photo, the attachment and the closing break: both objects are still announced without an
    // identifier.
    ASSERT_EQ(paragraphs.size(), 3u);
    const Lines &photo = paragraphs[0];
    EXPECT_NE(std::find(photo.begin(), photo.end(), "PutGraphic {id=0}"), photo.end());
    const Lines &attach = paragraphs[1];
    // The identifier in the middle is 0, but the tag number is still 1, as it does not come from
    // NewObjectId.
    EXPECT_NE(std::find(attach.begin(), attach.end(), "BeginTag 0x8003000C 1 {0,0,0}"), attach.end());
}

// ATTACH: the label line, the announcement by start and end, the tag with
// the file name or the unnamed label.
Lines AttachParagraph(uint32_t start, uint32_t end, uint32_t id, uint32_t tag, Lines name) {
    // The same number has to appear in BeginTag and EndTag. The range is given as start and end
    // here, where a graphic is given start and length.
    const std::string t = std::to_string(tag);
    return Join({OpenLabelLine(79361),
                 {"NewObjectId " + std::to_string(id),
                  "SetObjectInfo 193 256 " + std::to_string(start) + " " + std::to_string(end),
                  "SetObjectInfo 194 0 0 0", "BeginTag 0x8003000C " + t + " {0," + std::to_string(id) + ",0}"},
                 name,
                 {"EndTag 0x8003000C " + t},
                 CloseValue()});
}
// Shown in place of a file name when the attachment has none that counts.
const Lines kUnnamed = {"PutStringById 79493", "PutSpecialChar 5"};
Lines Named(std::string_view name) { return {"chars \"" + std::string(name) + "\""}; }

TEST(Attachment, FileNameFromTheLastExtensionParameter) {
    struct Case {
        const char *params;
        Lines name;
    };
    // Names match in any letter case but must match as a whole, so X-FILENAMES does not count. The
    // last extension parameter decides: X-OTHER after X-FILENAME leaves the attachment unnamed,
    // while the reverse order names it. The byte E9 is sent as a single character and splits the
    // name into three entries.
    const std::vector<Case> cases = {
        {";X-FILENAME=report.txt", Named("report.txt")},
        {";X-Filename=a.doc", Named("a.doc")},
        {";x-filename=a.doc", Named("a.doc")},
        {";X-FILENAME=a.doc;X-OTHER=1", kUnnamed},
        {";X-OTHER=1;X-FILENAME=a.doc", Named("a.doc")},
        {"", kUnnamed},
        {";X-FILENAMES=a.doc", kUnnamed},
        {";X-FILENAME=caf\xE9.txt", {"chars \"caf\"", "char U+00E9", "chars \".txt\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        const std::string text = Calendar({std::string("ATTACH;VALUE=BINARY;ENCODING=BASE64") + c.params + ":QUJD"});
        const auto paragraphs = RenderedParagraphs(text, kCal);
        ASSERT_EQ(paragraphs.size(), 1u);
        // The data is unpadded, so the range ends at the first byte of the next line, here the
        // calendar's END. Each case is a new session, so id and tag number are both 1.
        EXPECT_EQ(paragraphs[0], AttachParagraph(At(text, "QUJD"), At(text, "END:VCAL"), 1, 1, c.name));
    }
}

// Either parameter alone is not enough: the value is then shown as text, with QUJD left as it is.
TEST(Attachment, OnlyBinaryBase64IsAnAttachment) {
    auto text = [](std::string_view value) { return Join({OpenLabelLine(79361), PlainValue(value), CloseValue()}); };
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"ATTACH;ENCODING=BASE64:QUJD", text("QUJD")},
        {"ATTACH;VALUE=BINARY:QUJD", text("QUJD")},
        {"ATTACH;VALUE=BINARY;ENCODING=QUOTED-PRINTABLE:a=3Db", text("a=b")},
        {"ATTACH;VALUE=URL:http://example.com/x", text("http://example.com/x")},
    };
    // In the quoted-printable case =3D turns into '=', so a binary value in that encoding is
    // decoded but still rendered as text.
    for (const auto &[line, expected] : cases) {
        SCOPED_TRACE(line);
        const auto paragraphs = RenderedParagraphs(Calendar({line}), kCal);
        ASSERT_EQ(paragraphs.size(), 1u);
        EXPECT_EQ(paragraphs[0], expected);
    }
}

// The tag numbers of the attachments in a list of events.
std::vector<uint64_t> TagNumbers(const std::vector<hostkit::Event> &events) {
    std::vector<uint64_t> numbers;
    // The argument count is tested before the arguments are read, and tags of other kinds are
    // passed over.
    for (const hostkit::Event &e : events)
        if (e.routine == VCF_RTN_BEGIN_TAG && e.args.size() >= 2 && e.args[0] == VCF_TAG_OBJECT)
            numbers.push_back(e.args[1]);
    return numbers;
}

// Two sections with one attachment each, so a number that goes on from 1 to 2 must have crossed a
// section border. The data are the words one and two.
const std::string kTwoEntries =
    "BEGIN:VCALENDAR\r\nVERSION:1.0\r\n"
    "BEGIN:VEVENT\r\nATTACH;VALUE=BINARY;ENCODING=BASE64;X-FILENAME=one.txt:b25l\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nSUMMARY:second\r\nATTACH;VALUE=BINARY;ENCODING=BASE64;X-FILENAME=two.txt:dHdv\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

TEST(Attachment, NumberedAcrossAttachmentsAndSections) {
    const auto two = vcftest::Run(Calendar({"ATTACH;VALUE=BINARY;ENCODING=BASE64:QUJD",
                                            "ATTACH;VALUE=BINARY;ENCODING=BASE64;X-FILENAME=b:QUJD"}),
                                  kCal);
    EXPECT_EQ(TagNumbers(two.events), (std::vector<uint64_t>{1, 2}));

    const auto sections = vcftest::Run(kTwoEntries, kCal);
    ASSERT_EQ(sections.sections, 2u);
    EXPECT_EQ(TagNumbers(sections.events), (std::vector<uint64_t>{1, 2}));
    // Cutting the list at the start of the second section shows that number 2 was given there, not
    // that both tags came from the first.
    EXPECT_EQ(TagNumbers(std::vector<hostkit::Event>(sections.events.begin() +
                                                         static_cast<std::ptrdiff_t>(sections.sectionRanges[1].begin),
                                                     sections.events.end())),
              (std::vector<uint64_t>{2}));
}

// Saves a point after the first attachment, reads on past the second, then
// returns to the point (with the saved area changed by `edit`) and reads
// again: the tag numbers the final event list holds.
std::vector<uint64_t> NumbersAfterReturning(void (*edit)(std::vector<uint8_t> &area)) {
    hostkit::SessionOptions options;
    // Reading stops between paragraphs, which gives betweenReads its chance to act after the first
    // attachment and before the second.
    options.stopAtEveryParagraph = true;
    hostkit::SavedPoint point;
    std::size_t eventsAtPoint = 0;
    bool saved = false;
    bool returned = false;
    options.betweenReads = [&](hostkit::SessionContext &ctx) {
        // Counted from the recorded events, so the callback knows how far the reading has come
        // without looking at the module.
        const std::size_t tags = TagNumbers(ctx.recorder.events()).size();
        if (!saved && tags == 1) {
            point = ctx.save();
            // The length of the list at the moment of saving, needed later to cut the events back
            // to the same point.
            eventsAtPoint = ctx.recorder.events().size();
            saved = true;
        } else if (saved && !returned && tags == 2) {
            // Applied to the saved bytes before the restore, so what the module then reads is the
            // edited area.
            edit(point.area);
            // Drops what was recorded after the point. Otherwise the second reading would be
            // appended and the numbers would come out as 1, 2, 2.
            ctx.recorder.truncate(eventsAtPoint);
            EXPECT_EQ(ctx.restore(point), 0);
            // Without this flag the second attachment would bring the count to 2 again and the
            // session would return to the point forever.
            returned = true;
        }
    };
    const auto result = vcftest::Run(kTwoEntries, kCal, options);
    // A run that never saved or never returned would also give 1, 2, so the numbers alone prove
    // nothing about the restore.
    EXPECT_TRUE(saved && returned);
    EXPECT_TRUE(result.reachedEnd);
    return TagNumbers(result.events);
}

TEST(Attachment, CounterTravelsInTheSaveArea) {
    // Restored as saved: the second attachment is numbered 2 again, not 3.
    EXPECT_EQ(NumbersAfterReturning([](std::vector<uint8_t> &) {}), (std::vector<uint64_t>{1, 2}));
    // The number comes from the save area itself.
    EXPECT_EQ(NumbersAfterReturning([](std::vector<uint8_t> &area) {
                  // The saved counter is the number the next attachment gets: with 7 in it the
                  // second attachment becomes 7, not 8.
                  const uint32_t seven = 7;
                  // The area is a plain byte vector, so the value is copied to the member's
                  // offset. The copy is 4 bytes wide and has to agree with the width of
                  // objectCounter.
                  std::memcpy(area.data() + offsetof(vcf::SaveAreaHead, objectCounter), &seven, sizeof seven);
              }),
              (std::vector<uint64_t>{1, 7}));
}

}  // namespace
}  // namespace vcftest::props
