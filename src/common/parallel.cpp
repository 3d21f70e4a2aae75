#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quillet {

// One job at a time: the caller takes pieces beside the threads, so a job
// of a few pieces costs little more than running them on the caller's own.
struct WorkerPool {
    std::vector<std::thread> threads;
    std::mutex busy;  // held by the caller whose job the threads run

    std::mutex lock;  // guards the fields below
    std::condition_variable wake, done;
    std::uint64_t generation = 0;  // one more for every job handed out
    bool stopping = false;
    int running = 0;  // threads still on the current job
    const std::function<void(std::size_t, std::size_t, int)>* body = nullptr;
    std::size_t items = 0, grain = 1;
    std::atomic<std::size_t> nextPiece{0};
    std::exception_ptr failure;  // the first piece's that threw, for the caller

    void takePieces(int worker) {
        const std::size_t pieces = pieceCount(items, grain);
        for (std::size_t piece; (piece = nextPiece.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            const std::size_t begin = piece * grain;
            try {
                (*body)(begin, std::min(items, begin + grain), worker);
            } catch (...) {
                // The other pieces are given up; the caller throws it.
                nextPiece.store(pieces, std::memory_order_relaxed);
                std::lock_guard<std::mutex> guard(lock);
                if (!failure) failure = std::current_exception();
            }
        }
    }

    void serve(int worker) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [&] { return stopping || generation != seen; });
                if (stopping) return;
                seen = generation;
            }
            takePieces(worker);
            std::lock_guard<std::mutex> guard(lock);
            if (--running == 0) done.notify_one();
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
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->body = &body;
        pool->items = items;
        pool->grain = grain;
        pool->nextPiece.store(0, std::memory_order_relaxed);
        pool->running = static_cast<int>(pool->threads.size());
        ++pool->generation;
    }
    pool->wake.notify_all();
    pool->takePieces(0);
    std::unique_lock<std::mutex> guard(pool->lock);
    pool->done.wait(guard, [&] { return pool->running == 0; });
    pool->body = nullptr;
    if (pool->failure) std::rethrow_exception(std::exchange(pool->failure, nullptr));
}

void writeInPieces(const Workers& workers, std::size_t items, std::size_t grain, std::size_t streams,
                   const std::function<void(std::size_t, std::size_t, std::string*)>& make,
                   const std::function<void(std::size_t, const std::string&)>& take) {
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t round = 4 * static_cast<std::size_t>(workers.count);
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
