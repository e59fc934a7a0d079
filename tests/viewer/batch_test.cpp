// Batches: names from a list (--files-from, -0), the mirrored output tree
// of -o DIR, JSON Lines and the status file, end to end on the built
// vcfview, and the pieces that name and escape.
#include "json.h"
#include "run.h"

#include "viewer/host/folder_names.h"
#include "viewer/run/jobs.h"
#include "viewer/text/output.h"
#include "viewer/run/plan.h"

#include "tests/support/text_lines.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace viewertest {
namespace {

using testlines::Lines;

namespace fs = std::filesystem;

const std::string kExamples = std::string(VCF_SOURCE_DIR) + "/examples";

// The smallest card the tests need. The name in FN comes back as the section's title, which is how
// a test tells which input an output was made from.
std::string Card(const std::string &name) { return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\nEND:VCARD\r\n"; }

// Every regular file below `dir`, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string &dir) {
    // The result is sorted because the walk has no defined order; callers sort their expected
    // names the same way before comparing.
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Puts `end` after every name, the last one included, so the result is a list of terminated names
// for --files-from, with '\n' or, for -0, '\0'.
std::string Joined(const std::vector<std::string> &names, char end) {
    std::string s;
    for (const std::string &n : names) s += n + end;
    return s;
}

// ---------------------------------------------------------------------------
// The pieces

TEST(BatchUnits, MirrorPathsStayBelowTheOutputDirectory) {
    // A ".." first cancels the component before it, and only those left over become "_up": in
    // "a/../../../y.vcf" the first cancels "a" and two remain. Above the root there is nothing to
    // climb to, so in an absolute path they vanish. A path that cancels out completely still needs
    // a file name and gets "input".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/b.vcf", "a/b.vcf"},
        {"./a//b.vcf", "a/b.vcf"},
        {"a/./c/../b.vcf", "a/b.vcf"},
        {"../x/y.vcf", "_up/x/y.vcf"},
        {"a/../../../y.vcf", "_up/_up/y.vcf"},
        {"/srv/x.vcf", "srv/x.vcf"},
        {"/../../srv/x.vcf", "srv/x.vcf"},
        {"//srv///x.vcf", "srv/x.vcf"},
        {"-", "stdin"},
        {"odd\nname \xE9.vcf", "odd\nname \xE9.vcf"},
        {"a/..", "input"},
    };
    for (const auto &[given, mirrored] : cases) EXPECT_EQ(vcfview::MirrorPath(given), mirrored) << given;
    // The name of a directory operand is its last component after normalising, so trailing slashes
    // do not matter and "/data/users/.." is "data". The root has no component and gives an empty
    // name, and "." is resolved to the real name of the current directory.
    EXPECT_EQ(vcfview::MirrorDirName("/data/users"), "users");
    EXPECT_EQ(vcfview::MirrorDirName("/data/users//"), "users");
    EXPECT_EQ(vcfview::MirrorDirName("/"), "");
    EXPECT_EQ(vcfview::MirrorDirName("/data/users/.."), "data");
    EXPECT_EQ(vcfview::MirrorDirName("."), fs::current_path().filename().string());
}

TEST(BatchUnits, EscapesKeepEveryByte) {
    // Well-formed UTF-8 passes unchanged. Bytes that do not form it, such as a sequence cut short
    // or an overlong form, are escaped one by one, and so are control characters, even the validly
    // encoded C1 control C2 85. The backslash is doubled so that an escape cannot be mistaken for
    // text. The NUL case gives its length of 5 because a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain name.vcf", "plain name.vcf"},
        {"tab\there", "tab\\there"},
        {"line\nbreak\r", "line\\nbreak\\r"},
        {"back\\slash", "back\\\\slash"},
        {"latin1 caf\xE9", "latin1 caf\\xE9"},
        {"cut \xC3", "cut \\xC3"},
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
        {"bell\x07 del\x7F c1\xC2\x85", "bell\\x07 del\\x7F c1\\xC2\\x85"},
        {"utf-8 caf\xC3\xA9 \xE2\x82\xAC", "utf-8 caf\xC3\xA9 \xE2\x82\xAC"},
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto &[raw, escaped] : cases) EXPECT_EQ(vcfview::CEscaped(raw), escaped) << raw;

