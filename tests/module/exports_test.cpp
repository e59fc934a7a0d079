// The shared library as a host sees it: its dynamic symbol table, and the
// module loaded with dlopen behaving exactly like the linked core.
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Reads one name per line and skips empty lines. A file that cannot be opened gives an empty set,
// which the size check in the test turns into a failure.
std::set<std::string> ListedNames() {
    std::ifstream in(VCF_EXPORTED_NAMES);
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) names.insert(line);
    return names;
}

// The names `nm -D --defined-only` prints for the library, version tags cut.
std::set<std::string> DefinedDynamicSymbols(const std::string &library, int &status) {
    const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), &pclose);
    std::set<std::string> names;
    // Set before the pipe is checked, so a popen that fails reports -1 and cannot be mistaken for
    // a library without symbols.
    status = -1;
    if (!pipe) return names;
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, n);
    // release() gives up ownership, so pclose runs once and its result can be kept; the deleter
    // would close the pipe too but drop the status. The output was read to the end beforehand.
    status = pclose(pipe.release());
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A symbol line has an address, a type letter and a name; lines with fewer fields are
        // skipped.
        if (!(fields >> address >> type >> name)) continue;
        // Cuts from the first '@', so "Name@@TAG" becomes "Name". Without an '@', find gives npos
        // and the name stays whole.
        name = name.substr(0, name.find('@'));
        names.insert(name);
    }
    return names;
}

// Comparing whole sets catches a missing export as well as an extra one. The count is checked
// first so that a list that was changed or not found fails on its own.
TEST(Exports, DynamicSymbolTableListsExactlyThe29Names) {
    const auto listed = ListedNames();
    ASSERT_EQ(listed.size(), 29u);
    int status = 0;
    const auto defined = DefinedDynamicSymbols(VCF_LIBRARY_PATH, status);
    ASSERT_EQ(status, 0) << "nm failed on " << VCF_LIBRARY_PATH;
    EXPECT_EQ(defined, listed);
}

TEST(Exports, LoadedModuleBehavesLikeTheLinkedCore) {
    std::string error;
    auto module = hostkit::ModuleLoader::Open(VCF_LIBRARY_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
    ASSERT_TRUE(module->entryPoints().complete());
    // Both addresses are taken from the loaded module, because the core linked into the test has
    // an SODummy of its own at another address.
    for (const char *name : {"SODummy", "VwStreamClose", "VwStreamReadRecord", "VwGetSectionDataFunc",
                             "VwSetSectionDataFunc"})
        EXPECT_EQ(module->symbol(name), module->symbol("SODummy")) << name;

    const std::string text =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;John\r\nFN:John Doe\r\nTEL;HOME:555\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Second\r\nNOTE:a\\,b\r\nEND:VCARD\r\n";
    hostkit::MemoryStream loadedInput(text);
    hostkit::Recorder loadedRecorder;
    const auto loaded = hostkit::RecordSession(module->entryPoints(), loadedInput.io(), loadedRecorder);
    // The same text runs through the linked core, and the two recordings are compared line by
    // line, so no expected output has to be kept here.
    const auto linked = vcftest::Run(text);
    EXPECT_EQ(loaded.openResult, 0);
    EXPECT_EQ(loaded.sections, 2u);
    EXPECT_EQ(vcftest::Lines(loaded), vcftest::Lines(linked));
    EXPECT_EQ(loaded.returnedStream, loadedInput.io());
    EXPECT_EQ(loadedRecorder.badUserWordCalls(), 0u);
}

}  // namespace
