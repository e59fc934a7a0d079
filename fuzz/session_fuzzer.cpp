// The whole host sequence over arbitrary input.  The control block (see
// fuzz_common.h) picks the file ID, the buffer size, the read cap and the
// stream's 64-bit operations, the PutBreak answers, and saves and restores
// at the stops.  Checked: the rules of the checking host, the stop rule of
// every VwStreamRead, bounded host and Read calls, and that none of the
// choices changes what is rendered: the document's events (after every
// restore has thrown away what followed its point) equal those of a plain
// uninterrupted run with the default buffer.
#include "hostkit/checking_run.h"
#include "fuzz_common.h"

#include <string>
#include <vector>

namespace {

using namespace hostkit;
using vcffuzz::Controls;
using vcffuzz::Rng;

constexpr const char *kTarget = "session fuzzer";

struct Outcome {
    int32_t openResult = -1;
    bool reachedEnd = false;
    uint64_t hash = 0;
    uint64_t calls = 0;
    uint64_t reads = 0;
    unsigned restores = 0;
    std::string violation;
};

Outcome Drive(std::string_view doc, uint16_t fileId, const Controls *controls) {
    static const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    Outcome out;
    const hostkit::StreamOptions options = controls ? controls->stream() : hostkit::StreamOptions{};
    hostkit::MemoryStream real(hostkit::MemoryStream::View{doc.data(), doc.size()}, options);
    hostkit::FaultyStream input(real, controls ? controls->faults() : hostkit::StreamFaults{});
    CheckingHost host(CheckingHost::Mode::HashOnly);
    Rng rng(controls ? controls->seed() : 0);
    if (controls != nullptr) {
        host.setBreakPolicy([&rng, controls](uint32_t kind, uint64_t) {
            const bool stop = kind == VCF_BREAK_PARAGRAPH && rng.chance(controls->stopDensity());
            return vcffuzz::BreakAnswer(rng, stop, controls->highHalves());
        });
    }
    const uint64_t n = doc.size();
    std::vector<Session::Point> points;
    RunHooks hooks;
    hooks.maxReadCalls = vcffuzz::kCallsPerByte * (n + 64) * 9;
    auto act = [&](Session &s) {
        if (controls == nullptr || !rng.chance(controls->actionDensity())) return;
        switch (rng.below(3)) {
        case 0:
            if (points.size() < 8) points.push_back(s.save());
            else points[rng.below(8)] = s.save();
            break;
        case 1:
            if (!points.empty() && out.restores < controls->maxRestores()) {
                ++out.restores;
                if (s.restore(points[rng.below(static_cast<uint32_t>(points.size()))]) != 0)
                    host.fail("VwStreamSeek to a saved point failed");
            }
            break;
        default:
            if (s.restore(s.save()) != 0) host.fail("VwStreamSeek to the point just saved failed");
            break;
        }
    };
    hooks.betweenReads = act;
    hooks.afterSection = [&](Session &s, uint32_t end) {
        if (end == VCF_BREAK_SECTION) act(s);
    };
    {
        Session session(entry, input.io(), host, fileId, controls ? controls->bufferKib() : std::nullopt);
        out.openResult = session.openResult();
        out.reachedEnd = RunSession(session, hooks).reachedEnd();
    }
    out.hash = host.documentHash();
    out.calls = host.calls();
    out.reads = real.counters().read;
    out.violation = host.violation();
    if (real.counters().close != 0 || real.counters().write != 0)
        out.violation = "the filter closed or wrote its input";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Controls controls(data, size);
    const std::string_view doc(reinterpret_cast<const char *>(data), controls.restSize());
    const uint16_t fileId = controls.fileId(FileIdOf(doc));

    const Outcome fuzzed = Drive(doc, fileId, &controls);
    if (!fuzzed.violation.empty()) vcffuzz::Fail(kTarget, fuzzed.violation);
    const uint64_t replays = 1 + fuzzed.restores;
    const uint64_t n = doc.size();
    if (fuzzed.calls > (vcffuzz::kCallsPerByte * n + vcffuzz::kCallsFixed) * replays)
        vcffuzz::Fail(kTarget, std::to_string(fuzzed.calls) + " host calls for " + std::to_string(n) + " bytes");
    if (fuzzed.reads > (vcffuzz::kReadsPerByte * n + vcffuzz::kReadsFixed) * replays)
        vcffuzz::Fail(kTarget, std::to_string(fuzzed.reads) + " Read calls for " + std::to_string(n) + " bytes");
    if (fuzzed.openResult == 0 && !fuzzed.reachedEnd) vcffuzz::Fail(kTarget, "the document did not end");

    const Outcome plain = Drive(doc, fileId, nullptr);
    if (!plain.violation.empty()) vcffuzz::Fail(kTarget, "plain run: " + plain.violation);
    if (plain.openResult != fuzzed.openResult) vcffuzz::Fail(kTarget, "the open result depends on the stream");
    if (plain.hash != fuzzed.hash)
        vcffuzz::Fail(kTarget, "the events differ from a plain run (stops, restores, buffer or stream options)");
    return 0;
}
