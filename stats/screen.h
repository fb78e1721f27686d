// The allele-pair significance screen: a one-degree-of-freedom chi-square N R^2 and its
// probability for every allele pair with a D(IJ), and whether any of them is significant.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/pairstats.h"

struct AlleleScreen {
    int32_t kA = 0, kB = 0;
    std::vector<float> chiSquare;  // [i * (kB + 1) + j]; zero for allele pairs without a D(IJ)
    std::vector<float> chiProb;
    bool anySignificant = false;  // some probability does not exceed the level

    float chi(int i, int j) const {
        return chiSquare[static_cast<std::size_t>(i) * (static_cast<std::size_t>(kB) + 1) +
                         static_cast<std::size_t>(j)];
    }
    float prob(int i, int j) const {
        return chiProb[static_cast<std::size_t>(i) * (static_cast<std::size_t>(kB) + 1) + static_cast<std::size_t>(j)];
    }

private:
    friend void screenAllelePairs(const PairStatistics&, double, AlleleScreen&);
    std::vector<std::size_t> written_;
};

// Screens the allele pairs of `stats` (not for a fixed locus or missing data) against the 64-bit
// significance level; `out` is overwritten.
void screenAllelePairs(const PairStatistics& stats, double level, AlleleScreen& out);
