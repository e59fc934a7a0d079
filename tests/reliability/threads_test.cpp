// Eight instances on eight threads over the shared corpus: each file's events
// equal those of a sequential run.  Built with -DVCF_TSAN=ON this runs under
// ThreadSanitizer (ctest -L tsan), which must report nothing; in the other
// trees it is an ordinary test.
#include "hostkit/checking_run.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace hostkit {
namespace {

constexpr unsigned kThreads = 8;

int32_t StopAtParagraphs(uint32_t kind, uint64_t) { return kind == VCF_BREAK_PARAGRAPH ? 1 : 0; }

TEST(Threads, EightInstancesRenderLikeOne) {
    std::vector<std::string> docs;
    for (const std::string &path : vcftest::CorpusFiles()) docs.push_back(vcftest::ReadFile(path));
    ASSERT_GT(docs.size(), 100u);

    std::vector<PlainRun> sequential;
    for (const std::string &doc : docs) sequential.push_back(RunPlain(doc, FileIdOf(doc)));

    // Every thread renders every file once, in its own order, half of them
    // stopping at every paragraph; the threads overlap on every file.
    std::vector<std::vector<uint64_t>> hashes(kThreads, std::vector<uint64_t>(docs.size()));
    std::vector<std::vector<std::string>> violations(kThreads, std::vector<std::string>(docs.size()));
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (std::size_t k = 0; k < docs.size(); ++k) {
                const std::size_t i = (k + t * docs.size() / kThreads) % docs.size();
                const bool stops = (i + t) % 2 == 0;
                const PlainRun run = RunPlain(docs[i], FileIdOf(docs[i]), {}, std::nullopt, {},
                                              stops ? CheckingHost::BreakPolicy(StopAtParagraphs) : nullptr);
                hashes[t][i] = run.documentHash;
                violations[t][i] = run.violation;
            }
        });
    }
    for (std::thread &th : threads) th.join();

    for (unsigned t = 0; t < kThreads; ++t)
        for (std::size_t i = 0; i < docs.size(); ++i) {
            EXPECT_EQ(violations[t][i], "") << "thread " << t << ", file " << i;
            EXPECT_EQ(hashes[t][i], sequential[i].documentHash) << "thread " << t << ", file " << i;
        }
}

}  // namespace
}  // namespace hostkit
