// End to end: every file of the shared corpus through the whole host
// sequence, every embedded object read back through VwDoSpecial with the
// announced start and length, and cards made here whose objects must come
// back byte for byte.
#include "properties/render_helpers.h"

#include "tests/support/manifest.h"
#include "tests/support/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vcftest::props {
namespace {

using testlines::PhysicalLines;

// The cast to unsigned char is needed because tolower has undefined behaviour for negative values,
// and a byte such as 0xE9 is negative where char is signed.
std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// With no '/' in the path rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back
// as the name.
std::string BaseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// ---- the corpus and what others wrote about it ---------------------------

struct ManifestRow {
    std::string format;     // vcard-2.1, vcal-1.0, ical-2.0, ...
    std::string features;
};

// Keyed by the file name in the first cell, the same name BaseName gives a run, so the tests can
// look a file up directly. If a name is listed twice, the later row wins.
std::map<std::string, ManifestRow> Manifest() {
    std::map<std::string, ManifestRow> rows;
    for (const std::vector<std::string> &cells : testmanifest::Rows(std::string(VCF_CORPUS_DIR) + "/MANIFEST.tsv")) {
        // The size test comes first so that cells[0], cells[5] and cells[7] exist when they are
        // read; short rows and the heading row are dropped.
        if (cells.size() < 8 || cells[0] == "file") continue;
        rows[cells[0]] = {cells[5], cells[7]};
    }
    return rows;
}

// The text of "key": "..." in a line of JSON (no escapes in these files).
std::optional<std::string> JsonString(const std::string &line, std::string_view key) {
    // The colon is part of the search text, so a value that happens to equal the key is not taken
    // for it. A blank between the closing quote and the colon makes the key count as absent.
    const std::string quoted = "\"" + std::string(key) + "\":";
    std::size_t at = line.find(quoted);
    if (at == std::string::npos) return std::nullopt;
    at = line.find_first_not_of(' ', at + quoted.size());
    if (at == std::string::npos || line[at] != '"') return std::nullopt;
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(at + 1, end - at - 1);
}

// The digits of "key": N, in a line of JSON; nothing when N is not a whole number.
std::optional<long> JsonNumber(const std::string &line, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\":";
    std::size_t at = line.find(quoted);
    if (at == std::string::npos) return std::nullopt;
    at = line.find_first_not_of(' ', at + quoted.size());
    if (at == std::string::npos) return std::nullopt;
    // A quote, a minus sign or a letter right after the key gives end == at, so strings, negative
    // numbers and true or false yield nothing.
    const std::size_t end = line.find_first_not_of("0123456789", at);
    if (end == at || end == std::string::npos) return std::nullopt;
    // The comma must follow the digits, blanks aside. "expected": 12, gives 12, while 12.5, stops
    // at the point and is refused, and so is a number that closes its object with '}'.
    const std::size_t next = line.find_first_not_of(' ', end);
    if (next == std::string::npos || line[next] != ',') return std::nullopt;
    return std::stol(line.substr(at, end - at));
}

// Numeric facts of expectations.jsonl: file -> fact -> value.
std::map<std::string, std::map<std::string, long>> NumericFacts() {
    std::map<std::string, std::map<std::string, long>> facts;
    std::istringstream in(ReadFile(std::string(VCF_CORPUS_DIR) + "/expectations.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        const auto file = JsonString(line, "file");
        const auto fact = JsonString(line, "fact");
        const auto expected = JsonNumber(line, "expected");
        // A line counts when all three parts were found; facts with text values drop out here
        // because JsonNumber returned nothing. A repeated fact for the same file overwrites the
        // earlier value.
        if (file && fact && expected) facts[*file][*fact] = *expected;
    }
    return facts;
}

std::string Trimmed(const std::string &s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t");
    // When the line is blank both searches return npos, so b is tested before e - b + 1 is used.
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Counted from the text alone: top-level cards, calendar entries.
std::size_t TopLevelCards(const std::string &text) {
    std::size_t cards = 0;
    int depth = 0;
    for (const std::string &line : PhysicalLines(text)) {
        const std::string s = Lower(Trimmed(line));
        if (s == "begin:vcard") {
            // Counting at depth 0 leaves out a card nested in another: begin, begin, end, end
            // gives 1. A card without its end line keeps the depth above 0, so cards after it are
            // not counted either.
            if (depth == 0) ++cards;
            ++depth;
        } else if (s == "end:vcard" && depth > 0) {
            --depth;
        }
    }
    return cards;
}
// Unlike TopLevelCards this keeps no depth, so each begin line of an event or a to-do adds one,
// wherever it stands.
std::size_t CalendarEntries(const std::string &text) {
    std::size_t entries = 0;
    for (const std::string &line : PhysicalLines(text)) {
        const std::string s = Lower(Trimmed(line));
        if (s == "begin:vevent" || s == "begin:vtodo") ++entries;
    }
    return entries;
}

// A property header: the name (group dropped) and its parameters, lower case.
struct Header {
    std::string name;
    std::vector<std::string> params;
};
Header ParseHeader(const std::string &head) {
    Header h;
    // Cutting at the first colon lets callers pass a whole line or a longer stretch of text;
    // without a colon the whole string is taken as the header.
    std::string text = Lower(head.substr(0, head.find(':')));
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ';')) parts.push_back(Trimmed(part));
    // An empty header yields no parts, and both parts[0] and begin() + 1 below need at least one.
    if (parts.empty()) return h;
    // Everything up to the first '.' is the group: "item1.photo" becomes "photo", and a name
    // without a point is kept whole.
    h.name = parts[0].substr(parts[0].find('.') == std::string::npos ? 0 : parts[0].find('.') + 1);
    h.params.assign(parts.begin() + 1, parts.end());
    return h;
}

// A value that is a data: URI with base64 data: "data:", then a head up to
// the first comma (written "\," too) that ends with ";base64" or is "base64".
bool IsBase64DataUri(std::string value) {
    value = Lower(value);
    if (value.rfind("data:", 0) != 0) return false;
    const std::size_t comma = value.find(',');
    if (comma == std::string::npos) return false;
    // The 5 is the length of "data:". For "data:image/png;base64,..." the comma is at 21, so the
    // head is the 16 characters "image/png;base64".
    std::string head = value.substr(5, comma - 5);
    if (!head.empty() && head.back() == '\\') head.pop_back();
    // The size test guards the subtraction: for a head shorter than 7 characters, size() - 7 would
    // wrap around and compare would throw.
    return head == "base64" || (head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0);
}

// Lines that must announce embedded data, found without the module: a
// PHOTO, LOGO, SOUND, KEY or MS-CARDPICTURE line whose value is a data: URI
// with base64 data, or one with base64 ENCODING and, except for KEY, no
// VALUE of another kind.
std::size_t EmbeddedLines(const std::string &text) {
    std::size_t n = 0;
    for (const std::string &line : PhysicalLines(text)) {
        // Folded and indented data lines start with a blank and unindented base64 lines hold no
        // colon, so neither can be taken for a property of its own.
        if (line.empty() || line[0] == ' ' || line[0] == '\t' || line.find(':') == std::string::npos) continue;
        const Header h = ParseHeader(line);
        static const std::set<std::string> media = {"photo", "logo", "sound", "key", "ms-cardpicture"};
        if (media.count(h.name) == 0) continue;
        // A data: URI counts whatever its parameters say, and the continue keeps a line that also
        // has ENCODING=b from counting twice. The scan sees one physical line, so the URI's head
        // and comma must stand on it.
        if (IsBase64DataUri(line.substr(line.find(':') + 1))) {
            ++n;
            continue;
        }
        bool base64 = false;
        bool reference = false;
        for (const std::string &p : h.params) {
            base64 = base64 || p == "encoding=b" || p == "encoding=base64" || p == "base64";
            // Parameters that say the value is something other than inline data.
            // PHOTO;VALUE=URL;ENCODING=BASE64 sets both flags and is not counted, while a KEY with
            // the same parameters is.
            reference = reference || (p.rfind("value=", 0) == 0 && p != "value=inline") || p == "url" ||
                        p == "cid" || p == "content-id" || p == "binary";
        }
        if (base64 && (h.name == "key" || !reference)) ++n;
    }
    return n;
}

// The header of the property whose data begins at `start`: the logical
// line the data belongs to (continuation and blank lines passed back over).
Header HeaderBefore(const std::string &text, uint32_t start) {
    std::size_t pos = start;
    for (;;) {
        // Steps back one line per pass. The test for pos == 0 keeps pos - 1 from wrapping. With CR
        // LF ends, the gap between CR and LF looks like a line starting with '\n', which counts as
        // a continuation, so each such line end costs one extra pass.
        const std::size_t nl = pos == 0 ? std::string::npos : text.find_last_of("\r\n", pos - 1);
        const std::size_t lineStart = nl == std::string::npos ? 0 : nl + 1;
        const char first = lineStart < text.size() ? text[lineStart] : '\0';
        const bool continuation = first == ' ' || first == '\t' || first == '\r' || first == '\n';
        // The text from the line's start up to the data is handed over; ParseHeader cuts it at the
        // colon, so any line ends and indentation behind the colon do no harm. Reaching offset 0
        // ends the loop even on a blank first character.
        if (!continuation || lineStart == 0) return ParseHeader(text.substr(lineStart, start - lineStart));
        pos = nl;
    }
}

// The picture format a header declares ("" when none of the four).
std::string DeclaredPicture(const Header &h) {
    // Each parameter is a copy because it is stripped in place. The order matters:
    // type="image/png" loses "type=", then the quotes, and then "image/" is at the front and can
    // be removed. The first parameter that names a format decides.
    for (std::string p : h.params) {
        if (p.rfind("type=", 0) == 0) p = p.substr(5);
        p.erase(std::remove(p.begin(), p.end(), '"'), p.end());
        if (p.rfind("image/", 0) == 0) p = p.substr(6);
        if (p == "jpeg" || p == "jpg") return "jpeg";
        if (p == "png" || p == "gif" || p == "bmp") return p;
    }
    return "";
}

bool Begins(const std::vector<uint8_t> &bytes, std::initializer_list<uint8_t> magic) {
    // The size is checked first because std::equal would otherwise read past the end of short
    // data; empty data matches no signature.
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}
// Judges by the leading bytes and returns the same words as DeclaredPicture, so the two results
// can be compared directly.
std::string PictureFormat(const std::vector<uint8_t> &bytes) {
    if (Begins(bytes, {0xFF, 0xD8, 0xFF})) return "jpeg";
    if (Begins(bytes, {0x89, 0x50, 0x4E, 0x47})) return "png";
    if (Begins(bytes, {'G', 'I', 'F', '8'})) return "gif";
    if (Begins(bytes, {'B', 'M'})) return "bmp";
    return "";
}

// One run of a corpus file, objects read back.
struct FileRun {
    std::string name;
    std::string text;
    hostkit::SessionResult result;
    uint64_t badUserWordCalls = 0;
};

// Each call gets its own stream and recorder, so runs share no state and the same text can be run
// again for comparison. The file id is worked out from the text.
hostkit::SessionResult RunText(const std::string &text, bool readObjects, uint64_t *bad = nullptr) {
    hostkit::MemoryStream input(text);
    hostkit::Recorder recorder;
    hostkit::SessionOptions options;
    options.fileId = FileIdFor(text);
    options.readObjects = readObjects;
    // A cap of 65,536 read calls per section; EveryFileRendersToItsEnd expects that no corpus file
    // reaches it.
    options.maxReadCallsPerSection = 1u << 16;
    auto result = hostkit::RecordSession(hostkit::LinkedEntryPoints(), input.io(), recorder, options);
    // Read after the session has finished, and before the recorder goes out of scope with this
    // function.
    if (bad != nullptr) *bad = recorder.badUserWordCalls();
    return result;
}

// The corpus is run once, on the first call, and the tests share the result. It is handed out
// const, so no test can change what another one sees.
const std::vector<FileRun> &CorpusRuns() {
    static const std::vector<FileRun> runs = [] {
        std::vector<FileRun> all;
        for (const std::string &path : CorpusFiles()) {
            FileRun run;
            run.name = BaseName(path);
            run.text = ReadFile(path);
            // The text has to be loaded before this line, and it stays beside the result because
            // the announced starts are offsets into it.
            run.result = RunText(run.text, true, &run.badUserWordCalls);
            all.push_back(std::move(run));
        }
        return all;
    }();
    return runs;
}

TEST(Corpus, EveryFileRendersToItsEnd) {
    const auto &runs = CorpusRuns();
    // Without a minimum, a missing or empty corpus would let the loops below pass without checking
    // anything.
    ASSERT_GE(runs.size(), 100u) << "corpus not found at " << CorpusDir();
    std::size_t opened = 0;
    for (const FileRun &run : runs) {
        SCOPED_TRACE(run.name);
        const auto &r = run.result;
        EXPECT_FALSE(r.hitLimit);
        EXPECT_EQ(run.badUserWordCalls, 0u);
        // Being declined is an accepted outcome for a corpus file, any other failure is not. As an
        // ASSERT it leaves the whole test, so files after a failing one are not checked.
        ASSERT_TRUE(r.openResult == 0 || r.openResult == VCF_OPEN_NOT_RECOGNISED) << r.openResult;
        if (r.openResult != 0) {
            EXPECT_EQ(r.sections, 0u);
            continue;
        }
        ++opened;
        EXPECT_TRUE(r.reachedEnd);
        ASSERT_EQ(r.sectionRanges.size(), r.sections);
        // Every section but the last ends with PutBreak 3, the last with 2.
        for (std::size_t i = 0; i < r.sections; ++i) {
            const Lines lines = SectionLines(r, i);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), i + 1 < r.sections ? "PutBreak 3 0" : "PutBreak 2 0") << "section " << i;
        }
    }
    EXPECT_GE(opened, 140u);
}

