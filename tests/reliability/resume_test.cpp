// Resume everywhere, over the whole shared corpus: stopping at every
// paragraph and going on, saving at every stop and restoring after reading
// ahead, saving at every section boundary and restoring after the next
// section, and resuming a saved point in a fresh instance: each gives the
// events of an uninterrupted run.
#include "hostkit/checking_run.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace hostkit {
namespace {

int32_t StopAtParagraphs(uint32_t kind, uint64_t) { return kind == VCF_BREAK_PARAGRAPH ? 1 : 0; }

// Lines around the first difference, for the failure message.
std::string FirstDifference(const std::vector<hostkit::Event> &want, const std::vector<hostkit::Event> &got) {
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
    const auto lines = [i](const std::vector<hostkit::Event> &e) {
        const std::size_t from = i >= 3 ? i - 3 : 0;
        const std::size_t to = std::min(e.size(), i + 3);
        std::string s;
        for (const std::string &l :
             hostkit::EventLines(std::span<const hostkit::Event>(e.data() + from, e.data() + to)))
            s += "    " + l + "\n";
        return s;
    };
    return "first difference at event " + std::to_string(i) + " of " + std::to_string(want.size()) + "/" +
           std::to_string(got.size()) + "\n  expected:\n" + lines(want) + "  got:\n" + lines(got);
}

#define EXPECT_SAME_EVENTS(want, got) EXPECT_TRUE((want) == (got)) << FirstDifference(want, got)

struct Fixture {
    std::string path;
    std::string doc;
    uint16_t fileId;
    PlainRun normal;
};

class Resume : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const std::string &path : vcftest::CorpusFiles()) {
            Fixture f;
            f.path = path;
            f.doc = vcftest::ReadFile(path);
            f.fileId = FileIdOf(f.doc);
            f.normal = RunPlain(f.doc, f.fileId);
            files_.push_back(std::move(f));
        }
    }
    static void TearDownTestSuite() { files_.clear(); }
    static std::vector<Fixture> files_;
};
std::vector<Fixture> Resume::files_;

TEST_F(Resume, CorpusIsThere) { ASSERT_GT(files_.size(), 100u); }

TEST_F(Resume, StoppingAtEveryParagraph) {
    for (const Fixture &f : files_) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(f.normal.violation, "");
        const PlainRun run = RunPlain(f.doc, f.fileId, {}, std::nullopt, {}, StopAtParagraphs);
        EXPECT_EQ(run.violation, "");
        EXPECT_EQ(run.reachedEnd, f.normal.reachedEnd);
        EXPECT_SAME_EVENTS(f.normal.events, run.events);
    }
}

// At every stop: save, read one step ahead, go back to the point and read
// the step again.  At every section boundary: save, read the whole next
// section, go back, read it again.
TEST_F(Resume, SavingAndRestoringAtEveryStop) {
    for (const Fixture &f : files_) {
        SCOPED_TRACE(f.path);
        RunHooks hooks;
        uint64_t restores = 0;
        hooks.betweenReads = [&restores](Session &s) {
            const Session::Point p = s.save();
            s.read();
            ASSERT_EQ(s.restore(p), 0);
            ++restores;
        };
        bool replaying = false;
        hooks.afterSection = [&replaying, &restores](Session &s, uint32_t end) {
            if (end != VCF_BREAK_SECTION || replaying) {
                replaying = false;
                return;
            }
            const Session::Point p = s.save();
            s.startSection();
            while (s.host().sectionEnd() == 0) s.read();
            ASSERT_EQ(s.restore(p), 0);
            replaying = true;   // the section comes once more; no second replay of it
            ++restores;
        };
        const PlainRun run = RunPlain(f.doc, f.fileId, {}, std::nullopt, hooks, StopAtParagraphs);
        EXPECT_EQ(run.violation, "");
        EXPECT_EQ(run.reachedEnd, f.normal.reachedEnd);
        EXPECT_SAME_EVENTS(f.normal.events, run.events);
        if (f.normal.reachedEnd) {
            EXPECT_GT(restores, 0u);
        }
    }
}

// A point taken at a stop is resumed by another instance over the same input
// (opened, with its styles defined): its events from there on equal the
// rest of the uninterrupted run.  Every stop of small files, eight spread
// over each larger one.
TEST_F(Resume, ResumingInAFreshInstance) {
    const hostkit::EntryPoints entry = hostkit::LinkedEntryPoints();
    for (const Fixture &f : files_) {
        SCOPED_TRACE(f.path);
        if (!f.normal.reachedEnd) continue;
        const uint64_t stopsTotal = [&] {
            uint64_t n = 0;
            for (const hostkit::Event &e : f.normal.events)
                n += e.routine == VCF_RTN_PUT_BREAK && e.args[0] == VCF_BREAK_PARAGRAPH ? 1 : 0;
            return n;
        }();
        const uint64_t step = f.doc.size() <= 4096 ? 1 : std::max<uint64_t>(1, stopsTotal / 8);
        std::vector<Session::Point> points;
        std::vector<std::size_t> eventCounts;
        uint64_t stop = 0;
        RunHooks hooks;
        auto take = [&](Session &s) {
            if (stop++ % step != 0) return;
            points.push_back(s.save());
            eventCounts.push_back(dynamic_cast<CheckingHost &>(s.host()).events().size());
        };
        hooks.betweenReads = take;
        hooks.afterSection = [&](Session &s, uint32_t end) {
            if (end == VCF_BREAK_SECTION) take(s);
        };
        hostkit::MemoryStream input(f.doc);
        CheckingHost host;
        host.setBreakPolicy(StopAtParagraphs);
        {
            Session session(entry, input.io(), host, f.fileId);
            ASSERT_TRUE(RunSession(session, hooks).reachedEnd());
        }
        ASSERT_EQ(host.events(), f.normal.events);
        for (std::size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE("point " + std::to_string(i));
            CheckingHost fresh;
            Session other(entry, input.io(), fresh, f.fileId);
            ASSERT_TRUE(other.opened());
            other.startSection();   // defines the styles of this open
            fresh.clearEvents();
            ASSERT_EQ(other.restore(points[i]), 0);   // the save area, and the host's side of the point
            RunHooks resume;
            resume.resume = true;
            ASSERT_TRUE(RunSession(other, resume).reachedEnd());
            const std::vector<hostkit::Event> rest(f.normal.events.begin() + static_cast<std::ptrdiff_t>(eventCounts[i]),
                                                   f.normal.events.end());
            EXPECT_SAME_EVENTS(rest, fresh.events());
            EXPECT_EQ(fresh.violation(), "");
        }
    }
}

}  // namespace
}  // namespace hostkit
