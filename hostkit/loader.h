// Finding the filter's entry points: from a loaded libvcfilter.so or from a
// routine table filled by a statically linked core.
#pragma once

#include "vcfilter.h"

#include <memory>
#include <string>

namespace hostkit {

// The filter's entry points, typed as the public header declares them.
// Members carry the exported names, so a call reads ep.VwStreamRead(h, inst).
// Filled from a RoutineTable (VwGetRtns with version 30):
//   slot 0 VwStreamOpen   1 VwStreamSection  2 VwStreamRead   3 VwStreamTell
//   4 VwStreamSeek        5 VwGetInfo        6 VwGetData      7 VwSetData
//   8 VwLocalUp           9 VwLocalDown     10 VwAllocProc   11 VwFreeProc
//  12 VwSetUser          13 VwSetSoRtn      14 SODummy       18 VwDoSpecial
// A missing entry stays null; complete() says whether all are present.
struct EntryPoints {
    decltype(&::VwStreamOpen) VwStreamOpen = nullptr;
    decltype(&::VwStreamSection) VwStreamSection = nullptr;
    decltype(&::VwStreamRead) VwStreamRead = nullptr;
    decltype(&::VwStreamTell) VwStreamTell = nullptr;
    decltype(&::VwStreamSeek) VwStreamSeek = nullptr;
    decltype(&::VwGetInfo) VwGetInfo = nullptr;
    decltype(&::VwGetData) VwGetData = nullptr;
    decltype(&::VwSetData) VwSetData = nullptr;
    decltype(&::VwLocalUp) VwLocalUp = nullptr;
    decltype(&::VwLocalDown) VwLocalDown = nullptr;
    decltype(&::VwAllocProc) VwAllocProc = nullptr;
    decltype(&::VwFreeProc) VwFreeProc = nullptr;
    decltype(&::VwSetUser) VwSetUser = nullptr;
    decltype(&::VwSetSoRtn) VwSetSoRtn = nullptr;
    decltype(&::SODummy) SODummy = nullptr;
    decltype(&::VwDoSpecial) VwDoSpecial = nullptr;

    bool complete() const;
};

// Table version the host asks for.
inline constexpr uint16_t kRoutineTableVersion = 30;

// Reads the slots above out of a table that VwGetRtns filled.
EntryPoints EntryPointsFromTable(void *const table[VCF_RTN_TABLE_SLOTS]);

// Entry points of a core linked into the executable.  Only usable by targets
// that link the filter's core library; defined inline so that nothing else
// needs VwGetRtns at link time.
inline EntryPoints LinkedEntryPoints() {
    void *table[VCF_RTN_TABLE_SLOTS] = {};
    ::VwGetRtns(table, kRoutineTableVersion);
    return EntryPointsFromTable(table);
}

// A loaded filter module.  Open dlopens the library (RTLD_NOW | RTLD_LOCAL),
// looks up VwGetRtns, calls it with version 30 and keeps the entry points;
// it fails (null, message in *error) when the library cannot be loaded,
// VwGetRtns is missing, or the table lacks an entry point.  The library is
// unloaded when the ModuleLoader is destroyed; entry points and objects of
// the module must not be used after that.
class ModuleLoader {
public:
    static std::unique_ptr<ModuleLoader> Open(const std::string &path, std::string *error = nullptr);
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;

    const EntryPoints &entryPoints() const { return entryPoints_; }
    const std::string &path() const { return path_; }
    // Any exported symbol (e.g. "DoReadVCRD"), or null.
    void *symbol(const char *name) const;

private:
    ModuleLoader(void *handle, std::string path, const EntryPoints &entryPoints);
    void *handle_;
    std::string path_;
    EntryPoints entryPoints_;
};

// Where the module is looked for: $VCFILTER_MODULE when set and not empty;
// else ../lib/libvcfilter.so next to the running executable when that file
// exists; else "libvcfilter.so" (the dynamic loader's search path).
std::string DefaultModulePath();

}  // namespace hostkit
