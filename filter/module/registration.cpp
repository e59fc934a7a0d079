// Registration of the host's output routines by ID.
#include "host/routines.h"
#include "module/export.h"

using namespace vcf;

VCF_EXPORT void VwSetSoRtn(int16_t id, HostRoutine routine, FilterInstance *instance) {
    if (instance == nullptr) return;
    if (routine == nullptr) routine = DummyRoutine();
    if (id < 1 || id > 145 || id == 119 || id == 120) return;
    const int16_t slot = kSlotOfId[static_cast<std::size_t>(id)];
    if (slot < 0) return;
    instance->routines[static_cast<std::size_t>(slot)] = routine;
    // 121 is also the tab-stop routine.
    if (id == 121) instance->routines[static_cast<std::size_t>(kSlotOfId[4])] = routine;
}