    // The status line is path, failed flag, section count and errors, separated by tabs. An error
    // that begins with the input's own path loses that prefix, since the first column has it; one
    // about another file, here out/x.png, keeps its name. Several errors are joined by a newline
    // that is then escaped, so the record stays on one line.
    vcfview::Task task;
    task.path = "dir/a\tb.vcf";
    task.failed = true;
    task.sections = 2;
    task.errors = {"dir/a\tb.vcf: no section 9 (it has 2)", "out/x.png: Permission denied"};
    EXPECT_EQ(vcfview::StatusLine(task), "dir/a\\tb.vcf\t1\t2\tno section 9 (it has 2)\\nout/x.png: Permission denied\n");
}

TEST(BatchUnits, HashSetHoldsManyValues) {
    vcfview::HashSet64 set;
    // The multiplier is odd, so multiplying modulo 2^64 maps different v to different keys and
    // every insert must report a new value. The first key is 0, which checks that the set can hold
    // zero as an ordinary value.
    for (uint64_t v = 0; v < 100000; v += 3) EXPECT_TRUE(set.insert(v * 0x9E3779B97F4A7C15ull));
    EXPECT_FALSE(set.insert(0));
    EXPECT_FALSE(set.insert(3 * 0x9E3779B97F4A7C15ull));
    // Two thirds of these keys were not inserted, so the loop checks for false hits as well as for
    // lost values.
    for (uint64_t v = 0; v < 100000; ++v) EXPECT_EQ(set.contains(v * 0x9E3779B97F4A7C15ull), v % 3 == 0) << v;
}

TEST(BatchUnits, OutputNamesCostAProbeEach) {
    // The names are those of probing from -2 up each time, which kept no
    // counter: the lowest number no output has yet.
    std::set<std::string> given;
    // The slow reference: it tries the plain name, then -2, -3 and so on, until the insert
    // succeeds. The insert in the loop condition also records the name returned, so later calls
    // see it as taken.
    auto probing = [&](const std::string &name) {
        std::string out = name;
        for (unsigned n = 2; !given.insert(out).second; ++n) out = vcfview::NumberedName(name, n);
        return out;
    };
    vcfview::OutputNames names;
    // Positions matter to the checks below: 0 is x.vcf-3.txt, 1 and 2 are stdin.txt, 3 to 1002 are
    // the thousand x.vcf.txt, and 1003 to 1007 are the five names added after them.
    std::vector<std::string> sequence = {"x.vcf-3.txt", "stdin.txt", "stdin.txt"};
    for (int i = 0; i < 1000; ++i) sequence.push_back("x.vcf.txt");
    // A name that is another's numbered form, and names given once.
    sequence.insert(sequence.end(), {"x.vcf-2.txt", "x.vcf-1002.txt", "x.vcf.txt", "a/b.vcf.txt", "x.vcf-2.txt"});
    std::vector<std::string> got, want;
    for (const std::string &name : sequence) {
        got.push_back(names.take(name));
        want.push_back(probing(name));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got[2], "stdin-2.txt");
    EXPECT_EQ(got[4], "x.vcf-2.txt");
    EXPECT_EQ(got[5], "x.vcf-4.txt");   // x.vcf-3.txt was given first
    // The first copy keeps the plain name, the second gets -2, and the third skips the taken -3
    // for -4. From there copy k gets k + 1, so the thousandth gets -1001.
    EXPECT_EQ(got[1002], "x.vcf-1001.txt");
    // The name asked for was already handed out as a numbered form, so it is numbered in its own
    // right; the next request for it, at 1007, gets -3.
    EXPECT_EQ(got[1003], "x.vcf-2-2.txt");
    EXPECT_EQ(got[1005], "x.vcf-1003.txt");   // x.vcf-1002.txt was given in between
    EXPECT_EQ(got[1007], "x.vcf-2-3.txt");
    // One probe a name, and one for each name found taken on the way, once
    // per name: the plain stdin.txt, x.vcf.txt and x.vcf-2.txt, and
    // x.vcf-3.txt and x.vcf-1002.txt, which x.vcf.txt's counter steps over.
    EXPECT_EQ(names.probes(), sequence.size() + 5);
}

// ---------------------------------------------------------------------------
// --files-from

