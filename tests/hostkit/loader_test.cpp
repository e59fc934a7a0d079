// The loader: reading the routine table, loading a module, finding it.
#include "hostkit/loader.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace hostkit {
namespace {

// The expectations go straight from slot 14 to slot 18, so the contents of slots 15 to 17 are not
// checked.
TEST(EntryPointsTest, SlotsMapToTheirEntryPoints) {
    // Distinct fake addresses: slot i holds 0x1000 + i.
    void *table[VCF_RTN_TABLE_SLOTS];
    for (int i = 0; i < VCF_RTN_TABLE_SLOTS; ++i) table[i] = reinterpret_cast<void *>(uintptr_t{0x1000} + i);
    const EntryPoints ep = EntryPointsFromTable(table);
    // Undoes the fake addressing: the pointer 0x1012 minus 0x1000 gives slot 18. The pointers are
    // compared as numbers and must not be called.
    auto slotOf = [](auto fn) { return static_cast<int>(reinterpret_cast<uintptr_t>(fn) - 0x1000); };
    EXPECT_EQ(slotOf(ep.VwStreamOpen), 0);
    EXPECT_EQ(slotOf(ep.VwStreamSection), 1);
    EXPECT_EQ(slotOf(ep.VwStreamRead), 2);
    EXPECT_EQ(slotOf(ep.VwStreamTell), 3);
    EXPECT_EQ(slotOf(ep.VwStreamSeek), 4);
    EXPECT_EQ(slotOf(ep.VwGetInfo), 5);
    EXPECT_EQ(slotOf(ep.VwGetData), 6);
    EXPECT_EQ(slotOf(ep.VwSetData), 7);
    EXPECT_EQ(slotOf(ep.VwLocalUp), 8);
    EXPECT_EQ(slotOf(ep.VwLocalDown), 9);
    EXPECT_EQ(slotOf(ep.VwAllocProc), 10);
    EXPECT_EQ(slotOf(ep.VwFreeProc), 11);
    EXPECT_EQ(slotOf(ep.VwSetUser), 12);
    EXPECT_EQ(slotOf(ep.VwSetSoRtn), 13);
    EXPECT_EQ(slotOf(ep.SODummy), 14);
    EXPECT_EQ(slotOf(ep.VwDoSpecial), 18);
    EXPECT_TRUE(ep.complete());

    // The other slots stay filled, so this shows that one null entry point is enough to make the
    // set incomplete.
    table[18] = nullptr;
    EXPECT_FALSE(EntryPointsFromTable(table).complete());
    EXPECT_FALSE(EntryPoints{}.complete());
}

TEST(ModuleLoaderTest, LoadsAModuleAndAsksForVersion30) {
    std::string error;
    auto module = ModuleLoader::Open(HOSTKIT_FAKE_COMPLETE, &error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_TRUE(module->entryPoints().complete());
    EXPECT_EQ(module->path(), HOSTKIT_FAKE_COMPLETE);
    // The fake module starts this value at -1 and changes it in VwGetRtns, so reading 30 shows
    // that Open made that call on this same loaded copy.
    auto lastVersion = reinterpret_cast<int (*)()>(module->symbol("FakeLastVersion"));
    ASSERT_NE(lastVersion, nullptr);
    EXPECT_EQ(lastVersion(), 30);
    EXPECT_EQ(module->symbol("NoSuchSymbol"), nullptr);
}

TEST(ModuleLoaderTest, ReportsWhyAModuleIsRefused) {
    struct Case {
        const char *path;
        const char *messagePart;
    };
    // The cases fail at different stages: a table whose slot 18 is null, a library without the
    // export, and a path that does not load, whose message must name the path.
    for (const Case &c : {Case{HOSTKIT_FAKE_INCOMPLETE, "lacks an entry point"}, Case{HOSTKIT_FAKE_NOGETRTNS, "no VwGetRtns"},
                          Case{"/nonexistent/libvcfilter.so", "/nonexistent/libvcfilter.so"}}) {
        std::string error;
        EXPECT_EQ(ModuleLoader::Open(c.path, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.messagePart), std::string::npos) << error;
        EXPECT_EQ(ModuleLoader::Open(c.path), nullptr);   // no message wanted
    }
}

TEST(ModuleLoaderTest, DefaultPathFollowsTheEnvironment) {
    // The value is copied at once because a later setenv may invalidate the pointer from getenv.
    // Afterwards the pointer only tells whether the variable was set.
    const char *saved = std::getenv("VCFILTER_MODULE");
    const std::string restore = saved != nullptr ? saved : "";

    setenv("VCFILTER_MODULE", "/some/where/libvcfilter.so", 1);
    EXPECT_EQ(DefaultModulePath(), "/some/where/libvcfilter.so");
    // Set but empty must count as unset; the check after unsetenv compares against this same
    // fallback.
    setenv("VCFILTER_MODULE", "", 1);
    const std::string fallback = DefaultModulePath();
    EXPECT_NE(fallback, "");
    // The length of "libvcfilter.so" is 14, so this compares the file name and leaves the
    // directory open.
    EXPECT_EQ(fallback.substr(fallback.size() - 14), "libvcfilter.so");
    unsetenv("VCFILTER_MODULE");
    EXPECT_EQ(DefaultModulePath(), fallback);

    // If the variable was unset at the start, the unsetenv above has already put that state back.
    if (saved != nullptr) setenv("VCFILTER_MODULE", restore.c_str(), 1);
}

}  // namespace
}  // namespace hostkit
