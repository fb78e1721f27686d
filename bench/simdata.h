// Simulated genotype data for the permutation benchmarks: populations of diploid individuals at
// multi-allelic loci, every allele drawn from a skewed spectrum, optionally with the first allele
// at a locus copied from the locus before (linkage), or with the loci in pairs (1, 2), (3, 4), ...
// whose two haplotypes per individual come from a two-locus haplotype table drawn per population
// from Dirichlet(c p q) (association of every strength and sign), from a fixed seed.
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
    double haplotypeTables = 0;      // c > 0: the loci in pairs, haplotypes from Dirichlet(c p q) tables
    uint64_t seed = 1;
};

inline double uniform01(RandomStream& rng) { return static_cast<double>(rng.next() >> 11) * 0x1.0p-53; }

// A standard normal draw (Box-Muller) and a gamma draw of the given shape (Marsaglia and Tsang,
// with the boost of shape + 1 below 1).
inline double normalDraw(RandomStream& rng) {
    double u = uniform01(rng);
    while (u <= 0) u = uniform01(rng);
    return std::sqrt(-2 * std::log(u)) * std::cos(6.283185307179586 * uniform01(rng));
}
inline double gammaDraw(RandomStream& rng, double shape) {
    if (shape < 1) {
        double u = uniform01(rng);
        while (u <= 0) u = uniform01(rng);
        return gammaDraw(rng, shape + 1) * std::pow(u, 1 / shape);
    }
    const double d = shape - 1.0 / 3, c = 1 / std::sqrt(9 * d);
    for (;;) {
        const double x = normalDraw(rng), v0 = 1 + c * x;
        if (v0 <= 0) continue;
        const double v = v0 * v0 * v0, u = uniform01(rng);
        if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v)) return d * v;
    }
}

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
        // The haplotype tables of the locus pairs, as cumulative probabilities over (i, j).
        std::vector<std::vector<double>> tables;
        if (shape.haplotypeTables > 0)
            for (std::size_t l = 0; l + 1 < loci; l += 2) {
                const std::vector<double>& ca = cumulative[l];
                const std::vector<double>& cb = cumulative[l + 1];
                std::vector<double> t;
                double total = 0;
                for (std::size_t i = 0; i < ca.size(); ++i)
                    for (std::size_t j = 0; j < cb.size(); ++j) {
                        const double pi = ca[i] - (i == 0 ? 0 : ca[i - 1]), qj = cb[j] - (j == 0 ? 0 : cb[j - 1]);
                        total += gammaDraw(rng, shape.haplotypeTables * pi * qj);
                        t.push_back(total);
                    }
                for (double& v : t) v /= total;
                tables.push_back(std::move(t));
            }
        const int n = shape.perPopulation[static_cast<std::size_t>(p)];
        b.beginPopulation("P" + std::to_string(p + 1), n);
        for (int t = 0; t < n; ++t) {
            if (shape.haplotypeTables > 0) {
                for (std::size_t l = 0; l + 1 < loci; l += 2) {
                    const std::vector<double>& h = tables[l / 2];
                    const std::size_t kb = cumulative[l + 1].size();
                    AlleleCode a[2], bb[2];
                    for (int copy = 0; copy < 2; ++copy) {
                        const double u = uniform01(rng);
                        std::size_t k = 0;
                        while (k + 1 < h.size() && u >= h[k]) ++k;
                        a[copy] = static_cast<AlleleCode>(k / kb + 1);
                        bb[copy] = static_cast<AlleleCode>(k % kb + 1);
                    }
                    row[l] = Genotype{a[0], a[1]};
                    row[l + 1] = Genotype{bb[0], bb[1]};
                }
                if (loci % 2 == 1) row[loci - 1] = Genotype{draw(loci - 1), draw(loci - 1)};
                for (std::size_t l = 0; l < loci; ++l)
                    if (shape.missing > 0 && uniform01(rng) < shape.missing) row[l] = Genotype{};
                b.addIndividual(row.data());
                continue;
            }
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
