// VwDoSpecial and the embedded streams.  Every object the document announces
// is opened when it is announced and read to its end, in steps the control
// block chooses, with the stream's other operations tried on the way; a few
// VwDoSpecial calls with arbitrary offsets, lengths and kinds come on top.
// Checked: the rules of the checking host, that VwDoSpecial answers 0 or -1
// and a failure leaves no object, that an object ends and never yields more
// bytes than its text, that every host object is closed again, that an
// object read twice yields the same bytes, and that reading objects does not
// change what the document renders (the filter's reader shares the stream).
#include "hostkit/checking_run.h"
#include "fuzz_common.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace hostkit;
using vcffuzz::Controls;
using vcffuzz::Rng;

constexpr const char *kTarget = "objects fuzzer";

// The other operations of an embedded stream, with arbitrary arguments:
// they forward to the host's decoding view and must not disturb anything.
void TryOperations(const hostkit::EntryPoints &entry, ByteReader *handle, const ObjectAnnouncement &a, Rng &rng) {
    StreamIo *object = nullptr;
    if (entry.VwDoSpecial(handle, a.start, &object, a.length, nullptr, 2) != 0 || object == nullptr) return;
    uint8_t buffer[64];
    for (int i = 0; i < 6; ++i) {
        uint32_t count = 0;
        uint32_t position = 0;
        uint64_t position64 = 0;
        switch (rng.below(7)) {
        case 0: object->Read(object, buffer, 1 + rng.below(sizeof buffer), &count); break;
        case 1: object->Seek(object, 0, rng.below(a.length + 8)); break;
        case 2: object->Tell(object, &position); break;
        case 3: object->GetInfo(object, rng.below(32), nullptr); break;
        case 4: if (object->Seek64) object->Seek64(object, 0, rng.below(a.length + 8)); break;
        case 5: if (object->Tell64) object->Tell64(object, &position64); break;
        default: object->Write(object, buffer, sizeof buffer, &count); break;
        }
        if (count > sizeof buffer) vcffuzz::Fail(kTarget, "an object operation reported more bytes than asked");
    }
    object->Close(object);
}

struct Outcome {
    int32_t openResult = -1;
    bool reachedEnd = false;
    uint64_t hash = 0;
    std::string violation;
};

Outcome Drive(std::string_view doc, uint16_t fileId, const Controls &controls, bool readObjects) {
    static const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    Outcome out;
    hostkit::MemoryStream real(hostkit::MemoryStream::View{doc.data(), doc.size()}, controls.stream());
    hostkit::FaultyStream input(real, controls.faults());
    CheckingHost host(CheckingHost::Mode::HashOnly);
    Rng rng(controls.seed());
    host.setBreakPolicy([&rng, &controls](uint32_t kind, uint64_t) {
        const bool stop = kind == VCF_BREAK_PARAGRAPH && rng.chance(controls.stopDensity());
        return vcffuzz::BreakAnswer(rng, stop, controls.highHalves());
    });
    Rng objectRng(controls.seed() ^ 0x5bd1e995u);
    std::vector<std::pair<ObjectAnnouncement, std::vector<uint8_t>>> seen;
    const uint64_t n = doc.size();
    RunHooks hooks;
    hooks.maxReadCalls = vcffuzz::kCallsPerByte * (n + 64);
    if (readObjects) {
        hooks.onObject = [&](Session &s, const ObjectAnnouncement &a) {
            const uint64_t end = uint64_t{a.start} + a.length;
            // With a lying Tell the reader may lose its place once an object
            // read has moved the input (see below): only then may a range
            // fall outside.
            if (!controls.faults().lyingTells && (a.start >= n || end > n))
                host.fail("object announced outside the input: " + std::to_string(a.start) + "+" +
                          std::to_string(a.length) + " of " + std::to_string(n));
            const uint32_t chunk = 1 + objectRng.below(controls.c(13) != 0 ? 64u : 8192u);
            int32_t result = 0;
            std::vector<uint8_t> bytes = s.readObject(a.start, a.length, chunk, &result);
            if (result == 0) seen.emplace_back(a, std::move(bytes));
            if (objectRng.chance(64)) TryOperations(entry, s.handle(), a, objectRng);
        };
        hooks.betweenReads = [&](Session &s) {
            if (!objectRng.chance(controls.actionDensity())) return;
            // Arbitrary arguments: the answer is 0 or -1 and nothing is left open.
            const uint32_t offset = static_cast<uint32_t>(objectRng.next());
            const uint32_t length = objectRng.chance(128) ? objectRng.below(static_cast<uint32_t>(n) + 2)
                                                          : static_cast<uint32_t>(objectRng.next());
            StreamIo *object = nullptr;
            const uint32_t kind = objectRng.chance(200) ? 2u : objectRng.below(4);
            const int32_t result = s.entry().VwDoSpecial(s.handle(), offset % (static_cast<uint32_t>(n) + 2), &object,
                                                         length, nullptr, kind);
            if (result != 0 && result != -1) host.fail("VwDoSpecial result " + std::to_string(result));
            if (result == 0) {
                if (object == nullptr) host.fail("VwDoSpecial succeeded without an object");
                else object->Close(object);
            }
        };
    }
    {
        Session session(entry, input.io(), host, fileId, controls.bufferKib());
        out.openResult = session.openResult();
        out.reachedEnd = RunSession(session, hooks).reachedEnd();
        // Once more at the end: the same bytes.
        if (session.opened())
            for (const auto &[a, bytes] : seen)
                if (session.readObject(a.start, a.length, 4096) != bytes)
                    host.fail("an object read twice gave different bytes");
    }
    if (real.liveDerived() != 0) host.fail("host objects left open after every object was closed");
    if (real.counters().close != 0 || real.counters().write != 0) host.fail("the filter closed or wrote its input");
    out.hash = host.documentHash();
    out.violation = host.violation();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Controls controls(data, size);
    const std::string_view doc(reinterpret_cast<const char *>(data), controls.restSize());
    const uint16_t fileId = controls.fileId(FileIdOf(doc));
    const Outcome withObjects = Drive(doc, fileId, controls, true);
    if (!withObjects.violation.empty()) vcffuzz::Fail(kTarget, withObjects.violation);
    if (withObjects.openResult == 0 && !withObjects.reachedEnd) vcffuzz::Fail(kTarget, "the document did not end");
    const Outcome without = Drive(doc, fileId, controls, false);
    if (!without.violation.empty()) vcffuzz::Fail(kTarget, "without objects: " + without.violation);
    // Reading an object moves the input the filter reads (the host's range
    // object seeks it); the filter's reader finds its place again through
    // Tell, so with a Tell that lies the document may differ.
    if (!controls.faults().lyingTells && without.hash != withObjects.hash)
        vcffuzz::Fail(kTarget, "reading objects changed the rendered events");
    return 0;
}