TEST(Corpus, OneSectionPerCardOrEntry) {
    const auto manifest = Manifest();
    const auto facts = NumericFacts();
    std::size_t multi = 0;
    std::size_t cardFacts = 0;
    for (const FileRun &run : CorpusRuns()) {
        SCOPED_TRACE(run.name);
        if (run.result.openResult != 0) continue;
        const auto row = manifest.find(run.name);
        ASSERT_NE(row, manifest.end()) << "not in MANIFEST.tsv";
        const std::string &format = row->second.format;
        if (format.rfind("vcard", 0) == 0) {
            const std::size_t cards = TopLevelCards(run.text);
            // The count comes from the text alone, which makes it independent of the module whose
            // sections it is compared with.
            EXPECT_EQ(run.result.sections, cards);
            if (cards > 1) ++multi;
        } else if (format.rfind("vcal-1", 0) == 0) {
            // vCalendar 1.0: the first section holds the calendar's own
            // properties and the first entry, each further entry one more.
            EXPECT_EQ(run.result.sections, std::max<std::size_t>(1, CalendarEntries(run.text)));
        }
        const auto f = facts.find(run.name);
        if (f != facts.end() && f->second.count("cards") != 0) {
            // The expectations file is a second source for the count and applies to any format, so
            // it also reaches files that neither branch above covers.
            EXPECT_EQ(run.result.sections, static_cast<std::size_t>(f->second.at("cards")));
            ++cardFacts;
        }
    }
    // These minimums fail the test if the corpus or its facts shrink so far that the checks above
    // hardly run.
    EXPECT_GE(multi, 8u);
    EXPECT_GE(cardFacts, 8u);
}

