#include "null_host.h"

#include <cstring>
#include <strings.h>

namespace micro {
namespace {

NullHostState &StateOf(uint64_t user1) { return *reinterpret_cast<NullHostState *>(static_cast<uintptr_t>(user1)); }

void putChar(uint32_t, uint64_t, uint64_t) {}
void putSpecialChar(uint32_t, uint64_t, uint64_t) {}
void setCharHeight(uint32_t, uint64_t, uint64_t) {}
void setTabStop(const TabStopRecord *, uint64_t, uint64_t) {}
int32_t putBreak(uint32_t kind, uint32_t, uint64_t user1, uint64_t) {
    StateOf(user1).lastBreak = kind;
    return 0;
}
void startSection(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {}
void putGraphic(const GraphicRecord *, uint64_t, uint64_t) {}
void beginTag(uint32_t, uint32_t, const void *, uint64_t, uint64_t) {}
void endTag(uint32_t, uint32_t, uint64_t, uint64_t) {}
void setTextOption(uint32_t, uint32_t, uint64_t, uint64_t) {}
void setCharSet(uint32_t, uint64_t, uint64_t) {}
void newObjectId(uint32_t *id, uint64_t user1, uint64_t) { *id = ++StateOf(user1).nextObjectId; }
void putStringById(uint32_t, uint64_t, uint64_t) {}
void setObjectInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {}
void setStyle(uint32_t, uint64_t, uint64_t) {}
void setFormatAttribute(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) {}

template <typename Fn>
HostRoutine Routine(Fn fn) {
    return reinterpret_cast<HostRoutine>(fn);
}

MemoryStream &Mem(StreamIo *self) { return *reinterpret_cast<MemoryStream *>(self); }

int32_t memClose(StreamIo *) { return 0; }
int32_t memRead(StreamIo *self, uint8_t *buffer, uint32_t size, uint32_t *count) {
    MemoryStream &m = Mem(self);
    const uint64_t left = m.position < m.size ? m.size - m.position : 0;
    const uint32_t n = left < size ? static_cast<uint32_t>(left) : size;
    if (n) std::memcpy(buffer, m.data + m.position, n);
    m.position += n;
    *count = n;
    return 0;
}
int32_t memWrite(StreamIo *, const uint8_t *, uint32_t, uint32_t *count) {
    *count = 0;
    return -1;
}
int32_t memSeek64(StreamIo *self, int32_t mode, uint64_t position) {
    MemoryStream &m = Mem(self);
    const uint64_t base = mode == 1 ? m.position : mode == 2 ? m.size : 0;
    m.position = base + position;
    return 0;
}
int32_t memSeek(StreamIo *self, int32_t mode, uint32_t position) { return memSeek64(self, mode, position); }
int32_t memTell64(StreamIo *self, uint64_t *position) {
    *position = Mem(self).position;
    return 0;
}
int32_t memTell(StreamIo *self, uint32_t *position) {
    if (Mem(self).position > UINT32_MAX) return -1;
    *position = static_cast<uint32_t>(Mem(self).position);
    return 0;
}
int32_t memGetInfo(StreamIo *, uint32_t code, void *) { return code == VCF_INFO_64BIT ? 0 : -1; }
// Derived objects exist only for embedded objects, which this host never opens.
int32_t memOpen(StreamIo **out, uint32_t, void *, uint32_t) {
    if (out) *out = nullptr;
    return -1;
}

template <typename Fn>
void Slot(Fn *out, void *const *table, int index) {
    *out = reinterpret_cast<Fn>(table[index]);
}

EntryPoints LoadEntryPoints() {
    void *table[VCF_RTN_TABLE_SLOTS] = {};
    VwGetRtns(table, 30);
    EntryPoints e{};
    Slot(&e.streamOpen, table, 0);
    Slot(&e.streamSection, table, 1);
    Slot(&e.streamRead, table, 2);
    Slot(&e.streamTell, table, 3);
    Slot(&e.localUp, table, 8);
    Slot(&e.localDown, table, 9);
    Slot(&e.allocProc, table, 10);
    Slot(&e.freeProc, table, 11);
    Slot(&e.setUser, table, 12);
    Slot(&e.setSoRtn, table, 13);
    return e;
}

}  // namespace

MemoryStream::MemoryStream(std::string_view bytes)
    : io{memClose, memRead, memWrite, memSeek, memTell, memGetInfo, memOpen, memSeek64, memTell64},
      data(reinterpret_cast<const uint8_t *>(bytes.data())),
      size(bytes.size()),
      position(0) {}

const EntryPoints &Entry() {
    static const EntryPoints entry = LoadEntryPoints();
    return entry;
}

BufferOption::BufferOption(uint32_t kib) : ok_(UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &kib, sizeof kib) == 0) {}
BufferOption::~BufferOption() { UTClearGlobalOption(VCF_OPTION_BUFFER_KIB); }

NullHost::NullHost(StreamIo *stream, uint32_t bufferKib) {
    const EntryPoints &e = Entry();
    inst_ = e.allocProc();
    if (inst_ == nullptr) return;
    {
        const BufferOption option(bufferKib);
        if (!option.ok()) return;
        e.localUp(stream, &reader_, inst_);
    }
    if (reader_ == nullptr) return;
    struct Registration {
        int16_t id;
        HostRoutine fn;
    };
    const Registration routines[] = {
        {VCF_RTN_PUT_CHAR, Routine(putChar)},
        {VCF_RTN_PUT_SPECIAL_CHAR, Routine(putSpecialChar)},
        {VCF_RTN_SET_CHAR_HEIGHT, Routine(setCharHeight)},
        {VCF_RTN_SET_TAB_STOP, Routine(setTabStop)},
        {VCF_RTN_PUT_BREAK, Routine(putBreak)},
        {VCF_RTN_START_SECTION, Routine(startSection)},
        {VCF_RTN_PUT_GRAPHIC, Routine(putGraphic)},
        {VCF_RTN_BEGIN_TAG, Routine(beginTag)},
        {VCF_RTN_END_TAG, Routine(endTag)},
        {VCF_RTN_SET_TEXT_OPTION_A, Routine(setTextOption)},
        {VCF_RTN_SET_TEXT_OPTION_B, Routine(setTextOption)},
        {VCF_RTN_SET_CHAR_SET, Routine(setCharSet)},
        {VCF_RTN_NEW_OBJECT_ID, Routine(newObjectId)},
        {VCF_RTN_PUT_STRING_BY_ID, Routine(putStringById)},
        {VCF_RTN_SET_OBJECT_INFO, Routine(setObjectInfo)},
        {VCF_RTN_SET_TAB_STOP_ALIAS, Routine(setTabStop)},
        {VCF_RTN_SET_STYLE, Routine(setStyle)},
        {VCF_RTN_SET_FORMAT_ATTRIBUTE, Routine(setFormatAttribute)},
    };
    for (const Registration &r : routines) e.setSoRtn(r.id, r.fn, inst_);
    e.setUser(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&state_)), 0, inst_);
}

