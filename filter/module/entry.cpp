// The entry points that need no stream: the routine table, information
// codes, the instance record, the reader's bring-up and tear-down, the user
// words and the save area.
#include "host/routines.h"
#include "input/reader.h"
#include "module/export.h"
#include "module/memory.h"

#include <cstring>

using namespace vcf;

namespace {

// Answers of VwGetInfo codes 8 and 9: fixed texts, not the compiler's date.
constexpr char kBuildDate[12] = "Apr 15 2016";
// The size counts the NUL, 8 + 1 here and 11 + 1 for the date; VwGetInfo copies the whole array,
// so its caller receives a terminated string.
constexpr char kBuildTime[9] = "14:32:06";
constexpr std::array<uint16_t, 2> kFileIds = {VCF_FILE_ID_VCARD, VCF_FILE_ID_VCALENDAR};

// memcpy because a void buffer promises no alignment; the bytes are in the machine's own order.
void Put16(void *buffer, uint16_t value) { std::memcpy(buffer, &value, sizeof value); }
void Put32(void *buffer, uint32_t value) { std::memcpy(buffer, &value, sizeof value); }

// The table holds void pointers to functions of differing signatures, so a caller must cast each
// back to its true type before the call.
template <typename F>
void *Entry(F *f) { return reinterpret_cast<void *>(f); }

}  // namespace

// This is the global SODummy, not the state machine action vcf::SODummy. With the using directive
// above both names are visible, hence the :: in VwGetRtns.
VCF_EXPORT int32_t SODummy(void) { return 0; }
// An alias is a second symbol for the same address, and its target has to be defined in this same
// source file.
VCF_EXPORT int32_t VwStreamClose(void) __attribute__((alias("SODummy")));
VCF_EXPORT int32_t VwStreamReadRecord(void) __attribute__((alias("SODummy")));
VCF_EXPORT int32_t VwGetSectionDataFunc(void) __attribute__((alias("SODummy")));
VCF_EXPORT int32_t VwSetSectionDataFunc(void) __attribute__((alias("SODummy")));

// The version decides how many slots are written. Version 20 fills 0 to 18 and leaves 19 to 33 as
// the caller had them; version 30 or higher writes every slot. Slots 34 and 35 are cleared even
// for version 0, so the table needs room for 36 pointers.
VCF_EXPORT void VwGetRtns(void **table, uint16_t version) {
    if (table == nullptr) return;
    table[34] = nullptr;
    table[35] = nullptr;
    if (version == 0) return;
    table[0] = Entry(&VwStreamOpen);
    table[1] = Entry(&VwStreamSection);
    table[2] = Entry(&VwStreamRead);
    table[3] = Entry(&VwStreamTell);
    table[4] = Entry(&VwStreamSeek);
    table[5] = Entry(&VwGetInfo);
    table[6] = Entry(&VwGetData);
    table[7] = Entry(&VwSetData);
    table[8] = Entry(&VwLocalUp);
    table[9] = Entry(&VwLocalDown);
    table[10] = Entry(&VwAllocProc);
    table[11] = Entry(&VwFreeProc);
    table[12] = Entry(&VwSetUser);
    table[13] = Entry(&VwSetSoRtn);
    table[14] = Entry(&::SODummy);
    table[15] = nullptr;
    table[16] = nullptr;
    table[17] = Entry(&::SODummy);
    if (version >= 19) table[18] = Entry(&VwDoSpecial);
    if (version >= 23)
        for (int i = 19; i <= 22; ++i) table[i] = nullptr;
    if (version >= 30)
        for (int i = 23; i <= 33; ++i) table[i] = nullptr;
}

