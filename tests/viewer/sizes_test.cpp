// vcfview on a construct repeated many times within one card or value: what
// the host keeps does not grow with the number of objects of a card, and
// every object is still shown where it belongs.  (Times and peak memory at
// full size are bench/hostile-sizes' business.)
#include "tests/support/cases.h"
#include "tests/viewer/json.h"
#include "tests/viewer/run.h"
#include "viewer/formats/format.h"
#include "viewer/host/host.h"
#include "viewer/paragraph/paragraph.h"
#include "viewer/host/text_decoder.h"

#include "vcfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace viewertest {
namespace {

using namespace vcfview;
using testcases::PrintTo;

// A format that notes which objects each paragraph places and what the
// host still holds when it hands a paragraph or the section over.
class ObjectRecorder final : public Format {
public:
    explicit ObjectRecorder(ObjectNeed need) : need_(need) {}
    ObjectNeed objectNeed() const override { return need_; }
    void paragraph(const ParagraphView &p, const SectionView &s) override {
        for (const RunView &r : p.runs()) {
            if (r.kind != RunView::Kind::Object) continue;
            const ObjectInfo *o = s.object(r.object);
            placed.push_back(o != nullptr ? o->number : 0);
        }
        mostKept = std::max(mostKept, s.objects.size());
    }
    void sectionEnd(const SectionView &s) override {
        count = s.objectCount();
        keptAtEnd = s.objects.size();
    }

    std::vector<uint32_t> placed;   // the numbers of the objects placed, 0 for one not found
    std::size_t mostKept = 0;
    std::size_t keptAtEnd = 0;
    uint32_t count = 0;

private:
    ObjectNeed need_;
};

// The host keeps the objects of the paragraph under way only, however many
// the card holds, in every need of a format.
TEST(ViewerObjects, TheHostKeepsOnlyTheObjectsStillToBePlaced) {
    constexpr uint32_t kPhotos = 5000;
    for (const ObjectNeed need : {ObjectNeed::None, ObjectNeed::Size, ObjectNeed::Bytes}) {
        TextDecoder decoder;
        std::string error;
        ASSERT_TRUE(decoder.init("auto", &error)) << error;
        ObjectRecorder format(need);
        const ConvertSettings settings;
        InputInfo info;
        info.name = "many-photos.vcf";
        info.stem = "many-photos";
        info.fileId = VCF_FILE_ID_VCARD;
        ViewerHost host(decoder, format, settings, info);
        host.resetSection(1);
        std::size_t most = 0;
        for (uint32_t i = 0; i < kPhotos; ++i) {
            // A PHOTO paragraph as the module writes it; the photo is placed
            // without an announcement, which the host takes as one it
            // cannot read.
            host.setStyle(VCF_STYLE_PROPERTY_PARA);
            host.setStyle(VCF_STYLE_LABEL);
            host.putStringById(VCF_LABEL_PHOTO);
            host.putSpecialChar(VCF_SPECIAL_LINE_BREAK);
            host.setStyle(VCF_STYLE_VALUE);
            host.putGraphic(nullptr);
            most = std::max(most, host.objectsKept());
            host.putBreak(VCF_BREAK_PARAGRAPH, 0);
            ASSERT_EQ(host.objectsKept(), 0u) << "photo " << i;
        }
        host.putBreak(VCF_BREAK_END_INPUT, 0);
        host.deliverSection();
        EXPECT_EQ(most, 1u);
        EXPECT_EQ(format.mostKept, 1u);
        EXPECT_EQ(format.keptAtEnd, 0u);
        EXPECT_EQ(format.count, kPhotos);
        ASSERT_EQ(format.placed.size(), kPhotos);
        for (uint32_t i = 0; i < kPhotos; ++i) ASSERT_EQ(format.placed[i], i + 1) << "paragraph " << i;
    }
}

// One card of many photos, some paragraphs with two: every format shows
// each photo once, in order, and JSON lists them all in `objects`, each run
// naming its own.
TEST(ViewerObjects, EveryPhotoOfABigCardIsShown) {
    constexpr int kPhotos = 1200;
    // A PNG of one white pixel.
    const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4//8/AAX+Av4N70a4AAAAAElFTkSuQmCC";
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Many Photos\r\n";
    for (int i = 0; i < kPhotos; ++i) {
        card += "PHOTO;ENCODING=b;TYPE=PNG:" + png + "\r\n";
        if (i % 100 == 0) card += "NOTE:between " + std::to_string(i) + "\r\n";
    }
    card += "END:VCARD\r\n";
    const std::string dir = Scratch();
    WriteFile(dir + "/photos.vcf", card);

    const Result json = Vcfview({"--format", "json", dir + "/photos.vcf"});
    ASSERT_EQ(json.status, 0) << json.err;
    Json doc;
    std::string error;
    ASSERT_TRUE(ParseJson(json.out, &doc, &error)) << error;
    const Json &section = doc["files"][0]["sections"][0];
    ASSERT_EQ(section["objects"].size(), static_cast<std::size_t>(kPhotos));
    std::vector<int> runs;
    for (const Json &p : section["paragraphs"].array)
        for (const Json &r : p["runs"].array)
            if (r["object"].type == Json::Type::Number) runs.push_back(static_cast<int>(r["object"].number));
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(kPhotos));
    for (int i = 0; i < kPhotos; ++i) {
        ASSERT_EQ(runs[i], i);
        ASSERT_EQ(section["objects"][i]["number"].number, i + 1);
        ASSERT_EQ(section["objects"][i]["type"].string, "image/png");
    }

