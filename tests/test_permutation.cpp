// Permutation tests of locus pairs: the random streams, the lean statistic against the full
// computation, the ties rule and the smallest p, stratified pooling, determinism and the
// independence from threads and selections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "dataset/selection.h"
#include "dataset/tally.h"
#include "stats/pairstats.h"
#include "stats/permutation.h"
#include "stats/randomstream.h"
#include "stats/screen.h"
#include "tests/cases.h"
#include "tests/support.h"

namespace {

Genotype gt(int a, int b) { return Genotype{static_cast<AlleleCode>(a), static_cast<AlleleCode>(b)}; }

// A data set of populations of individuals, each a row of genotypes over loci of the given
// allele counts.
DataSet buildData(const std::vector<int>& alleles, const std::vector<std::vector<std::vector<Genotype>>>& pops) {
    DataSetBuilder b;
    std::vector<Locus> loci(alleles.size());
    for (std::size_t l = 0; l < alleles.size(); ++l) {
        loci[l].name = "L" + std::to_string(l + 1);
        loci[l].alleleCount = alleles[l];
    }
    b.setLoci(loci);
    for (std::size_t p = 0; p < pops.size(); ++p) {
        b.beginPopulation("P" + std::to_string(p + 1), static_cast<int32_t>(pops[p].size()));
        for (const std::vector<Genotype>& row : pops[p]) b.addIndividual(row.data());
    }
    return b.finish();
}

// Two loci: every population a list of two-locus genotypes.
DataSet twoLocusData(int kA, int kB, const std::vector<std::vector<TwoLocus>>& pops) {
    std::vector<std::vector<std::vector<Genotype>>> rows(pops.size());
    for (std::size_t p = 0; p < pops.size(); ++p)
        for (const TwoLocus& g : pops[p]) rows[p].push_back({gt(g.a1, g.a2), gt(g.b1, g.b2)});
    return buildData({kA, kB}, rows);
}

PairStatistics populationStats(const DataSet& data, int p, int a, int b) {
    PairTally pop, pooled;
    pop.reset(data.loci[static_cast<std::size_t>(a)].alleleCount, data.loci[static_cast<std::size_t>(b)].alleleCount);
    pooled.reset(pop.kA, pop.kB);
    tallyPopulation(data, p, a, b, pop, pooled);
    PairStatistics s;
    computePairStatistics(pop, nullptr, nullptr, nullptr, s);
    return s;
}

PairStatistics pooledStats(const DataSet& data, int a, int b) {
    PairTally pop, pooled;
    pop.reset(data.loci[static_cast<std::size_t>(a)].alleleCount, data.loci[static_cast<std::size_t>(b)].alleleCount);
    pooled.reset(pop.kA, pop.kB);
    for (int p = 0; p < data.popCount(); ++p) {
        tallyPopulation(data, p, a, b, pop, pooled);
        pop.clear();
    }
    PairStatistics s;
    computePairStatistics(pooled, nullptr, nullptr, nullptr, s);
    return s;
}

PermutationResult testPopulation(const DataSet& data, int p, int a, int b, const PermutationSettings& settings) {
    PermutationWork work;
    PermutationResult r;
    permutePopulationPair(data, p, a, b, populationStats(data, p, a, b), settings, work, r);
    return r;
}

PermutationResult testPooled(const DataSet& data, int a, int b, const PermutationSettings& settings) {
    PermutationWork work;
    PermutationResult r;
    permutePooledPair(data, a, b, pooledStats(data, a, b), settings, work, r);
    return r;
}

PermutationSettings settingsOf(int64_t n, uint64_t seed = 7, bool perAllele = false) {
    PermutationSettings s;
    s.permutations = n;
    s.seed = seed;
    s.perAllele = perAllele;
    return s;
}

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Random data sets of every kind the statistics meet: small and larger samples, few and many
// alleles, skewed frequencies, missing genotypes, several populations.
DataSet randomData(RandomStream& rng) {
    const int loci = 2 + static_cast<int>(rng.below(3));
    std::vector<int> alleles(static_cast<std::size_t>(loci));
    for (int& k : alleles) k = 2 + static_cast<int>(rng.below(9));
    const int pops = 1 + static_cast<int>(rng.below(4));
    std::vector<std::vector<std::vector<Genotype>>> rows(static_cast<std::size_t>(pops));
    for (auto& pop : rows) {
        const int n = 1 + static_cast<int>(rng.below(45));
        for (int t = 0; t < n; ++t) {
            std::vector<Genotype> row;
            for (int k : alleles) {
                if (rng.below(20) == 0) {
                    row.push_back(gt(0, 0));
                    continue;
                }
                // Low codes more often: the square of a uniform index.
                auto draw = [&] {
                    const uint32_t u = rng.below(static_cast<uint32_t>(k * k));
                    int c = 1;
                    while (static_cast<uint32_t>(c * c) <= u) ++c;
                    return c;
                };
                row.push_back(gt(draw(), draw()));
            }
            pop.push_back(row);
        }
    }
    return buildData(alleles, rows);
}

TEST(RandomStream, IsTheWellKnownGenerator) {
    // The first outputs of xoshiro256** from the state {1, 2, 3, 4}, and of SplitMix64 from 0.
    RandomStream x(1, 2, 3, 4);
    const uint64_t expected[] = {11520u, 0u, 1509978240u, 1215971899390074240u};
    for (uint64_t e : expected) EXPECT_EQ(x.next(), e);
    uint64_t state = 0;
    EXPECT_EQ(splitMix64(state), 0xE220A8397B1DCDAFull);

    // The stream of a key, its bounded integers and shuffles never change (results of a seed
    // must be the same on every system).
    RandomStream k = RandomStream::forKey({1, 2, 3});
    int items[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    k.shuffle(items, 10);
    const std::vector<int> shuffled(items, items + 10);
    EXPECT_EQ(shuffled, (std::vector<int>{2, 1, 7, 6, 9, 5, 3, 0, 8, 4}));
    EXPECT_EQ(k.below(1000000), 153057u);
    EXPECT_NE(RandomStream::forKey({1, 2, 3}).next(), RandomStream::forKey({1, 2, 4}).next());
    EXPECT_NE(RandomStream::forKey({1, 2, 3}).next(), RandomStream::forKey({2, 1, 3}).next());
}

TEST(RandomStream, BoundedIntegersAreUniform) {
    // 3 does not divide 2^32: a plain modulo or multiply would favour some values.
    RandomStream rng = RandomStream::forKey({5});
    int counts[3] = {0, 0, 0};
    const int draws = 300000;
    for (int i = 0; i < draws; ++i) ++counts[rng.below(3)];
    for (int c : counts) EXPECT_NEAR(c, draws / 3, 800);
    for (uint32_t range : {1u, 2u, 7u, 0x80000001u, 0xFFFFFFFFu})
        for (int i = 0; i < 1000; ++i) EXPECT_LT(rng.below(range), range);
}

// The statistic of the shuffles is the full computation's chi-square, bit for bit, and the
// allele pairs' own chi-squares are the screen's.
TEST(Permutation, LeanStatisticEqualsTheFullComputation) {
    RandomStream rng = RandomStream::forKey({99});
    int tested = 0, untested = 0, allelePairs = 0;
    for (int round = 0; round < 400; ++round) {
        const DataSet data = randomData(rng);
        for (int a = 0; a < data.locusCount(); ++a)
            for (int b = a + 1; b < data.locusCount(); ++b)
                for (int p = -1; p < data.popCount(); ++p) {
                    const PairStatistics s = p < 0 ? pooledStats(data, a, b) : populationStats(data, p, a, b);
                    PermutationWork work;
                    PermutationResult r;
                    if (p < 0)
                        permutePooledPair(data, a, b, s, settingsOf(0, 1, true), work, r);
                    else
                        permutePopulationPair(data, p, a, b, s, settingsOf(0, 1, true), work, r);
                    ASSERT_EQ(r.tested, hasPermutationTest(s));
                    if (!r.tested) {
                        ++untested;
                        EXPECT_TRUE(std::isnan(r.p()));
                        continue;
                    }
                    ++tested;
                    ASSERT_EQ(bitsOf(r.observed), bitsOf(s.chiTotal)) << r.observed << " " << s.chiTotal;
                    EXPECT_EQ(r.p(), 1.0);  // no shuffles
                    AlleleScreen screen;
                    screenAllelePairs(s, 0.05, screen);
                    for (int i = 1; i <= s.kA; ++i)
                        for (int j = 1; j <= s.kB; ++j) {
                            ASSERT_EQ(r.alleleTested(i, j), s.d(i, j) != 0) << i << " " << j;
                            if (!r.alleleTested(i, j)) continue;
                            ++allelePairs;
                            const std::size_t c = static_cast<std::size_t>(i) * (static_cast<std::size_t>(s.kB) + 1) +
                                                  static_cast<std::size_t>(j);
                            ASSERT_EQ(bitsOf(r.alleleObserved[c]), bitsOf(screen.chi(i, j)));
                        }
                }
    }
    // The cases must exercise both outcomes.
    EXPECT_GT(tested, 1000);
    EXPECT_GT(untested, 100);
    EXPECT_GT(allelePairs, 20000);
}

TEST(Permutation, TiesRule) {
    const float obs = 12.5f;
    EXPECT_TRUE(reachesObserved(obs, obs));
    EXPECT_TRUE(reachesObserved(std::nextafter(obs, 0.0f), obs));  // one float step below: a tie
    EXPECT_TRUE(reachesObserved(static_cast<float>(12.5 * (1 - 0.9e-6)), obs));
    EXPECT_FALSE(reachesObserved(static_cast<float>(12.5 * (1 - 1.1e-6)), obs));
    EXPECT_TRUE(reachesObserved(20.0f, obs));
    EXPECT_TRUE(reachesObserved(0.0f, 0.0f));

    // Ten individuals, five (1,1 | 2,2) and five (2,2 | 1,1): the only shuffles that reach the
    // observed chi-square give that table or its mirror image (2 of the 252 ways to place the B
    // genotypes), with the same statistic: they count (about 200 of 25,200), where a strict
    // comparison would count none.
    const DataSet ten = twoLocusData(2, 2, {tenIndividuals()});
    const PermutationResult r = testPopulation(ten, 0, 0, 1, settingsOf(25200));
    ASSERT_TRUE(r.tested);
    EXPECT_NEAR(static_cast<double>(r.atLeast), 200.0, 45.0);
}

TEST(Permutation, SmallestPIsOneOverNPlusOne) {
    // Thirty individuals in complete association: 2 of the C(30, 15) placements reach it.
    std::vector<TwoLocus> linked(15, TwoLocus{1, 1, 2, 2});
    linked.insert(linked.end(), 15, TwoLocus{2, 2, 1, 1});
    const DataSet data = twoLocusData(2, 2, {linked});
    const PermutationResult r = testPopulation(data, 0, 0, 1, settingsOf(999, 7, true));
    ASSERT_TRUE(r.tested);
    EXPECT_EQ(r.atLeast, 0);
    EXPECT_EQ(r.p(), 1.0 / 1000);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(r.alleleP(i, j), 1.0 / 1000) << i << j;
}

// Two populations whose genotypes at the second locus are all alike within each: pooled, the
// loci look associated (population structure), but no shuffle within the populations can change
// the table, so every shuffle ties and p_perm = 1.  A shuffle that moved a genotype between the
// populations, or alleles between individuals ("1 2" into "1 1" and "2 2"), would change it.
TEST(Permutation, PooledShufflesStayWithinEachPopulation) {
    std::vector<TwoLocus> first, second;
    for (int t = 0; t < 12; ++t) first.push_back(t % 2 ? TwoLocus{1, 1, 1, 2} : TwoLocus{1, 2, 1, 2});
    for (int t = 0; t < 12; ++t) second.push_back(t % 3 ? TwoLocus{2, 2, 3, 3} : TwoLocus{1, 2, 3, 3});
    const DataSet data = twoLocusData(2, 3, {first, second});
    const PairStatistics pooled = pooledStats(data, 0, 1);
    ASSERT_TRUE(hasPermutationTest(pooled));
    const PermutationResult r = testPooled(data, 0, 1, settingsOf(999, 7, true));
    ASSERT_TRUE(r.tested);
    EXPECT_EQ(r.atLeast, 999);
    EXPECT_EQ(r.p(), 1.0);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j)
            if (r.alleleTested(i, j)) {
                EXPECT_EQ(r.alleleP(i, j), 1.0) << i << j;
            }

    // The same individuals as one population are shuffled across the old boundary: the
    // association is then far beyond chance.
    std::vector<TwoLocus> merged = first;
    merged.insert(merged.end(), second.begin(), second.end());
    const PermutationResult one = testPopulation(twoLocusData(2, 3, {merged}), 0, 0, 1, settingsOf(999));
    ASSERT_TRUE(one.tested);
    EXPECT_EQ(one.observed, r.observed);
    EXPECT_LT(one.p(), 0.01);
}

TEST(Permutation, PairsWithoutAnOverallTestHaveNone) {
    const std::vector<std::vector<TwoLocus>> cases[] = {
        {{{1, 1, 1, 2}, {1, 1, 2, 2}, {1, 1, 1, 1}, {1, 1, 2, 2}}},  // locus A fixed
        {{{1, 1, 1, 1}, {1, 2, 1, 2}, {2, 2, 2, 2}}},                // three individuals
        {{{1, 2, 1, 1}, {1, 2, 2, 2}, {1, 2, 1, 2}, {1, 2, 1, 1}}},  // zero denominators
        {{{0, 0, 1, 1}, {1, 2, 0, 0}}},                              // nobody typed at both
    };
    for (const auto& pops : cases) {
        const DataSet data = twoLocusData(2, 2, pops);
        const PermutationResult r = testPopulation(data, 0, 0, 1, settingsOf(99, 7, true));
        EXPECT_FALSE(r.tested);
        EXPECT_TRUE(std::isnan(r.p()));
        EXPECT_FALSE(r.alleleTested(1, 1));
    }
}

// A data set of four populations at four loci with real but moderate association.
DataSet moderateData() {
    RandomStream rng = RandomStream::forKey({2024});
    std::vector<std::vector<std::vector<Genotype>>> rows(4);
    for (auto& pop : rows)
        for (int t = 0; t < 20; ++t) {
            std::vector<Genotype> row;
            int carried = 1 + static_cast<int>(rng.below(5));
            for (int l = 0; l < 4; ++l) {
                const int first = rng.below(3) == 0 ? carried : 1 + static_cast<int>(rng.below(5));
                row.push_back(gt(first, 1 + static_cast<int>(rng.below(5))));
                carried = first;
            }
            pop.push_back(row);
        }
    return buildData({5, 5, 5, 5}, rows);
}

TEST(Permutation, SameSeedSameResultsWhateverTheThreadsOrSelection) {
    const DataSet data = moderateData();
    const PermutationSettings settings = settingsOf(499, 11, true);
    struct Key {
        int p, a, b;
    };
    std::vector<Key> keys;
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            for (int p = -1; p < 4; ++p) keys.push_back({p, a, b});
    auto run = [&](const DataSet& d, const Key& k) {
        return k.p < 0 ? testPooled(d, k.a, k.b, settings) : testPopulation(d, k.p, k.a, k.b, settings);
    };
    std::vector<PermutationResult> serial;
    for (const Key& k : keys) serial.push_back(run(data, k));

    // Pinned: the stream of a seed and the shuffle never change.
    EXPECT_EQ(serial[1].atLeast, 327);
    int informative = 0;
    for (const PermutationResult& r : serial)
        if (r.tested && r.atLeast > 20 && r.atLeast < 480) ++informative;
    EXPECT_GT(informative, 10);

    // Eight threads, each taking every eighth test from the end, with one work area each.
    std::vector<PermutationResult> threaded(keys.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            PermutationWork work;
            for (std::size_t i = keys.size() - 1 - static_cast<std::size_t>(t); i < keys.size(); i -= 8) {
                const Key& k = keys[i];
                if (k.p < 0)
                    permutePooledPair(data, k.a, k.b, pooledStats(data, k.a, k.b), settings, work, threaded[i]);
                else
                    permutePopulationPair(data, k.p, k.a, k.b, populationStats(data, k.p, k.a, k.b), settings, work,
                                          threaded[i]);
            }
        });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(threaded[i].atLeast, serial[i].atLeast) << i;
        EXPECT_EQ(threaded[i].alleleAtLeast, serial[i].alleleAtLeast) << i;
    }

    // Populations 2 and 4 at loci 2 and 4 only: the same results for the population pairs kept.
    const DataSet selected = selectFromDataSet(data, {1, 3}, {1, 3});
    for (int p : {0, 1}) {
        const PermutationResult r = testPopulation(selected, p, 0, 1, settings);
        const PermutationResult full = testPopulation(data, p == 0 ? 1 : 3, 1, 3, settings);
        EXPECT_EQ(r.atLeast, full.atLeast) << p;
        EXPECT_EQ(r.alleleAtLeast, full.alleleAtLeast) << p;
    }

    // Another seed, another stream; the pooled test has a stream of its own.
    int differ = 0;
    const PermutationSettings other = settingsOf(499, 12, true);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        const PermutationResult r =
            k.p < 0 ? testPooled(data, k.a, k.b, other) : testPopulation(data, k.p, k.a, k.b, other);
        if (r.atLeast != serial[i].atLeast) ++differ;
    }
    EXPECT_GT(differ, informative / 2);
    const DataSet single = selectFromDataSet(data, {0}, {0, 1});
    EXPECT_NE(testPooled(single, 0, 1, settings).atLeast, testPopulation(single, 0, 0, 1, settings).atLeast);
    EXPECT_EQ(testPooled(single, 0, 1, settings).observed, testPopulation(single, 0, 0, 1, settings).observed);
}

}  // namespace
