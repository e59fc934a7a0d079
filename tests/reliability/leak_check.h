// An in-process leak check between two runs, where LeakSanitizer is there
// (ASan trees); elsewhere it finds nothing.  At process exit LeakSanitizer
// checks again in any case.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VCF_RELIABILITY_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VCF_RELIABILITY_LSAN 1
#endif
#endif

#ifdef VCF_RELIABILITY_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace hostkit {

// True when unreachable blocks were found (and reported on stderr).
inline bool LeaksFound() {
#ifdef VCF_RELIABILITY_LSAN
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

}  // namespace hostkit
