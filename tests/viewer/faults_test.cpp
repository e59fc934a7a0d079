// vcfview when the place its temporary files go fails it, and the outputs
// every input has whatever became of it: a spool that cannot be written or
// read back fails its input (message, status 1, exit 1 without --status);
// -o DIR has a file for every converted input; JSON lists every input.
#include "tests/support/text_lines.h"
#include "tests/viewer/json.h"
#include "tests/viewer/run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace viewertest {
namespace {

namespace fs = std::filesystem;

// One card whose note is 1.5 MB: its JSON and HTML go beyond the 1 MiB a
// spool keeps in memory.
std::string BigNoteCard() {
    std::string note;
    while (note.size() < 1500000) note += "the quick brown fox jumps over the lazy dog ";
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big Note\r\nNOTE:" + note.substr(0, 70);
    for (std::size_t i = 70; i < note.size(); i += 74) card += "\r\n " + note.substr(i, 74);
    return card + "\r\nEND:VCARD\r\n";
}

const char kSmall[] = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Small\r\nTEL:+1 555 0100\r\nEND:VCARD\r\n";

// Runs vcfview with a limit of 64 KiB on the files it writes (SIGXFSZ
// ignored, so that a write beyond it fails with EFBIG): standard output is
// a pipe, which the limit does not touch, so only the temporary files meet
// it.
Result UnderFileSizeLimit(const std::string &args, const std::string &cwd) {
    return Shell("trap '' XFSZ; prlimit --fsize=65536 \"$V\" -q " + args + " | cat", cwd);
}

TEST(ViewerSpool, FileSizeLimitFailsTheInput) {
    const std::string dir = Scratch();
    WriteFile(dir + "/big.vcf", BigNoteCard());
    WriteFile(dir + "/small.vcf", kSmall);
    const std::string tooLarge = "cannot write a temporary file: File too large";
    // Without the limit every one of these converts.
    for (const char *format : {"json", "html", "jsonl"}) {
        const Result r = Shell(std::string("\"$V\" -q -f ") + format + " big.vcf small.vcf | wc -c", dir);
        EXPECT_EQ(r.status, 0) << format << ": " << r.err;
        EXPECT_GT(std::stoul(r.out), 1500000u) << format;
    }
    struct Case {
        std::string args;
        std::string failed;   // the inputs that fail, in order
    };
    const std::vector<Case> cases = {
        {"-f json big.vcf small.vcf", "big.vcf"},
        {"-f html big.vcf small.vcf", "big.vcf"},
        {"-f jsonl big.vcf small.vcf", "big.vcf"},
        // With --jobs every input is rendered into a temporary file first.
        {"-j 2 -f text big.vcf big.vcf small.vcf", "big.vcf big.vcf"},
    };
    for (const Case &c : cases) {
        const Result r = UnderFileSizeLimit(c.args, dir);
        // The pipe's exit status is cat's: the messages say it all.
        std::string reported;
        for (std::size_t at = r.err.find("vcfview: "); at != std::string::npos; at = r.err.find("vcfview: ", at + 1)) {
            const std::size_t colon = r.err.find(": ", at + 9);
            ASSERT_NE(colon, std::string::npos) << r.err;
            EXPECT_EQ(r.err.substr(colon + 2, tooLarge.size()), tooLarge) << c.args << ": " << r.err;
            reported += (reported.empty() ? "" : " ") + r.err.substr(at + 9, colon - at - 9);
        }
        EXPECT_EQ(reported, c.failed) << c.args;
        // The small card is whole.
        EXPECT_NE(r.out.find("Ann Small"), std::string::npos) << c.args;
    }
    // The exit status, and the status file.
    const Result exit1 = Shell("trap '' XFSZ; prlimit --fsize=65536 \"$V\" -q -f json big.vcf small.vcf >/dev/null", dir);
    EXPECT_EQ(exit1.status, 1) << exit1.err;
    const Result status =
        Shell("trap '' XFSZ; prlimit --fsize=65536 \"$V\" -q -f json --status st.tsv big.vcf small.vcf >/dev/null", dir);
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(ReadFile(dir + "/st.tsv"), "big.vcf\t1\t1\t" + tooLarge + "\nsmall.vcf\t0\t1\t\n");
    // JSON Lines says it on the input's line.
    const Result lines = UnderFileSizeLimit("-f jsonl big.vcf", dir);
    EXPECT_NE(lines.out.find(",\"status\":1,\"errors\":[\"" + tooLarge + "\"]}\n"), std::string::npos);
}

TEST(ViewerSpool, TemporaryFilesGoWhereTmpdirSays) {
    const std::string dir = Scratch();
    WriteFile(dir + "/big.vcf", BigNoteCard());
    WriteFile(dir + "/small.vcf", kSmall);
    fs::create_directories(dir + "/tmp");
    struct Case {
        std::string args;
        bool needsTemp;   // a temporary file is made for the input
    };
    const std::vector<Case> cases = {
        {"-f json big.vcf", true},   {"-f html big.vcf", true},  {"-f json small.vcf", false},
        {"-f html small.vcf", false}, {"-j 2 -f text small.vcf small.vcf", true},
        {"-f text - < small.vcf", true},
    };
    for (const Case &c : cases) {
        const Result missing = Shell("TMPDIR=\"$PWD/none\" \"$V\" -q " + c.args, dir);
        const Result there = Shell("TMPDIR=\"$PWD/tmp\" \"$V\" -q " + c.args, dir);
        EXPECT_EQ(there.status, 0) << c.args << ": " << there.err;
        EXPECT_TRUE(fs::is_empty(dir + "/tmp")) << c.args << ": the temporary files are removed";
        if (!c.needsTemp) {
            EXPECT_EQ(missing.status, 0) << c.args << ": " << missing.err;
            EXPECT_TRUE(missing.out == there.out) << c.args;
            continue;
        }
        EXPECT_EQ(missing.status, 1) << c.args;
        EXPECT_NE(missing.err.find(": cannot create a temporary file: No such file or directory\n"), std::string::npos)
            << c.args << ": " << missing.err;
    }
}

// As root: TMPDIR on a file system of 64 KiB of its own, in a mount
// namespace of its own, fills up.
TEST(ViewerSpool, FullFileSystemFailsTheInput) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a tmpfs in a mount namespace of its own";
    const std::string dir = Scratch();
    WriteFile(dir + "/big.vcf", BigNoteCard());
    WriteFile(dir + "/small.vcf", kSmall);
    fs::create_directories(dir + "/small-tmp");
    const std::string mount = "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs small-tmp && TMPDIR=\"$PWD/small-tmp\" ";
    const Result probe = Shell(mount + "true'", dir);
    if (probe.status != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
    const std::string noSpace = "cannot write a temporary file: No space left on device";
    for (const char *format : {"json", "html"}) {
        const Result r = Shell(mount + "exec \"$V\" -q -f " + format + " big.vcf small.vcf' | cat", dir);
        EXPECT_EQ(r.err, "vcfview: big.vcf: " + noSpace + "\n") << format;
        EXPECT_NE(r.out.find("Ann Small"), std::string::npos) << format;
        const Result status =
            Shell(mount + "exec \"$V\" -q -f " + format + " --status st.tsv big.vcf small.vcf' >/dev/null", dir);
        EXPECT_EQ(status.status, 0) << format << ": " << status.err;
        EXPECT_EQ(ReadFile(dir + "/st.tsv"), "big.vcf\t1\t1\t" + noSpace + "\nsmall.vcf\t0\t1\t\n") << format;
    }
    const Result jobs = Shell(mount + "exec \"$V\" -q -j 2 big.vcf big.vcf' >/dev/null", dir);
    EXPECT_EQ(jobs.status, 1);
    EXPECT_EQ(jobs.err, "vcfview: big.vcf: " + noSpace + "\nvcfview: big.vcf: " + noSpace + "\n");
}

// Every input that the module converted has its output below -o DIR, a card
// that shows nothing too; one that was refused or could not be read has
// none, but where its format gives every input a record (JSON, JSON Lines).
TEST(ViewerOutputs, EveryConvertedInputHasItsFile) {
    const std::string dir = Scratch();
    WriteFile(dir + "/empty.vcf", "begin:vcard\r\nend:vcard\r\n");
    WriteFile(dir + "/small.vcf", kSmall);
    WriteFile(dir + "/notes.txt", "no card here\n");
    struct Case {
        const char *format;
        const char *extension;
        bool refusedHasOne;
    };
    const std::vector<Case> cases = {
        {"text", "txt", false}, {"html", "html", false}, {"json", "json", true}, {"jsonl", "jsonl", true},
        {"csv", "csv", false},  {"trace", "trace", false},
    };
    for (const Case &c : cases) {
        for (const bool jobs : {false, true}) {
            const std::string out = dir + "/out-" + c.format + (jobs ? "-j" : "");
            std::vector<std::string> args = {"-q", "--format", c.format, "-o", out + "/", "--status", out + ".tsv"};
            if (jobs) args.insert(args.end(), {"-j", "2"});
            args.insert(args.end(), {"empty.vcf", "small.vcf", "notes.txt", "gone.vcf"});
            const Result r = Vcfview(args, "/dev/null", dir);
            EXPECT_EQ(r.status, 0) << c.format << ": " << r.err;
            const std::string ext = std::string(".") + c.extension;
            EXPECT_TRUE(fs::is_regular_file(out + "/empty.vcf" + ext)) << c.format;
            EXPECT_TRUE(fs::is_regular_file(out + "/small.vcf" + ext)) << c.format;
            EXPECT_EQ(fs::is_regular_file(out + "/notes.txt" + ext), c.refusedHasOne) << c.format;
            EXPECT_EQ(fs::is_regular_file(out + "/gone.vcf" + ext), c.refusedHasOne) << c.format;
            const std::string status = ReadFile(out + ".tsv");
            EXPECT_EQ(status.substr(0, 14), "empty.vcf\t0\t1\t") << c.format;
            EXPECT_NE(status.find("\nsmall.vcf\t0\t1\t\nnotes.txt\t1\t0\t"), std::string::npos) << c.format;
        }
    }
    // The text of a card without properties is empty, and so is its file.
    EXPECT_EQ(fs::file_size(dir + "/out-text/empty.vcf.txt"), 0u);
    EXPECT_EQ(Vcfview({"empty.vcf"}, "/dev/null", dir).out, "");
}

// JSON lists every input in `files`, in order, as JSON Lines does: one that
// was refused or could not be read with no sections, its status and its
// messages; one that converted with a failure with its status and messages
// after its sections; one that converted without a word as before.
TEST(ViewerJson, FailedInputsKeepTheirEntries) {
    const std::string dir = Scratch();
    WriteFile(dir + "/small.vcf", kSmall);
    WriteFile(dir + "/notes.txt", "no card here\n");
    const std::string refused =
        "no BEGIN:VCARD, BEGIN:VCALENDAR or BEGIN:VEVENT/VTODO/VJOURNAL/VFREEBUSY/VTIMEZONE line at the start";
    for (const bool jobs : {false, true}) {
        std::vector<std::string> args = {"-q", "--format", "json"};
        if (jobs) args.insert(args.end(), {"-j", "3"});
        args.insert(args.end(), {"small.vcf", "notes.txt", "gone.vcf", "small.vcf"});
        const Result r = Vcfview(args, "/dev/null", dir);
        EXPECT_EQ(r.status, 1);
        Json doc;
        std::string error;
        ASSERT_TRUE(ParseJson(r.out, &doc, &error)) << error << "\n" << r.out;
        const Json &files = doc["files"];
        ASSERT_EQ(files.size(), 4u) << r.out;
        EXPECT_EQ(files[0]["file"].string, "small.vcf");
        EXPECT_EQ(files[0]["sections"].size(), 1u);
        EXPECT_EQ(files[0]["status"].type, Json::Type::Null) << "a converted input's entry is as it was";
        EXPECT_EQ(files[1].keys, (std::vector<std::string>{"file", "sections", "status", "errors"}));
        EXPECT_EQ(files[1]["file"].string, "notes.txt");
        EXPECT_EQ(files[1]["sections"].size(), 0u);
        EXPECT_EQ(files[1]["status"].number, 1);
        ASSERT_EQ(files[1]["errors"].size(), 1u);
        EXPECT_EQ(files[1]["errors"][0].string, refused);
        EXPECT_EQ(files[2]["file"].string, "gone.vcf");
        EXPECT_EQ(files[2]["status"].number, 1);
        EXPECT_EQ(files[2]["errors"][0].string, "No such file or directory");
        EXPECT_TRUE(files[3].keys == files[0].keys);
    }
    // A section that is not there: the entry has what there is, then why.
    const Result missing = Vcfview({"-q", "--format", "json", "--section", "1,9", "small.vcf"}, "/dev/null", dir);
    EXPECT_EQ(missing.status, 1);
    Json doc;
    std::string error;
    ASSERT_TRUE(ParseJson(missing.out, &doc, &error)) << error << "\n" << missing.out;
    const Json &entry = doc["files"][0];
    EXPECT_EQ(entry.keys.back(), "errors");
    EXPECT_EQ(entry["sections"].size(), 1u);
    EXPECT_EQ(entry["status"].number, 1);
    EXPECT_EQ(entry["errors"][0].string, "no section 9 (it has 1)");
    // Only inputs that fail: the frame is written for them.
    const Result none = Vcfview({"-q", "--format", "json", "notes.txt"}, "/dev/null", dir);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "{\"vcfview\":1,\"files\":[\n{\"file\":\"notes.txt\",\"sections\":[],\"status\":1,\"errors\":[\"" +
                            refused + "\"]}\n]}\n");
}

