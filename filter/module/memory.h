// Every block the filter takes from the process heap goes through this one
// pair, so that tests can make the N-th allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vcf {

// A block of `size` bytes, or null.  The contents are not cleared.
void *Allocate(std::size_t size);
void Release(void *block);

namespace testing {
// Make allocation number `n` (counting from 1 after this call) and every
// later one fail when `sticky`, or only that one; 0 turns failures off.
void FailAllocationAt(uint64_t n, bool sticky = false);
// Allocations made since the last FailAllocationAt call.
uint64_t AllocationCount();
}  // namespace testing

}  // namespace vcf
