// The host utility library's option query (libkelut.so).
#pragma once

#include "vcfilter.h"

namespace vcf {

constexpr uint32_t kOptionBufferKib = VCF_OPTION_BUFFER_KIB;
constexpr uint32_t kDefaultBufferKib = 2;

}  // namespace vcf