TEST(ViewerFilesFrom, ListsGiveWhatTheCommandLineGives) {
    const std::string dir = Scratch();
    const std::vector<std::string> names = {"a b.vcf", "sub/caf\xE9.vcf", "sub/two\tcards.vcf"};
    for (std::size_t i = 0; i < names.size(); ++i) WriteFile(dir + "/" + names[i], Card("Card " + std::to_string(i)));
    WriteFile(dir + "/odd\nname.vcf", Card("Newline"));
    // The baseline names all four files as operands, with the newline name last. The list cases
    // below must produce the same lines.
    const Result direct = Vcfview({"--list", names[0], names[1], names[2], "odd\nname.vcf"}, "/dev/null", dir);
    ASSERT_EQ(direct.status, 0) << direct.err;

    WriteFile(dir + "/lines", "a b.vcf\n\nsub/caf\xE9.vcf\nsub/two\tcards.vcf");   // blank lines skipped, last without \n
    // The NULs are appended as counted strings because a literal would stop at the first one. Two
    // in a row make an empty name, which has to be skipped like a blank line.
    WriteFile(dir + "/nul", "sub/caf\xE9.vcf" + std::string(1, '\0') + "sub/two\tcards.vcf" + std::string(2, '\0') +
                                "odd\nname.vcf" + std::string(1, '\0'));
    struct Case {
        std::vector<std::string> args;
        std::string stdinPath;
    };
    // Each case divides the same four names between operands and list, so the sorted output must
    // match the baseline. The third reads the list from standard input and uses the long
    // spellings.
    const std::vector<Case> cases = {
        {{"--list", "--files-from", "lines", "odd\nname.vcf"}, "/dev/null"},      // operands first
        {{"--list", "a b.vcf", "--files-from", "nul", "-0"}, "/dev/null"},
        {{"--list", "a b.vcf", "--files-from=-", "--null"}, dir + "/nul"},
    };
    const std::vector<std::string> want = Lines(direct.out);
    for (const Case &c : cases) {
        const Result r = Vcfview(c.args, c.stdinPath, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> got = Lines(r.out);
        // The order: operands, then the list.
        if (c.args[1] == "--files-from") {
            // In this case the newline name is the only operand. It was last in the baseline, so
            // finding it first shows that operands come before the list even when they follow
            // --files-from on the command line.
            EXPECT_EQ(got.front(), want.back());
        }
        std::sort(got.begin(), got.end());
        std::vector<std::string> sorted = want;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(got, sorted) << c.args[1];
    }
    // In order and the same with threads.
    const Result serial = Vcfview({"-f", "json", "a b.vcf", "--files-from", "nul", "-0"}, "/dev/null", dir);
    // Three threads may finish out of order, but the output must still be byte for byte that of
    // the serial run.
    const Result threads = Vcfview({"-f", "json", "-j", "3", "a b.vcf", "--files-from", "nul", "-0"}, "/dev/null", dir);
    EXPECT_EQ(threads.out, serial.out);
    EXPECT_NE(serial.out.find("\"file\":\"odd\\nname.vcf\""), std::string::npos);
    // One CSV table needs every input before its header: the whole list is
    // read first, and the table is the command line's.
    const Result csvDirect = Vcfview({"-f", "csv", "a b.vcf", names[1], names[2], "odd\nname.vcf"}, "/dev/null", dir);
    const Result csvList = Vcfview({"-f", "csv", "a b.vcf", "--files-from", "-", "-0"}, dir + "/nul", dir);
    EXPECT_EQ(csvList.status, 0) << csvList.err;
    EXPECT_EQ(csvList.out, csvDirect.out);
    EXPECT_NE(csvList.out.find("Card 2"), std::string::npos);
}

TEST(ViewerFilesFrom, DirectoriesAndErrorsInTheList) {
    const std::string dir = Scratch();
    WriteFile(dir + "/in/x.vcf", Card("X"));
    WriteFile(dir + "/in/deep/y.vcs", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Y\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    WriteFile(dir + "/list", "in\nmissing.vcf\n-\n");
    // A directory in the list is walked; "-" cannot be standard input when
    // that is the list.
    const Result r = Vcfview({"--list", "--files-from", "-"}, dir + "/list", dir);
    // The two bad names fail the run, but the files found in the directory are still listed, in
    // sorted order.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "in/deep/y.vcs\t1\tY\nin/x.vcf\t1\tX\n");
    EXPECT_EQ(r.err, "vcfview: missing.vcf: No such file or directory\n"
                     "vcfview: -: standard input is the list of names (--files-from -)\n");
    // "-" in a list read from a file is standard input.
    WriteFile(dir + "/list2", "-\n");
    const Result s = Vcfview({"--list", "--files-from", "list2"}, dir + "/in/x.vcf", dir);
    EXPECT_EQ(s.status, 0) << s.err;
    // With a single input the line has no file name in front of the section number.
    EXPECT_EQ(s.out, "1\tX\n");

    const Result gone = Vcfview({"--files-from", "nothing-here"}, "/dev/null", dir);
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.err, "vcfview: nothing-here: No such file or directory\n");
    // A list without a name is no input, as no FILE is.
    const Result empty = Vcfview({"--files-from", "-"}, "/dev/null", dir);
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "vcfview: no input files; try 'vcfview --help'\n");
    const Result usage = Vcfview({"-0", "x.vcf"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "vcfview: option '-0' needs --files-from; try 'vcfview --help'\n");
    // The option takes no value, so attaching one is a usage error even though --files-from is
    // there.
    EXPECT_EQ(Vcfview({"-0=1", "--files-from", "list"}, "/dev/null", dir).status, 2);
    // As an operand, "-" conflicts with the list before anything is read, so the whole run is
    // refused with 2. The same name inside the list, above, only fails that one input with 1.
    const Result both = Vcfview({"--files-from", "-", "-"}, dir + "/list", dir);
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "vcfview: standard input cannot be both the list of names (--files-from -) and an "
                        "input; try 'vcfview --help'\n");
    // The list is never overwritten.
    const Result over = Vcfview({"--files-from", "list2", "-o", "list2"}, "/dev/null", dir);
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "vcfview: list2: is also the list of names; not overwritten\n");
    EXPECT_EQ(ReadFile(dir + "/list2"), "-\n");
}

