// The bit-plane tally of two loci of two alleles against the general tally, on random data sets:
// word boundaries of the planes, missing genotypes, loci of other allele counts beside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dataset/biallelic.h"
#include "dataset/compact.h"
#include "dataset/dataset.h"
#include "dataset/frequencies.h"
#include "dataset/tally.h"

namespace {

struct LocusShape {
    int alleles;
    double missing;  // chance that an individual is untyped
    double allele1;  // chance of allele 1 at each position (two-allele loci)
};

// Individuals in populations of the given sizes; each locus drawn with its shape.
DataSet randomDataSet(std::mt19937_64& rng, const std::vector<int>& populationSizes,
                      const std::vector<LocusShape>& shapes) {
    DataSetBuilder builder;
    std::vector<Locus> loci(shapes.size());
    for (std::size_t l = 0; l < shapes.size(); ++l) {
        loci[l].name = "L" + std::to_string(l);
        loci[l].alleleCount = shapes[l].alleles;
    }
    builder.setLoci(loci);
    auto unit = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };  // [0, 1), the same on every library
    std::vector<Genotype> row(shapes.size());
    for (std::size_t p = 0; p < populationSizes.size(); ++p) {
        builder.beginPopulation("P" + std::to_string(p), populationSizes[p]);
        for (int i = 0; i < populationSizes[p]; ++i) {
            for (std::size_t l = 0; l < shapes.size(); ++l) {
                const LocusShape& s = shapes[l];
                if (unit() < s.missing) {
                    row[l] = Genotype{};
                    continue;
                }
                auto allele = [&] {
                    if (s.alleles == 2) return static_cast<AlleleCode>(unit() < s.allele1 ? 1 : 2);
                    return static_cast<AlleleCode>(1 + rng() % static_cast<uint64_t>(s.alleles));
                };
                row[l].first = allele();
                row[l].second = allele();
            }
            builder.addIndividual(row.data());
        }
    }
    return builder.finish();
}

void expectSameTally(const PairTally& got, const PairTally& want) {
    EXPECT_EQ(got.kA, want.kA);
    EXPECT_EQ(got.kB, want.kB);
    EXPECT_EQ(got.n, want.n);
    EXPECT_EQ(got.halves, want.halves);
    EXPECT_EQ(got.allelesA, want.allelesA);
    EXPECT_EQ(got.homsA, want.homsA);
    EXPECT_EQ(got.allelesB, want.allelesB);
    EXPECT_EQ(got.homsB, want.homsB);
}

}  // namespace

TEST(BiallelicPlanes, TallyEqualsTheGeneralTallyOnRandomData) {
    // Loci of two alleles with no, some, most and all genotypes missing, common and rare allele
    // 1, allele 1 absent or fixed; loci of one, three and five alleles, which have no planes.
    const std::vector<LocusShape> shapes = {
        {2, 0.0, 0.5}, {2, 0.1, 0.3}, {3, 0.1, 0.0},  {2, 0.5, 0.9}, {2, 0.0, 0.02}, {2, 1.0, 0.5},
        {2, 0.2, 0.0}, {5, 0.0, 0.0}, {2, 0.05, 1.0}, {1, 0.1, 0.0}, {2, 0.9, 0.5},
    };
    // Totals on both sides of the 64-individual words, one population or several, an empty one.
    struct Case {
        std::vector<int> populations;
    } cases[] = {
        {{0}}, {{1}}, {{63}}, {{64}}, {{65}}, {{30, 34}}, {{31, 0, 34}}, {{100, 27, 1}}, {{128}}, {{7, 250, 300, 11}},
    };
    std::mt19937_64 rng(20261225);
    for (const Case& c : cases) {
        for (int draw = 0; draw < 3; ++draw) {
            const DataSet data = randomDataSet(rng, c.populations, shapes);
            SCOPED_TRACE(testing::Message() << data.individualCount << " individuals in " << data.popCount()
                                            << " populations, draw " << draw);
            const BiallelicPlanes planes(data);
            PairTally got, all, pop, pooled;
            for (int a = 0; a < data.locusCount(); ++a) {
                // Without individuals there are no planes: the general tally takes the pairs.
                EXPECT_EQ(planes.biallelic(a),
                          shapes[static_cast<std::size_t>(a)].alleles == 2 && data.individualCount > 0)
                    << a;
                for (int b = 0; b < data.locusCount(); ++b) {
                    if (!planes.biallelic(a) || !planes.biallelic(b)) continue;
                    SCOPED_TRACE(testing::Message() << "loci " << a << " and " << b);
                    planes.tally(a, b, got);
                    tallyAll(data, a, b, all);
                    expectSameTally(got, all);
                    // The pooled tally of the population by population pass gives the same counts.
                    pop.reset(2, 2);
                    pooled.reset(2, 2);
                    for (int p = 0; p < data.popCount(); ++p) {
                        pop.clear();
                        tallyPopulation(data, p, a, b, pop, pooled);
                    }
                    expectSameTally(got, pooled);
                }
            }
        }
    }
}

