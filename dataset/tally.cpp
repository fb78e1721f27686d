#include "dataset/tally.h"

#include <algorithm>

void PairTally::reset(int32_t allelesOfA, int32_t allelesOfB) {
    kA = allelesOfA;
    kB = allelesOfB;
    n = 0;
    hap.assign(static_cast<std::size_t>(kA + 1) * static_cast<std::size_t>(kB + 1), 0.0f);
    allelesA.assign(static_cast<std::size_t>(kA) + 1, 0);
    homsA.assign(static_cast<std::size_t>(kA) + 1, 0);
    allelesB.assign(static_cast<std::size_t>(kB) + 1, 0);
    homsB.assign(static_cast<std::size_t>(kB) + 1, 0);
}

void PairTally::clear() {
    if (n == 0) return;
    // T(i, j) can be non-zero only where allele i was counted at the first locus and allele j at
    // the second.
    for (int i = 1; i <= kA; ++i) {
        if (allelesA[i] == 0) continue;
        for (int j = 1; j <= kB; ++j)
            if (allelesB[j] != 0) t(i, j) = 0.0f;
        allelesA[i] = 0;
        homsA[i] = 0;
    }
    std::fill(allelesB.begin(), allelesB.end(), 0);
    std::fill(homsB.begin(), homsB.end(), 0);
    n = 0;
}

void PairTally::add(Genotype a, Genotype b) {
    const int a1 = a.first, a2 = a.second, b1 = b.first, b2 = b.second;
    const bool homA = a1 == a2;
    const bool homB = b1 == b2;
    if (homA && homB) {
        t(a1, b1) += 2.0f;
    } else if (homA) {
        t(a1, b1) += 1.0f;
        t(a1, b2) += 1.0f;
    } else if (homB) {
        t(a1, b1) += 1.0f;
        t(a2, b1) += 1.0f;
    } else {
        t(a1, b1) += 0.5f;
        t(a2, b1) += 0.5f;
        t(a1, b2) += 0.5f;
        t(a2, b2) += 0.5f;
    }
    allelesA[a1] += 1;
    allelesA[a2] += 1;
    allelesB[b1] += 1;
    allelesB[b2] += 1;
    if (homA) homsA[a1] += 1;
    if (homB) homsB[b1] += 1;
    n += 1;
}

void PairTally::addAll(const PairTally& other) {
    for (std::size_t c = 0; c < hap.size(); ++c) hap[c] += other.hap[c];
    for (int i = 1; i <= kA; ++i) {
        allelesA[i] += other.allelesA[i];
        homsA[i] += other.homsA[i];
    }
    for (int j = 1; j <= kB; ++j) {
        allelesB[j] += other.allelesB[j];
        homsB[j] += other.homsB[j];
    }
    n += other.n;
}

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
