// Whole-card golden traces: every *.vcf, *.vcs and *.ics in golden/ is run through the
// whole host sequence and its events are compared, one per line, with the
// checked-in *.events beside it.  VCF_UPDATE_GOLDEN=1 rewrites the *.events
// files instead (review every changed line before keeping it).
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cctype>

namespace {

// Builds the parameter list for the suite below, so it runs while the tests are being registered,
// before any of them starts. With the error_code, a golden directory that cannot be opened gives
// an empty list instead of an exception, and EveryInputHasItsTrace then fails on the count.
std::vector<std::string> GoldenInputs() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(rendertest::GoldenDir(), ec)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".vcf" || ext == ".vcs" || ext == ".ics")) names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so sorting keeps the order of the tests the same from
    // one machine to the next.
    std::sort(names.begin(), names.end());
    return names;
}

bool Updating() {
    const char *v = std::getenv("VCF_UPDATE_GOLDEN");
    return v != nullptr && std::string(v) == "1";
}

class GoldenTrace : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTrace, EventsMatch) {
    const std::filesystem::path input = std::filesystem::path(rendertest::GoldenDir()) / GetParam();
    const std::string text = vcftest::ReadFile(input.string());
    ASSERT_FALSE(text.empty()) << input;
    const auto result = vcftest::Run(text, vcftest::FileIdFor(text));
    // These checks come before the update branch, so a run that fails to open, stops early or hits
    // the limit never overwrites a trace.
    ASSERT_EQ(result.openResult, 0);
    ASSERT_TRUE(result.reachedEnd);
    ASSERT_FALSE(result.hitLimit);
    const std::string actual = hostkit::FormatEvents(result.events);

    std::filesystem::path golden = input;
    golden.replace_extension(".events");
    if (Updating()) {
        // Binary mode keeps the line ends as FormatEvents wrote them. The temporary stream closes
        // at the end of the statement, before the skip is reported.
        std::ofstream(golden, std::ios::binary) << actual;
        GTEST_SKIP() << "rewrote " << golden;
    }
    const std::string expected = vcftest::ReadFile(golden.string());
    ASSERT_FALSE(expected.empty()) << "missing " << golden << " (VCF_UPDATE_GOLDEN=1 writes it)";
    if (expected == actual) return;
    // Report the first line that differs.
    std::istringstream e(expected), a(actual);
    std::string el, al;
    for (int line = 1;; ++line) {
        const bool he = static_cast<bool>(std::getline(e, el));
        const bool ha = static_cast<bool>(std::getline(a, al));
        if (!he && !ha) break;
        if (!he || !ha || el != al) {
            FAIL() << golden.filename() << " line " << line << ": expected \"" << (he ? el : "<end>") << "\", got \""
                   << (ha ? al : "<end>") << "\"";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenTrace, testing::ValuesIn(GoldenInputs()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string name = info.param;
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and each must be unique: "a-1.vcf" becomes "a_1_vcf", which
                             // a file "a_1.vcf" would clash with.
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(GoldenTrace, EveryInputHasItsTrace) {
    const auto inputs = GoldenInputs();
    EXPECT_GE(inputs.size(), 3u);
    for (const std::string &name : inputs) {
        std::filesystem::path golden = std::filesystem::path(rendertest::GoldenDir()) / name;
        golden.replace_extension(".events");
        // An update run may get here before a new input's trace has been written, so a missing
        // file is accepted then.
        EXPECT_TRUE(std::filesystem::exists(golden) || Updating()) << golden;
    }
}

}  // namespace
