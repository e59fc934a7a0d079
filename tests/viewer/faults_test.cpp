// vcfview when the place its temporary files go fails it, and the outputs
// every input has whatever became of it: a spool that cannot be written or
// read back fails its input (message, status 1, exit 1 without --status);
// -o DIR has a file for every converted input; JSON lists every input.
#include "tests/viewer/json.h"
#include "tests/viewer/run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace viewertest {
namespace {

namespace fs = std::filesystem;

// Runs `script` with /bin/sh, "$V" the vcfview under test, in `cwd`.
Result Shell(const std::string &script, const std::string &cwd) {
    const std::string base = cwd + "/shell-" + std::to_string(::getpid());
    const std::string outPath = base + ".out", errPath = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const std::string full = "export V='" VCFVIEW_PATH "'; " + script;
    const char *argv[] = {"/bin/sh", "-c", full.c_str(), nullptr};
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char **>(argv), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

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

}  // namespace
}  // namespace viewertest
