// Running the built vcfview from the tests, and the files around it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace viewertest {

struct Result {
    int status = -1;     // exit status, or 128 + signal
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string &path);
// Writes `bytes` to `path`, making its directories.
void WriteFile(const std::string &path, std::string_view bytes);
// A scratch directory of its own for the running test, empty.
std::string Scratch();
// Every file of the shared corpus (full paths, sorted).
std::vector<std::string> CorpusFiles();

// Runs vcfview with `args`, standard input from `stdinPath`, in `cwd`
// (empty: this process's directory).
Result Vcfview(const std::vector<std::string> &args, const std::string &stdinPath = "/dev/null",
               const std::string &cwd = "");

// The same as the unprivileged user 65534 (through setpriv) when this
// process is root, who reads every folder whatever its mode; as this
// process's user otherwise.
Result VcfviewUnprivileged(const std::vector<std::string> &args, const std::string &cwd = "",
                           const std::string &stdinPath = "/dev/null");

// Runs `script` with /bin/sh in `cwd`, "$V" the vcfview under test,
// standard input from /dev/null.
Result Shell(const std::string &script, const std::string &cwd);

}  // namespace viewertest