// Corpus files whose embedded pictures are broken on purpose or mislabelled
// in their source, each with what it holds instead.
struct Broken {
    const char *reason;
    std::vector<uint8_t> (*expected)();   // the bytes it decodes to, or null
    const char *format;                   // the picture format it does hold, or ""
};
const std::map<std::string, Broken> &BrokenPictures() {
    static const std::map<std::string, Broken> broken = {
        {"android-v21_malformed_photo.vcf",
         {"broken on purpose (malformed): the JPEG value 'qgEPAAIAAAAHAAAAugEQAAIAAAAG:ASDF==' is not a picture; "
          "the data ends at the ':' and its 28 characters decode to 21 bytes",
          [] {
              return std::vector<uint8_t>{0xAA, 0x01, 0x0F, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
                                          0x00, 0xBA, 0x01, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06};
          },
          ""}},
        {"eds-data_vcards_logo-1.vcf",
         {"mislabelled in its source: LOGO;TYPE=\"PNG\" holds a JPEG (JFIF) image", nullptr, "jpeg"}},
    };
    return broken;
}

TEST(Corpus, EveryEmbeddedObjectReadsBack) {
    const auto facts = NumericFacts();
    std::size_t objects = 0;
    std::size_t pictures = 0;
    std::set<std::string> brokenSeen;
    std::size_t lengthFacts = 0;
    for (const FileRun &run : CorpusRuns()) {
        SCOPED_TRACE(run.name);
        const auto &r = run.result;
        if (r.openResult != 0) continue;
        std::size_t graphics = 0;
        // Adds 1 for each announcement of an embedded range; attachments are announced with a
        // different fact and stay out of this count.
        for (const auto &a : r.announcements) graphics += a.fact == VCF_OBJINFO_RANGE;
        // The module found exactly the embedded data a plain scan finds.
        EXPECT_EQ(graphics, EmbeddedLines(run.text));
        ASSERT_EQ(r.objects.size(), graphics);

        const auto broken = BrokenPictures().find(run.name);
        for (const hostkit::ObjectData &object : r.objects) {
            ++objects;
            const auto &a = object.announcement;
            SCOPED_TRACE("object at " + std::to_string(a.start));
            EXPECT_EQ(a.form, 2u);
            EXPECT_EQ(object.result, 0);
            EXPECT_FALSE(object.bytes.empty());
            // The announced length covers the encoded text, and four base64 characters carry at
            // most three bytes, so it is an upper bound for the decoded size and not the size
            // itself.
            EXPECT_LE(object.bytes.size(), a.length);
            const Header h = HeaderBefore(run.text, a.start);
            EXPECT_TRUE(h.name == "photo" || h.name == "logo" || h.name == "sound" || h.name == "key" ||
                        h.name == "ms-cardpicture")
                << h.name;
            // Sounds and keys have no signature that PictureFormat knows, so their check ends
            // here.
            if (h.name != "photo" && h.name != "logo" && h.name != "ms-cardpicture") continue;
            ++pictures;
            if (broken != BrokenPictures().end()) {
                // A set, so a listed file with several pictures counts once when compared with the
                // size of the list at the end. An entry whose file is gone or announces no picture
                // fails there.
                brokenSeen.insert(run.name);
                if (broken->second.expected != nullptr) {
                    EXPECT_EQ(object.bytes, broken->second.expected());
                }
                EXPECT_EQ(PictureFormat(object.bytes), broken->second.format);
                // Skips the comparison with the header, which a mislabelled file must fail: its
                // LOGO says png while the bytes are jpeg.
                continue;
            }
            const std::string declared = DeclaredPicture(h);
            if (declared.empty()) {
                EXPECT_NE(PictureFormat(object.bytes), "") << "no picture format";
            } else {
                EXPECT_EQ(PictureFormat(object.bytes), declared);
            }
        }
        const auto f = facts.find(run.name);
        if (f != facts.end()) {
            for (const auto &[fact, value] : f->second) {
                if (fact.rfind("photo_bytes", 0) != 0) continue;
                ASSERT_FALSE(r.objects.empty());
                // The fact is compared with the first object of the file, so such a fact fits
                // files whose photo comes before any other embedded data.
                EXPECT_EQ(r.objects[0].bytes.size(), static_cast<std::size_t>(value)) << fact;
                ++lengthFacts;
            }
        }
    }
    EXPECT_EQ(brokenSeen.size(), BrokenPictures().size()) << "a listed broken file announced no picture";
    EXPECT_GE(lengthFacts, 4u);
    EXPECT_GE(objects, 30u);
    EXPECT_GE(pictures, 20u);
}

