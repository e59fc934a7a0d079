// The host's output routines, by ID, and the one call helper per routine.
//
// Contract: every routine is called synchronously with its own arguments
// followed by userWord1 and userWord2.  Only PutBreak returns a value; its
// low 16 bits equal to 1 ask the filter to stop.  A slot that holds SODummy
// (never registered) or null is skipped: no call is made through a foreign
// function type, and a skipped PutBreak reads as 0, never as "stop".
#pragma once

#include "module/instance.h"

#include <array>
#include <cstdint>

namespace vcf {

// Routine IDs in the order of the OutputRoutines slots; 0 marks the two
// slots that no ID fills (where 119 and 120 would stand).
inline constexpr std::array<uint16_t, kRoutineSlots> kSlotOrder = [] {
    std::array<uint16_t, kRoutineSlots> order{};
    std::size_t n = 0;
    auto add = [&](int first, int last) {
        for (int id = first; id <= last; ++id) order[n++] = static_cast<uint16_t>(id);
    };
    add(1, 1); add(138, 139); add(129, 129); add(131, 132); add(2, 26); add(135, 136);
    add(27, 30); add(113, 113); add(109, 112); add(31, 35); add(104, 104); add(36, 69);
    add(122, 122); add(70, 75); add(114, 114); add(76, 103); add(105, 108); add(115, 118);
    order[n++] = 0; order[n++] = 0;
    add(121, 121); add(123, 128); add(130, 130); add(133, 134); add(137, 137);
    add(140, 140); add(143, 143); add(141, 142); add(144, 145);
    return order;
}();

// Slot index of each routine ID 0..145; -1 for IDs without a slot.
inline constexpr std::array<int16_t, 146> kSlotOfId = [] {
    std::array<int16_t, 146> slot{};
    slot.fill(-1);
    for (std::size_t i = 0; i < kRoutineSlots; ++i)
        if (kSlotOrder[i] != 0) slot[kSlotOrder[i]] = static_cast<int16_t>(i);
    return slot;
}();

static_assert(kSlotOfId[1] == 0 && kSlotOfId[138] == 1 && kSlotOfId[2] == 6);
static_assert(kSlotOfId[4] == 8 && kSlotOfId[5] == 9 && kSlotOfId[145] == 144);
static_assert(kSlotOfId[119] == -1 && kSlotOfId[120] == -1 && kSlotOfId[0] == -1);
static_assert(kSlotOrder[126] == 0 && kSlotOrder[127] == 0 && kSlotOrder[128] == 121);

inline HostRoutine DummyRoutine() { return reinterpret_cast<HostRoutine>(&::SODummy); }

// The routine registered for `id`, or null when the slot holds SODummy/null.
template <int Id>
inline HostRoutine RoutineFor(const Instance *inst) {
    static_assert(Id > 0 && Id < 146 && kSlotOfId[Id] >= 0);
    HostRoutine r = inst->routines[static_cast<std::size_t>(kSlotOfId[Id])];
    return (r == nullptr || r == DummyRoutine()) ? nullptr : r;
}

template <typename Fn, int Id>
inline Fn Typed(const Instance *inst) {
    return reinterpret_cast<Fn>(RoutineFor<Id>(inst));
}

// Fills the working state's table of routines from OutputRoutines.
void ResolveHostRoutines(Instance *inst);

inline const WorkingState::HostCalls &Calls(const Instance *inst) { return inst->work.calls; }

inline void PutChar(Instance *inst, uint32_t code) {
    if (auto f = Calls(inst).putChar) f(code, inst->userWord1, inst->userWord2);
}
inline void PutSpecialChar(Instance *inst, uint32_t code) {
    if (auto f = Calls(inst).putSpecialChar) f(code, inst->userWord1, inst->userWord2);
}
inline void SetCharHeight(Instance *inst, uint32_t height) {
    if (auto f = Calls(inst).setCharHeight) f(height, inst->userWord1, inst->userWord2);
}
inline void SetTabStop(Instance *inst, const TabStopRecord *stop) {
    if (auto f = Calls(inst).setTabStop) f(stop, inst->userWord1, inst->userWord2);
}
inline int32_t PutBreak(Instance *inst, uint32_t kind) {
    if (auto f = Calls(inst).putBreak) return f(kind, 0, inst->userWord1, inst->userWord2);
    return 0;
}
inline void StartSection(Instance *inst) {
    if (auto f = Calls(inst).startSection) f(0, 0, 0, inst->userWord1, inst->userWord2);
}
inline void PutGraphic(Instance *inst, const GraphicRecord *record) {
    if (auto f = Calls(inst).putGraphic) f(record, inst->userWord1, inst->userWord2);
}
inline void BeginTag(Instance *inst, uint32_t code, uint32_t number, const void *record) {
    if (auto f = Calls(inst).beginTag) f(code, number, record, inst->userWord1, inst->userWord2);
}
inline void EndTag(Instance *inst, uint32_t code, uint32_t number) {
    if (auto f = Calls(inst).endTag) f(code, number, inst->userWord1, inst->userWord2);
}
inline void SetTextOptionA(Instance *inst, uint32_t a, uint32_t b) {
    if (auto f = Calls(inst).setTextOptionA) f(a, b, inst->userWord1, inst->userWord2);
}
inline void SetTextOptionB(Instance *inst, uint32_t a, uint32_t b) {
    if (auto f = Calls(inst).setTextOptionB) f(a, b, inst->userWord1, inst->userWord2);
}
inline void SetCharSet(Instance *inst, uint32_t code) {
    if (auto f = Calls(inst).setCharSet) f(code, inst->userWord1, inst->userWord2);
}
inline void NewObjectId(Instance *inst, uint32_t *id) {
    if (auto f = Calls(inst).newObjectId) f(id, inst->userWord1, inst->userWord2);
}
inline void PutStringById(Instance *inst, uint32_t id) {
    if (auto f = Calls(inst).putStringById) f(id, inst->userWord1, inst->userWord2);
}
inline void SetObjectInfo(Instance *inst, uint32_t item, uint32_t kind, uint32_t a, uint32_t b) {
    if (auto f = Calls(inst).setObjectInfo) f(item, kind, a, b, inst->userWord1, inst->userWord2);
}
inline void SetStyle(Instance *inst, Style style) {
    if (auto f = Calls(inst).setStyle)
        f(inst->work.styleIds[static_cast<uint32_t>(style)], inst->userWord1, inst->userWord2);
}
inline void SetFormatAttribute(Instance *inst, uint32_t group, uint32_t item, uint32_t value) {
    if (auto f = Calls(inst).setFormatAttribute) f(group, item, value, 0, inst->userWord1, inst->userWord2);
}

// The closing step of every paragraph: PutBreak 1; a 1 in the low 16 bits
// of the answer asks the read loop to stop.
inline void CloseParagraph(Instance *inst) {
    if ((PutBreak(inst, VCF_BREAK_PARAGRAPH) & 0xFFFF) == 1) inst->work.stopRequested = 1;
}

}  // namespace vcf
