// What the fuzz targets share: the control block that the end of every fuzz
// input carries, a small generator seeded from it, and the check that turns
// a broken rule into a crash libFuzzer keeps.
//
//   input:  [ document bytes ........................ ][ 16 control bytes ]
//
// The control block is read backwards from the last byte (c0 is the last
// byte of the input), so an input shorter than 16 bytes is all controls
// with zeros for the missing ones, and a plain file with 16 zero bytes
// appended runs with every default.  Control bytes:
//
//   c0        file ID: 0 auto (from the BEGIN line), 1 vCard, 2 vCalendar,
//             3 the other one, 4 the raw value c14 c15, 5-7 auto
//   c1 c2     option 112: 0 not set, else 1 + (v - 1) % 64 KiB; c2 = 0xFF
//             gives the raw value c1 << 24 (sizes the filter must refuse)
//   c3 c4     read cap in bytes (0: none)
//   c5        stream: bit 0 Seek64/Tell64 present, bit 1 GetInfo(24) = -1,
//             bit 2 the host left the stream at 500, bit 3 Tell lies
//   c6        stop density: a PutBreak 1 is answered "stop" with c6/256
//   c7        action density: at a stop, a save/restore action with c7/256
//   c8..c11   generator seed
//   c12       most restores (c12 % 8)
//   c13       answer style: non-zero high halves in PutBreak answers
//   c14 c15   raw file ID (c0 = 4)
#pragma once

#include "hostkit/checking_host.h"
#include "hostkit/streams.h"
#include "vcfilter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vcffuzz {

// A broken rule: print it and abort, so that libFuzzer (or the replay
// driver) reports the input.
[[noreturn]] inline void Fail(const char *target, const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", target, what.c_str());
    std::fflush(stderr);
    std::abort();
}

class Controls {
public:
    static constexpr std::size_t kSize = 16;

    Controls(const uint8_t *data, std::size_t size) {
        const std::size_t n = size < kSize ? size : kSize;
        for (std::size_t i = 0; i < n; ++i) bytes_[i] = data[size - 1 - i];
        rest_ = size - n;
    }
    // Bytes before the control block.
    std::size_t restSize() const { return rest_; }

    uint8_t c(std::size_t i) const { return i < kSize ? bytes_[i] : 0; }
    uint16_t u16(std::size_t i) const { return static_cast<uint16_t>(c(i) | (c(i + 1) << 8)); }
    uint32_t u32(std::size_t i) const { return static_cast<uint32_t>(u16(i) | (uint32_t{u16(i + 2)} << 16)); }

    // The file ID to open with; `guessed` is the one the document's BEGIN
    // line tells.
    uint16_t fileId(uint16_t guessed) const {
        switch (c(0) % 8) {
        case 1: return VCF_FILE_ID_VCARD;
        case 2: return VCF_FILE_ID_VCALENDAR;
        case 3: return guessed == VCF_FILE_ID_VCARD ? VCF_FILE_ID_VCALENDAR : VCF_FILE_ID_VCARD;
        case 4: return u16(14);
        default: return guessed;
        }
    }
    std::optional<uint32_t> bufferKib() const {
        if (c(2) == 0xFF) return uint32_t{c(1)} << 24;
        const uint16_t v = u16(1);
        if (v == 0) return std::nullopt;
        return 1u + (v - 1u) % 64u;
    }
    hostkit::StreamOptions stream() const {
        hostkit::StreamOptions o;
        o.with64 = (c(5) & 1) != 0;
        o.info24 = (c(5) & 2) != 0 ? -1 : 0;
        o.startPosition = (c(5) & 4) != 0 ? 500 : 0;
        return o;
    }
    hostkit::StreamFaults faults() const {
        hostkit::StreamFaults f;
        f.shortReads = u16(3);
        f.lyingTells = (c(5) & 8) != 0;
        return f;
    }
    uint8_t stopDensity() const { return c(6); }
    uint8_t actionDensity() const { return c(7); }
    uint32_t seed() const { return u32(8); }
    unsigned maxRestores() const { return c(12) % 8u; }
    bool highHalves() const { return c(13) != 0; }

private:
    uint8_t bytes_[kSize] = {};
    std::size_t rest_ = 0;
};

// splitmix64: small, fast, and the same on every platform.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    bool chance(uint8_t density) { return (next() & 0xFF) < density; }

private:
    uint64_t state_;
};

// A PutBreak answer: stop or go on, in any of the forms a host may use
// (only the low 16 bits decide).
inline int32_t BreakAnswer(Rng &rng, bool stop, bool highHalves) {
    const uint32_t high = highHalves ? static_cast<uint32_t>(rng.next()) & 0xFFFF0000u : 0;
    const uint32_t low = stop ? 1u : (rng.chance(32) ? 2u : 0u);
    return static_cast<int32_t>(high | low);
}

using hostkit::kCallsFixed;
using hostkit::kCallsPerByte;
using hostkit::kReadsFixed;
using hostkit::kReadsPerByte;

}  // namespace vcffuzz
