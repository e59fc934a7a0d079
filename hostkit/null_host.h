// Hosts that keep nothing, for measuring the filter: the null host, whose
// routines do nothing (PutBreak answers 0, NewObjectId counts), and the
// counting host, which counts the calls of each routine.
#pragma once

#include "hostkit/routines.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace hostkit {

class NullHost : public Host {
public:
    void newObjectId(uint32_t *id) {
        if (id != nullptr) *id = ++lastObjectId_;
    }

private:
    uint32_t lastObjectId_ = 0;
};

class CountingHost : public Host {
public:
    // Calls of routine `id` so far (0 for IDs the filter does not call).
    uint64_t count(uint16_t id) const {
        for (std::size_t i = 0; i < kRoutineIds.size(); ++i)
            if (kRoutineIds[i] == id) return counts_[i];
        return 0;
    }
    uint64_t total() const {
        uint64_t sum = 0;
        for (uint64_t c : counts_) sum += c;
        return sum;
    }
    void clear() { counts_ = {}; }

    // Every call counts; NewObjectId also writes the count.
    template <typename R, typename... A>
    typename R::Answer onCall(R, [[maybe_unused]] A... args) {
        const uint64_t n = ++counts_[IndexOf<R>()];
        if constexpr (std::is_same_v<R, routine::NewObjectId>) {
            uint32_t *id = (args, ...);
            if (id != nullptr) *id = static_cast<uint32_t>(n);
        }
        return typename R::Answer();
    }

private:
    // In the order of kRoutineIds.
    std::array<uint64_t, kRoutineCount> counts_{};
};

}  // namespace hostkit