TEST(ViewerFilesFrom, AnEmptyListIsNoInput) {
    const std::string dir = Scratch();
    WriteFile(dir + "/blank", "\n\n\n");
    WriteFile(dir + "/nul", std::string(3, '\0'));
    // Stale content shows whether a run really rewrites the status file: finding it empty
    // afterwards proves that it was truncated.
    WriteFile(dir + "/st.tsv", "left from before\n");
    struct Case {
        std::vector<std::string> args;
        std::string stdinPath;
    };
    const std::vector<Case> cases = {
        {{"--files-from", "/dev/null"}, "/dev/null"},
        {{"--files-from", "blank"}, "/dev/null"},
        {{"--files-from", "nul", "-0"}, "/dev/null"},
        {{"--files-from", "-"}, dir + "/blank"},
        {{"--files-from", "-", "-j", "3", "-f", "csv", "-o", "out"}, "/dev/null"},
    };
    for (const Case &c : cases) {
        // The status option goes in front, so args[3] is the name of the list in every case and
        // labels a failure.
        std::vector<std::string> args = {"--status", "st.tsv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Vcfview(args, c.stdinPath, dir);
        EXPECT_EQ(r.status, 2) << args[3];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vcfview: no input files; try 'vcfview --help'\n");
        // The status file is written, empty: no input, no line.
        EXPECT_TRUE(fs::exists(dir + "/st.tsv"));
        EXPECT_EQ(ReadFile(dir + "/st.tsv"), "");
        // The stale text is put back so that the next case starts from the same state.
        WriteFile(dir + "/st.tsv", "left from before\n");
    }
    // The last case asked for an output in "out", but without any input nothing may be created
    // there.
    EXPECT_FALSE(fs::exists(dir + "/out"));
    // A list whose one name gives nothing is not empty.
    fs::create_directories(dir + "/void");
    WriteFile(dir + "/one", "void\n");
    const Result v = Vcfview({"--files-from", "one"}, "/dev/null", dir);
    // The list did hold a name, so this is a failed input with status 1 and not the usage error 2
    // of an empty list.
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.err, "vcfview: void: nothing to read (no .vcf, .vcard, .vcs or .ics file in it)\n");
}

// ---------------------------------------------------------------------------
// -o DIR: the mirrored tree

