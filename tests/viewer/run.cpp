/*
 * Runs the viewer, or a shell script around it, as a child process and returns its exit status,
 * standard output and standard error; the file helpers prepare inputs and read results. The
 * runners build an argument list and pass it to Spawn, which redirects the child's output into
 * temporary files, waits for it to end, then reads and deletes them.
 */
#include "run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

namespace viewertest {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Scratch() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, which would otherwise make nested folders.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string dir = std::string(VIEWER_TEST_TMP) + "/" + name;
    // A second call in the same test wipes what the first one left.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code a missing folder yields an empty list instead of an exception, and the
    // corpus test then skips.
    for (const auto &e : fs::directory_iterator(std::string(VCF_CORPUS_DIR) + "/files", ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
    // Directory order is unspecified; sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// Runs `program` with `argv` (its first item the program's name).
Result Spawn(const char *program, const std::vector<std::string> &args, const std::string &stdinPath,
             const std::string &cwd) {
    // The counter separates runs within one process, the process id those of tests running at
    // once.
    static int counter = 0;
    const std::string base = std::string(VIEWER_TEST_TMP) + "/run-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++);
    fs::create_directories(VIEWER_TEST_TMP);
    const std::string outPath = base + ".out", errPath = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added, so the relative paths above still resolve against the test's
    // own folder.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by a signal is reported as a shell does: signal 6 gives 134.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

}  // namespace

Result Vcfview(const std::vector<std::string> &args, const std::string &stdinPath, const std::string &cwd) {
    std::vector<std::string> argv = {VCFVIEW_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(VCFVIEW_PATH, argv, stdinPath, cwd);
}

Result VcfviewUnprivileged(const std::vector<std::string> &args, const std::string &cwd, const std::string &stdinPath) {
    // Root bypasses file permission checks, so only then are the ids and supplementary groups
    // dropped through setpriv.
    if (::geteuid() != 0) return Vcfview(args, stdinPath, cwd);
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VCFVIEW_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn("/usr/bin/setpriv", argv, stdinPath, cwd);
}

Result Shell(const std::string &script, const std::string &cwd) {
    // Scripts call the viewer as "$V".
    const std::string full = "export V='" VCFVIEW_PATH "'; " + script;
    return Spawn("/bin/sh", {"/bin/sh", "-c", full}, "/dev/null", cwd);
}

}  // namespace viewertest
