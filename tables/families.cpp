/*
 * Collects the p-values of a run's tests by family and turns them into q-values in the same slots.
 * add() gives each test a position, adjust() overwrites the stored p with q once the tests are in,
 * and of() and summaryOf() look results up by that position. A row must therefore carry the family
 * and position under which its p went in.
 */
#include "tables/families.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "stats/multitest.h"
#include "textio/runerror.h"

void TestFamilies::reserve(std::size_t family, std::size_t tests) {
    families_[family].q.reserve(tests);
    if (permutations_) families_[family].permQ.reserve(tests);
}

uint32_t TestFamilies::add(int32_t family, double p, double permP) {
    Family& f = families_[static_cast<std::size_t>(family)];
    const auto position = static_cast<uint32_t>(f.q.size());
    f.q.push_back(p);
    // A NaN is stored too, so that one position serves both q and permQ.
    if (permutations_) f.permQ.push_back(permP);
    return position;
}

void TestFamilies::add(PairsRow* rows, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        PairsRow& r = rows[k];
        if (r.status == RowStatus::ok) r.test = add(r.family, r.p, r.pPerm);
    }
}

// Meant to run once per family: p is overwritten by q, and the counts add to what they hold.
void TestFamilies::adjustFamily(Family& f, double alpha, int threads) {
    const std::size_t m = f.q.size();
    f.counts.tests = m;
    benjaminiHochberg(f.q.data(), m, f.q.data(), threads);
    for (double q : f.q)
        if (q <= alpha) ++f.counts.significant;
    if (f.permQ.empty()) return;
    std::vector<double> present;
    // NaN differs from itself, so tests without a p_perm stay out of the ranking and its size.
    // With permQ 0.01, NaN, 0.04 two values are adjusted, to 0.02 and 0.04, and put back around
    // the NaN.
    for (double v : f.permQ)
        if (v == v) present.push_back(v);
    f.counts.permTests = present.size();
    benjaminiHochberg(present.data(), present.size(), present.data(), threads);
    std::size_t k = 0;
    for (double& v : f.permQ)
        if (v == v) {
            v = present[k++];
            if (v <= alpha) ++f.counts.permSignificant;
        }
}

void TestFamilies::adjust(double alpha, int threads) {
    alpha_ = alpha;
    // Families far larger than the rest and fewer than the threads (the pooled tests of a run with
    // no population analysed alone, say) are each adjusted on every thread, one after another;
    // the rest share the threads a family each.
    constexpr std::size_t kLarge = std::size_t{1} << 16;
    std::vector<char> large(families_.size(), 0);
    std::size_t largeCount = 0;
    for (std::size_t f = 0; f < families_.size(); ++f)
        if (families_[f].q.size() >= kLarge) large[f] = 1, ++largeCount;
    // With 8 threads, up to 4 large families are adjusted in turn on all threads; a fifth (10 > 8)
    // sends them all to the shared pool.
    if (largeCount * 2 > static_cast<std::size_t>(std::max(threads, 1))) std::fill(large.begin(), large.end(), 0);
    try {
        for (std::size_t f = 0; f < families_.size(); ++f)
            if (large[f] != 0) adjustFamily(families_[f], alpha, threads);
    } catch (const std::bad_alloc&) {
        runtimeError(RunError::heapOverflow, "no memory is left for the adjusted p-values");
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> outOfMemory{false};
    auto work = [&] {
        try {
            for (std::size_t f = next++; f < families_.size(); f = next++)
                if (large[f] == 0) adjustFamily(families_[f], alpha, 1);
        } catch (const std::bad_alloc&) {
            // An exception leaving a thread's function would end the program, so it is noted here
            // and reported after the joins.
            outOfMemory = true;
        }
    };
    // Threads for the families that hold tests; the empty ones are adjusted at once by any.
    std::size_t withTests = 0;
    for (std::size_t f = 0; f < families_.size(); ++f)
        if (large[f] == 0 && !families_[f].q.empty()) ++withTests;
    const std::size_t want = std::min(withTests, static_cast<std::size_t>(std::max(threads, 1)));
    std::vector<std::thread> pool;
    try {
        // Counts from 1 because the calling thread runs work() too.
        for (std::size_t t = 1; t < want; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
        // Threads that cannot start leave their families to those that did.
    }
    work();
    for (std::thread& t : pool) t.join();
    if (outOfMemory) runtimeError(RunError::heapOverflow, "no memory is left for the adjusted p-values");
}

RowAdjustment TestFamilies::of(const PairsRow& row) const {
    RowAdjustment a;
    if (row.status != RowStatus::ok) return a;
    const Family& f = families_[static_cast<std::size_t>(row.family)];
    // The family's copy of p has become q by now, so the row's own p is used.
    a.bonferroni = bonferroni(row.p, f.q.size());
    a.q = f.q[row.test];
    a.permQ = permutations_ ? f.permQ[row.test] : std::numeric_limits<double>::quiet_NaN();
    return a;
}

SummaryAdjustment TestFamilies::summaryOf(const PairsRow* rows, std::size_t count, int32_t populations,
                                          bool subpop) const {
    SummaryAdjustment s;
    s.combinedQ = std::numeric_limits<double>::quiet_NaN();
    int64_t ld = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const PairsRow& r = rows[k];
        if (r.status != RowStatus::ok) continue;
        const RowAdjustment a = of(r);
        const double q = permutations_ ? a.permQ : a.q;
        // With 3 populations, families 0 to 2 count here, 3 (pooled) is passed over and 4
        // (combined) gives combinedQ. A NaN q fails the comparison and is not counted.
        if (r.family < populations && q <= alpha_) ++ld;
        if (r.family == populations + 1) s.combinedQ = q;
    }
    s.ldQ = subpop ? ld : -1;
    return s;
}
