/*
 * Drives the filter in-process through its routine table, with a host whose output routines do
 * nothing. Constructing a host allocates an instance, creates a reader over the stream and
 * registers the routines. The caller then opens the input and alternates beginSection and
 * readSection, which communicate through the break kind noted in state_.
 */
#include "null_host.h"

#include <cstring>
#include <strings.h>

namespace micro {
namespace {

template <typename Fn>
void Slot(Fn *out, void *const *table, int index) {
    *out = reinterpret_cast<Fn>(table[index]);
}

EntryPoints LoadEntryPoints() {
    // Zeroed first, so a slot that VwGetRtns does not fill stays null.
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

const EntryPoints &Entry() {
    static const EntryPoints entry = LoadEntryPoints();
    return entry;
}

BufferOption::BufferOption(uint32_t kib) : ok_(UTSetGlobalOption(VCF_OPTION_BUFFER_KIB, &kib, sizeof kib) == 0) {}
BufferOption::~BufferOption() { UTClearGlobalOption(VCF_OPTION_BUFFER_KIB); }

NullHost::NullHost(StreamIo *stream, uint32_t bufferKib) {
    const EntryPoints &e = Entry();
    inst_ = e.allocProc();
    // An early return leaves reader_ null, so ready() answers false; the destructor releases only
    // what was made.
    if (inst_ == nullptr) return;
    {
        // The scope ends right after localUp: the option must be set while the reader is created
        // and is cleared before anything else runs.
        const BufferOption option(bufferKib);
        if (!option.ok()) return;
        e.localUp(stream, &reader_, inst_);
    }
    if (reader_ == nullptr) return;
    nullhost::Register(e.setSoRtn, e.setUser, &state_, inst_);
}

NullHost::~NullHost() {
    const EntryPoints &e = Entry();
    // The reader goes down before its instance is freed; the stream handed back is left to the
    // caller.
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
    // Without this reset, readSection could take the previous section's break for the end of this
    // one.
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
    // The length test keeps the comparison inside the view, which need not be null-terminated;
    // case is ignored, so begin:vcalendar matches too.
    return text.size() >= 15 && ::strncasecmp(text.data(), "BEGIN:VCALENDAR", 15) == 0 ? VCF_FILE_ID_VCALENDAR
                                                                                          : VCF_FILE_ID_VCARD;
}

}  // namespace micro
