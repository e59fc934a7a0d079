// The hostile input set: inputs made by the test that no real file looks
// like.  Each renders to its end, keeps every rule of the checking host, and
// costs a bounded number of host calls and Read calls; so does every byte
// value 0 to 255 in every position of a small card.
#include "hostkit/checking_run.h"
#include "hostkit/hostile_inputs.h"

#include <gtest/gtest.h>

#include <string>

namespace hostkit {
namespace {

// The defaults describe a run that never opened, so a field left unset fails the checks instead of
// passing them.
struct Cost {
    int32_t openResult = -1;
    bool reachedEnd = false;
    std::string violation;
    uint64_t calls = 0;
    uint64_t reads = 0;
};

// Runs one document through the whole host sequence and gathers what it cost. Events are hashed
// and not kept.
Cost Render(const std::string &doc, uint16_t fileId, const hostkit::StreamFaults &faults = {}) {
    const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    Cost cost;
    hostkit::MemoryStream real(doc);
    hostkit::FaultyStream input(real, faults);
    CheckingHost host(CheckingHost::Mode::HashOnly);
    {
        // The inner scope ends the session before the results are read, so what its teardown does
        // to the host and the stream is counted too.
        Session session(entry, input.io(), host, fileId);
        cost.openResult = session.openResult();
        RunHooks hooks;
        // Caps the read steps, so a document that makes no progress ends the run with reachedEnd
        // false instead of hanging the test.
        hooks.maxReadCalls = CallBound(doc.size());
        hooks.onObject = [](Session &s, const ObjectAnnouncement &a) { s.readObject(a.start, a.length); };
        cost.reachedEnd = RunSession(session, hooks).reachedEnd();
    }
    cost.violation = host.violation();
    cost.calls = host.calls();
    // Counted on the memory stream beneath the faulty wrapper.
    cost.reads = real.counters().read;
    // Valid only after the session is gone. A leak replaces any violation the host recorded.
    if (real.liveDerived() != 0) cost.violation = "host objects left open";
    return cost;
}

// A document of 100 bytes may cost 24 * 100 + 4096 = 6496 host calls and 24 * 100 + 256 = 2656
// reads. Refusal at open is a valid outcome, so the end is required only of documents that opened.
void ExpectBoundedEnd(const Cost &cost, std::size_t size) {
    EXPECT_EQ(cost.violation, "");
    EXPECT_TRUE(cost.openResult == 0 || cost.openResult == VCF_OPEN_NOT_RECOGNISED) << cost.openResult;
    if (cost.openResult == 0) {
        EXPECT_TRUE(cost.reachedEnd);
    }
    EXPECT_LE(cost.calls, CallBound(size));
    EXPECT_LE(cost.reads, ReadBound(size));
}

TEST(Hostile, EveryInputRendersToItsEnd) {
    double worstCalls = 0;
    double worstReads = 0;
    for (const HostileInput &h : HostileInputs()) {
        SCOPED_TRACE(h.name + " (" + std::to_string(h.bytes.size()) + " bytes)");
        for (uint16_t fileId : {VCF_FILE_ID_VCARD, VCF_FILE_ID_VCALENDAR}) {
            const Cost cost = Render(h.bytes, fileId);
            ExpectBoundedEnd(cost, h.bytes.size());
            // The ratio includes the fixed share of the cost, so a tiny input can show far more
            // than 24 per byte and still be within its bound.
            worstCalls = std::max(worstCalls, static_cast<double>(cost.calls) / static_cast<double>(h.bytes.size()));
            worstReads = std::max(worstReads, static_cast<double>(cost.reads) / static_cast<double>(h.bytes.size()));
        }
    }
    RecordProperty("worst_calls_per_byte", std::to_string(worstCalls));
    RecordProperty("worst_reads_per_byte", std::to_string(worstReads));
}

// Small reads over the inputs that are small enough for it.
TEST(Hostile, SmallReadsToo) {
    hostkit::StreamFaults faults;
    faults.shortReads = 3;
    for (const HostileInput &h : HostileInputs(16)) {
        SCOPED_TRACE(h.name);
        ExpectBoundedEnd(Render(h.bytes, VCF_FILE_ID_VCARD, faults), h.bytes.size());
    }
}

TEST(Hostile, EveryByteValueInEveryPosition) {
    const std::string card = SweepCard();
    std::size_t failures = 0;
    for (std::size_t pos = 0; pos < card.size(); ++pos) {
        for (int value = 0; value < 256; ++value) {
            // A fresh copy each time, so at most one byte differs from the card.
            std::string doc = card;
            doc[pos] = static_cast<char>(value);
            const Cost cost = Render(doc, VCF_FILE_ID_VCARD);
            // The same rules as ExpectBoundedEnd, folded into one bool so that reports can be
            // capped; a change to one belongs in both.
            const bool ok = cost.violation.empty() && (cost.openResult != 0 || cost.reachedEnd) &&
                            (cost.openResult == 0 || cost.openResult == VCF_OPEN_NOT_RECOGNISED) &&
                            cost.calls <= CallBound(doc.size()) && cost.reads <= ReadBound(doc.size());
            // Failures past the tenth are counted but not printed.
            if (!ok && ++failures <= 10) {
                ADD_FAILURE() << "byte " << value << " at " << pos << ": " << cost.violation << " (open "
                              << cost.openResult << ", end " << cost.reachedEnd << ", " << cost.calls << " calls)";
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace hostkit
