// The families of tests of a run and their adjusted p-values: one family per population, one for
// pooled, one for combined.  Tests join their family in row order with their p (and p_perm when
// the run permutes); once every test is in, each family is adjusted on its own (Bonferroni and
// Benjamini-Hochberg of p, Benjamini-Hochberg of p_perm over the tests that have one), as
// numbers, in place: 16 bytes per test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tables/rows.h"

class TestFamilies {
public:
    TestFamilies(std::size_t families, bool permutations) : families_(families), permutations_(permutations) {}

    // Makes room for `tests` tests in a family (so that it holds no spare room).
    void reserve(std::size_t family, std::size_t tests);
    // Adds a test to its family; returns its position there.  permP NaN: the test has no p_perm.
    uint32_t add(int32_t family, double p, double permP);
    // Adds the tests among `rows` (status ok) and sets their positions.
    void add(PairsRow* rows, std::size_t count);
    // Adjusts every family, on up to `threads` threads; the q-values of a run that runs out of
    // memory meanwhile are the run-time error of the text layer.
    void adjust(double alpha, int threads);

    // The adjusted p-values of a row with a test (after adjust()).
    RowAdjustment of(const PairsRow& row) const;
    // The summary's counts of the pair's rows.
    SummaryAdjustment summaryOf(const PairsRow* rows, std::size_t count, int32_t populations, bool subpop) const;

    struct Counts {
        std::size_t tests = 0, significant = 0;          // q_bh at most alpha
        std::size_t permTests = 0, permSignificant = 0;  // tests with a p_perm, q_bh_perm at most alpha
    };
    const Counts& counts(std::size_t family) const { return families_[family].counts; }
    std::size_t size() const { return families_.size(); }

private:
    struct Family {
        std::vector<double> q;      // p until adjusted
        std::vector<double> permQ;  // p_perm until adjusted (NaN: none)
        Counts counts;
    };
    static void adjustFamily(Family& f, double alpha, int threads);

    std::vector<Family> families_;
    bool permutations_;
    double alpha_ = 0.05;
};
