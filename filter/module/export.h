// Marks a definition as one of the library's exported entry points; the
// linker version script keeps every other name local.
#pragma once

#define VCF_EXPORT extern "C" __attribute__((visibility("default")))