// An input refused before it is converted (a folder that cannot be read,
// a directory operand that cannot be read or holds nothing to read,
// standard input when it is also the list of names) has its entry in JSON
// and its line in JSON Lines, as an input the module refused has: in input
// order, with the status, sections and messages of its status line, one
// after the other and with --jobs, in one output and below a directory.
// Run unprivileged, since root reads a folder of mode 000.
TEST(ViewerJson, InputsRefusedBeforeConversionHaveTheirEntries) {
    const std::string dir = Scratch();
    WriteFile(dir + "/good.vcf", kSmall);
    WriteFile(dir + "/listed.vcf", kSmall);
    WriteFile(dir + "/over.vcf", kSmall);
    WriteFile(dir + "/notes.txt", "no card here\n");
    WriteFile(dir + "/book/a.vcf", kSmall);
    WriteFile(dir + "/book/locked/b.vcf", kSmall);
    WriteFile(dir + "/book/z.vcf", kSmall);
    WriteFile(dir + "/top/d.vcf", kSmall);
    WriteFile(dir + "/void/notes.txt", kSmall);
    WriteFile(dir + "/list", "-\nlisted.vcf\n");
    fs::permissions(dir, fs::perms::all);   // outputs and the status file are written here
    fs::permissions(dir + "/book/locked", fs::perms::none);
    fs::permissions(dir + "/top", fs::perms::none);

    const std::string denied = "\t1\t0\tPermission denied";
    struct Case {
        std::string operand;   // "": a name of the list on standard input
        std::vector<std::string> lines;     // its status lines; "EXT" the format's extension
        std::vector<std::string> records;   // below -o DIR: where each line's record is ("": none)
        bool belowOnly = false;             // only with -o DIR
    };
    const std::vector<Case> cases = {
        {"good.vcf", {"good.vcf\t0\t1\t"}, {"good.vcf"}},
        {"book", {"book/a.vcf\t0\t1\t", "book/locked" + denied, "book/z.vcf\t0\t1\t"},
         {"book/a.vcf", "book/locked", "book/z.vcf"}},
        {"top", {"top" + denied}, {"top"}},
        {"void", {"void\t1\t0\tnothing to read (no .vcf, .vcard, .vcs or .ics file in it)"}, {"void"}},
        // Refused by the module and not there: the entries these have had.
        {"notes.txt",
         {"notes.txt\t1\t0\tno BEGIN:VCARD, BEGIN:VCALENDAR or BEGIN:VEVENT/VTODO/VJOURNAL/VFREEBUSY/VTIMEZONE line at "
          "the start"},
         {"notes.txt"}},
        {"gone.vcf", {"gone.vcf\t1\t0\tNo such file or directory"}, {"gone.vcf"}},
        // An output that would be written over an input: its record would
        // be that file, so it has none.
        {"over.vcf", {"over.vcf\t1\t0\tout/over.vcf.EXT: is also an input; not overwritten"}, {""}, true},
        {"out/over.vcf.EXT", {"out/over.vcf.EXT\t0\t1\t"}, {"out/over.vcf.EXT"}, true},
        {"", {"-\t1\t0\tstandard input is the list of names (--files-from -)"}, {"stdin"}},
        {"", {"listed.vcf\t0\t1\t"}, {"listed.vcf"}},
    };
    auto replaced = [](std::string s, const std::string &ext) {
        for (std::size_t at = s.find("EXT"); at != std::string::npos; at = s.find("EXT", at)) s.replace(at, 3, ext);
        return s;
    };

    for (const std::string format : {"json", "jsonl"}) {
        for (const bool below : {false, true}) {
            for (const char *jobs : {"1", "3"}) {
                SCOPED_TRACE(format + (below ? " -o out/" : "") + " -j " + jobs);
                fs::remove_all(dir + "/out");
                std::vector<std::string> args = {"-q", "-f", format, "-j", jobs, "--status", "st.tsv"};
                if (below) {
                    args.insert(args.end(), {"-o", "out/"});
                    WriteFile(dir + "/out/over.vcf." + format, kSmall);
                    fs::permissions(dir + "/out", fs::perms::all);
                }
                std::string status;
                std::vector<std::string> records;
                for (const Case &c : cases) {
                    if (c.belowOnly && !below) continue;
                    if (!c.operand.empty()) args.push_back(replaced(c.operand, format));
                    for (const std::string &l : c.lines) status += replaced(l, format) + "\n";
                    for (const std::string &r : c.records) records.push_back(replaced(r, format));
                }
                args.insert(args.end(), {"--files-from", "-"});
                const Result r = VcfviewUnprivileged(args, dir, dir + "/list");
                EXPECT_EQ(r.status, 0) << r.err;
                ASSERT_EQ(ReadFile(dir + "/st.tsv"), status);

                // The entries in order: of the one output, or of each input's file.
                std::vector<Json> entries;
                std::string error;
                if (!below && format == "json") {
                    Json doc;
                    ASSERT_TRUE(ParseJson(r.out, &doc, &error)) << error << "\n" << r.out;
                    entries = doc["files"].array;
                } else if (!below) {
                    for (const std::string &line : testlines::Lines(r.out)) {
                        ASSERT_TRUE(ParseJson(line, &entries.emplace_back(), &error)) << error << "\n" << line;
                    }
                } else {
                    std::vector<std::string> want, got;
                    for (const std::string &record : records) {
                        if (record.empty()) {
                            entries.emplace_back();   // none
                            continue;
                        }
                        want.push_back(record + "." + format);
                        const std::string text = ReadFile(dir + "/out/" + want.back());
                        Json doc;
                        ASSERT_TRUE(ParseJson(text, &doc, &error)) << error << "\n" << record << ": " << text;
                        if (format == "json") {
                            ASSERT_EQ(doc["files"].size(), 1u) << record;
                            entries.push_back(doc["files"][0]);
                        } else {
                            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << record;
                            entries.push_back(doc);
                        }
                    }
                    want.push_back("over.vcf." + format);   // the input, as it was
                    for (const auto &e : fs::recursive_directory_iterator(dir + "/out"))
                        if (e.is_regular_file()) got.push_back(fs::relative(e.path(), dir + "/out").string());
                    std::sort(want.begin(), want.end());
                    std::sort(got.begin(), got.end());
                    EXPECT_EQ(got, want);
                    EXPECT_EQ(ReadFile(dir + "/out/over.vcf." + format), kSmall);
                }

                // Each status line and its entry say the same.
                const std::vector<std::string> lines = testlines::Lines(status);
                ASSERT_EQ(entries.size(), lines.size()) << r.out;
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const Json &e = entries[i];
                    if (below && records[i].empty()) {
                        EXPECT_EQ(e.type, Json::Type::Null) << lines[i];
                        continue;
                    }
                    std::vector<std::string> fields;
                    std::size_t from = 0;
                    for (std::size_t tab; (tab = lines[i].find('\t', from)) != std::string::npos; from = tab + 1)
                        fields.push_back(lines[i].substr(from, tab - from));
                    fields.push_back(lines[i].substr(from));
                    ASSERT_EQ(fields.size(), 4u) << lines[i];
                    EXPECT_EQ(e["file"].string, fields[0]) << lines[i];
                    EXPECT_EQ(e["status"].type == Json::Type::Null ? 0 : e["status"].number, std::stoi(fields[1]))
                        << lines[i];
                    EXPECT_EQ(e["sections"].size(), std::stoul(fields[2])) << lines[i];
                    std::string messages;
                    for (const Json &m : e["errors"].array) messages += (messages.empty() ? "" : "\n") + m.string;
                    EXPECT_EQ(messages, fields[3]) << lines[i];
                    const std::vector<std::string> failedKeys = {"file", "sections", "status", "errors"};
                    if (fields[1] == "1") {
                        EXPECT_EQ(e.keys, failedKeys) << lines[i];
                    }
                }
            }
        }
    }
    fs::permissions(dir + "/book/locked", fs::perms::owner_all);
    fs::permissions(dir + "/top", fs::perms::owner_all);
}

}  // namespace
}  // namespace viewertest