TEST(Corpus, ReadingObjectsDoesNotDisturbRendering) {
    // The objects share the input with the filter's reader.
    for (const FileRun &run : CorpusRuns()) {
        if (run.result.objects.empty()) continue;
        SCOPED_TRACE(run.name);
        // The cached run read every object and this one reads none; equal event lists show that
        // the extra reads did not move the filter's place in the input.
        EXPECT_EQ(RunText(run.text, false).events, run.result.events);
    }
}

// ---- cards made here ------------------------------------------------------

uint32_t Crc32(const uint8_t *data, std::size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in just for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PngChunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data) {
    const auto n = static_cast<uint32_t>(data.size());
    // PNG numbers are big-endian: a length of 13 goes out as 0, 0, 0, 13.
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(n >> s));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, hence typeAt. That is kept as
    // an index because the inserts may move the vector's storage; data() is taken after them.
    const uint32_t crc = Crc32(png.data() + typeAt, 4 + data.size());
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(crc >> s));
}

// A 1x1 grey PNG.
std::vector<uint8_t> MadePng() {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    PngChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
    PngChunk(png, "IDAT", {0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF, 0x00, 0x80, 0x00, 0x82, 0x00, 0x81});
    PngChunk(png, "IEND", {});
    return png;
}

// The frame of a baseline JPEG: SOI, JFIF, a quantisation table, EOI.
std::vector<uint8_t> MadeJpeg() {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB,
                                 0x00, 0x43, 0x00};
    // Fills the 64 table entries with values from 1 to 97; the added 1 keeps zero out.
    for (int i = 0; i < 64; ++i) jpeg.push_back(static_cast<uint8_t>(1 + (i * 7) % 97));
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

