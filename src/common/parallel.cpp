#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__GLIBC__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace quillet {

namespace {

std::atomic<bool> heapKeepsFreedMemory{false};

#if defined(__GLIBC__) && defined(__linux__)
// Faults a range in for writing, as if each page had been written.
#if defined(MADV_POPULATE_WRITE)
constexpr int populateWrite = MADV_POPULATE_WRITE;
#else
constexpr int populateWrite = 23;
#endif
#endif

// One job: its pieces go to whichever thread asks first. The job is done
// when its last piece is, not when every thread has looked in: a thread the
// system has not run for a while holds up nothing, and on waking finds no
// piece left.
struct Job {
    const std::function<void(std::size_t, std::size_t, int)>* body = nullptr;
    std::size_t items = 0, grain = 1, pieces = 0;
    std::atomic<std::size_t> next{0}, done{0};
    std::exception_ptr failure;  // the first piece's that threw, for the caller
};

// Which thread of which pool runs here: a pool's own thread keeps its number
// when a piece it runs hands out work of its own, so that no two threads of
// one job share a number.
thread_local const WorkerPool* ownPool = nullptr;
thread_local int ownWorker = 0;

// How long a thread that ran out of work looks for more before it sleeps:
// the steps of a pass follow each other within microseconds, and waking a
// sleeping thread costs more than that.
constexpr auto spinTime = std::chrono::microseconds(50);

}  // namespace

struct WorkerPool {
    std::vector<std::thread> threads;

    std::mutex lock;  // guards the fields below and the failure of a job
    std::condition_variable wake, finished;
    bool stopping = false;
    // The jobs with pieces not yet handed out, oldest first: a piece of a
    // job may hand out a job of its own, and idle threads help with both.
    std::deque<std::shared_ptr<Job>> open;
    std::atomic<std::size_t> openCount{0};
    int sleepers = 0;

    // Takes pieces of `job` until none is left; true when this thread
    // finished its last one.
    bool takePieces(Job& job, int worker) {
        bool last = false;
        for (std::size_t piece; (piece = job.next.fetch_add(1, std::memory_order_relaxed)) < job.pieces;) {
            const std::size_t begin = piece * job.grain;
            try {
                (*job.body)(begin, std::min(job.items, begin + job.grain), worker);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!job.failure) job.failure = std::current_exception();
            }
            last = job.done.fetch_add(1, std::memory_order_acq_rel) + 1 == job.pieces;
        }
        return last;
    }

    // The oldest job with a piece left, dropping those handed out whole.
    std::shared_ptr<Job> openJob() {
        while (!open.empty() && open.front()->next.load(std::memory_order_relaxed) >= open.front()->pieces)
            open.pop_front();
        openCount.store(open.size(), std::memory_order_relaxed);
        return open.empty() ? nullptr : open.front();
    }

    void finish(bool last) {
        if (!last) return;
        std::lock_guard<std::mutex> guard(lock);
        finished.notify_all();
    }

    void serve(int worker) {
        ownPool = this;
        ownWorker = worker;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> guard(lock);
                job = openJob();
                if (!job && !stopping) {
                    guard.unlock();
                    const auto until = std::chrono::steady_clock::now() + spinTime;
                    while (openCount.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                    guard.lock();
                    job = openJob();
                    if (!job && !stopping) {
                        ++sleepers;
                        wake.wait(guard, [&] { return stopping || (job = openJob()) != nullptr; });
                        --sleepers;
                    }
                }
                if (!job && stopping) return;
            }
            if (job) finish(takePieces(*job, worker));
        }
    }

    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads) thread.join();
    }
};

Workers makeWorkers(int threads) {
    Workers workers;
    workers.count = std::clamp(threads, 1, mostThreads);
    if (workers.count == 1) return workers;
    workers.pool = std::make_shared<WorkerPool>();
    for (int t = 1; t < workers.count; ++t)
        workers.pool->threads.emplace_back([pool = workers.pool.get(), t] { pool->serve(t); });
    return workers;
}

