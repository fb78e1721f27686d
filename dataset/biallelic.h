// Loci of two alleles held as bit planes over the individuals, so that the pooled tally of a pair
// of such loci is a handful of population counts per 64 individuals instead of a step per
// individual.  With c the copies of allele 1 (0, 1 or 2), the composite count T(1, 1) is half the
// sum over individuals of cA cB; the other cells and the allele counts follow from it exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/tally.h"

class BiallelicPlanes {
public:
    // `threads` threads share the loci.
    explicit BiallelicPlanes(const DataSet& data, int threads = 1);

    bool biallelic(int locus) const { return !typed_[static_cast<std::size_t>(locus)].empty(); }
    // The pooled tally of two loci of two alleles, as tallyAll gives it.
    void tally(int locusA, int locusB, PairTally& pooled) const;

private:
    std::size_t words_ = 0;
    // Per locus (empty unless it has two alleles): typed, at least one copy of allele 1, two copies.
    std::vector<std::vector<uint64_t>> typed_, one_, two_;
};
