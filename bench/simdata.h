// Simulated genotype data for the permutation benchmarks: populations of diploid individuals at
// multi-allelic loci, every allele drawn from a skewed spectrum, optionally with the first allele
// at a locus copied from the locus before (linkage), from a fixed seed.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "stats/randomstream.h"

struct SimulationShape {
    int populations = 40;
    std::vector<int> perPopulation;  // individuals of each population
    std::vector<int> alleles;        // per locus
    double exponent = 1.2;           // allele k (0-based) has weight 1 / (k + 1)^exponent
    bool shuffleSpectrum = false;    // each population ranks the alleles of each locus in its own order
    double copyFirst = 0;            // chance that an individual's first allele copies the locus before's
    double missing = 0;              // chance that a genotype is missing
    uint64_t seed = 1;
};

inline double uniform01(RandomStream& rng) { return static_cast<double>(rng.next() >> 11) * 0x1.0p-53; }

inline DataSet simulate(const SimulationShape& shape) {
    RandomStream rng = RandomStream::forKey({shape.seed, 0x5157u});
    const std::size_t loci = shape.alleles.size();
    DataSetBuilder b;
    std::vector<Locus> locusList(loci);
    for (std::size_t l = 0; l < loci; ++l) {
        locusList[l].name = "L" + std::to_string(l + 1);
        locusList[l].alleleCount = shape.alleles[l];
    }
    b.setLoci(locusList);
    std::vector<Genotype> row(loci);
    std::vector<std::vector<double>> cumulative(loci);
    for (int p = 0; p < shape.populations; ++p) {
        for (std::size_t l = 0; l < loci; ++l) {
            const int k = shape.alleles[l];
            std::vector<int> rank(static_cast<std::size_t>(k));
            for (int a = 0; a < k; ++a) rank[static_cast<std::size_t>(a)] = a;
            if (shape.shuffleSpectrum) rng.shuffle(rank.data(), rank.size());
            std::vector<double>& c = cumulative[l];
            c.assign(static_cast<std::size_t>(k), 0);
            double total = 0;
            for (int a = 0; a < k; ++a) {
                total += 1 / std::pow(rank[static_cast<std::size_t>(a)] + 1.0, shape.exponent);
                c[static_cast<std::size_t>(a)] = total;
            }
            for (double& v : c) v /= total;
        }
        auto draw = [&](std::size_t l) {
            const double u = uniform01(rng);
            const std::vector<double>& c = cumulative[l];
            std::size_t a = 0;
            while (a + 1 < c.size() && u >= c[a]) ++a;
            return static_cast<AlleleCode>(a + 1);
        };
        const int n = shape.perPopulation[static_cast<std::size_t>(p)];
        b.beginPopulation("P" + std::to_string(p + 1), n);
        for (int t = 0; t < n; ++t) {
            for (std::size_t l = 0; l < loci; ++l) {
                AlleleCode first = draw(l);
                if (l > 0 && shape.copyFirst > 0 && uniform01(rng) < shape.copyFirst && row[l - 1].typed() &&
                    row[l - 1].first <= shape.alleles[l])
                    first = row[l - 1].first;
                row[l] = Genotype{first, draw(l)};
            }
            for (std::size_t l = 0; l < loci; ++l)
                if (shape.missing > 0 && uniform01(rng) < shape.missing) row[l] = Genotype{};
            b.addIndividual(row.data());
        }
    }
    return b.finish();
}
