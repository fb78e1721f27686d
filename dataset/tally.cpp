/*
 * Keeps the counts of a locus pair: sizing, zeroing and merging tallies, and filling them from the
 * genotype columns. A tally is sized with reset before individuals are added, and it is then
 * reused for population after population by zeroing only what was touched. An individual enters
 * only when typed at both loci, so all counts of a tally rest on the same n individuals.
 */
#include "dataset/tally.h"

#include <algorithm>

void PairTally::reset(int32_t allelesOfA, int32_t allelesOfB) {
    kA = allelesOfA;
    kB = allelesOfB;
    n = 0;
    // Codes start at 1, so row 0 and column 0 are spare and codes index directly. With kA = 2 and
    // kB = 3 there are 3 * 4 = 12 cells, and cell(2, 3) is 11, the last.
    halves.assign(static_cast<std::size_t>(kA + 1) * static_cast<std::size_t>(kB + 1), 0);
    allelesA.assign(static_cast<std::size_t>(kA) + 1, 0);
    homsA.assign(static_cast<std::size_t>(kA) + 1, 0);
    allelesB.assign(static_cast<std::size_t>(kB) + 1, 0);
    homsB.assign(static_cast<std::size_t>(kB) + 1, 0);
    // clear() lists at most kB alleles, so it never has to allocate after this.
    countedB.reserve(static_cast<std::size_t>(kB));
}

void PairTally::clear() {
    // add() raises n with every individual, so n = 0 means that all counts are still zero.
    if (n == 0) return;
    // T(i, j) can be non-zero only where allele i was counted at the first locus and allele j at
    // the second.
    countedB.clear();
    // The list is collected once, before allelesB is zeroed, and then used for every row.
    for (int j = 1; j <= kB; ++j)
        if (allelesB[static_cast<std::size_t>(j)] != 0) countedB.push_back(j);
    for (int i = 1; i <= kA; ++i) {
        const std::size_t ui = static_cast<std::size_t>(i);
        if (allelesA[ui] == 0) continue;
        int32_t* row = halves.data() + cell(i, 0);
        for (int32_t j : countedB) row[j] = 0;
        allelesA[ui] = 0;
        homsA[ui] = 0;
    }
    std::fill(allelesB.begin(), allelesB.end(), 0);
    std::fill(homsB.begin(), homsB.end(), 0);
    n = 0;
}

// Cells are added by position, so both tallies must have been reset to the same allele counts.
void PairTally::addAll(const PairTally& other) {
    for (std::size_t c = 0; c < halves.size(); ++c) halves[c] += other.halves[c];
    for (int i = 1; i <= kA; ++i) {
        const std::size_t ui = static_cast<std::size_t>(i);
        allelesA[ui] += other.allelesA[ui];
        homsA[ui] += other.homsA[ui];
    }
    for (int j = 1; j <= kB; ++j) {
        const std::size_t uj = static_cast<std::size_t>(j);
        allelesB[uj] += other.allelesB[uj];
        homsB[uj] += other.homsB[uj];
    }
    n += other.n;
}

// Both tallies must already be sized for these loci. `pooled` is not cleared here, so it
// accumulates over successive calls.
void tallyPopulation(const DataSet& data, int p, int locusA, int locusB, PairTally& pop, PairTally& pooled) {
    const Population& population = data.populations[static_cast<std::size_t>(p)];
    const Genotype* a = data.column(locusA) + population.firstIndividual;
    const Genotype* b = data.column(locusB) + population.firstIndividual;
    for (int32_t t = 0; t < population.individualCount; ++t) {
        if (!a[t].typed() || !b[t].typed()) continue;
        pop.add(a[t], b[t]);
        pooled.add(a[t], b[t]);
    }
}

// Counts are set to zero, not subtracted, so `pop` must hold this population alone. The typed test
// has to match that of tallyPopulation to reach the same cells.
void untallyPopulation(const DataSet& data, int p, int locusA, int locusB, PairTally& pop) {
    const Population& population = data.populations[static_cast<std::size_t>(p)];
    const Genotype* a = data.column(locusA) + population.firstIndividual;
    const Genotype* b = data.column(locusB) + population.firstIndividual;
    for (int32_t t = 0; t < population.individualCount; ++t) {
        if (!a[t].typed() || !b[t].typed()) continue;
        const int a1 = a[t].first, a2 = a[t].second, b1 = b[t].first, b2 = b[t].second;
        pop.halves[pop.cell(a1, b1)] = 0;
        pop.halves[pop.cell(a2, b1)] = 0;
        pop.halves[pop.cell(a1, b2)] = 0;
        pop.halves[pop.cell(a2, b2)] = 0;
        pop.allelesA[static_cast<std::size_t>(a1)] = pop.allelesA[static_cast<std::size_t>(a2)] = 0;
        pop.allelesB[static_cast<std::size_t>(b1)] = pop.allelesB[static_cast<std::size_t>(b2)] = 0;
        // Zeroed for heterozygotes too, which does no harm since the whole tally ends at zero.
        pop.homsA[static_cast<std::size_t>(a1)] = 0;
        pop.homsB[static_cast<std::size_t>(b1)] = 0;
    }
    pop.n = 0;
}

void tallyAll(const DataSet& data, int locusA, int locusB, PairTally& pooled) {
    pooled.reset(data.loci[static_cast<std::size_t>(locusA)].alleleCount,
                 data.loci[static_cast<std::size_t>(locusB)].alleleCount);
    const Genotype* a = data.column(locusA);
    const Genotype* b = data.column(locusB);
    // Runs over the stored individuals without regard to population boundaries.
    for (int32_t t = 0; t < data.individualCount; ++t)
        if (a[t].typed() && b[t].typed()) pooled.add(a[t], b[t]);
}
