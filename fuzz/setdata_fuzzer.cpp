// VwSetData with arbitrary 7200 bytes, then reading on.
//
//   input:  [ 7200-byte save area ][ document ... ][ 16 control bytes ]
//
// (a short input leaves the rest of the save area zero).  The document is
// opened and read for a few calls, then the save area is replaced, the
// reader sent to its saved position, and the document read on to its end.
// Control c13 bit 0 puts a vCard BEGIN line in front of the document, so
// that most inputs get past VwStreamOpen.  Nothing is promised about what a
// state the filter never wrote renders, so only this is checked: no crash,
// no sanitizer report, and a bounded number of calls.
#include "hostkit/checking_run.h"
#include "fuzz_common.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace hostkit;
using vcffuzz::Controls;
using vcffuzz::Rng;

constexpr const char *kTarget = "setdata fuzzer";

// A restored section may run up to 65536 passes (passCount is 16 bits),
// each of which may cost a refill at the end of the input.
constexpr uint64_t kPassRefills = 65538ull * 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    const Controls controls(data, size);
    const std::size_t body = controls.restSize();
    std::array<uint8_t, VCF_SAVE_AREA_SIZE> area{};
    const std::size_t areaBytes = std::min<std::size_t>(body, area.size());
    std::memcpy(area.data(), data, areaBytes);
    std::string doc;
    if ((controls.c(13) & 1) != 0) doc = "BEGIN:VCARD\r\n";
    doc.append(reinterpret_cast<const char *>(data) + areaBytes, body - areaBytes);
    const uint16_t fileId = controls.fileId(FileIdOf(doc));

    hostkit::MemoryStream real(doc, controls.stream());
    hostkit::FaultyStream input(real, controls.faults());
    CheckingHost host(CheckingHost::Mode::HashOnly);
    Rng rng(controls.seed());
    host.setBreakPolicy([&rng, &controls](uint32_t kind, uint64_t) {
        const bool stop = kind == VCF_BREAK_PARAGRAPH && rng.chance(controls.stopDensity() / 4);
        return vcffuzz::BreakAnswer(rng, stop, false);
    });
    const uint64_t n = doc.size();
    const uint64_t callBound = vcffuzz::kCallsPerByte * (n + 256) * 4 + vcffuzz::kCallsFixed;
    {
        Session session(entry, input.io(), host, fileId, controls.bufferKib());
        if (session.opened()) {
            session.startSection();
            const unsigned before = controls.c(12) % 4;
            for (unsigned i = 0; i < before && host.sectionEnd() == 0; ++i) session.read(false);
            entry.VwSetData(area.data(), session.instance());
            entry.VwStreamSeek(session.handle(), session.instance());
            // The section under way was replaced: read on without starting one.
            uint64_t calls = 0;
            bool ended = false;
            bool needSection = false;
            while (!ended) {
                if (++calls > callBound) vcffuzz::Fail(kTarget, "no end of input");
                if (needSection) session.startSection();
                needSection = false;
                session.read(false);
                if (host.sectionEnd() == VCF_BREAK_END_INPUT) ended = true;
                else if (host.sectionEnd() == VCF_BREAK_SECTION) needSection = true;
            }
        }
    }
    if (host.calls() > callBound) vcffuzz::Fail(kTarget, std::to_string(host.calls()) + " host calls");
    const uint64_t readBound = vcffuzz::kReadsPerByte * (n + 256) * 4 + kPassRefills;
    if (real.counters().read > readBound)
        vcffuzz::Fail(kTarget, std::to_string(real.counters().read) + " Read calls");
    if (real.counters().close != 0 || real.counters().write != 0)
        vcffuzz::Fail(kTarget, "the filter closed or wrote its input");
    return 0;
}