TEST(ViewerMirror, EachInputLandsAtItsOwnPath) {
    const std::string dir = Scratch();
    // The working directory lies one level inside the scratch directory, so "../" operands leave
    // it and still stay within what the test can inspect.
    const std::string work = dir + "/work";
    WriteFile(work + "/a/contacts.vcf", Card("A"));
    WriteFile(work + "/b/contacts.vcf", Card("B"));
    WriteFile(work + "/b/contacts.vcs", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:C\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    WriteFile(dir + "/outside.vcf", Card("Up"));
    WriteFile(dir + "/tree/p/q.vcf", Card("Q"));
    const std::string absolute = fs::absolute(dir + "/outside.vcf").lexically_normal().string();
    const Result r = Vcfview({"-q", "-o", "out", "a/contacts.vcf", "./b//contacts.vcf", "b/contacts.vcs", "../outside.vcf",
                              absolute, "../tree", "-", "a/contacts.vcf"},
                             work + "/a/contacts.vcf", work);
    ASSERT_EQ(r.status, 0) << r.err;
    // The mirrored tree drops the leading slash of an absolute path.
    const std::string abs = absolute.substr(1);
    // The directory operand "../tree" lands under its own name, "tree", with no "_up" before it,
    // unlike the file "../outside.vcf". The second mention of a/contacts.vcf is numbered, and the
    // number goes before the format's extension.
    std::vector<std::string> want = {"a/contacts.vcf.txt",   "b/contacts.vcf.txt",  "b/contacts.vcs.txt",
                                     "_up/outside.vcf.txt",  abs + ".txt",          "tree/p/q.vcf.txt",
                                     "stdin.txt",            "a/contacts.vcf-2.txt"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FilesBelow(work + "/out"), want);
    // rfind with position 0 tests only the start of the text: the title is the first line of the
    // output.
    EXPECT_EQ(ReadFile(work + "/out/b/contacts.vcs.txt").rfind("C\n", 0), 0u);
    EXPECT_EQ(ReadFile(work + "/out/_up/outside.vcf.txt").rfind("Up\n", 0), 0u);
    EXPECT_EQ(ReadFile(work + "/out/stdin.txt"), ReadFile(work + "/out/a/contacts.vcf.txt"));
    // Nothing else was written anywhere.
    EXPECT_EQ(FilesBelow(dir).size(), want.size() + 5);

    // One input and -o DIR/: the directory; a refused input makes no file
    // and no directory.
    WriteFile(work + "/c/bad.vcf", "no card\r\n");
    const Result one = Vcfview({"-q", "-f", "json", "-o", "out2/", "a/contacts.vcf"}, "/dev/null", work);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(FilesBelow(work + "/out2"), std::vector<std::string>{"a/contacts.vcf.json"});
    EXPECT_EQ(Vcfview({"-q", "-o", "out2", "c/bad.vcf", "a/contacts.vcf"}, "/dev/null", work).status, 1);
    EXPECT_FALSE(fs::exists(work + "/out2/c"));
    // An output that would go where an input is: refused, the input kept.
    WriteFile(work + "/o/a/contacts.vcf.txt", Card("Input"));
    const Result over = Vcfview({"-q", "-o", "o", "o/a/contacts.vcf.txt", "a/contacts.vcf"}, "/dev/null", work);
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("o/a/contacts.vcf.txt: is also an input; not overwritten"), std::string::npos) << over.err;
    EXPECT_EQ(ReadFile(work + "/o/a/contacts.vcf.txt"), Card("Input"));
}

TEST(ViewerMirror, OneNameManyTimes) {
    // Directories of one name in several places land below that name, and
    // a path listed many times lands at its name: numbered in input order,
    // also with --jobs.
    const std::string dir = Scratch();
    constexpr int kFolders = 3, kListed = 150;
    std::vector<std::string> args = {"-q", "-o", "out/", "--files-from", "list"};
    for (int i = 1; i <= kFolders; ++i) {
        WriteFile(dir + "/p" + std::to_string(i) + "/books/c.vcf", Card("Folder " + std::to_string(i)));
        // The three folders have different parents but the same last component, so all of them
        // claim books/c.vcf.txt.
        args.push_back("p" + std::to_string(i) + "/books");
    }
    WriteFile(dir + "/same.vcf", Card("Same"));
    std::string list;
    for (int i = 0; i < kListed; ++i) list += "same.vcf\n";
    WriteFile(dir + "/list", list);
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        // Files left by the first round would otherwise hide an output that the second one failed
        // to write.
        fs::remove_all(dir + "/out");
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-j", jobs});
        const Result r = Vcfview(a, "/dev/null", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> want;
        for (int i = 1; i <= kFolders; ++i) {
            const std::string name = i == 1 ? "books/c.vcf.txt" : "books/c.vcf-" + std::to_string(i) + ".txt";
            // The content ties each number to its folder: the first operand has the plain name,
            // the second -2, the third -3. The copies of same.vcf are identical, so only their
            // names can be checked.
            EXPECT_EQ(ReadFile(dir + "/out/" + name).rfind("Folder " + std::to_string(i) + "\n", 0), 0u) << name;
            want.push_back(name);
        }
        for (int i = 1; i <= kListed; ++i)
            want.push_back(i == 1 ? "same.vcf.txt" : "same.vcf-" + std::to_string(i) + ".txt");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(FilesBelow(dir + "/out"), want);
    }
}