// The steps that go locus by locus before the pairs (alleles compacted, frequencies, planes) are
// shared by threads in runs of loci: every number must be the same for any number of threads,
// with several runs of loci and a last run that is shorter.
TEST(PreparedLociByThreads, SameForAnyNumberOfThreads) {
    std::vector<LocusShape> shapes;
    for (int l = 0; l < 301; ++l)
        shapes.push_back(l % 3 == 0 ? LocusShape{2, 0.1, 0.3} : LocusShape{2 + l % 9, 0.05 * (l % 4), 0.0});
    std::mt19937_64 rng(7);
    const DataSet raw = randomDataSet(rng, {20, 0, 35, 9}, shapes);
    const DataSet one = compactAlleles(raw, 1);
    const BiallelicPlanes planesOne(one, 1);
    const AlleleFrequencies freqOne(one, 1);
    for (int threads : {2, 3, 8, 64}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const DataSet many = compactAlleles(raw, threads);
        ASSERT_EQ(many.genotypes.size(), one.genotypes.size());
        for (std::size_t g = 0; g < one.genotypes.size(); ++g) {
            ASSERT_EQ(many.genotypes[g].first, one.genotypes[g].first) << g;
            ASSERT_EQ(many.genotypes[g].second, one.genotypes[g].second) << g;
        }
        const AlleleFrequencies freq(many, threads);
        const BiallelicPlanes planes(many, threads);
        PairTally a, b;
        for (int l = 0; l < one.locusCount(); ++l) {
            const int k = one.loci[static_cast<std::size_t>(l)].alleleCount;
            ASSERT_EQ(many.loci[static_cast<std::size_t>(l)].alleleCount, k) << l;
            EXPECT_EQ(many.loci[static_cast<std::size_t>(l)].labels, one.loci[static_cast<std::size_t>(l)].labels);
            EXPECT_EQ(freq.typedTotal(l), freqOne.typedTotal(l));
            for (int c = 1; c <= k; ++c) {
                EXPECT_EQ(freq.pooled(l)[c], freqOne.pooled(l)[c]) << l << " " << c;
                for (int p = 0; p < one.popCount(); ++p) {
                    EXPECT_EQ(freq.population(p, l)[c], freqOne.population(p, l)[c]);
                    EXPECT_EQ(freq.acrossPopulations(l, c)[p], freqOne.acrossPopulations(l, c)[p]);
                    EXPECT_EQ(freq.typed(p, l), freqOne.typed(p, l));
                }
            }
            ASSERT_EQ(planes.biallelic(l), planesOne.biallelic(l)) << l;
            if (planes.biallelic(l) && l > 0 && planes.biallelic(l - 3 < 0 ? 0 : l - 3)) {
                planes.tally(l - 3 < 0 ? 0 : l - 3, l, a);
                planesOne.tally(l - 3 < 0 ? 0 : l - 3, l, b);
                expectSameTally(a, b);
            }
        }
    }
}
