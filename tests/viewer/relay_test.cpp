// vcfview reads the sections in order with the module and the host on two
// threads, the calls carried between them in fixed buffers; --section reads
// on one thread.  Both must give the same output, also where a value, a
// photo's bytes or a run of calls crosses from one buffer to the next.
#include "tests/viewer/run.h"
#include "viewer/text/escape.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace viewertest {
namespace {

const std::string kExamples = std::string(VCF_SOURCE_DIR) + "/examples";

// Three cards whose calls fill several of the relay's 128 KiB buffers: a
// long note of ASCII, UTF-8, escaped line breaks and commas; a PNG photo of
// 200 KB; a card with a labelled address between them.
std::string BigCards() {
    std::string note;
    uint32_t seed = 7;
    while (note.size() < 300000) {
        seed = seed * 1103515245u + 12345u;
        switch ((seed >> 16) % 12) {
        case 0: note += "\xC3\xA4"; break;            // ä
        case 1: note += "\xE2\x82\xAC"; break;        // €
        case 2: note += "\\n"; break;
        case 3: note += "\\, "; break;
        default: note += static_cast<char>('a' + (seed >> 20) % 26); break;
        }
    }
    std::string photo = "\x89PNG\r\n\x1A\n";
    while (photo.size() < 200000) {
        seed = seed * 1103515245u + 12345u;
        photo += static_cast<char>(seed >> 24);
    }
    std::string file = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Long Note\r\nN:Note;Long;;;\r\nNOTE:" + note +
                       "\r\nEND:VCARD\r\n";
    file += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Other\r\nN:Other;Ann;;;\r\n"
            "ADR;TYPE=WORK:;;1 Main St;Springfield;;12345;USA\r\nTEL;TYPE=CELL:+1 555 0100\r\nEND:VCARD\r\n";
    file += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big Photo\r\nN:Photo;Big;;;\r\nPHOTO;ENCODING=b;TYPE=PNG:";
    std::string digits;
    vcfview::AppendBase64(digits, reinterpret_cast<const uint8_t *>(photo.data()), photo.size());
    for (std::size_t i = 0; i < digits.size(); i += 74) file += (i == 0 ? "" : "\r\n ") + digits.substr(i, 74);
    file += "\r\nEND:VCARD\r\n";
    return file;
}

std::vector<std::string> Inputs(const std::string &dir) {
    const std::string big = dir + "/big.vcf";
    WriteFile(big, BigCards());
    return {big, kExamples + "/contacts.vcf", kExamples + "/calendar.vcs", kExamples + "/card40.vcf"};
}

// Every section by number ("1,2,..."; --list gives a line each): read on
// one thread.
std::string AllSections(const std::string &input) {
    const Result list = Vcfview({"--list", input});
    std::string sections;
    uint32_t n = 0;
    for (const char c : list.out)
        if (c == '\n') {
            ++n;
            sections += (n == 1 ? "" : ",") + std::to_string(n);
        }
    return sections;
}

TEST(ViewerRelay, TwoThreadsWriteWhatOneWrites) {
    const std::string dir = Scratch();
    for (const std::string &input : Inputs(dir)) {
        const std::string sections = AllSections(input);
        ASSERT_FALSE(sections.empty()) << input;
        for (const char *format : {"text", "json", "html"}) {
            const Result relayed = Vcfview({"--format", format, input});
            const Result direct = Vcfview({"--format", format, "--section", sections, input});
            ASSERT_EQ(relayed.status, 0) << input << " " << format << ": " << relayed.err;
            EXPECT_GT(relayed.out.size(), 100u) << input << " " << format;
            EXPECT_TRUE(relayed.out == direct.out) << input << " " << format << ": outputs differ";
            EXPECT_EQ(relayed.err, direct.err) << input << " " << format;
        }
    }
}

TEST(ViewerRelay, ExtractedObjectsAreWholeOnBothPaths) {
    const std::string dir = Scratch();
    const std::string input = Inputs(dir).front();
    const Result relayed = Vcfview({"--format", "text", "--extract", dir + "/relayed", input});
    const Result direct = Vcfview({"--format", "text", "--extract", dir + "/direct", "--section", "1,2,3", input});
    ASSERT_EQ(relayed.status, 0) << relayed.err;
    ASSERT_EQ(direct.status, 0) << direct.err;
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir + "/relayed")) names.push_back(e.path().filename());
    ASSERT_EQ(names.size(), 1u);
    const std::string bytes = ReadFile(dir + "/relayed/" + names[0]);
    EXPECT_EQ(bytes.size(), 200000u);
    EXPECT_EQ(bytes.substr(0, 4), "\x89PNG");
    EXPECT_TRUE(bytes == ReadFile(dir + "/direct/" + names[0]));
}

}  // namespace
}  // namespace viewertest
