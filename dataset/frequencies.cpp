/*
 * Counts allele copies per population and locus and turns them into float frequencies, stored in
 * two orders: by population, and by allele across the populations. Pooled frequencies are then
 * built from those rounded values, weighted by typed individuals. Within a locus the steps depend
 * on each other in that order, while different loci share no results and can run on separate
 * threads.
 */
#include "dataset/frequencies.h"

#include <vector>

#include "parallel/parts.h"

// Adds to copies, which the caller must have zeroed and sized to the allele count plus one, as
// codes index it directly. Returns typed individuals, not copies.
int32_t countAlleleCopies(const DataSet& data, int p, int l, int32_t* copies) {
    const Population& pop = data.populations[static_cast<std::size_t>(p)];
    const Genotype* column = data.column(l) + pop.firstIndividual;
    int32_t typed = 0;
    for (int32_t t = 0; t < pop.individualCount; ++t) {
        const Genotype g = column[t];
        if (!g.typed()) continue;
        copies[g.first] += 1;
        copies[g.second] += 1;
        ++typed;
    }
    return typed;
}

AlleleFrequencies::AlleleFrequencies(const DataSet& data, int threads) {
    const int pops = data.popCount();
    const int loci = data.locusCount();
    loci_ = static_cast<std::size_t>(loci);
    pops_ = static_cast<std::size_t>(pops);
    offset_.resize(loci_);
    slots_.resize(loci_);
    for (int l = 0; l < loci; ++l) {
        // Slot 0 of each locus stands for the missing code, so that codes index directly. Loci of
        // 2 and 3 alleles get 3 and 4 slots, offsets 0 and 3, and a stride of 7.
        offset_[static_cast<std::size_t>(l)] = stride_;
        slots_[static_cast<std::size_t>(l)] =
            static_cast<std::size_t>(data.loci[static_cast<std::size_t>(l)].alleleCount) + 1;
        stride_ += slots_[static_cast<std::size_t>(l)];
    }
    freq_.assign(stride_ * pops_, 0.0f);
    pooled_.assign(stride_, 0.0f);
    typed_.assign(loci_ * pops_, 0);
    typedTotal_.assign(loci_, 0);
    across_.assign(stride_ * pops_, 0.0f);

    // Each locus on its own: its frequencies in every population, the same across populations,
    // and the pooled ones.
    inParts(loci_, threads, kLociPerThread, [&](std::size_t first, std::size_t last) {
        // Each block of loci has its own buffers, reused from locus to locus.
        std::vector<int32_t> copies;
        std::vector<float> weight(pops_);
        for (std::size_t l = first; l < last; ++l) {
            const int32_t k = data.loci[l].alleleCount;
            const int li = static_cast<int>(l);
            for (int p = 0; p < pops; ++p) {
                copies.assign(static_cast<std::size_t>(k) + 1, 0);
                const int32_t typed = countAlleleCopies(data, p, li, copies.data());
                typed_[static_cast<std::size_t>(p) * loci_ + l] = typed;
                typedTotal_[l] += typed;
                // A population with nobody typed keeps the zeros of the initial fill, and nothing
                // is divided by zero.
                if (typed == 0) continue;
                const long double twice = 2.0L * typed;
                // A locus's block holds one row of slots per population: with the loci above and 2
                // populations, locus 1 in population 1 starts at 3 * 2 + 1 * 4 = 10.
                float* freq = freq_.data() + offset_[l] * pops_ + static_cast<std::size_t>(p) * slots_[l];
                for (int32_t i = 1; i <= k; ++i)
                    freq[i] = static_cast<float>(static_cast<long double>(copies[static_cast<std::size_t>(i)]) / twice);
            }
            for (std::size_t slot = offset_[l]; slot < offset_[l] + static_cast<std::size_t>(k) + 1; ++slot)
                for (std::size_t p = 0; p < pops_; ++p)
                    across_[slot * pops_ + p] = population(static_cast<int>(p), li)[slot - offset_[l]];

            // Each population's weight is its share of the typed individuals of the locus, rounded
            // to float; the pooled frequency is rounded to float after every population's term.
            for (int p = 0; p < pops; ++p) {
                const int32_t typed = this->typed(p, li);
                // The total is complete only after the loop over populations above. With 30 and 10
                // typed the weights are 0.75 and 0.25.
                weight[static_cast<std::size_t>(p)] =
                    typed == 0 ? 0.0f
                               : static_cast<float>(static_cast<long double>(typed) /
                                                    static_cast<long double>(typedTotal(li)));
            }
            float* pooled = pooled_.data() + offset_[l];
            for (int32_t i = 1; i <= k; ++i)
                for (int p = 0; p < pops; ++p) {
                    if (this->typed(p, li) == 0) continue;
                    const long double term = static_cast<long double>(weight[static_cast<std::size_t>(p)]) *
                                             static_cast<long double>(population(p, li)[i]);
                    // Frequencies 0.5 and 0.1 under those weights pool to 0.375 + 0.025 = 0.4.
                    // Because of the rounding at each step, the order of the populations can
                    // affect the last bits.
                    pooled[i] = static_cast<float>(static_cast<long double>(pooled[i]) + term);
                }
        }
    });
}
