// Made inputs that no real file looks like, generated on demand (nothing big
// is kept in the repository).  `scale` 1 gives the full sizes the tests use
// (up to a few MiB); the fuzz seed maker uses small scales.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostkit {

struct HostileInput {
    std::string name;
    std::string bytes;
};

// NUL bytes, a 1 MiB line, 100 000 parameters on one line, 70 000 nested
// AGENT cards, only line breaks, base64 without end, quoted-printable ending
// in "=", and more of the kind.  With scale s every count is divided by s
// (at least 1).
std::vector<HostileInput> HostileInputs(std::size_t scale = 1);

// The small card whose every byte takes every value in the byte-value sweep.
std::string SweepCard();

}  // namespace hostkit
