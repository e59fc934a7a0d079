// Hosts that keep nothing, for measuring the filter: the null host, whose
// routines do nothing (PutBreak answers 0, NewObjectId counts), and the
// counting host, which counts the calls of each routine.
#pragma once

#include "hostkit/routines.h"

#include <array>
#include <cstdint>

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

    void putChar(uint32_t) { ++counts_[0]; }
    void putSpecialChar(uint32_t) { ++counts_[1]; }
    void setCharHeight(uint32_t) { ++counts_[2]; }
    void setTabStop(const TabStopRecord *) { ++counts_[3]; }
    int32_t putBreak(uint32_t, uint32_t) {
        ++counts_[4];
        return 0;
    }
    void startSection(uint32_t, uint32_t, uint32_t) { ++counts_[5]; }
    void putGraphic(const GraphicRecord *) { ++counts_[6]; }
    void beginTag(uint32_t, uint32_t, const void *) { ++counts_[7]; }
    void endTag(uint32_t, uint32_t) { ++counts_[8]; }
    void setTextOptionA(uint32_t, uint32_t) { ++counts_[9]; }
    void setTextOptionB(uint32_t, uint32_t) { ++counts_[10]; }
    void setCharSet(uint32_t) { ++counts_[11]; }
    void newObjectId(uint32_t *id) {
        ++counts_[12];
        if (id != nullptr) *id = static_cast<uint32_t>(counts_[12]);
    }
    void putStringById(uint32_t) { ++counts_[13]; }
    void setObjectInfo(uint32_t, uint32_t, uint32_t, uint32_t) { ++counts_[14]; }
    void setStyle(uint32_t) { ++counts_[15]; }
    void setFormatAttribute(uint32_t, uint32_t, uint32_t, uint32_t) { ++counts_[16]; }

private:
    // In the order of kRoutineIds.
    std::array<uint64_t, kRoutineCount> counts_{};
};

}  // namespace hostkit