TEST(ViewerMirror, ListsAndThreadsGiveTheSameTree) {
    const std::string dir = Scratch();
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        // The running number keeps the names distinct over four directories. Every fifth has a
        // newline and every seventh a byte that is not valid UTF-8; 0 and 35 have both.
        const std::string name = "d" + std::to_string(i % 4) + "/n " + std::to_string(i) + (i % 5 == 0 ? "\n" : "") +
                                 (i % 7 == 0 ? "\xFF" : "") + ".vcf";
        WriteFile(dir + "/" + name, Card("Card " + std::to_string(i)));
        names.push_back(name);
    }
    // NUL is the only possible separator here, because some names contain newlines.
    WriteFile(dir + "/list", Joined(names, '\0'));
    for (const char *jobs : {"1", "4"}) {
        const std::string out = std::string("out") + jobs;
        const Result r = Vcfview({"-j", jobs, "-f", "html", "-o", out, "--files-from", "list", "-0"}, "/dev/null", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> want;
        for (const std::string &n : names) want.push_back(n + ".html");
        std::sort(want.begin(), want.end());
        ASSERT_EQ(FilesBelow(dir + "/" + out), want) << jobs;
        for (const std::string &n : names) {
            const std::string page = ReadFile(dir + "/" + out + "/" + n + ".html");
            EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
            // A page in the tree must equal what converting that input alone writes to standard
            // output, so neither the batch nor the threads may leave a trace in it.
            EXPECT_EQ(page, Vcfview({"-f", "html", n}, "/dev/null", dir).out) << n;
        }
    }
}

// ---------------------------------------------------------------------------
// --format jsonl

