// The null host of the microbenchmarks: every output routine does nothing,
// PutBreak answers 0 and only notes the break kind.  The entry points come
// from the routine table of VwGetRtns, as a host that loads the module takes
// them; here the module is linked in.
#pragma once

#include "vcfilter.h"
#include "../null_routines.h"

#include <cstdint>
#include <string_view>

namespace micro {

using MemoryStream = nullhost::MemoryStream;
using NullHostState = nullhost::State;

struct EntryPoints {
    decltype(&::VwStreamOpen) streamOpen;
    decltype(&::VwStreamSection) streamSection;
    decltype(&::VwStreamRead) streamRead;
    decltype(&::VwStreamTell) streamTell;
    decltype(&::VwLocalUp) localUp;
    decltype(&::VwLocalDown) localDown;
    decltype(&::VwAllocProc) allocProc;
    decltype(&::VwFreeProc) freeProc;
    decltype(&::VwSetUser) setUser;
    decltype(&::VwSetSoRtn) setSoRtn;
};

// The routine table, read once.
const EntryPoints &Entry();

// Host option 112 (the reader's buffer, KiB) while the object lives.  The
// reader takes the option when it is created (VwLocalUp).
class BufferOption {
public:
    explicit BufferOption(uint32_t kib);
    ~BufferOption();
    BufferOption(const BufferOption &) = delete;
    BufferOption &operator=(const BufferOption &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// One instance brought up as a host does it: VwAllocProc, VwLocalUp over
// `stream` (with a `bufferKib` buffer), VwSetSoRtn for every routine,
// VwSetUser; VwLocalDown and VwFreeProc on destruction.
class NullHost {
public:
    NullHost(StreamIo *stream, uint32_t bufferKib);
    ~NullHost();
    NullHost(const NullHost &) = delete;
    NullHost &operator=(const NullHost &) = delete;

    bool ready() const { return inst_ != nullptr && reader_ != nullptr; }
    FilterInstance *inst() const { return inst_; }
    ByteReader *reader() const { return reader_; }
    NullHostState &state() { return state_; }

    int32_t open(uint16_t fileId);
    // VwStreamSection and VwStreamTell: the start of a section.
    void beginSection();
    // VwStreamRead until PutBreak 3 or 2.  The break kind, or 0 when the
    // section did not end within a few calls.
    uint32_t readSection();

private:
    NullHostState state_;
    FilterInstance *inst_ = nullptr;
    ByteReader *reader_ = nullptr;
};

// The file ID for a text: 1196 for BEGIN:VCALENDAR, else 1141.
uint16_t FileIdOf(std::string_view text);

}  // namespace micro
