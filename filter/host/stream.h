// The host's stream objects, one call helper per operation.
//
// Contract: a StreamIo's first nine members are its operations; all return 0
// on success.  Seek64 and Tell64 may be null; the helpers answer a missing
// operation with -1 instead of calling it.  The filter never writes to the
// input and never closes it: it belongs to the host.
#pragma once

#include "vcfilter.h"

#include <cstdint>

namespace vcf {

constexpr int32_t kMissingOperation = -1;

inline int32_t StreamRead(StreamIo *s, uint8_t *buffer, uint32_t size, uint32_t *count) {
    return s->Read ? s->Read(s, buffer, size, count) : kMissingOperation;
}
inline int32_t StreamSeek(StreamIo *s, uint32_t position) {
    return s->Seek ? s->Seek(s, 0, position) : kMissingOperation;
}
inline int32_t StreamTell(StreamIo *s, uint32_t *position) {
    return s->Tell ? s->Tell(s, position) : kMissingOperation;
}
inline int32_t StreamGetInfo(StreamIo *s, uint32_t code, void *info) {
    return s->GetInfo ? s->GetInfo(s, code, info) : kMissingOperation;
}
inline int32_t StreamSeek64(StreamIo *s, uint64_t position) {
    return s->Seek64 ? s->Seek64(s, 0, position) : kMissingOperation;
}
inline int32_t StreamTell64(StreamIo *s, uint64_t *position) {
    return s->Tell64 ? s->Tell64(s, position) : kMissingOperation;
}
inline int32_t StreamOpen(StreamIo *s, StreamIo **out, uint32_t kind, void *params) {
    return s->Open ? s->Open(out, kind, params, VCF_OPEN_FLAGS) : kMissingOperation;
}
inline int32_t StreamClose(StreamIo *s) {
    return s->Close ? s->Close(s) : kMissingOperation;
}
// 64-bit positions are used only when the stream says so and has both.
inline bool StreamHas64(StreamIo *s) {
    return s->Seek64 != nullptr && s->Tell64 != nullptr && StreamGetInfo(s, VCF_INFO_64BIT, nullptr) == 0;
}

}  // namespace vcf