TEST(ViewerJsonLines, OneLineForEachInputInOrder) {
    const std::string dir = Scratch();
    std::vector<std::string> inputs = {kExamples + "/contacts.vcf", kExamples + "/calendar.vcs"};
    for (const std::string &f : CorpusFiles()) inputs.push_back(f);
    WriteFile(dir + "/bad\xE9.vcf", "not a card\r\n");
    // After both insertions the order is contacts.vcf, the bad file, the missing file,
    // calendar.vcs and then the corpus. The checks on got[1], got[2] and inputs[3] rely on it.
    inputs.insert(inputs.begin() + 1, dir + "/bad\xE9.vcf");
    inputs.insert(inputs.begin() + 2, dir + "/missing.vcf");
    WriteFile(dir + "/list", Joined(inputs, '\n'));

    const Result json = Vcfview({"-q", "-f", "json", "--files-from", dir + "/list"});
    const Result lines = Vcfview({"-q", "-f", "jsonl", "--files-from", dir + "/list"});
    const Result threads = Vcfview({"-q", "-f", "jsonl", "-j", "4", "--files-from", dir + "/list"});
    EXPECT_EQ(lines.status, 1);
    EXPECT_EQ(threads.out, lines.out);
    EXPECT_EQ(threads.err, lines.err);

    // Each entry of the JSON document is the line of its input, which adds
    // the status to an input that converted; one that failed has the same
    // entry, but for the escaped name.
    std::vector<std::string> entries;
    // JSON escapes newlines inside strings, so a real newline followed by this key can only be the
    // start of an entry.
    std::size_t at = json.out.find("\n{\"file\":");
    while (at != std::string::npos) {
        const std::size_t next = json.out.find("\n{\"file\":", at + 1);
        // The text runs from after one newline to before the next: with at = 10 and next = 50 the
        // length is 39, characters 11 to 49. The last entry ends at the closing bracket and takes
        // one newline more, which the next step removes with the others.
        std::string entry = json.out.substr(at + 1, (next == std::string::npos ? json.out.rfind("\n]}") : next - 1) - at);
        entry.erase(std::remove(entry.begin(), entry.end(), '\n'), entry.end());
        if (entry.back() == ',') entry.pop_back();   // another entry follows
        entries.push_back(entry);
        at = next;
    }
    const std::vector<std::string> got = Lines(lines.out);
    ASSERT_EQ(got.size(), inputs.size());
    std::size_t entry = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        Json j;
        std::string error;
        ASSERT_TRUE(ParseJson(got[i], &j, &error)) << error << ": " << got[i].substr(0, 200);
        ASSERT_LT(entry, entries.size());
        if (j["status"].number == 0) {
            // The entry's closing brace is cut off, and the status is added before a new one.
            EXPECT_EQ(got[i], entries[entry].substr(0, entries[entry].size() - 1) + ",\"status\":0}") << inputs[i];
        } else {
            EXPECT_EQ(j["sections"].size(), 0u) << got[i];
            std::string line = got[i];
            const std::size_t escaped = line.find(",\"fileEscaped\":");
            // Removes the member from its leading comma up to the comma before "sections", so the
            // rest can be compared with the JSON document.
            if (escaped != std::string::npos) line.erase(escaped, line.find(",\"sections\"") - escaped);
            EXPECT_EQ(line, entries[entry]) << inputs[i];
        }
        ++entry;
    }
    EXPECT_EQ(entry, entries.size());
    // The byte E9 is not valid UTF-8 here, so "file" carries U+FFFD (EF BF BD) in its place.
    // "fileEscaped" keeps the real byte as a backslash escape, whose backslash JSON doubles again.
    // missing.vcf needs no escaping and has no such member.
    EXPECT_EQ(got[1], "{\"file\":\"" + dir + "/bad\xEF\xBF\xBD.vcf\",\"fileEscaped\":\"" + dir +
                          "/bad\\\\xE9.vcf\",\"sections\":[],\"status\":1,\"errors\":[\"no BEGIN:VCARD, BEGIN:VCALENDAR or BEGIN:VEVENT/VTODO/VJOURNAL/VFREEBUSY/VTIMEZONE line at the start\"]}");
    EXPECT_EQ(got[2], "{\"file\":\"" + dir + "/missing.vcf\",\"sections\":[],\"status\":1,\"errors\":[\"No such file or "
                                             "directory\"]}");

    // -o names one file for all of them, unless it is a directory.
    ASSERT_EQ(Vcfview({"-q", "-f", "jsonl", "-o", dir + "/all.jsonl", inputs[0], inputs[3]}).status, 0);
    EXPECT_EQ(Lines(ReadFile(dir + "/all.jsonl")), (std::vector<std::string>{got[0], got[3]}));
    // An input stopped in the middle: its line says so.
    const Result part = Vcfview({"-f", "jsonl", "-s", "9", kExamples + "/contacts.vcf"});
    EXPECT_EQ(part.status, 1);
    // The input was recognised before the section was found missing, so its format and charset are
    // there, unlike in the lines of inputs that were refused.
    EXPECT_EQ(part.out, "{\"file\":\"" + kExamples +
                            "/contacts.vcf\",\"format\":\"vcard\",\"fileId\":1141,\"charset\":\"auto\","
                            "\"charsetDetected\":false,\"sections\":[],\"status\":1,"
                            "\"errors\":[\"no section 9 (it has 3)\"]}\n");
}

// ---------------------------------------------------------------------------
// --status

