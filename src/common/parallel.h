// The threads of a run. A step hands its work out in pieces of a fixed size
// and every piece writes only what belongs to it, so the results are the
// same whatever the number of threads and whichever thread runs a piece:
// counts of whole numbers are merged (their sums are exact in any order),
// and any sum of fractions is made in the same order it has on one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet {

struct WorkerPool;  // the threads themselves (parallel.cpp)

// The caller's own thread and count - 1 more; copies share the same threads.
// Work that a piece hands out of its own joins the other callers' work on
// the same threads: a thread that runs out takes a piece of any of them.
struct Workers {
    int count = 1;
    std::shared_ptr<WorkerPool> pool;  // null for one thread
};

// Threads enough for most machines a workflow gives one sample, and far
// below what would make a run spend its time starting them.
constexpr int mostThreads = 256;

// `threads` threads in all, 1 to mostThreads.
Workers makeWorkers(int threads);

// Calls body(begin, end, worker) for the pieces [begin, end) of 0 .. items,
// `grain` items each (the last one shorter), and returns once all have run.
// `worker` (0 .. count - 1) names the thread that runs the piece, for
// scratch space or counts of its own; two pieces on one thread run one
// after the other.
void forEachPiece(const Workers& workers, std::size_t items, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t, int)>& body);

// How many pieces forEachPiece makes of `items`.
inline std::size_t pieceCount(std::size_t items, std::size_t grain) { return (items + grain - 1) / grain; }

// The lists that the pieces of a job made, one after the other; each piece's
// list is let go once it is copied, so that the whole is never held twice.
template <typename T>
std::vector<T> joinPieces(std::vector<std::vector<T>>& pieces) {
    std::size_t total = 0;
    for (const std::vector<T>& piece : pieces) total += piece.size();
    std::vector<T> joined;
    joined.reserve(total);
    for (std::vector<T>& piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
        std::vector<T>().swap(piece);
    }
    return joined;
}

// Text made in pieces side by side and handed on in order: make(begin, end,
// texts) appends what items [begin, end) give to each of the `streams`
// texts, take(stream, text) receives each piece's text in the items' order,
// on one thread at a time. Four pieces per thread are held at a time, not
// the whole text: with threads, the pieces of one round are handed on while
// the next round's are made.
void writeInPieces(const Workers& workers, std::size_t items, std::size_t grain, std::size_t streams,
                   const std::function<void(std::size_t, std::size_t, std::string*)>& make,
                   const std::function<void(std::size_t, const std::string&)>& take);

// Hands memory let go back to the system. The C library keeps what each
// thread lets go for that thread's own later use, so after work shared among
// threads a run would otherwise go on holding what all of them let go. It
// walks every thread's memory, so it is called between steps, not while
// threads are busy.
void releaseFreedMemory();

// Has the allocator keep on its heap what is freed, for what is allocated
// next, rather than hand it back to the system to be faulted in again: a
// process-wide choice, which the executable makes and a host program of the
// library may not want.
void keepFreedMemory();

// Has the heap hold about `bytes` more memory free and faulted in at once,
// so that what the calling thread allocates next is not faulted in page by
// page: on a virtual machine each fault costs microseconds, and a run of a
// few megabases faults in thousands of pages. Does nothing unless
// keepFreedMemory was called, or where the system cannot fault memory in
// ahead (before Linux 5.14); holds a gigabyte at most. Other threads
// allocate from heaps of their own.
void prefaultHeap(std::size_t bytes);

// Runs each task of `tasks` once, side by side when the threads allow.
void runTogether(const Workers& workers, const std::function<void()>* tasks, std::size_t count);

}  // namespace quillet
