// Loading the filter module and reading its routine table.
#include "hostkit/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace hostkit {
namespace {

// Slot positions of the routine table.
enum Slot : int {
    kSlotStreamOpen = 0,
    kSlotStreamSection = 1,
    kSlotStreamRead = 2,
    kSlotStreamTell = 3,
    kSlotStreamSeek = 4,
    kSlotGetInfo = 5,
    kSlotGetData = 6,
    kSlotSetData = 7,
    kSlotLocalUp = 8,
    kSlotLocalDown = 9,
    kSlotAllocProc = 10,
    kSlotFreeProc = 11,
    kSlotSetUser = 12,
    kSlotSetSoRtn = 13,
    kSlotDummy = 14,
    kSlotDoSpecial = 18,
};

// The pointer type is deduced from the field, so each slot takes on the signature its field
// declares. The slot number is not checked here and must lie below VCF_RTN_TABLE_SLOTS.
template <typename F>
void Take(F &field, void *const table[], int slot) {
    field = reinterpret_cast<F>(table[slot]);
}

// stat follows symbolic links, so a link to a library counts as a file; a directory or a missing
// path does not.
bool IsRegularFile(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool EntryPoints::complete() const {
    return VwStreamOpen && VwStreamSection && VwStreamRead && VwStreamTell && VwStreamSeek && VwGetInfo &&
           VwGetData && VwSetData && VwLocalUp && VwLocalDown && VwAllocProc && VwFreeProc && VwSetUser &&
           VwSetSoRtn && SODummy && VwDoSpecial;
}

// A null table gives an EntryPoints with every pointer null, which complete() then reports as
// incomplete.
EntryPoints EntryPointsFromTable(void *const table[VCF_RTN_TABLE_SLOTS]) {
    EntryPoints ep;
    if (table == nullptr) return ep;
    Take(ep.VwStreamOpen, table, kSlotStreamOpen);
    Take(ep.VwStreamSection, table, kSlotStreamSection);
    Take(ep.VwStreamRead, table, kSlotStreamRead);
    Take(ep.VwStreamTell, table, kSlotStreamTell);
    Take(ep.VwStreamSeek, table, kSlotStreamSeek);
    Take(ep.VwGetInfo, table, kSlotGetInfo);
    Take(ep.VwGetData, table, kSlotGetData);
    Take(ep.VwSetData, table, kSlotSetData);
    Take(ep.VwLocalUp, table, kSlotLocalUp);
    Take(ep.VwLocalDown, table, kSlotLocalDown);
    Take(ep.VwAllocProc, table, kSlotAllocProc);
    Take(ep.VwFreeProc, table, kSlotFreeProc);
    Take(ep.VwSetUser, table, kSlotSetUser);
    Take(ep.VwSetSoRtn, table, kSlotSetSoRtn);
    Take(ep.SODummy, table, kSlotDummy);
    Take(ep.VwDoSpecial, table, kSlotDoSpecial);
    return ep;
}

ModuleLoader::ModuleLoader(void *handle, std::string path, const EntryPoints &entryPoints)
    : handle_(handle), path_(std::move(path)), entryPoints_(entryPoints) {}

ModuleLoader::~ModuleLoader() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

std::unique_ptr<ModuleLoader> ModuleLoader::Open(const std::string &path, std::string *error) {
    // Every failure leaves through here. Until a ModuleLoader exists nothing else owns the handle,
    // so it has to be closed on the way out.
    auto fail = [&](const std::string &message, void *handle) -> std::unique_ptr<ModuleLoader> {
        if (error != nullptr) *error = message;
        if (handle != nullptr) ::dlclose(handle);
        return nullptr;
    };
    ::dlerror();
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails the load
    // here and not a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // afterwards.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = ::dlerror();
        // The conditional yields a std::string, so dlerror's text is copied before another dl call
        // can replace it.
        return fail(why != nullptr ? why : path + ": cannot be loaded", nullptr);
    }
    using GetRtns = void (*)(void **, uint16_t);
    auto getRtns = reinterpret_cast<GetRtns>(::dlsym(handle, "VwGetRtns"));
    if (getRtns == nullptr) return fail(path + ": no VwGetRtns", handle);
    // Zeroed so that a slot the module leaves unfilled reads as null and is caught by complete()
    // below.
    void *table[VCF_RTN_TABLE_SLOTS] = {};
    getRtns(table, kRoutineTableVersion);
    const EntryPoints entryPoints = EntryPointsFromTable(table);
    if (!entryPoints.complete()) return fail(path + ": routine table lacks an entry point", handle);
    // The constructor is private, which rules out std::make_unique. From here the loader owns the
    // handle and closes it in its destructor.
    return std::unique_ptr<ModuleLoader>(new ModuleLoader(handle, path, entryPoints));
}

void *ModuleLoader::symbol(const char *name) const {
    return name != nullptr ? ::dlsym(handle_, name) : nullptr;
}

std::string DefaultModulePath() {
    if (const char *env = std::getenv("VCFILTER_MODULE"); env != nullptr && *env != '\0') return env;
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n > 0) {
        // readlink writes no terminator; its result is the length, and the string is cut to it.
        exe.resize(static_cast<std::size_t>(n));
        const std::size_t slash = exe.rfind('/');
        if (slash != std::string::npos) {
            // An executable /opt/x/bin/tool gives /opt/x/bin/../lib/libvcfilter.so.
            std::string candidate = exe.substr(0, slash) + "/../lib/libvcfilter.so";
            if (IsRegularFile(candidate)) return candidate;
        }
    }
    // A name without a slash makes dlopen use its search path.
    return "libvcfilter.so";
}

}  // namespace hostkit