std::vector<uint8_t> Ramp(std::size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    // Steps by 37 modulo 256, so Ramp(3, 7) is 7, 44, 81. As 37 is odd, all 256 byte values occur
    // before the pattern repeats, and different seeds give different data.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37);
    return bytes;
}

struct Embedded {
    std::string header;   // e.g. "PHOTO;ENCODING=BASE64;TYPE=JPEG"
    std::vector<uint8_t> bytes;
};

// 2.1 style: the data on indented lines after the header, a blank line after.
std::string Card21(const std::vector<Embedded> &objects, std::string_view eol = "\r\n") {
    std::string text = std::string("BEGIN:VCARD") + std::string(eol) + "VERSION:2.1" + std::string(eol) + "N:Made;Test" +
                       std::string(eol);
    for (const Embedded &o : objects) {
        // The separator carries the indentation to the second and later lines, and the four blanks
        // before Base64 indent the first. Of the two line ends behind the data, one closes its
        // last line and the other makes the blank line.
        text += o.header + ":" + std::string(eol) + "    " +
                Base64(o.bytes, 76, std::string(eol) + "    ") + std::string(eol) + std::string(eol);
    }
    return text + "TEL:555" + std::string(eol) + "END:VCARD" + std::string(eol);
}

// 3.0 style: the data right after the colon, folded with one space.
std::string Card30(const std::vector<Embedded> &objects) {
    std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Made\r\n";
    // No blank line follows the data here, so the next property's unindented line is what marks
    // its end.
    for (const Embedded &o : objects) text += o.header + ":" + Base64(o.bytes, 76, "\r\n ") + "\r\n";
    return text + "EMAIL:a@b.c\r\nEND:VCARD\r\n";
}

