// Ohta's variance components of linkage disequilibrium of one locus pair in a subdivided
// population: D(IS) and D'(IS) within, D(ST) and D'(ST) between subpopulations, D(IT) in total.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dataset/frequencies.h"
#include "dataset/tally.h"
#include "stats/pairstats.h"

struct OhtaComponents {
    float dIS = 0;
    float dPrimeIS = 0;
    float dST = 0;
    float dPrimeST = 0;
    float dIT = 0;
};

// Room for the computation, kept by the caller from pair to pair: the populations in which each
// allele occurs, as bits.
struct OhtaScratch {
    std::vector<uint64_t> withA, withB;
};

// The components from the pooled tally of the pair, the Ohta sums of its populations and the
// number of populations with data for it; none when fewer than two populations have data.
std::optional<OhtaComponents> computeOhtaComponents(const PairTally& pooled, const OhtaSums& sums, int popsWithData,
                                                    const AlleleFrequencies& freqs, int popCount, int locusA,
                                                    int locusB, OhtaScratch& scratch);
