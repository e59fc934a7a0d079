// The null host's parts shared by vcf_nullhost and the microbenchmarks:
// every output routine an empty function (PutBreak answers 0 and notes the
// break kind, NewObjectId counts), the table that registers them, and a
// read-only StreamIo over memory.
#pragma once

#include "vcfilter.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace nullhost {

// What the null host notes, reached through user word 1.
struct State {
    uint32_t lastBreak = 0;
    uint32_t nextObjectId = 0;
};

inline State &StateOf(uint64_t user1) { return *reinterpret_cast<State *>(static_cast<uintptr_t>(user1)); }

inline void PutChar(uint32_t, uint64_t, uint64_t) {}
inline void PutSpecialChar(uint32_t, uint64_t, uint64_t) {}
inline void SetCharHeight(uint32_t, uint64_t, uint64_t) {}
inline void SetTabStop(const TabStopRecord *, uint64_t, uint64_t) {}
inline int32_t PutBreak(uint32_t kind, uint32_t, uint64_t user1, uint64_t) {
    StateOf(user1).lastBreak = kind;
    return 0;
}
inline void StartSection(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {}
inline void PutGraphic(const GraphicRecord *, uint64_t, uint64_t) {}
inline void BeginTag(uint32_t, uint32_t, const void *, uint64_t, uint64_t) {}
inline void EndTag(uint32_t, uint32_t, uint64_t, uint64_t) {}
inline void SetTextOption(uint32_t, uint32_t, uint64_t, uint64_t) {}
inline void SetCharSet(uint32_t, uint64_t, uint64_t) {}
inline void NewObjectId(uint32_t *id, uint64_t user1, uint64_t) { *id = ++StateOf(user1).nextObjectId; }
inline void PutStringById(uint32_t, uint64_t, uint64_t) {}
inline void SetObjectInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {}
inline void SetStyle(uint32_t, uint64_t, uint64_t) {}
inline void SetFormatAttribute(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {}

template <typename Fn>
HostRoutine Routine(Fn fn) {
    return reinterpret_cast<HostRoutine>(fn);
}

// Registers every routine the module calls with `setSoRtn` and points user
// word 1 at `state`.
template <typename SetSoRtn, typename SetUser>
void Register(SetSoRtn setSoRtn, SetUser setUser, State *state, FilterInstance *inst) {
    struct Registration {
        int16_t id;
        HostRoutine fn;
    };
    const Registration routines[] = {
        {VCF_RTN_PUT_CHAR, Routine(PutChar)},
        {VCF_RTN_PUT_SPECIAL_CHAR, Routine(PutSpecialChar)},
        {VCF_RTN_SET_CHAR_HEIGHT, Routine(SetCharHeight)},
        {VCF_RTN_SET_TAB_STOP, Routine(SetTabStop)},
        {VCF_RTN_PUT_BREAK, Routine(PutBreak)},
        {VCF_RTN_START_SECTION, Routine(StartSection)},
        {VCF_RTN_PUT_GRAPHIC, Routine(PutGraphic)},
        {VCF_RTN_BEGIN_TAG, Routine(BeginTag)},
        {VCF_RTN_END_TAG, Routine(EndTag)},
        {VCF_RTN_SET_TEXT_OPTION_A, Routine(SetTextOption)},
        {VCF_RTN_SET_TEXT_OPTION_B, Routine(SetTextOption)},
        {VCF_RTN_SET_CHAR_SET, Routine(SetCharSet)},
        {VCF_RTN_NEW_OBJECT_ID, Routine(NewObjectId)},
        {VCF_RTN_PUT_STRING_BY_ID, Routine(PutStringById)},
        {VCF_RTN_SET_OBJECT_INFO, Routine(SetObjectInfo)},
        {VCF_RTN_SET_TAB_STOP_ALIAS, Routine(SetTabStop)},
        {VCF_RTN_SET_STYLE, Routine(SetStyle)},
        {VCF_RTN_SET_FORMAT_ATTRIBUTE, Routine(SetFormatAttribute)},
    };
    for (const Registration &r : routines) setSoRtn(r.id, r.fn, inst);
    setUser(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(state)), 0, inst);
}

// A read-only StreamIo over memory the caller keeps alive, with the 64-bit
// operations.  `io` comes first: the filter sees a StreamIo *.
struct MemoryStream {
    StreamIo io;
    const uint8_t *data;
    uint64_t size;
    uint64_t position;

    explicit MemoryStream(std::string_view bytes);
    void rewind() { position = 0; }
};

namespace detail {
inline MemoryStream &Mem(StreamIo *self) { return *reinterpret_cast<MemoryStream *>(self); }
inline int32_t MemClose(StreamIo *) { return 0; }
inline int32_t MemRead(StreamIo *self, uint8_t *buffer, uint32_t size, uint32_t *count) {
    MemoryStream &m = Mem(self);
    const uint64_t left = m.position < m.size ? m.size - m.position : 0;
    const uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
    if (n) std::memcpy(buffer, m.data + m.position, n);
    m.position += n;
    *count = n;
    return 0;
}
inline int32_t MemWrite(StreamIo *, const uint8_t *, uint32_t, uint32_t *count) {
    *count = 0;
    return -1;
}
inline int32_t MemSeek64(StreamIo *self, int32_t mode, uint64_t position) {
    MemoryStream &m = Mem(self);
    const uint64_t base = mode == 1 ? m.position : mode == 2 ? m.size : 0;
    m.position = base + position;
    return 0;
}
inline int32_t MemSeek(StreamIo *self, int32_t mode, uint32_t position) { return MemSeek64(self, mode, position); }
inline int32_t MemTell64(StreamIo *self, uint64_t *position) {
    *position = Mem(self).position;
    return 0;
}
inline int32_t MemTell(StreamIo *self, uint32_t *position) {
    if (Mem(self).position > UINT32_MAX) return -1;
    *position = static_cast<uint32_t>(Mem(self).position);
    return 0;
}
}  // namespace detail

// Both hosts: GetInfo 24 says the 64-bit operations may be used; derived
// objects exist only for embedded objects, which a null host never opens.
inline int32_t GetInfo(StreamIo *, uint32_t code, void *) { return code == VCF_INFO_64BIT ? 0 : -1; }
inline int32_t NoOpen(StreamIo **out, uint32_t, void *, uint32_t) {
    if (out) *out = nullptr;
    return -1;
}

inline MemoryStream::MemoryStream(std::string_view bytes)
    : io{detail::MemClose, detail::MemRead,   detail::MemWrite, detail::MemSeek,  detail::MemTell,
         GetInfo,          NoOpen,            detail::MemSeek64, detail::MemTell64},
      data(reinterpret_cast<const uint8_t *>(bytes.data())),
      size(bytes.size()),
      position(0) {}

}  // namespace nullhost