    auto count = [](const std::string &text, const std::string &what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const Result text = Vcfview({dir + "/photos.vcf"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(count(text.out, "[Photo: PNG image, 69 bytes]"), static_cast<std::size_t>(kPhotos));
    const Result html = Vcfview({"--format", "html", dir + "/photos.vcf"});
    ASSERT_EQ(html.status, 0) << html.err;
    // The first stands beside the name, the others in the body.
    EXPECT_EQ(count(html.out, "<img class=\"object\" alt=\"Photo\" src=\"data:image/png;base64," + png + "\">"),
              static_cast<std::size_t>(kPhotos));
    EXPECT_EQ(count(html.out, "<figure class=\"portrait\">"), 1u);
}

// A value of many line breaks and tabs: the paragraph keeps a bounded
// number of pieces, its marks are bytes of its text, and its runs and
// items do not grow with them.
TEST(ViewerMarks, ManyMarksCostTheirBytes) {
    constexpr int kLines = 100000;
    ParagraphBuilder b;
    b.addText("Note", VCF_STYLE_LABEL, 79400);
    b.addBreak(VCF_STYLE_LABEL);
    for (int i = 0; i < kLines; ++i) {
        b.addTab(VCF_STYLE_VALUE);
        b.addTab(VCF_STYLE_VALUE);
        b.addText("x", VCF_STYLE_VALUE);
        b.addBreak(VCF_STYLE_VALUE);
    }
    for (int i = 0; i < 1000; ++i) b.addTab(VCF_STYLE_VALUE);   // an empty last line: it goes
    EXPECT_LE(b.piecesKept(), kMarkPiecesMost + 2);
    EXPECT_TRUE(b.compressed());
    const std::span<const Item> items = b.finish();
    EXPECT_LE(items.size(), kMarkPiecesMost + 2);
    EXPECT_LE(b.runs().size(), 3u);
    // The text, as the runs give it: every line, and no empty last one.
    std::string text;
    for (const RunView &r : b.runs()) text += r.text;
    std::string expected = "Note\n";
    for (int i = 0; i < kLines; ++i) expected += i + 1 < kLines ? "\t\tx\n" : "\t\tx";
    EXPECT_TRUE(text == expected) << text.size() << " bytes against " << expected.size();
    // Every mark as a piece of its own, for the formats that want them so.
    const std::span<const Piece> pieces = b.pieces();
    EXPECT_EQ(pieces.size(), 2u + 4u * kLines + 1000u);
    std::size_t tabs = 0, breaks = 0;
    for (const Piece &piece : pieces) {
        tabs += piece.kind == Piece::Kind::Tab;
        breaks += piece.kind == Piece::Kind::Break;
        ASSERT_FALSE(piece.kind == Piece::Kind::Text && piece.marks);
    }
    EXPECT_EQ(tabs, 2u * kLines + 1000u);
    EXPECT_EQ(breaks, 1u + kLines);
}

// A paragraph of many marks with separators after them, as the summary's
// name and a type list make it: its lines are resolved one by one, as
// though every mark were a piece of its own, and it keeps no more pieces
// and items than a short one does.
TEST(ViewerMarks, SeparatorsAfterManyMarksResolveLineByLine) {
    constexpr int kLines = 20000;
    constexpr uint32_t kName = VCF_STYLE_SUMMARY_A;
    // The name: prefix, given name, additional names, family name of many
    // lines, suffix, a separator between each two.
    ParagraphBuilder name;
    name.addText("Dr.", kName);
    name.addMark(Piece::Kind::Separator, kName);
    name.addText("Given", kName);
    name.addMark(Piece::Kind::Separator, kName);
    name.addMark(Piece::Kind::Separator, kName);
    for (int i = 0; i < kLines; ++i) {
        name.addText("x", kName);
        name.addBreak(kName);
        name.addTab(kName);
        name.addTab(kName);
    }
    name.addText("y", kName);
    name.addMark(Piece::Kind::Separator, kName);
    name.addMark(Piece::Kind::Separator, kName);
    name.addText("Esq.", kName);
    EXPECT_TRUE(name.compressed());
    EXPECT_LE(name.piecesKept(), kMarkPiecesMost + 8);
    EXPECT_LE(name.finish().size(), kMarkPiecesMost + 16);
    std::string text;
    for (const RunView &r : name.runs()) text += r.text;
    std::string expected = "Dr. Given x\n";
    for (int i = 1; i < kLines; ++i) expected += "\t\tx\n";
    expected += "\t\ty Esq.";
    EXPECT_TRUE(text == expected) << text.size() << " bytes against " << expected.size();

    // A type list on a line that starts after the paragraph has its most
    // pieces, and one whose line break is a byte of text: the list is
    // found on its line alone, and the lines after it stay as they are.
    ParagraphBuilder typed;
    typed.addText("Note", VCF_STYLE_LABEL, 79400);
    typed.addBreak(VCF_STYLE_LABEL);
    for (int i = 0; i < kLines; ++i) {
        typed.addText("x", VCF_STYLE_VALUE);
        typed.addBreak(VCF_STYLE_VALUE);
    }
    typed.addText("Tel        ( ", VCF_STYLE_VALUE);
    typed.addText("Home", VCF_STYLE_VALUE, 79425);
    typed.addMark(Piece::Kind::Separator, VCF_STYLE_VALUE);
    typed.addMark(Piece::Kind::Separator, VCF_STYLE_VALUE);
    typed.addText("Work", VCF_STYLE_VALUE, 79426);
    typed.addMark(Piece::Kind::Separator, VCF_STYLE_VALUE);
    typed.addText(" )", VCF_STYLE_VALUE);
    typed.addBreak(VCF_STYLE_VALUE);
    typed.addText("a, b", VCF_STYLE_VALUE);
    typed.addBreak(VCF_STYLE_VALUE);
    typed.addText("Fax        ( ", VCF_STYLE_VALUE);
    typed.addMark(Piece::Kind::Separator, VCF_STYLE_VALUE);
    typed.addText(" )", VCF_STYLE_VALUE);
    EXPECT_TRUE(typed.compressed());
    EXPECT_LE(typed.piecesKept(), kMarkPiecesMost + 16);
    EXPECT_LE(typed.finish().size(), kMarkPiecesMost + 32);
    text.clear();
    for (const RunView &r : typed.runs()) text += r.text;
    expected = "Note\n";
    for (int i = 0; i < kLines; ++i) expected += "x\n";
    expected += "Tel        ( Home, Work )\na, b\nFax";
    EXPECT_TRUE(text == expected) << text.size() << " bytes against " << expected.size() << ": ..."
                                  << text.substr(text.size() > 60 ? text.size() - 60 : 0);
}

// The shortest edit script that makes `to` of `from`, as the places in
// `from` where text is inserted and that text, in order; nothing when it
// would need to delete.  (Myers' O(ND) walk: the two outputs compared are
// small and differ by a few units.)
std::optional<std::vector<std::pair<std::size_t, std::string>>> Insertions(const std::string &from,
                                                                           const std::string &to) {
    const auto n = static_cast<long>(from.size()), m = static_cast<long>(to.size());
    if (m < n) return std::nullopt;
    // trace[d][k + d]: the furthest x on diagonal k after d edits.
    std::vector<std::vector<long>> trace;
    std::vector<long> v{0};
    long d = 0;
    for (;; ++d) {
        std::vector<long> next(static_cast<std::size_t>(2 * d + 1));
        bool done = false;
        for (long k = -d; k <= d && !done; k += 2) {
            // The previous round's x on diagonal j, -d + 1 <= j <= d - 1.
            auto prev = [&](long j) { return v[static_cast<std::size_t>(j + d - 1)]; };
            long x;
            if (d == 0) x = 0;
            else if (k == -d || (k != d && prev(k - 1) < prev(k + 1))) x = prev(k + 1);
            else x = prev(k - 1) + 1;
            long y = x - k;
            while (x < n && y < m && from[static_cast<std::size_t>(x)] == to[static_cast<std::size_t>(y)]) ++x, ++y;
            next[static_cast<std::size_t>(k + d)] = x;
            done = x >= n && y >= m;
        }
        trace.push_back(next);
        v = std::move(next);
        if (done) break;
        if (d > m + n) return std::nullopt;
    }
    // Back from the end: each edit an insertion of to[y] before from[x].
    std::vector<std::pair<std::size_t, std::string>> out;
    long x = n, y = m;
    for (long e = d; e > 0; --e) {
        const std::vector<long> &before = trace[static_cast<std::size_t>(e - 1)];
        auto prev = [&](long j) { return before[static_cast<std::size_t>(j + e - 1)]; };
        const long k = x - y;
        const bool down = k == -e || (k != e && prev(k - 1) < prev(k + 1));
        if (!down) return std::nullopt;   // a deletion
        const long px = prev(k + 1), py = px - (k + 1);
        // The snake back to (px, py + 1), then the insertion of to[py].
        if (!out.empty() && out.back().first == static_cast<std::size_t>(px))
            out.back().second.insert(out.back().second.begin(), to[static_cast<std::size_t>(py)]);
        else
            out.emplace_back(static_cast<std::size_t>(px), std::string(1, to[static_cast<std::size_t>(py)]));
        x = px;
        y = py;
    }
    std::reverse(out.begin(), out.end());
    // The shortest script may cut one unit's text in parts a few bytes
    // apart; neighbours that one insertion can make are joined, so that
    // each place is where a whole unit goes.
    for (bool joined = true; joined;) {
        joined = false;
        std::size_t shift = 0;   // bytes inserted before the first of the pair
        for (std::size_t i = 0; i + 1 < out.size() && !joined; shift += out[i].second.size(), ++i) {
            const auto &[p1, t1] = out[i];
            const auto &[p2, t2] = out[i + 1];
            const std::string gap = from.substr(p1, p2 - p1);
            const std::string region = to.substr(p1 + shift, t1.size() + gap.size() + t2.size());
            const std::size_t both = t1.size() + t2.size();
            if (region.compare(both, std::string::npos, gap) == 0) {
                out[i] = {p1, region.substr(0, both)};
            } else if (region.compare(0, gap.size(), gap) == 0) {
                out[i] = {p2, region.substr(gap.size())};
            } else {
                continue;
            }
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            joined = true;
        }
    }
    return out;
}

// Where `small` and `bigger` differ by one more of a repeated unit (cards
// of n and n + 1 repetitions), the output of n + k repetitions: what the
// unit adds, at every place it adds something (a value shown twice adds
// at two), k times over.  Empty when the two differ otherwise.
std::string Extrapolated(const std::string &small, const std::string &bigger, std::size_t k) {
    const auto inserted = Insertions(small, bigger);
    if (!inserted) return {};
    std::string out;
    std::size_t at = 0;
    for (const auto &[place, text] : *inserted) {
        out.append(small, at, place - at);
        for (std::size_t i = 0; i < k; ++i) out += text;
        at = place;
    }
    out.append(small, at, std::string::npos);
    return out;
}

// Values whose marks are far more than a paragraph's pieces show as the
// same values with few marks do, one more line or tab a repetition, in
// every format: the marks in text behave as marks of their own.  In every
// shape of paragraph the module makes of a value: a plain value; the
// summary's name (components with separators between them), address,
// organisation, numbers with their type lists, an entry's summary; values
// under sub-labels (N, ADR, GENDER, alarms, with dates beside the value);
// component and item lists; attendees; properties the module does not
// know; dates whose value lines are many.
struct MarksCase {
    const char *name;
    std::string before, unit, after;   // the file: before, unit n times, after
};

std::vector<MarksCase> MarksCases() {
    auto card = [](std::string_view version, std::string_view fn, std::string_view head, std::string_view tail) {
        return std::pair<std::string, std::string>(
            std::string("BEGIN:VCARD\r\nVERSION:") + std::string(version) + "\r\n" + std::string(fn) + std::string(head),
            std::string(tail) + "\r\nEND:VCARD\r\n");
    };
    auto entry = [](std::string_view version, std::string_view head, std::string_view tail) {
        return std::pair<std::string, std::string>(
            std::string("BEGIN:VCALENDAR\r\nVERSION:") + std::string(version) + "\r\nBEGIN:VEVENT\r\nSUMMARY:s\r\n" +
                std::string(head),
            std::string(tail) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    };
    const std::string fn = "FN:Marks\r\n";
    std::vector<MarksCase> cases;
    auto add = [&](const char *name, const std::pair<std::string, std::string> &file, std::string unit) {
        cases.push_back(MarksCase{name, file.first, std::move(unit), file.second});
    };
    // A value of many marks.
    add("EscapedLineBreaks", card("3.0", fn, "NOTE:", "end"), "x\\n");
    add("Tabs", card("3.0", fn, "NOTE:", "y"), "x\t");
    add("OnlyLineBreaks", card("3.0", fn, "TITLE:", ""), "\\n");
    add("QuotedPrintableLineBreaksAndTabs", card("2.1", fn, "NOTE;ENCODING=QUOTED-PRINTABLE:", "x=09=0A"), "=0A=09");
    add("TypeListBeforeThem", card("3.0", fn, "NOTE;TYPE=WORK,HOME:", "6"), "5\\n");
    add("EmptyTypeListInTheValue", card("3.0", fn, "NOTE:", "c"), "a        (  )\\nb\\n");
    // Every shape of paragraph.
    add("NameWithoutFnFamilyNameOfManyLines", card("3.0", "", "N:", ";Given;;Dr.;Esq."), "x\\n");
    add("NameWithoutFnFamilyNameOfManyTabs", card("3.0", "", "N:", ";Given;;;"), "x\t");
    add("NameWithoutFnGivenNameOfManyLines", card("3.0", "", "N:Family;", ";;Dr.;"), "x\\n");
    add("NameUnderItsSubLabels", card("3.0", fn, "N:", "y;Given;;;"), "x\\n");
    add("TelephoneWithItsTypeList", card("3.0", fn, "TEL;TYPE=WORK,VOICE:", "6"), "5\\n");
    add("TelephoneOfManyTabsWithItsTypeList", card("3.0", fn, "TEL;TYPE=WORK,VOICE:", "6"), "5\t");
    add("EmailAddress", card("3.0", fn, "EMAIL;TYPE=INTERNET:", "b@c.d"), "a\\n");
    add("AddressStreetOfManyLines", card("3.0", fn, "ADR;TYPE=HOME:;;", "y;City;;;"), "x\\n");
    add("AddressLocalityOfManyLines", card("3.0", fn, "ADR:;;Street;", "y;IL;K1A;USA"), "x\\n");
    add("AddressLabel", card("3.0", fn, "LABEL;TYPE=HOME:", "y"), "x\\n");
    add("OrganisationAndItsUnit", card("3.0", fn, "ORG:", "y;Unit"), "x\\n");
    add("Categories", card("3.0", fn, "CATEGORIES:a,", "y,b"), "x\\n");
    add("PropertyTheModuleDoesNotKnow", card("3.0", fn, "X-FOO;TYPE=WORK:", "y"), "x\\n");
    add("GenderIdentity", card("4.0", fn, "GENDER:M;", "y"), "x\\n");
    add("BirthdayAfterManyEmptyLines", card("3.0", fn, "BDAY:", "19700101"), "\\n");
    add("EntrySummary", entry("2.0", "DESCRIPTION:d\r\nLOCATION:", "y"), "x\\n");
    add("EntryResources", entry("2.0", "RESOURCES:a,", "y,b"), "x\\n");
    add("Attendee", entry("2.0", "ATTENDEE;CN=Name;ROLE=CHAIR:mailto:", "y"), "x\\n");
    add("AlarmDescription",
        entry("2.0", "DTSTART:20240101T100000Z\r\nBEGIN:VALARM\r\nTRIGGER:-PT15M\r\nDESCRIPTION:", "y\r\nEND:VALARM"),
        "x\\n");
    add("StartAfterManyEmptyLines", entry("2.0", "DTSTART:", "20240101T100000Z"), "\\n");
    add("DatesManyLinesApart", entry("2.0", "DTSTART:20240101\r\nRDATE;VALUE=DATE:20240102", ",20240103"), "\\n");
    // An alarm's text beside its run time and snooze time.
    add("AlarmTextBesideItsTimes", entry("1.0", "DALARM;ENCODING=QUOTED-PRINTABLE:19960415T235000;PT5M;2;", "y"),
        "x=0A");
    add("AttendeeOfManyLinesAboveItsRole",
        entry("1.0", "ATTENDEE;ROLE=OWNER;STATUS=CONFIRMED;ENCODING=QUOTED-PRINTABLE:", "y"), "x=0A");
    add("QuotedPrintableStartAfterManyEmptyLines",
        entry("1.0", "DTSTART;ENCODING=QUOTED-PRINTABLE:", "19960415T235000"), "=0A");
    return cases;
}

class ManyMarks : public testing::TestWithParam<MarksCase> {};

TEST_P(ManyMarks, ShowAsFewDo) {
    const MarksCase &c = GetParam();
    const std::string dir = Scratch();
    auto file = [&](std::size_t n) {
        std::string text = c.before;
        for (std::size_t i = 0; i < n; ++i) text += c.unit;
        return text + c.after;
    };
    constexpr std::size_t kMany = 3 * kMarkPiecesMost;
    WriteFile(dir + "/few.vcf", file(10));
    WriteFile(dir + "/more.vcf", file(11));
    WriteFile(dir + "/many.vcf", file(kMany));
    for (const char *format : {"text", "json", "html", "csv"}) {
        SCOPED_TRACE(format);
        // From standard input, so that all three have the same name.
        const Result few = Vcfview({"--format", format, "-"}, dir + "/few.vcf");
        const Result more = Vcfview({"--format", format, "-"}, dir + "/more.vcf");
        const Result many = Vcfview({"--format", format, "-"}, dir + "/many.vcf");
        ASSERT_EQ(many.status, 0) << many.err;
        const std::string expected = Extrapolated(few.out, more.out, kMany - 10);
        ASSERT_FALSE(expected.empty()) << "no unit's insertions make the one of the other";
        EXPECT_TRUE(many.out == expected) << many.out.size() << " bytes against " << expected.size();
    }
}

INSTANTIATE_TEST_SUITE_P(ViewerMarks, ManyMarks, testing::ValuesIn(MarksCases()), testcases::CaseName());

}  // namespace
}  // namespace viewertest
