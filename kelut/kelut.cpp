// The option store of the host utility library: process-wide options by
// number, each a small byte value.  Safe to use from several threads.
#include "vcfilter.h"

#include <array>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kMaxOptions = 256;
constexpr std::size_t kMaxValueBytes = 64;

struct Option {
    bool set = false;
    uint32_t size = 0;
    std::array<unsigned char, kMaxValueBytes> value{};
};

struct Store {
    std::mutex lock;
    std::array<Option, kMaxOptions> options{};
};

// constinit: nothing runs when the library is loaded.
constinit Store store{};

}  // namespace

extern "C" __attribute__((visibility("default")))
int32_t UTGetGlobalOption(uint32_t option, void *value, uint32_t *size) {
    if (option >= kMaxOptions || value == nullptr || size == nullptr) return 1;
    std::lock_guard<std::mutex> guard(store.lock);
    const Option &o = store.options[option];
    if (!o.set || o.size > *size) return 1;
    std::memcpy(value, o.value.data(), o.size);
    *size = o.size;
    return 0;
}

extern "C" __attribute__((visibility("default")))
int32_t UTSetGlobalOption(uint32_t option, const void *value, uint32_t size) {
    if (option >= kMaxOptions || size > kMaxValueBytes || (value == nullptr && size != 0)) return 1;
    std::lock_guard<std::mutex> guard(store.lock);
    Option &o = store.options[option];
    o.set = true;
    o.size = size;
    o.value.fill(0);
    if (size != 0) std::memcpy(o.value.data(), value, size);
    return 0;
}

extern "C" __attribute__((visibility("default")))
int32_t UTClearGlobalOption(uint32_t option) {
    if (option >= kMaxOptions) return 1;
    std::lock_guard<std::mutex> guard(store.lock);
    store.options[option] = Option{};
    return 0;
}
