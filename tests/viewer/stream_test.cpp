// The viewer's streaming parts where a fault would hide behind the usual
// output: the writer's prefix, the spool past its memory, the escaping of
// safe text against the full escaping.
#include "viewer/text/escape.h"
#include "viewer/paragraph/paragraph.h"
#include "viewer/text/utf8.h"
#include "viewer/text/writer.h"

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

// The one-pass check of a run that is shown as it stands when it is UTF-8
// agrees with the check and the note it stands for.
TEST(ViewerParagraph, NoteUtf8AgreesWithCheckAndNote) {
    const std::vector<std::string> texts = {
        "", "plain", "caf\xC3\xA9", "c1 \xC2\x85", "ls \xE2\x80\xA8 ps \xE2\x80\xA9", "nc \xEF\xBF\xBE \xEF\xBF\xBF",
        "tab\tbreak\n", "esc\x1b del\x7F", "\xF0\x9F\x98\x80", "bad \xC3", "bad \xE9t\xE9", "over \xC0\xAF",
        "sur \xED\xA0\x80", std::string(20, 'a') + "\xC3\xA9" + std::string(20, 'b'), "\xA0\xA0",
    };
    for (const std::string &t : texts) {
        ParagraphBuilder quick, full;
        const bool valid = IsValidUtf8(t);
        EXPECT_EQ(quick.noteUtf8(t), valid) << t;
        if (valid) full.note(t);
        EXPECT_EQ(quick.ascii(), full.ascii()) << t;
        EXPECT_EQ(quick.safe(), full.safe()) << t;
        EXPECT_EQ(quick.marked(), full.marked()) << t;
    }
}

// Paragraphs with separators and type lists resolve alike the quick way
// (from the buffer) and the general way, and so do their runs and marks
// (made in one pass, views of the buffer or copies, around objects).
TEST(ViewerParagraph, QuickFinishMatchesGeneral) {
    enum class Op { Text, Label, Tab, Break, Sep, Object };
    struct Step {
        Op op;
        std::string text = {};
        uint32_t style = 6;
    };
    using P = std::vector<Step>;
    const std::vector<P> paragraphs = {
        // A telephone with two types, one with none, one with an empty one.
        {{Op::Text, "+49 2143 4044409        ( "}, {Op::Label, "Home"}, {Op::Sep}, {Op::Label, "Voice"}, {Op::Sep},
         {Op::Text, " )"}, {Op::Break}, {Op::Text, "0751        ( "}, {Op::Sep}, {Op::Text, " )"}, {Op::Break},
         {Op::Text, "x        ( "}, {Op::Label, ""}, {Op::Sep}, {Op::Label, "Cell"}, {Op::Sep}, {Op::Text, " )"}},
        // An empty list written without separators, then a tab and a break.
        {{Op::Text, "a@b        (  )"}, {Op::Tab}, {Op::Break}, {Op::Text, "c        ( "}, {Op::Label, "Work"},
         {Op::Sep}, {Op::Text, " )", 7}, {Op::Break}, {Op::Tab}},
        // Empty lists without separators: before a break, at the end.
        {{Op::Text, "a@b        (  )"}, {Op::Break}, {Op::Text, "x)"}, {Op::Break}, {Op::Text, "y        (  )"}},
        {{Op::Text, "z        (  )"}, {Op::Tab}, {Op::Break}, {Op::Text, "w"}},
        // A name with empty parts and parts in two styles.
        {{Op::Sep}, {Op::Text, "Dr."}, {Op::Sep}, {Op::Text, "John", 3}, {Op::Sep}, {Op::Sep}, {Op::Text, "Public"},
         {Op::Sep}, {Op::Tab}, {Op::Sep}},
        // The list opens inside a label; tabs inside the items.
        {{Op::Text, "v "}, {Op::Label, "L        ( x"}, {Op::Sep}, {Op::Tab}, {Op::Sep}, {Op::Text, " )"}},
        {{Op::Text, "        ( "}, {Op::Tab}, {Op::Sep}, {Op::Text, " )"}, {Op::Break}, {Op::Break}},
        // No separators: the runs are read from the pieces side by side.
        // Labels, styles, tabs and breaks join or part; an empty label; a
        // last line of tabs and leading breaks go.
        {{Op::Break}, {Op::Label, "Telephone", 0}, {Op::Break, "", 0}, {Op::Tab, "", 1}, {Op::Tab, "", 1},
         {Op::Text, "+1 555", 1}, {Op::Break, "", 1}, {Op::Label, "", 1}, {Op::Text, "x", 1}, {Op::Tab, "", 2},
         {Op::Label, "Home", 2}, {Op::Tab, "", 2}, {Op::Text, "y", 2}, {Op::Text, "z", 3}, {Op::Break, "", 3},
         {Op::Tab, "", 3}},
        {{Op::Tab}, {Op::Text, "a"}, {Op::Tab}, {Op::Tab, "", 7}, {Op::Text, "b", 7}, {Op::Label, "L", 7}, {Op::Label, "M", 7}},
        // Empty items only; empty items around and between runs.
        {{Op::Label, ""}, {Op::Text, "", 3}},
        {{Op::Label, "", 2}, {Op::Text, "a"}, {Op::Tab, "", 3}, {Op::Label, ""}, {Op::Text, "b", 3}, {Op::Label, "", 4}},
        // An object on a line with separators (both ways take the general one).
        {{Op::Text, "p        ( "}, {Op::Object}, {Op::Sep}, {Op::Text, " )"}, {Op::Break}, {Op::Text, "q"}, {Op::Sep},
         {Op::Text, "r"}},
        // A joined run that is a copy, closed by an object; objects in a
        // paragraph with nothing to resolve.
        {{Op::Text, "a"}, {Op::Sep}, {Op::Text, "b"}, {Op::Object}, {Op::Text, "c"}, {Op::Tab}, {Op::Object}},
        {{Op::Text, "x"}, {Op::Tab}, {Op::Object}, {Op::Object}, {Op::Text, "y"}, {Op::Break}, {Op::Text, "z"}},
    };
    for (std::size_t n = 0; n < paragraphs.size(); ++n) {
        std::vector<std::string> out[2];
        for (int general = 0; general < 2; ++general) {
            ParagraphBuilder b;
            b.generalFinishOnly(general != 0);
            uint32_t label = 100;
            for (const Step &s : paragraphs[n]) {
                switch (s.op) {
                case Op::Text: b.addText(s.text, s.style); break;
                case Op::Label: b.addText(s.text, s.style, label++); break;
                case Op::Tab: b.addTab(s.style); break;
                case Op::Break: b.addBreak(s.style); break;
                case Op::Sep: b.addMark(Piece::Kind::Separator, s.style); break;
                case Op::Object: b.addObject(s.style, 0); break;
                }
            }
            for (const Item &r : b.finish())
                out[general].push_back(std::to_string(static_cast<int>(r.kind)) + "/" + std::to_string(r.style) + "/" +
                                       std::to_string(r.labelId) + "/" +
                                       std::string(b.text().view(r.begin, r.end - r.begin)));
            out[general].push_back("runs");
            for (const RunView &r : b.runs())
                out[general].push_back(std::to_string(r.style) + "/" + std::to_string(r.labelId) + "/" + std::string(r.text));
            for (const RunMark &m : b.marks()) out[general].push_back(std::to_string(m.run) + "@" + std::to_string(m.offset));
        }
        EXPECT_EQ(out[0], out[1]) << "paragraph " << n;
    }
}

}  // namespace
}  // namespace vcfview