NullHost::~NullHost() {
    const EntryPoints &e = Entry();
    if (reader_ != nullptr) {
        StreamIo *back = nullptr;
        e.localDown(reader_, &back);
    }
    if (inst_ != nullptr) e.freeProc(inst_);
}

int32_t NullHost::open(uint16_t fileId) {
    alignas(8) unsigned char info[256] = {};
    return Entry().streamOpen(reader_, fileId, nullptr, info, inst_);
}

void NullHost::beginSection() {
    Entry().streamSection(reader_, inst_);
    Entry().streamTell(reader_, inst_);
    state_.lastBreak = 0;
}

uint32_t NullHost::readSection() {
    // The null host never asks for a stop, so one read ends the section; a
    // few more calls are allowed before giving up.
    for (int calls = 0; calls < 4; ++calls) {
        Entry().streamRead(reader_, inst_);
        if (state_.lastBreak == VCF_BREAK_SECTION || state_.lastBreak == VCF_BREAK_END_INPUT) return state_.lastBreak;
    }
    return 0;
}

uint16_t FileIdOf(std::string_view text) {
    return text.size() >= 15 && ::strncasecmp(text.data(), "BEGIN:VCALENDAR", 15) == 0 ? VCF_FILE_ID_VCALENDAR
                                                                                          : VCF_FILE_ID_VCARD;
}

}  // namespace micro
