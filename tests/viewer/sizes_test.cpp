// vcfview on a construct repeated many times within one card or value: what
// the host keeps does not grow with the number of objects of a card, and
// every object is still shown where it belongs.  (Times and peak memory at
// full size are bench/hostile-sizes' business.)
#include "tests/viewer/json.h"
#include "tests/viewer/run.h"
#include "viewer/format.h"
#include "viewer/host.h"
#include "viewer/paragraph.h"
#include "viewer/text_decoder.h"

#include "vcfilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace viewertest {
namespace {

using namespace vcfview;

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

// Where `small` and `bigger` differ by one more of a repeated unit (cards
// of n and n + 1 repetitions), the output of n + k repetitions.
std::string Extrapolated(const std::string &small, const std::string &bigger, std::size_t k) {
    std::size_t p = 0;
    while (p < small.size() && small[p] == bigger[p]) ++p;
    const std::size_t unit = bigger.size() - small.size();
    return small.substr(0, p) + [&] {
        std::string units;
        for (std::size_t i = 0; i < k; ++i) units += bigger.substr(p, unit);
        return units;
    }() + small.substr(p);
}

// Values whose marks are far more than a paragraph's pieces show as the
// same values with few marks do, one more line or tab a repetition, in
// every format: the marks in text behave as marks of their own.  (Values
// shown once: the summary's are parts the module keeps short.)
TEST(ViewerMarks, ManyMarksShowAsFewDo) {
    struct Shape {
        const char *what;
        std::string head, unit, tail;
        const char *version;
    };
    const std::vector<Shape> shapes = {
        {"escaped line breaks", "NOTE:", "x\\n", "end", "3.0"},
        {"tabs", "NOTE:", "x\t", "y", "3.0"},
        {"only line breaks", "TITLE:", "\\n", "", "3.0"},
        {"quoted-printable line breaks and tabs", "NOTE;ENCODING=QUOTED-PRINTABLE:", "=0A=09", "x=09=0A", "2.1"},
        {"a type list before them", "NOTE;TYPE=WORK,HOME:", "5\\n", "6", "3.0"},
        {"an empty type list in the value", "NOTE:", "a        (  )\\nb\\n", "c", "3.0"},
    };
    const std::string dir = Scratch();
    auto card = [&](const Shape &shape, std::size_t n) {
        std::string value = shape.head;
        for (std::size_t i = 0; i < n; ++i) value += shape.unit;
        value += shape.tail;
        return std::string("BEGIN:VCARD\r\nVERSION:") + shape.version + "\r\nFN:Marks\r\n" + value + "\r\nEND:VCARD\r\n";
    };
    constexpr std::size_t kMany = 3 * kMarkPiecesMost;
    for (const Shape &shape : shapes) {
        WriteFile(dir + "/few.vcf", card(shape, 10));
        WriteFile(dir + "/more.vcf", card(shape, 11));
        WriteFile(dir + "/many.vcf", card(shape, kMany));
        for (const char *format : {"text", "json", "html", "csv"}) {
            // From standard input, so that all three have the same name.
            const Result few = Vcfview({"--format", format, "-"}, dir + "/few.vcf");
            const Result more = Vcfview({"--format", format, "-"}, dir + "/more.vcf");
            const Result many = Vcfview({"--format", format, "-"}, dir + "/many.vcf");
            ASSERT_EQ(many.status, 0) << shape.what << " " << format << ": " << many.err;
            const std::string expected = Extrapolated(few.out, more.out, kMany - 10);
            EXPECT_TRUE(many.out == expected) << shape.what << " " << format << ": " << many.out.size()
                                              << " bytes against " << expected.size();
        }
    }
}

}  // namespace
}  // namespace viewertest
