// A stand-in filter module for the loader tests: it exports VwGetRtns (in
// two of its variants) and fills the routine table with stubs.
#include "vcfilter.h"

namespace {

int lastVersion = -1;

#ifndef FAKE_VARIANT_NOGETRTNS
int32_t Stub() { return 0; }
#endif

}  // namespace

extern "C" {

// The table version of the last VwGetRtns call, for the tests to check.
__attribute__((visibility("default"))) int FakeLastVersion() { return lastVersion; }

#ifndef FAKE_VARIANT_NOGETRTNS
__attribute__((visibility("default"))) void VwGetRtns(void **table, uint16_t version) {
    lastVersion = version;
    for (int slot = 0; slot <= 18; ++slot) {
        if (slot == 15 || slot == 16) continue;
        table[slot] = reinterpret_cast<void *>(&Stub);
    }
#ifdef FAKE_VARIANT_INCOMPLETE
    table[18] = nullptr;   // no VwDoSpecial
#endif
}
#endif

}  // extern "C"