void forEachPiece(const Workers& workers, std::size_t items, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t, int)>& body) {
    grain = std::max<std::size_t>(grain, 1);
    WorkerPool* pool = workers.pool.get();
    // A thread of the pool keeps its number even for work it does alone:
    // another thread may be using number 0 at the same time.
    const int worker = pool != nullptr && ownPool == pool ? ownWorker : 0;
    if (pool == nullptr || items <= grain) {
        // One thread, or too little work to share.
        for (std::size_t begin = 0; begin < items; begin += grain) body(begin, std::min(items, begin + grain), worker);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->items = items;
    job->grain = grain;
    job->pieces = pieceCount(items, grain);
    bool anyAsleep = false;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->open.push_back(job);
        pool->openCount.store(pool->open.size(), std::memory_order_relaxed);
        anyAsleep = pool->sleepers > 0;
    }
    if (anyAsleep) pool->wake.notify_all();
    // The caller takes only its own job's pieces: one that took another's
    // could be held up by work that waits on its own.
    pool->takePieces(*job, worker);
    auto settled = [&] { return job->done.load(std::memory_order_acquire) == job->pieces; };
    const auto until = std::chrono::steady_clock::now() + spinTime;
    while (!settled() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    if (!settled()) {
        std::unique_lock<std::mutex> guard(pool->lock);
        pool->finished.wait(guard, settled);
    }
    if (job->failure) std::rethrow_exception(job->failure);
}

void writeInPieces(const Workers& workers, std::size_t items, std::size_t grain, std::size_t streams,
                   const std::function<void(std::size_t, std::size_t, std::string*)>& make,
                   const std::function<void(std::size_t, const std::string&)>& take) {
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t round = 2 * static_cast<std::size_t>(workers.count);
    // Rounds of pieces: with threads, one round is handed on while the next
    // is made, so that writing out does not wait on the making or the other
    // way round.
    std::vector<std::string> texts[2] = {std::vector<std::string>(round * streams),
                                         std::vector<std::string>(round * streams)};
    auto makeRound = [&](std::size_t first, std::vector<std::string>& made) {
        const std::size_t count = std::min(items - first, round * grain);
        for (std::string& text : made) text.clear();
        forEachPiece(workers, count, grain, [&](std::size_t begin, std::size_t end, int) {
            make(first + begin, first + end, &made[begin / grain * streams]);
        });
    };
    auto handOn = [&](std::size_t first, const std::vector<std::string>& made) {
        const std::size_t count = std::min(items - first, round * grain);
        for (std::size_t piece = 0; piece < pieceCount(count, grain); ++piece)
            for (std::size_t stream = 0; stream < streams; ++stream) take(stream, made[piece * streams + stream]);
    };
    if (items == 0) return;
    makeRound(0, texts[0]);
    for (std::size_t first = 0, turn = 0; first < items; first += round * grain, turn ^= 1) {
        const std::size_t next = first + round * grain;
        if (next >= items) {
            handOn(first, texts[turn]);
        } else if (workers.count == 1) {
            handOn(first, texts[turn]);
            makeRound(next, texts[turn ^ 1]);
        } else {
            const std::function<void()> steps[] = {[&] { handOn(first, texts[turn]); },
                                                   [&] { makeRound(next, texts[turn ^ 1]); }};
            runTogether(workers, steps, 2);
        }
    }
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepFreedMemory() {
#if defined(__GLIBC__)
    // Large blocks come from the heap too, and it is never cut back.
    const int mapped = mallopt(M_MMAP_THRESHOLD, 256 << 20), trimmed = mallopt(M_TRIM_THRESHOLD, 512 << 20);
    heapKeepsFreedMemory.store(mapped == 1 && trimmed == 1, std::memory_order_relaxed);
#endif
}

void prefaultHeap(std::size_t bytes) {
#if defined(__GLIBC__) && defined(__linux__)
    // Below a megabyte the faults cost less than the call; a heap that
    // hands freed memory back would lose the faulted pages at once. Beyond
    // a gigabyte the faults are a small part of the run, and a guess too
    // high would take memory the system may not have.
    if (bytes < (std::size_t{1} << 20) || !heapKeepsFreedMemory.load(std::memory_order_relaxed)) return;
    bytes = std::min(bytes, std::size_t{1} << 30);
    void* block = std::malloc(bytes);
    if (block == nullptr) return;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const std::uintptr_t page = pageSize > 0 ? static_cast<std::uintptr_t>(pageSize) : 4096;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (begin + page - 1) / page * page, to = (begin + bytes) / page * page;
    // Refused by an older system, and then nothing is lost.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, populateWrite);
    std::free(block);
#else
    (void)bytes;
#endif
}

void runTogether(const Workers& workers, const std::function<void()>* tasks, std::size_t count) {
    forEachPiece(workers, count, 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t t = begin; t < end; ++t) tasks[t]();
    });
}

}  // namespace quillet
