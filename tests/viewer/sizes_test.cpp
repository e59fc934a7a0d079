// vcfview on a construct repeated many times within one card or value: what
// the host keeps does not grow with the number of objects of a card, and
// every object is still shown where it belongs.  (Times and peak memory at
// full size are bench/hostile-sizes' business.)
#include "tests/viewer/json.h"
#include "tests/viewer/run.h"
#include "viewer/format.h"
#include "viewer/host.h"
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

}  // namespace
}  // namespace viewertest
