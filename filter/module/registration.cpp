// Registration of the host's output routines by ID.
#include "host/routines.h"
#include "module/export.h"

using namespace vcf;

// A null routine becomes the dummy, which unregisters the slot. An id without a slot is ignored
// silently.
VCF_EXPORT void VwSetSoRtn(int16_t id, HostRoutine routine, FilterInstance *instance) {
    if (instance == nullptr) return;
    if (routine == nullptr) routine = DummyRoutine();
    if (id < 1 || id > 145 || id == 119 || id == 120) return;
    // The range check above must come first, as id indexes the table here.
    const int16_t slot = kSlotOfId[static_cast<std::size_t>(id)];
    if (slot < 0) return;
    instance->routines[static_cast<std::size_t>(slot)] = routine;
    // 121 is also the tab-stop routine.
    if (id == 121) instance->routines[static_cast<std::size_t>(kSlotOfId[4])] = routine;
    ResolveHostRoutines(instance);
}

// The filter calls through these copies, so a change to a slot has no effect until this runs
// again. The type and the id in each line must belong together, or the host routine would be
// called with the wrong arguments.
void vcf::ResolveHostRoutines(Instance *inst) {
    WorkingState::HostCalls &c = inst->work.calls;
    c.putChar = Typed<VcfPutCharFn, 1>(inst);
    c.putSpecialChar = Typed<VcfPutSpecialCharFn, 2>(inst);
    c.setCharHeight = Typed<VcfSetCharHeightFn, 3>(inst);
    c.setTabStop = Typed<VcfSetTabStopFn, 4>(inst);
    c.putBreak = Typed<VcfPutBreakFn, 5>(inst);
    c.startSection = Typed<VcfStartSectionFn, 18>(inst);
    c.putGraphic = Typed<VcfPutGraphicFn, 45>(inst);
    c.beginTag = Typed<VcfBeginTagFn, 49>(inst);
    c.endTag = Typed<VcfEndTagFn, 50>(inst);
    c.setTextOptionA = Typed<VcfSetTextOptionFn, 88>(inst);
    c.setTextOptionB = Typed<VcfSetTextOptionFn, 89>(inst);
    c.setCharSet = Typed<VcfSetCharSetFn, 90>(inst);
    c.newObjectId = Typed<VcfNewObjectIdFn, 96>(inst);
    c.putStringById = Typed<VcfPutStringByIdFn, 97>(inst);
    c.setObjectInfo = Typed<VcfSetObjectInfoFn, 99>(inst);
    c.setStyle = Typed<VcfSetStyleFn, 138>(inst);
    c.setFormatAttribute = Typed<VcfSetFormatAttributeFn, 141>(inst);
}
