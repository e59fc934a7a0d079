// Memory-failure injection: for N = 1, 2, ... until a run makes fewer than N
// allocations, the N-th allocation of the filter fails (once, or from then
// on), over the whole host sequence including VwDoSpecial for every
// announced object.  Each run must give the documented result (a null
// instance, a null reader handle, -1 from VwDoSpecial with the caller's
// pointer untouched), leak nothing, close every host object, and render
// exactly what a run without failures renders.
#include "documents.h"
#include "hostkit/checking_run.h"
#include "leak_check.h"
#include "module/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hostkit {
namespace {

struct ObjectCall {
    int32_t result = 0;
    bool untouched = false;   // objectOut still held the caller's value
    std::vector<uint8_t> bytes;
};

struct Outcome {
    bool allocated = false;
    bool readerCreated = false;
    int32_t openResult = -1;
    bool reachedEnd = false;
    std::string violation;
    std::vector<hostkit::Event> events;
    std::vector<ObjectCall> objects;
    uint64_t allocations = 0;
    std::size_t liveDerived = 0;
};

// Opens and reads an announced object the way a host does.
ObjectCall ReadObject(Session &s, const ObjectAnnouncement &a) {
    ObjectCall call;
    StreamIo sentinel{};
    StreamIo *object = &sentinel;
    call.result = s.entry().VwDoSpecial(s.handle(), a.start, &object, a.length, nullptr, 2);
    call.untouched = object == &sentinel;
    if (call.result == 0 && object != nullptr && object != &sentinel) {
        uint8_t buffer[512];
        uint32_t count = 0;
        while (object->Read(object, buffer, sizeof buffer, &count) == 0 && count != 0)
            call.bytes.insert(call.bytes.end(), buffer, buffer + count);
        object->Close(object);
    }
    return call;
}

// One whole host sequence with allocation `failAt` failing (0: none).
Outcome Drive(const std::string &doc, uint64_t failAt, bool sticky) {
    const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    Outcome out;
    hostkit::MemoryStream input(doc);
    CheckingHost host;
    vcf::testing::FailAllocationAt(failAt, sticky);
    {
        Session session(entry, input.io(), host, FileIdOf(doc));
        out.allocated = session.allocated();
        out.readerCreated = session.readerCreated();
        out.openResult = session.openResult();
        RunHooks hooks;
        hooks.onObject = [&out](Session &s, const ObjectAnnouncement &a) { out.objects.push_back(ReadObject(s, a)); };
        out.reachedEnd = RunSession(session, hooks).reachedEnd();
    }
    out.allocations = vcf::testing::AllocationCount();
    vcf::testing::FailAllocationAt(0);
    out.violation = host.violation();
    out.events = host.events();
    out.liveDerived = input.liveDerived();
    return out;
}

class MemoryFailure : public ::testing::TestWithParam<bool> {};

TEST_P(MemoryFailure, EveryAllocationFailsInTurn) {
    const bool sticky = GetParam();
    for (const auto &[name, doc] : InjectionDocuments()) {
        SCOPED_TRACE(name);
        const Outcome normal = Drive(doc, 0, false);
        ASSERT_TRUE(normal.reachedEnd) << normal.violation;
        ASSERT_EQ(normal.violation, "");
        // The instance, the reader record, its buffer, one block per object.
        ASSERT_EQ(normal.allocations, 3 + normal.objects.size());
        for (const ObjectCall &o : normal.objects) ASSERT_EQ(o.result, 0);

        bool succeeded = false;
        for (uint64_t n = 1; !succeeded; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + (sticky ? " and later" : ""));
            ASSERT_LE(n, normal.allocations + 1) << "a run kept failing";
            const Outcome run = Drive(doc, n, sticky);
            EXPECT_FALSE(LeaksFound());
            EXPECT_EQ(run.liveDerived, 0u) << "host objects left open";
            EXPECT_EQ(run.violation, "");
            succeeded = run.allocations < n;
            if (n == 1 && !succeeded) {
                EXPECT_FALSE(run.allocated) << "VwAllocProc without memory gave an instance";
                EXPECT_TRUE(run.events.empty());
                continue;
            }
            ASSERT_TRUE(run.allocated);
            if ((n == 2 || n == 3) && !succeeded) {
                EXPECT_FALSE(run.readerCreated) << "VwLocalUp without memory gave a handle";
                EXPECT_TRUE(run.events.empty());
                continue;
            }
            ASSERT_TRUE(run.readerCreated);
            ASSERT_EQ(run.openResult, 0);
            EXPECT_TRUE(run.reachedEnd);
            // A failed VwDoSpecial changes nothing else: the same events.
            EXPECT_EQ(run.events, normal.events);
            ASSERT_EQ(run.objects.size(), normal.objects.size());
            for (std::size_t i = 0; i < run.objects.size(); ++i) {
                const uint64_t allocation = 4 + i;
                const bool failed = !succeeded && (allocation == n || (sticky && allocation > n));
                SCOPED_TRACE("object " + std::to_string(i));
                if (failed) {
                    EXPECT_EQ(run.objects[i].result, -1);
                    EXPECT_TRUE(run.objects[i].untouched) << "objectOut written without memory";
                } else {
                    EXPECT_EQ(run.objects[i].result, 0);
                    EXPECT_EQ(run.objects[i].bytes, normal.objects[i].bytes);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OnceAndFromThenOn, MemoryFailure, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Sticky" : "Once"; });

}  // namespace
}  // namespace hostkit
