// Stream-failure injection over a handful of documents: Read failing at each
// call index in turn (once, and from then on), Seek failing at each index,
// Read delivering one byte per call (and other small caps), Tell lying or
// failing, Open failing inside VwDoSpecial.  No crash, no hang, every rule
// of the checking host kept, and the document ends with PutBreak 2; a failed
// read looks like the end of the input, so the document may end early, but
// it never gains a section.  Where the stream's answers are right but
// awkward (caps, lies), the events equal a normal run's.
#include "documents.h"
#include "hostkit/checking_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hostkit {
namespace {

struct Outcome {
    int32_t openResult = -1;
    bool reachedEnd = false;
    uint64_t sections = 0;
    std::string violation;
    std::vector<hostkit::Event> events;
    hostkit::Counters counters;
    uint64_t calls = 0;
};

Outcome Drive(const std::string &doc, const hostkit::StreamOptions &options, const hostkit::StreamFaults &faults,
            std::optional<uint32_t> bufferKib = std::nullopt, bool stopEverywhere = false) {
    const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    Outcome out;
    hostkit::MemoryStream real(doc, options);
    hostkit::FaultyStream input(real, faults);
    CheckingHost host;
    if (stopEverywhere) host.setBreakPolicy([](uint32_t kind, uint64_t) { return kind == VCF_BREAK_PARAGRAPH ? 1 : 0; });
    {
        Session session(entry, input.io(), host, FileIdOf(doc), bufferKib);
        out.openResult = session.openResult();
        RunHooks hooks;
        hooks.maxReadCalls = CallBound(doc.size());
        out.reachedEnd = RunSession(session, hooks).reachedEnd();
    }
    out.sections = host.sections();
    out.violation = host.violation();
    out.events = host.events();
    out.counters = real.counters();
    out.calls = host.calls();
    return out;
}

// What every run over a faulty stream must give.
void ExpectSoundEnd(const Outcome &run, const Outcome &normal, const std::string &doc) {
    EXPECT_EQ(run.violation, "");
    if (run.openResult != 0) return;   // the BEGIN line itself could not be read
    EXPECT_TRUE(run.reachedEnd) << "no PutBreak 2";
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back(), (hostkit::Event{VCF_RTN_PUT_BREAK, {VCF_BREAK_END_INPUT, 0}, {}}));
    EXPECT_LE(run.sections, normal.sections);
    EXPECT_LE(run.calls, CallBound(doc.size()));
    EXPECT_LE(run.counters.read, ReadBound(doc.size()));
    EXPECT_EQ(run.counters.close, 0u);
    EXPECT_EQ(run.counters.write, 0u);
}

class StreamFailure : public ::testing::Test {
protected:
    void SetUp() override { docs_ = InjectionDocuments(); }
    std::vector<std::pair<std::string, std::string>> docs_;
};

TEST_F(StreamFailure, ReadFailsAtEachCall) {
    for (const auto &[name, doc] : docs_) {
        SCOPED_TRACE(name);
        // Small reads make many Read calls to fail.
        hostkit::StreamFaults base;
        base.shortReads = 61;
        const Outcome normal = Drive(doc, {}, base);
        ASSERT_TRUE(normal.reachedEnd);
        for (uint64_t count : {1u, 0u}) {
            for (uint64_t k = 1; k <= normal.counters.read + 1; ++k) {
                SCOPED_TRACE("read " + std::to_string(k) + (count == 0 ? " and later" : " only"));
                hostkit::StreamFaults f = base;
                f.readErrors = {k, count};
                ExpectSoundEnd(Drive(doc, {}, f), normal, doc);
            }
        }
    }
}

TEST_F(StreamFailure, SeekFailsAtEachCall) {
    for (const auto &[name, doc] : docs_) {
        SCOPED_TRACE(name);
        // Tell lying makes every refill seek; a 1 KiB buffer with small reads
        // makes the summary block and the second pass seek outside it.
        for (bool lies : {false, true}) {
            hostkit::StreamFaults base;
            base.shortReads = 97;
            base.lyingTells = lies;
            const Outcome normal = Drive(doc, {}, base, 1);
            ASSERT_TRUE(normal.reachedEnd);
            ASSERT_GT(normal.counters.seek, 0u);
            for (uint64_t count : {1u, 0u}) {
                for (uint64_t k = 1; k <= normal.counters.seek + 1; ++k) {
                    SCOPED_TRACE("seek " + std::to_string(k) + (count == 0 ? " and later" : " only") +
                                 (lies ? ", Tell lying" : ""));
                    hostkit::StreamFaults f = base;
                    f.seekErrors = {k, count};
                    ExpectSoundEnd(Drive(doc, {}, f, 1), normal, doc);
                }
            }
        }
    }
}