// Answers 1 when something was written, else 0. The caller must size the buffer by code: 2 bytes
// for most, 4 for codes 7, 12 and 13, 12 for code 8 and 9 for code 9.
VCF_EXPORT int32_t VwGetInfo(void *buffer, uint16_t code) {
    if (code == 0 || code > 13 || buffer == nullptr) return 0;
    switch (code) {
    // The same constant is the byte count VwGetData and VwSetData copy, so a host can size its
    // buffer from this answer.
    case 1: Put16(buffer, kSaveAreaSize); break;
    case 2: Put16(buffer, kWorkingEnd); break;
    case 3: Put16(buffer, 4752); break;
    case 4: Put16(buffer, 400); break;
    case 5: Put16(buffer, 440); break;
    case 6: Put16(buffer, static_cast<uint16_t>(kFileIds.size())); break;
    case 7: std::memcpy(buffer, kFileIds.data(), sizeof kFileIds); break;
    case 8: std::memcpy(buffer, kBuildDate, sizeof kBuildDate); break;
    case 9: std::memcpy(buffer, kBuildTime, sizeof kBuildTime); break;
    case 10:
    case 11: Put16(buffer, 0); break;
    case 12: Put32(buffer, 0x12345678u); break;
    case 13: Put32(buffer, 0); break;
    default: return 0;
    }
    return 1;
}

VCF_EXPORT FilterInstance *VwAllocProc(void) {
    auto *inst = static_cast<FilterInstance *>(Allocate(sizeof(FilterInstance)));
    if (inst == nullptr) return nullptr;
    // All zero is the starting state the read driver relies on: collecting pass, pass count 0 and
    // no reader.
    std::memset(static_cast<void *>(inst), 0, sizeof(FilterInstance));
    inst->selfPointer = inst;
    return inst;
}

// Releases the block selfPointer names, which VwAllocProc set to the record's own address. The
// reader is not destroyed here; VwLocalDown does that.
VCF_EXPORT void VwFreeProc(FilterInstance *instance) {
    if (instance == nullptr || instance->selfPointer == nullptr) return;
    Release(instance->selfPointer);
}

VCF_EXPORT void VwLocalUp(StreamIo *stream, ByteReader **handleOut, FilterInstance *instance) {
    ByteReader *reader = stream != nullptr ? CreateByteReader(stream) : nullptr;
    // The caller owns the reader from here on. With nowhere to store the handle it is destroyed at
    // once, since nobody could pass it to VwLocalDown.
    if (handleOut != nullptr) *handleOut = reader;
    else if (reader != nullptr) DestroyByteReader(reader);
    if (instance == nullptr) return;
    // Slots whose kSlotOrder entry is 0 are skipped and keep what they hold.
    for (std::size_t slot = 0; slot < kRoutineSlots; ++slot)
        if (kSlotOrder[slot] != 0) instance->routines[slot] = DummyRoutine();
}

VCF_EXPORT void VwLocalDown(ByteReader *handle, StreamIo **streamOut) {
    if (handle == nullptr) return;
    // Read before the handle is destroyed, as the reader's fields may not be used afterwards. A
    // null handle leaves *streamOut unwritten.
    StreamIo *stream = handle->stream;
    DestroyByteReader(handle);
    if (streamOut != nullptr) *streamOut = stream;
}

VCF_EXPORT void VwSetUser(uint64_t word1, uint64_t word2, FilterInstance *instance) {
    if (instance == nullptr) return;
    instance->userWord1 = word1;
    instance->userWord2 = word2;
}

// Copies the save area alone, as raw bytes, and answers 0 even when a null argument means nothing
// was copied.
VCF_EXPORT int32_t VwGetData(void *buffer, FilterInstance *instance) {
    if (buffer != nullptr && instance != nullptr) std::memcpy(buffer, &instance->save, kSaveAreaSize);
    return 0;
}

// Nothing is checked on the way in; CheckedState later turns an out-of-range parseState into Name.
// The reader does not move either: VwStreamSeek takes it to the restored position.
VCF_EXPORT int32_t VwSetData(const void *buffer, FilterInstance *instance) {
    if (buffer != nullptr && instance != nullptr) std::memcpy(&instance->save, buffer, kSaveAreaSize);
    return 0;
}
