#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet {

namespace {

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

}  // namespace

struct WorkerPool {
    std::vector<std::thread> threads;
    std::mutex busy;  // held by the caller whose job the threads run

    std::mutex lock;  // guards the fields below and the failure of a job
    std::condition_variable wake, finished;
    std::uint64_t generation = 0;  // one more for every job handed out
    bool stopping = false;
    std::shared_ptr<Job> current;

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

    void serve(int worker) {
        std::uint64_t seen = 0;
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [&] { return stopping || generation != seen; });
                if (stopping) return;
                seen = generation;
                job = current;
            }
            if (job && takePieces(*job, worker)) {
                std::lock_guard<std::mutex> guard(lock);
                finished.notify_all();
            }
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
    std::unique_lock<std::mutex> mine;
    if (pool != nullptr && items > grain) mine = std::unique_lock<std::mutex>(pool->busy, std::try_to_lock);
    if (!mine.owns_lock()) {
        // One thread, too little work to share, or the threads are busy.
        for (std::size_t begin = 0; begin < items; begin += grain) body(begin, std::min(items, begin + grain), 0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->items = items;
    job->grain = grain;
    job->pieces = pieceCount(items, grain);
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->current = job;
        ++pool->generation;
    }
    pool->wake.notify_all();
    pool->takePieces(*job, 0);
    std::unique_lock<std::mutex> guard(pool->lock);
    pool->finished.wait(guard, [&] { return job->done.load(std::memory_order_acquire) == job->pieces; });
    pool->current.reset();
    if (job->failure) std::rethrow_exception(job->failure);
}

void writeInPieces(const Workers& workers, std::size_t items, std::size_t grain, std::size_t streams,
                   const std::function<void(std::size_t, std::size_t, std::string*)>& make,
                   const std::function<void(std::size_t, const std::string&)>& take) {
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t round = 2 * static_cast<std::size_t>(workers.count);
    std::vector<std::string> texts(round * streams);
    for (std::size_t first = 0; first < items; first += round * grain) {
        const std::size_t count = std::min(items - first, round * grain);
        for (std::string& text : texts) text.clear();
        forEachPiece(workers, count, grain, [&](std::size_t begin, std::size_t end, int) {
            make(first + begin, first + end, &texts[begin / grain * streams]);
        });
        for (std::size_t piece = 0; piece < pieceCount(count, grain); ++piece)
            for (std::size_t stream = 0; stream < streams; ++stream) take(stream, texts[piece * streams + stream]);
    }
}

void runTogether(const Workers& workers, const std::function<void()>* tasks, std::size_t count) {
    forEachPiece(workers, count, 1, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t t = begin; t < end; ++t) tasks[t]();
    });
}

}  // namespace quillet
