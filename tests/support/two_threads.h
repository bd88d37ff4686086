// Runs two workers' rounds of calls on one library object, first each
// worker alone, then both at once, so that a test can ask that sharing the
// object changes no result.
#ifndef KXTEST_TWO_THREADS_H
#define KXTEST_TWO_THREADS_H

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace kxtest {

template <class Result>
struct TwoThreadRuns {
    std::array<std::vector<Result>, 2> alone;     /* per worker, round by round */
    std::array<std::vector<Result>, 2> together;
};

/* round(worker, r) makes round r of worker 0 or 1 and returns what it saw.
 * Each run is on a fresh thread (so each starts the runtime's per-thread
 * random sequence afresh). A worker touches only the shared object and its
 * own inputs, chosen by `worker`. */
template <class Round>
auto aloneThenTogether(int rounds, Round round)
{
    using Result = decltype(round(0, 0));
    TwoThreadRuns<Result> runs;
    std::atomic<int> waiting{2};
    auto run = [&](int worker, std::vector<Result>* out, bool together) {
        if (together) {
            // Both start together, so that their calls overlap from the first.
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
        }
        for (int r = 0; r < rounds; ++r)
            out->push_back(round(worker, r));
    };
    for (int worker = 0; worker < 2; ++worker)
        std::thread(run, worker, &runs.alone[static_cast<size_t>(worker)], false).join();
    std::thread first(run, 0, &runs.together[0], true), second(run, 1, &runs.together[1], true);
    first.join();
    second.join();
    return runs;
}

/* The first round in which a worker sharing the object saw something else
 * than when alone, or -1. */
template <class Result>
int firstDeparture(const TwoThreadRuns<Result>& runs)
{
    for (size_t worker = 0; worker < 2; ++worker) {
        const std::vector<Result>& alone = runs.alone[worker];
        const std::vector<Result>& together = runs.together[worker];
        for (size_t r = 0; r < alone.size(); ++r)
            if (r >= together.size() || !(together[r] == alone[r]))
                return static_cast<int>(r);
    }
    return -1;
}

}  // namespace kxtest

#endif
