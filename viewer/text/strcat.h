// String concatenation by appending (GCC 12 warns falsely about
// `"literal" + std::string(...)` at -O3).
#pragma once

#include <string>
#include <string_view>

namespace vcfview {

template <typename... Parts>
std::string Cat(const Parts &...parts) {
    std::string out;
    (out.append(std::string_view(parts)), ...);
    return out;
}

}  // namespace vcfview