void ExpectObjectsReadBack(const std::string &text, const std::vector<Embedded> &objects) {
    const auto result = RunText(text, true);
    ASSERT_EQ(result.openResult, 0);
    EXPECT_TRUE(result.reachedEnd);
    // Must stop here on a mismatch, since the loop indexes both lists by the same i. The ASSERT
    // leaves this helper but not the test that called it.
    ASSERT_EQ(result.objects.size(), objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(objects[i].header + " of " + std::to_string(objects[i].bytes.size()) + " bytes");
        EXPECT_EQ(result.objects[i].result, 0);
        EXPECT_EQ(result.objects[i].bytes, objects[i].bytes);
        // The start must be the first data character, behind any indentation. In Card30 with one
        // SOUND;ENCODING=b object the header is at 35 and the data at 52. Searching from the
        // header on avoids a chance match earlier in the card, and eight characters lie well
        // before the first fold.
        EXPECT_EQ(result.objects[i].announcement.start,
                  text.find(Base64(objects[i].bytes).substr(0, 8), text.find(objects[i].header + ":")));
    }
    // The property after the data is rendered, not swallowed.
    const Lines rendering = RenderingPass(SectionLines(result, 0));
    // Card21 ends with the TEL value and Card30 with the EMAIL value, so either one shows that
    // rendering went on behind the data.
    EXPECT_TRUE(std::find(rendering.begin(), rendering.end(), "chars \"555\"") != rendering.end() ||
                std::find(rendering.begin(), rendering.end(), "chars \"a@b.c\"") != rendering.end());
}