// Streams whose answers are right but awkward render exactly the same.
TEST_F(StreamFailure, AwkwardButCorrectStreamsRenderTheSame) {
    struct Case {
        const char *what;
        hostkit::StreamOptions options;
        hostkit::StreamFaults faults;
        std::optional<uint32_t> bufferKib;
    };
    std::vector<Case> cases;
    for (uint32_t cap : {1u, 2u, 3u, 7u, 64u, 1023u}) {
        hostkit::StreamFaults f;
        f.shortReads = cap;
        cases.push_back({"read cap", {}, f, std::nullopt});
    }
    {
        hostkit::StreamOptions o;
        hostkit::StreamFaults f;
        f.shortReads = 1;
        cases.push_back({"one byte per read, 1 KiB buffer", o, f, 1});
        o.with64 = true;
        cases.push_back({"one byte per read, 64-bit operations", o, f, 64});
    }
    for (bool with64 : {false, true}) {
        hostkit::StreamOptions o;
        hostkit::StreamFaults f;
        f.lyingTells = true;
        o.with64 = with64;
        f.shortReads = 5;
        cases.push_back({"Tell lies", o, f, 1});
        o.startPosition = 500;
        cases.push_back({"Tell lies, stream left at 500", o, f, std::nullopt});
    }
    {
        hostkit::StreamOptions o;
        o.startPosition = 500;
        cases.push_back({"stream left at 500", o, {}, std::nullopt});
    }
    for (const auto &[name, doc] : docs_) {
        SCOPED_TRACE(name);
        const Outcome normal = Drive(doc, {}, {});
        ASSERT_TRUE(normal.reachedEnd);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.faults.shortReads));
            const Outcome run = Drive(doc, c.options, c.faults, c.bufferKib);
            EXPECT_EQ(run.violation, "");
            EXPECT_EQ(run.events, normal.events);
            // And once more, stopping at every paragraph.
            EXPECT_EQ(Drive(doc, c.options, c.faults, c.bufferKib, true).events, normal.events);
        }
    }
}

// A Tell that fails tells the reader nothing about where the stream is: the
// reader must not take the stream for standing at 0.
TEST_F(StreamFailure, FailingTellDoesNotMisplaceTheReader) {
    for (const auto &[name, doc] : docs_) {
        SCOPED_TRACE(name);
        const Outcome normal = Drive(doc, {}, {});
        for (uint64_t from : {1u, 2u}) {
            hostkit::StreamOptions o;
            o.startPosition = 500;
            hostkit::StreamFaults f;
            f.tellErrors.from = from;
            SCOPED_TRACE("Tell failing from call " + std::to_string(from));
            const Outcome run = Drive(doc, o, f);
            EXPECT_EQ(run.violation, "");
            EXPECT_EQ(run.openResult, 0);
            EXPECT_EQ(run.events, normal.events);
        }
    }
}

// Open failing inside VwDoSpecial: -1, a null object, and the range object
// of a half-made embedded stream closed again.
TEST_F(StreamFailure, OpenFailsInsideDoSpecial) {
    const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    for (const auto &[name, doc] : docs_) {
        SCOPED_TRACE(name);
        for (uint64_t from : {1u, 2u}) {
            SCOPED_TRACE("Open failing from call " + std::to_string(from));
            hostkit::MemoryStream real(doc);
            hostkit::FaultyStream input(real);
            CheckingHost host;
            std::size_t objects = 0;
            {
                Session session(entry, input.io(), host, FileIdOf(doc));
                RunHooks hooks;
                hooks.onObject = [&](Session &s, const ObjectAnnouncement &a) {
                    ++objects;
                    hostkit::StreamFaults f;
                    f.openErrors = {real.counters().open + from, 1};
                    input.setFaults(f);
                    StreamIo *object = nullptr;
                    EXPECT_EQ(s.entry().VwDoSpecial(s.handle(), a.start, &object, a.length, nullptr, 2), -1);
                    EXPECT_EQ(object, nullptr);
                    EXPECT_EQ(real.liveDerived(), 0u);
                    input.setFaults({});
                };
                EXPECT_TRUE(RunSession(session, hooks).reachedEnd());
            }
            EXPECT_EQ(host.violation(), "");
            if (objects == 0) continue;
            // Every Open that succeeded was closed again.
            std::size_t opened = 0;
            std::size_t closed = 0;
            for (const hostkit::OpenLogEntry &e : real.openLog()) {
                if (e.op == hostkit::OpenLogEntry::Op::Open && e.result == 0) ++opened;
                if (e.op == hostkit::OpenLogEntry::Op::Close) ++closed;
            }
            EXPECT_EQ(opened, closed);
            EXPECT_EQ(opened, from == 1 ? 0u : objects);
        }
    }
}

}  // namespace
}  // namespace hostkit