TEST(ViewerStatus, OneLinePerInputAndExitZero) {
    const std::string dir = Scratch();
    WriteFile(dir + "/good.vcf", Card("Good"));
    WriteFile(dir + "/two.vcf", Card("One") + Card("Two"));
    WriteFile(dir + "/tab\tnew\nback\\lat\xE9.vcf", Card("Odd"));
    WriteFile(dir + "/bad.vcf", "no card here\r\n");
    WriteFile(dir + "/sub/in.vcf", Card("Sub"));
    WriteFile(dir + "/list", "sub\n-\ntwo.vcf\n");   // a directory walked; "-" is the list itself
    const std::vector<std::string> args = {"good.vcf", "tab\tnew\nback\\lat\xE9.vcf", "bad.vcf", "missing.vcf",
                                           "--files-from", "-"};
    // One line for each input in input order, operands before the list. The directory itself has
    // no line, only the file found in it. The last column is empty for a success.
    const std::string want = "good.vcf\t0\t1\t\n"
                             "tab\\tnew\\nback\\\\lat\\xE9.vcf\t0\t1\t\n"
                             "bad.vcf\t1\t0\tno BEGIN:VCARD, BEGIN:VCALENDAR or BEGIN:VEVENT/VTODO/VJOURNAL/VFREEBUSY/VTIMEZONE line at the start\n"
                             "missing.vcf\t1\t0\tNo such file or directory\n"
                             "sub/in.vcf\t0\t1\t\n"
                             "-\t1\t0\tstandard input is the list of names (--files-from -)\n"
                             "two.vcf\t0\t2\t\n";
    for (const char *jobs : {"1", "3"}) {
        std::vector<std::string> a = {"-q", "-j", jobs, "--status", "st.tsv", "-o", "out"};
        a.insert(a.end(), args.begin(), args.end());
        const Result r = Vcfview(a, dir + "/list", dir);
        EXPECT_EQ(r.status, 0) << "every failure is in the status file: " << r.err;
        EXPECT_NE(r.err.find("vcfview: bad.vcf: no BEGIN:VCARD, BEGIN:VCALENDAR or BEGIN:VEVENT/VTODO/VJOURNAL/VFREEBUSY/VTIMEZONE line at the start\n"), std::string::npos);
        EXPECT_EQ(ReadFile(dir + "/st.tsv"), want) << jobs;
        EXPECT_TRUE(fs::exists(dir + "/out/two.vcf.txt"));
        // Without --status the same run fails.
        a.erase(a.begin() + 3, a.begin() + 5);
        EXPECT_EQ(Vcfview(a, dir + "/list", dir).status, 1);
    }

    // A missing section is recorded with the sections shown.
    ASSERT_EQ(Vcfview({"--status", "s2", "-s", "2,5", "two.vcf"}, "/dev/null", dir).status, 0);
    EXPECT_EQ(ReadFile(dir + "/s2"), "two.vcf\t1\t1\tno section 5 (it has 2)\n");
    // Usage errors stay 2; a status file that cannot be written, or that is
    // an input, fails the run.
    EXPECT_EQ(Vcfview({"--status", "s3", "--format", "pdf", "good.vcf"}, "/dev/null", dir).status, 2);
    // The bad format is found before the status file is opened, so none is left behind.
    EXPECT_FALSE(fs::exists(dir + "/s3"));
    const Result cannot = Vcfview({"--status", "no/such/dir/st", "good.vcf"}, "/dev/null", dir);
    EXPECT_EQ(cannot.status, 1);
    EXPECT_EQ(cannot.err, "vcfview: no/such/dir/st: No such file or directory\n");
    const Result over = Vcfview({"--status", "good.vcf", "two.vcf", "good.vcf"}, "/dev/null", dir);
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "vcfview: good.vcf: is also an input; not overwritten\n");
    EXPECT_EQ(ReadFile(dir + "/good.vcf"), Card("Good"));
    // An input known only from the list must be protected just like an operand.
    WriteFile(dir + "/list", "two.vcf\ngood.vcf\n");
    EXPECT_EQ(Vcfview({"--status", "good.vcf", "--files-from", "list"}, "/dev/null", dir).status, 1);
    EXPECT_EQ(ReadFile(dir + "/good.vcf"), Card("Good"));
    // One file cannot take both the output and the status lines.
    EXPECT_EQ(Vcfview({"--status", "same", "-o", "same", "good.vcf"}, "/dev/null", dir).status, 1);
    // The output cannot be written: the inputs whose output is lost are the
    // ones recorded as failed.
    const Result full = Vcfview({"--status", "s4", "-f", "jsonl", "-o", "/dev/full", "good.vcf", "two.vcf"}, "/dev/null", dir);
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(ReadFile(dir + "/s4"), "good.vcf\t1\t1\t/dev/full: No space left on device\n"
                                     "two.vcf\t1\t2\t/dev/full: No space left on device\n");
}

}  // namespace
}  // namespace viewertest