TEST(MadeCards, PicturesSoundsAndKeysDecodeToTheOriginalBytes) {
    const std::vector<Embedded> objects21 = {
        {"PHOTO;ENCODING=BASE64;TYPE=JPEG", MadeJpeg()},
        {"LOGO;TYPE=PNG;ENCODING=BASE64", MadePng()},
        {"SOUND;WAVE;BASE64", Ramp(300, 7)},
        {"KEY;X509;ENCODING=BASE64", Ramp(100, 99)},
    };
    const std::vector<Embedded> objects30 = {
        {"PHOTO;ENCODING=b;TYPE=PNG", MadePng()},
        {"LOGO;TYPE=JPEG;ENCODING=b", MadeJpeg()},
        {"SOUND;ENCODING=b", Ramp(301, 3)},
        {"KEY;TYPE=PGP;ENCODING=b", Ramp(302, 5)},
    };
    // Checks the made pictures first, so that a mistake in their builders is not blamed on the
    // module.
    ASSERT_EQ(PictureFormat(MadeJpeg()), "jpeg");
    ASSERT_EQ(PictureFormat(MadePng()), "png");
    {
        SCOPED_TRACE("2.1, CR LF");
        ExpectObjectsReadBack(Card21(objects21), objects21);
    }
    {
        SCOPED_TRACE("2.1, LF");
        ExpectObjectsReadBack(Card21(objects21, "\n"), objects21);
    }
    {
        SCOPED_TRACE("3.0, ENCODING=b");
        ExpectObjectsReadBack(Card30(objects30), objects30);
    }
}

TEST(MadeCards, EveryLengthAroundPadsAndLineEndsDecodes) {
    // 57 bytes fill one 76-character line exactly; lengths around 1, 2, 3
    // and around one and two lines cover every pad and line end.
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 55u, 56u, 57u, 58u, 59u, 113u, 114u, 115u}) {
        SCOPED_TRACE(n);
        // A length of 58 gives a full line and then a short one of four characters with two pads;
        // 114 gives two full lines with no pad.
        const std::vector<Embedded> one21 = {{"PHOTO;ENCODING=BASE64", Ramp(n, static_cast<uint8_t>(n))}};
        ExpectObjectsReadBack(Card21(one21), one21);
        const std::vector<Embedded> one30 = {{"SOUND;ENCODING=b", Ramp(n, static_cast<uint8_t>(n + 1))}};
        ExpectObjectsReadBack(Card30(one30), one30);
    }
}

