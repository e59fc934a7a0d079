/*
 * Wraps malloc and free behind a request counter, so that a test can make a numbered request fail.
 * The counter, the target and the sticky flag are process-wide atomics shared by all threads.
 */
#include "module/memory.h"

#include <atomic>
#include <cstdlib>

namespace vcf {
namespace {
constinit std::atomic<uint64_t> allocations{0};
constinit std::atomic<uint64_t> failAt{0};
constinit std::atomic<bool> failSticky{false};
}  // namespace

void *Allocate(std::size_t size) {
    const uint64_t n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t at = failAt.load(std::memory_order_relaxed);
    if (at != 0 && (n == at || (n > at && failSticky.load(std::memory_order_relaxed)))) return nullptr;
    // malloc(0) may return null, which a caller would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

void Release(void *block) { std::free(block); }

namespace testing {
void FailAllocationAt(uint64_t n, bool sticky) {
    allocations.store(0, std::memory_order_relaxed);
    failSticky.store(sticky, std::memory_order_relaxed);
    failAt.store(n, std::memory_order_relaxed);
}
uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }
}  // namespace testing

}  // namespace vcf
