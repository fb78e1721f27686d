// Runs the permutation test of every population and of the pooled data for every locus pair of a
// data set on several threads, as the table mode would, with the arithmetic faults trapping.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/tally.h"
#include "stats/pairstats.h"
#include "stats/permutation.h"
#include "stats/pvalue.h"
#include "textio/faults.h"

struct PairTest {
    int locusA = 0, locusB = 0;
    int population = -1;  // -1: pooled
    int32_t n = 0;
    bool tested = false;
    float chisq = 0;
    int32_t df = 0;
    double p = 0;      // asymptotic (chiSquareUpperTail)
    double pPerm = 0;  // permutation
    int64_t shuffles = 0;
};

// Tests [pair * (populations + 1) + population], the pooled test last.  The work is split into
// jobs taken by the threads as they come free: first the pooled test of every pair (the pairs
// with the most allele pairs first), then the population tests of every pair in runs of ten
// populations (in the same order), so that the last jobs are short and no thread is left with a
// long one at the end.
inline std::vector<PairTest> runPairTests(const DataSet& data, const std::vector<std::pair<int, int>>& pairs,
                                          const PermutationSettings& settings, int threads, bool pooled = true) {
    const int pops = data.popCount();
    const std::size_t stride = static_cast<std::size_t>(pops) + 1;
    std::vector<PairTest> out(pairs.size() * stride);
    // A job: the pooled test of a pair, or the population tests [first, end) of a pair.
    struct Job {
        std::size_t pair;
        int first, end;  // end < 0: the pooled test
    };
    auto cells = [&](std::size_t k) {
        const auto& pair = pairs[k];
        return static_cast<int64_t>(data.loci[static_cast<std::size_t>(pair.first)].alleleCount) *
               data.loci[static_cast<std::size_t>(pair.second)].alleleCount;
    };
    std::vector<std::size_t> order(pairs.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return cells(x) > cells(y); });
    std::vector<Job> jobs;
    if (pooled)
        for (std::size_t k : order) jobs.push_back({k, 0, -1});
    const int chunk = 10;
    for (std::size_t k : order)
        for (int p = 0; p < pops; p += chunk) jobs.push_back({k, p, std::min(pops, p + chunk)});
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        enableArithmeticFaults();
        PairTally pop, pool;
        PairStatistics stats;
        PermutationWork work;
        PermutationResult result;
        auto record = [&](PairTest& t, int p, int a, int b) {
            t.locusA = a;
            t.locusB = b;
            t.population = p;
            t.n = stats.n;
            t.tested = hasPermutationTest(stats);
            t.chisq = stats.chiTotal;
            t.df = stats.degreesOfFreedom;
            if (!t.tested) return;
            t.p = chiSquareUpperTail(stats.chiTotal, stats.degreesOfFreedom);
            if (p < 0)
                permutePooledPair(data, a, b, stats, settings, work, result);
            else
                permutePopulationPair(data, p, a, b, stats, settings, work, result);
            t.pPerm = result.p();
            t.shuffles = result.shuffles;
        };
        for (std::size_t next_job; (next_job = next.fetch_add(1)) < jobs.size();) {
            const Job job = jobs[next_job];
            const std::size_t k = job.pair;
            const int a = pairs[k].first, b = pairs[k].second;
            const int32_t kA = data.loci[static_cast<std::size_t>(a)].alleleCount;
            const int32_t kB = data.loci[static_cast<std::size_t>(b)].alleleCount;
            pop.reset(kA, kB);
            pool.reset(kA, kB);
            if (job.end < 0) {
                for (int p = 0; p < pops; ++p) {
                    tallyPopulation(data, p, a, b, pop, pool);
                    pop.clear();
                }
                computePairStatistics(pool, nullptr, nullptr, nullptr, stats);
                record(out[k * stride + static_cast<std::size_t>(pops)], -1, a, b);
            } else {
                for (int p = job.first; p < job.end; ++p) {
                    tallyPopulation(data, p, a, b, pop, pool);
                    computePairStatistics(pop, nullptr, nullptr, nullptr, stats);
                    record(out[k * stride + static_cast<std::size_t>(p)], p, a, b);
                    pop.clear();
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    return out;
}

inline std::vector<std::pair<int, int>> allPairs(const DataSet& data) {
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < data.locusCount(); ++a)
        for (int b = a + 1; b < data.locusCount(); ++b) pairs.emplace_back(a, b);
    return pairs;
}

// The statistic named on a benchmark's command line (t2, chisq, t2-common); false if unknown.
inline bool statisticNamed(const char* name, PermutationStatistic& out) {
    const std::string n = name;
    if (n == "t2")
        out = PermutationStatistic::t2;
    else if (n == "chisq")
        out = PermutationStatistic::chisq;
    else if (n == "t2-common")
        out = PermutationStatistic::t2Common;
    else
        return false;
    return true;
}
