// Naming the cases of a table: a case type with a `name` member prints as
// that name in failure messages and names its instance of a parameterised
// suite.  Header-only, so that every suite can use it without linking the
// module.
#pragma once

#include <ostream>
#include <string>

namespace testcases {

// GoogleTest finds it by argument-dependent lookup: bring it into the
// namespace of the case types with `using testcases::PrintTo;`.
template <typename T>
    requires requires(const T &t) { t.name; }
void PrintTo(const T &c, std::ostream *os) {
    *os << c.name;
}

// The name generator of INSTANTIATE_TEST_SUITE_P: the case's own name.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info &info) const {
        return std::string(info.param.name);
    }
};

}  // namespace testcases
