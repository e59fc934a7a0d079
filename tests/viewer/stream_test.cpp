// The viewer's streaming parts where a fault would hide behind the usual
// output: the writer's prefix, the spool past its memory, the escaping of
// safe text against the full escaping.
#include "viewer/escape.h"
#include "viewer/paragraph.h"
#include "viewer/writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vcfview {
namespace {

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TempPath(const char *name) {
    return (std::filesystem::temp_directory_path() / (std::string("vcfview-stream-") + name)).string();
}

TEST(ViewerWriter, APrefixComesOnlyBeforeWhatFollowsIt) {
    const std::string path = TempPath("prefix");
    std::filesystem::remove(path);
    {
        Writer out(path);
        out.setPrefix("HEAD");
        out.setPrefix({});   // nothing followed: no head, and no file
        std::string error;
        EXPECT_TRUE(out.finish(&error));
        EXPECT_FALSE(out.written());
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    std::string big(200000, 'x');
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
    {
        Writer out(path);
        out.setPrefix("HEAD\n");
        out.push_back('1');
        out.setPrefix("-SEP-");
        out.append(big);   // larger than the buffer, right after a prefix
        out.append("tail");
        std::string error;
        EXPECT_TRUE(out.finish(&error)) << error;
        EXPECT_TRUE(out.written());
    }
    EXPECT_EQ(Slurp(path), "HEAD\n1-SEP-" + big + "tail");
    std::filesystem::remove(path);
}

TEST(ViewerWriter, TheSpoolKeepsOrderPastItsMemory) {
    // The default memory (1 MiB) and the HTML index's 256 KiB.
    for (const std::size_t limit : {Spool::kLimit, std::size_t{256} << 10}) {
        const std::string path = TempPath("spool");
        std::string expected;
        {
            Writer out(path);
            Spool spool(limit);
            for (int round = 0; round < 2; ++round) {
                // 3 MiB in pieces of every size: past what is kept in memory.
                std::string kept;
                for (std::size_t n = 0; kept.size() < (3u << 20); n = (n * 7 + 13) % 70000) {
                    std::string piece(n, static_cast<char>('A' + kept.size() % 23));
                    kept += piece;
                    spool.append(piece);
                    spool.push_back('|');
                    kept += '|';
                }
                out << "[";
                EXPECT_TRUE(spool.moveTo(out));
                out << "]";
                expected += "[" + kept + "]";
            }
            std::string error;
            EXPECT_TRUE(out.finish(&error)) << error;
        }
        EXPECT_TRUE(Slurp(path) == expected) << "limit " << limit;
        std::filesystem::remove(path);
    }
}

// Text that ParagraphBuilder::note calls safe gets the same escaping from
// the quick functions as from the full ones.
TEST(ViewerEscaping, SafeTextEscapesAlike) {
    const std::vector<std::string> texts = {
        "plain ascii", "quote \" back \\ amp & lt < gt > apos '",
        "caf\xC3\xA9 \xE6\x9D\xA5\xE9\x80\xB1 \xF0\x9F\x98\x80 \xE2\x82\xAC", std::string(300, 'y') + "<" + std::string(9, 'z'),
        "", "\xCE\x95\xCE\xBB\"\xCE\xAD\\",
    };
    for (const std::string &t : texts) {
        ParagraphBuilder b;
        b.note(t);
        ASSERT_TRUE(b.safe()) << t;
        std::string quick, full;
        AppendHtmlSafe(quick, t);
        AppendHtml(full, t);
        EXPECT_EQ(quick, full) << t;
        quick.clear();
        full.clear();
        AppendJsonSafeText(quick, t);
        AppendJsonText(full, t);
        EXPECT_EQ(quick, full) << t;
    }
    // What is not safe.
    for (const std::string &t : {std::string("esc\x1b"), std::string("del\x7F"), std::string("c1 \xC2\x85"),
                                 std::string("ls \xE2\x80\xA8"), std::string("nc \xEF\xBF\xBE"), std::string("cr\r"), std::string("tab\tand\nbreak")}) {
        ParagraphBuilder b;
        b.note(t);
        EXPECT_FALSE(b.safe()) << t;
    }
}

}  // namespace
}  // namespace vcfview
