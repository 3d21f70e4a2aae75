#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillet {
namespace {

// Work handed out inside the pieces of other work, as groups trained side by
// side hand out the steps of their passes: every piece must run once, and no
// two threads may be given the same number while they run, even in jobs of
// their own and in jobs too small to share, since callers keep scratch space
// by that number from one job to the next.
TEST(Pool, NestedJobsRunEveryPieceOnceUnderDistinctNumbers) {
    for (const int threads : {2, 3, 8}) {
        const Workers workers = makeWorkers(threads);
        constexpr std::size_t outer = 13, inner = 997, grain = 7;
        std::vector<std::atomic<int>> runs(outer * inner);
        std::vector<std::atomic<int>> running(static_cast<std::size_t>(threads));
        std::atomic<bool> clash{false}, outOfRange{false};
        auto hold = [&](int worker) {
            if (worker < 0 || worker >= threads) {
                outOfRange = true;
                return false;
            }
            if (running[static_cast<std::size_t>(worker)].fetch_add(1) != 0) clash = true;
            return true;
        };
        auto release = [&](int worker) { running[static_cast<std::size_t>(worker)].fetch_sub(1); };
        forEachPiece(workers, outer, 1, [&](std::size_t begin, std::size_t end, int) {
            for (std::size_t o = begin; o < end; ++o) {
                forEachPiece(workers, inner, grain, [&](std::size_t from, std::size_t to, int worker) {
                    if (!hold(worker)) return;
                    for (std::size_t i = from; i < to; ++i) runs[o * inner + i].fetch_add(1);
                    std::this_thread::yield();
                    release(worker);
                });
                // A job of one piece runs on the calling thread alone.
                forEachPiece(workers, 1, 1, [&](std::size_t, std::size_t, int worker) {
                    if (!hold(worker)) return;
                    std::this_thread::yield();
                    release(worker);
                });
            }
        });
        EXPECT_FALSE(clash) << threads << " threads";
        EXPECT_FALSE(outOfRange) << threads << " threads";
        for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i;
    }
}

TEST(Pool, AFailingPieceReachesItsOwnCallerAndThePoolGoesOn) {
    const Workers workers = makeWorkers(4);
    std::atomic<int> failures{0};
    forEachPiece(workers, 6, 1, [&](std::size_t begin, std::size_t, int) {
        try {
            forEachPiece(workers, 100, 3, [&](std::size_t from, std::size_t, int) {
                if (begin % 2 == 0 && from == 42) throw std::runtime_error("piece failed");
            });
        } catch (const std::runtime_error&) {
            ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 3);
    std::atomic<std::size_t> sum{0};
    forEachPiece(workers, 1000, 10, [&](std::size_t from, std::size_t to, int) {
        for (std::size_t i = from; i < to; ++i) sum += i;
    });
    EXPECT_EQ(sum.load(), 999u * 1000u / 2);
}

// Two callers of their own (as two Python threads sharing one set of
// workers) hand out jobs at the same time.
TEST(Pool, CallersOnOtherThreadsShareThePool) {
    const Workers workers = makeWorkers(3);
    std::vector<long long> totals(4, 0);
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < totals.size(); ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 50; ++round) {
                std::vector<long long> parts(200, 0);
                forEachPiece(workers, parts.size(), 4, [&](std::size_t from, std::size_t to, int) {
                    for (std::size_t i = from; i < to; ++i) parts[i] = static_cast<long long>(i);
                });
                for (const long long p : parts) totals[c] += p;
            }
        });
    for (std::thread& caller : callers) caller.join();
    for (const long long total : totals) EXPECT_EQ(total, 50LL * 199 * 200 / 2);
}

}  // namespace
}  // namespace quillet