TEST(MadeCards, AttachmentNameAndBytesReachTheHostIntact) {
    struct Case {
        std::string fileName;
        std::vector<uint8_t> bytes;
        bool unpadded = false;   // written without "=", the next line right after it
    };
    const std::vector<Case> cases = {
        {"Quarterly_report-2024.final.pdf", Ramp(200, 11)},
        {"r\xE9sum\xE9_\xFC\xDF.txt", Ramp(58, 1)},
        {"a", Ramp(1, 2)},
        {"unpadded-two.bin", Ramp(40, 5), true},
        {"unpadded-one.bin", Ramp(41, 9), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName);
        std::string data = Base64(c.bytes, 76, "\r\n ");
        // Cuts from the first '=' to the end. 40 bytes leave a remainder of 1 and lose two pads,
        // 41 leave 2 and lose one. An unpadded case needs a length that is not a multiple of 3, or
        // find returns npos and erase throws.
        if (c.unpadded) data.erase(data.find('='));
        const std::string text = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:with file\r\n"
                                 "ATTACH;VALUE=BINARY;ENCODING=BASE64;X-FILENAME=" +
                                 c.fileName + ":" + data +
                                 "\r\nDTSTART:20240101T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        hostkit::MemoryStream input(text);
        hostkit::Recorder recorder;
        hostkit::SessionOptions options;
        options.fileId = VCF_FILE_ID_VCALENDAR;
        std::vector<std::vector<uint8_t>> read;
        // The attachment is read from inside the callback, while the session is still running and
        // its handle can be used; other announcements are passed over.
        options.onObject = [&](hostkit::SessionContext &ctx, const hostkit::ObjectAnnouncement &a) {
            if (a.fact != VCF_OBJINFO_ATTACHMENT) return;
            // Starts at a failure value, so a read that never sets the status cannot pass for a
            // success.
            int32_t status = -1;
            read.push_back(hostkit::ReadObject(ctx.entry, ctx.handle, a.start, a.length, &status));
            EXPECT_EQ(status, 0);
        };
        const auto result = hostkit::RecordSession(hostkit::LinkedEntryPoints(), input.io(), recorder, options);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0], c.bytes);

        // The characters between the attachment's tags are the name's bytes.
        std::vector<uint64_t> codes;
        bool inside = false;
        for (const hostkit::Event &e : result.events) {
            if (e.routine == VCF_RTN_BEGIN_TAG && e.args[0] == VCF_TAG_OBJECT) inside = true;
            else if (e.routine == VCF_RTN_END_TAG && e.args[0] == VCF_TAG_OBJECT) inside = false;
            else if (inside) {
                // Between the object's tags nothing but single characters may arrive; any other
                // routine there fails the test.
                EXPECT_EQ(e.routine, VCF_RTN_PUT_CHAR);
                codes.push_back(e.args[0]);
            }
        }
        // The name goes through uint8_t because a signed char 0xE9 would widen to a huge 64-bit
        // value and not match the code 0xE9.
        EXPECT_EQ(codes, std::vector<uint64_t>(reinterpret_cast<const uint8_t *>(c.fileName.data()),
                                               reinterpret_cast<const uint8_t *>(c.fileName.data()) + c.fileName.size()));
        // And the line after the data is rendered.
        const Lines rendering = RenderingPass(SectionLines(result, 0));
        // This matters most for the unpadded cases, where no '=' marks the end of the data and the
        // decoder must still leave the DTSTART line alone.
        EXPECT_NE(std::find(rendering.begin(), rendering.end(), "chars \"20240101T100000\""), rendering.end());
    }
}

}  // namespace
}  // namespace vcftest::props
