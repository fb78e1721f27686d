// Permutation tests of locus pairs: the random streams, the lean statistic against the full
// computation of every shuffle, the ties rule and the smallest p, the stopping rule, T2 and its
// p against values computed apart, stratified pooling, determinism and the independence from
// threads and selections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "dataset/selection.h"
#include "dataset/tally.h"
#include "stats/pairstats.h"
#include "stats/permutation.h"
#include "stats/pvalue.h"
#include "stats/randomblocks.h"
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

// Blocks made by lanes give the stream's own outputs, across the lanes and the blocks; and bounded
// integers read from them, rejections included (2^31 + 1 rejects nearly half of all outputs),
// are the stream's, across the outputs made one by one and the blocks.
TEST(RandomStream, BlocksAreTheStreamItself) {
    using namespace randomblocks;
    if (lanesRun()) {
        RandomStream one = RandomStream::forKey({7, 1});
        RandomStream::State state = one.state();
        std::vector<uint32_t> block(kBlock);
        for (int b = 0; b < 3; ++b) {
            state = makeBlock(state, block.data());
            for (std::size_t l = 0; l < kLanes; ++l)
                for (std::size_t k = 0; k < kLaneSteps; ++k)
                    ASSERT_EQ(block[k * kLanes + l], static_cast<uint32_t>(one.next() >> 32))
                        << " block " << b << " lane " << l << " step " << k;
        }
        EXPECT_EQ(RandomStream(state).next(), one.next());
    }
    struct Case {
        uint64_t key;
        std::vector<uint32_t> ranges;  // taken in turn
    };
    const Case cases[] = {
        {1, {24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
        {2, {0x80000001u, 3, 0x80000001u, 1}},
        {3, {0xFFFFFFFFu, 962, 1}},
    };
    for (const Case& c : cases) {
        RandomStream stream = RandomStream::forKey({c.key});
        std::vector<uint32_t> buffer;
        BlockStream blocks(RandomStream::forKey({c.key}), buffer);
        for (int i = 0; i < 3 * static_cast<int>(kBlock); ++i) {
            const uint32_t range = c.ranges[static_cast<std::size_t>(i) % c.ranges.size()];
            ASSERT_EQ(blocks.below(range), stream.below(range)) << "key " << c.key << " draw " << i;
        }
    }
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
                    PermutationResult t;
                    PermutationSettings t2 = settingsOf(0);
                    t2.statistic = PermutationStatistic::t2;
                    if (p < 0)
                        permutePooledPair(data, a, b, s, t2, work, t);
                    else
                        permutePopulationPair(data, p, a, b, s, t2, work, t);
                    ASSERT_EQ(t.observedRanked, t2Of(s));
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

// The stopping rule over hand-counted sequences of shuffles (1: the shuffle reaches the observed
// statistic): where the H-th reaching comes, and p.
TEST(Permutation, SequentialStoppingRule) {
    struct Case {
        const char* sequence;
        int64_t n, h;
        int64_t shuffles, hits;
        double p;
    } cases[] = {
        {"0010100100", 10, 3, 8, 3, 3.0 / 8},     // the third at shuffle 8: p = 3 / 8
        {"111", 10, 3, 3, 3, 1.0},                // the first three: p = 1
        {"0001", 4, 1, 4, 1, 1.0 / 4},            // at the last allowed shuffle: H / N, not (1 + 1) / (N + 1)
        {"0100000000", 10, 2, 10, 1, 2.0 / 11},   // never twice: (1 + 1) / (10 + 1)
        {"0000000000", 10, 2, 10, 0, 1.0 / 11},   // never: the smallest p, 1 / (N + 1)
        {"1101100111", 10, 0, 10, 7, 8.0 / 11},   // H = 0: every shuffle, (1 + 7) / 11
        {"0110", 4, 20, 4, 2, 3.0 / 5},           // H beyond N: as H = 0
        {"10000000001", 11, 2, 11, 2, 2.0 / 11},  // the second at shuffle 11 = N
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        SequentialCount count(c.n, c.h);
        for (const char* s = c.sequence; *s != 0 && !count.stopped(); ++s) count.add(*s == '1');
        EXPECT_EQ(count.shuffles(), c.shuffles);
        EXPECT_EQ(count.hits(), c.hits);
        EXPECT_EQ(count.p(), c.p);
        EXPECT_EQ(count.stopped(), c.h > 0 && c.hits == c.h);
    }
}

// T2 and its asymptotic p against an implementation of their formulas in R (double precision
// throughout, pchisq(T2, df, lower.tail = FALSE)); the last data set by hand: p = q = 1/2, every
// R(IJ) = -1.11 held at -0.99999, T2 = (1/4) 10 (4 x 0.99999^2).
TEST(Permutation, T2AndItsPAgainstIndependentValues) {
    struct Case {
        std::vector<TwoLocus> individuals;
        int kA, kB, df;
        double t2, p;
    } cases[] = {
        // clang-format off
        {{{3, 2, 2, 2}, {1, 3, 2, 1}, {1, 1, 1, 2}, {2, 3, 2, 1}, {3, 1, 1, 1}, {3, 3, 1, 2}, {3, 1, 1, 2},
          {2, 1, 2, 1}}, 3, 2, 2, 2.852737285, 0.2401795182},
        {{{4, 3, 2, 3}, {1, 3, 1, 2}, {3, 1, 1, 1}, {2, 2, 2, 1}, {3, 1, 1, 3}, {2, 3, 2, 2}, {2, 3, 2, 3},
          {3, 3, 3, 2}, {1, 4, 2, 3}, {1, 2, 1, 1}, {4, 1, 3, 3}, {2, 4, 2, 3}}, 4, 3, 6, 13.40923025, 0.03697853967},
        {{{4, 2, 4, 3}, {2, 1, 1, 3}, {3, 3, 3, 4}, {1, 3, 4, 4}, {1, 5, 1, 2}, {2, 5, 2, 3}, {1, 4, 4, 2},
          {5, 4, 4, 1}, {4, 2, 4, 3}, {2, 3, 4, 1}, {3, 5, 3, 2}, {5, 3, 2, 3}, {4, 3, 4, 1}, {5, 1, 2, 2},
          {4, 4, 4, 2}, {5, 5, 1, 3}, {3, 2, 4, 3}, {3, 2, 3, 1}, {5, 1, 4, 3}, {5, 2, 1, 1}}, 5, 4, 12, 19.6264721,
         0.07449005825},
        {tenIndividuals(), 2, 2, 1, 9.999800001, 0.001565572274},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t2);
        PairStatistics s;
        computePairStatistics(tallyOf(c.kA, c.kB, c.individuals), nullptr, nullptr, nullptr, s);
        ASSERT_TRUE(s.tested);
        EXPECT_EQ(s.degreesOfFreedom, c.df);
        // The statistics are formed in floats: a few units in the seventh digit.
        const double t2 = t2Of(s);
        EXPECT_NEAR(t2, c.t2, 2e-6 * c.t2);
        EXPECT_NEAR(chiSquareUpperTail(t2, s.degreesOfFreedom), c.p, 1e-5 * c.p);
    }
}

// What every shuffle gives when tallied and computed in full from the shuffled individuals: the
// overall chi-square, T2 and T2 over the common alleles.
struct FullShuffle {
    float chisq;
    double t2, t2Common;
};

// The shuffles of a test (p < 0: pooled) done apart from the permutation code: the same stream
// (keyed by the seed, 1 for a population test or 2 for a pooled one, and the positions), the same
// Fisher-Yates shuffle of each population's individuals typed at both loci, each shuffled table
// computed by computePairStatistics.  Entry 0 is the observed table.
std::vector<FullShuffle> fullShuffles(const DataSet& data, int p, int a, int b, uint64_t seed, int64_t n,
                                      bool& withCommon) {
    const Locus& la = data.loci[static_cast<std::size_t>(a)];
    const Locus& lb = data.loci[static_cast<std::size_t>(b)];
    RandomStream stream =
        p < 0 ? RandomStream::forKey(
                    {seed, 2, static_cast<uint64_t>(la.sourceIndex), static_cast<uint64_t>(lb.sourceIndex)})
              : RandomStream::forKey({seed, 1,
                                      static_cast<uint64_t>(data.populations[static_cast<std::size_t>(p)].sourceIndex),
                                      static_cast<uint64_t>(la.sourceIndex), static_cast<uint64_t>(lb.sourceIndex)});
    std::vector<TwoLocus> typed;
    std::vector<std::size_t> segments;
    for (int q = 0; q < data.popCount(); ++q) {
        if (p >= 0 && q != p) continue;
        segments.push_back(typed.size());
        const Population& pop = data.populations[static_cast<std::size_t>(q)];
        for (int32_t t = pop.firstIndividual; t < pop.firstIndividual + pop.individualCount; ++t) {
            const Genotype ga = data.column(a)[t], gb = data.column(b)[t];
            if (ga.typed() && gb.typed()) typed.push_back({ga.first, ga.second, gb.first, gb.second});
        }
    }
    segments.push_back(typed.size());
    const int32_t individuals = static_cast<int32_t>(typed.size());
    std::vector<int> copiesA(static_cast<std::size_t>(la.alleleCount) + 1, 0),
        copiesB(static_cast<std::size_t>(lb.alleleCount) + 1, 0);
    for (const TwoLocus& g : typed) {
        ++copiesA[static_cast<std::size_t>(g.a1)];
        ++copiesA[static_cast<std::size_t>(g.a2)];
        ++copiesB[static_cast<std::size_t>(g.b1)];
        ++copiesB[static_cast<std::size_t>(g.b2)];
    }
    auto common = [&](const std::vector<int>& copies, int allele) {
        return 10 * copies[static_cast<std::size_t>(allele)] >= individuals;
    };
    int64_t commonA = 0, commonB = 0;
    for (int i = 1; i <= la.alleleCount; ++i) commonA += common(copiesA, i) && copiesA[static_cast<std::size_t>(i)] > 0;
    for (int j = 1; j <= lb.alleleCount; ++j) commonB += common(copiesB, j) && copiesB[static_cast<std::size_t>(j)] > 0;
    withCommon = commonA >= 2 && commonB >= 2;
    std::vector<std::size_t> order(typed.size());
    for (std::size_t t = 0; t < order.size(); ++t) order[t] = t;
    std::vector<FullShuffle> out;
    for (int64_t s = 0; s <= n; ++s) {
        if (s > 0)
            for (std::size_t g = 0; g + 1 < segments.size(); ++g)
                stream.shuffle(order.data() + segments[g], segments[g + 1] - segments[g]);
        std::vector<TwoLocus> shuffled = typed;
        for (std::size_t t = 0; t < typed.size(); ++t) {
            shuffled[t].b1 = typed[order[t]].b1;
            shuffled[t].b2 = typed[order[t]].b2;
        }
        PairStatistics st;
        computePairStatistics(tallyOf(la.alleleCount, lb.alleleCount, shuffled), nullptr, nullptr, nullptr, st);
        double sumCommon = 0;
        for (int32_t i : st.presentA)
            for (int32_t j : st.presentB)
                if (common(copiesA, i) && common(copiesB, j))
                    sumCommon += static_cast<double>(st.r(i, j)) * static_cast<double>(st.r(i, j));
        out.push_back({st.chiTotal, t2Of(st), withCommon ? t2Statistic(commonA, commonB, individuals, sumCommon) : 0});
    }
    return out;
}

// The rank p of v among all the values: the share that reach it.
double rankAmong(const std::vector<double>& values, double v) {
    std::size_t reach = 0;
    for (double w : values) reach += reachesObserved(w, v) ? 1u : 0u;
    return static_cast<double>(reach) / static_cast<double>(values.size());
}

// Every statistic, with and without stopping, gives what the full computation of every shuffle
// gives: the counts, where the H-th reaching comes, and for t2-common the ranks of the ranks.
TEST(Permutation, EveryStatisticAgreesWithTheFullComputationOfEachShuffle) {
    RandomStream rng = RandomStream::forKey({2026});
    const int64_t n = 60;
    int tests = 0, stopped = 0, combined = 0, ties = 0;
    for (int round = 0; round < 60; ++round) {
        const DataSet data = randomData(rng);
        for (int a = 0; a < data.locusCount(); ++a)
            for (int b = a + 1; b < data.locusCount(); ++b)
                for (int p = -1; p < data.popCount(); ++p) {
                    const PairStatistics s = p < 0 ? pooledStats(data, a, b) : populationStats(data, p, a, b);
                    if (!hasPermutationTest(s)) continue;
                    bool withCommon = false;
                    const std::vector<FullShuffle> full = fullShuffles(data, p, a, b, 5, n, withCommon);
                    ++tests;
                    for (PermutationStatistic statistic :
                         {PermutationStatistic::chisq, PermutationStatistic::t2, PermutationStatistic::t2Common}) {
                        for (int64_t h : {0, 5}) {
                            if (statistic == PermutationStatistic::t2Common && h > 0) continue;
                            PermutationSettings settings = settingsOf(n, 5);
                            settings.statistic = statistic;
                            settings.stopAfter = h;
                            PermutationWork work;
                            PermutationResult r;
                            if (p < 0)
                                permutePooledPair(data, a, b, s, settings, work, r);
                            else
                                permutePopulationPair(data, p, a, b, s, settings, work, r);
                            ASSERT_TRUE(r.tested);
                            double expectedP = 0;
                            int64_t hits = 0, shuffles = n;
                            if (statistic == PermutationStatistic::t2Common) {
                                std::vector<double> all, common, fisher;
                                for (const FullShuffle& f : full) {
                                    all.push_back(f.t2);
                                    common.push_back(f.t2Common);
                                }
                                for (std::size_t k = 0; k < full.size(); ++k)
                                    fisher.push_back(withCommon ? -(std::log(rankAmong(all, all[k])) +
                                                                    std::log(rankAmong(common, common[k])))
                                                                : all[k]);
                                for (std::size_t k = 1; k < full.size(); ++k)
                                    hits += reachesObserved(fisher[k], fisher[0]) ? 1 : 0;
                                expectedP = static_cast<double>(hits + 1) / static_cast<double>(n + 1);
                                combined += withCommon ? 1 : 0;
                            } else {
                                for (int64_t k = 1; k <= n; ++k) {
                                    const bool reached =
                                        statistic == PermutationStatistic::chisq
                                            ? reachesObserved(full[static_cast<std::size_t>(k)].chisq, full[0].chisq)
                                            : reachesObserved(full[static_cast<std::size_t>(k)].t2, full[0].t2);
                                    hits += reached ? 1 : 0;
                                    if (reached && statistic == PermutationStatistic::chisq &&
                                        full[static_cast<std::size_t>(k)].chisq == full[0].chisq)
                                        ++ties;
                                    if (h > 0 && hits == h) {
                                        shuffles = k;
                                        break;
                                    }
                                }
                                expectedP = shuffles < n || (h > 0 && hits == h)
                                                ? static_cast<double>(h) / static_cast<double>(shuffles)
                                                : static_cast<double>(hits + 1) / static_cast<double>(n + 1);
                                stopped += shuffles < n ? 1 : 0;
                            }
                            ASSERT_EQ(r.atLeast, hits) << round << " " << p << " " << static_cast<int>(statistic);
                            ASSERT_EQ(r.shuffles, shuffles);
                            ASSERT_EQ(r.p(), expectedP);
                        }
                    }
                }
    }
    // Both outcomes of each rule occur.
    EXPECT_GT(tests, 300);
    EXPECT_GT(stopped, 100);
    EXPECT_GT(combined, 100);
    EXPECT_GT(ties, 10);
}

// With per-allele p's, each allele pair stops on its own (its shuffles and p are those of the
// same stream's first shuffles), and the test's shuffles go on until the last has stopped.
TEST(Permutation, AllelePairsStopEachOnItsOwn) {
    const DataSet data = moderateData();
    PermutationSettings adaptive = settingsOf(60, 3, true);
    adaptive.stopAfter = 4;
    adaptive.statistic = PermutationStatistic::t2;
    int stoppedPairs = 0, fullPairs = 0;
    for (int p = 0; p < 4; ++p) {
        const PermutationResult r = testPopulation(data, p, 0, 1, adaptive);
        ASSERT_TRUE(r.tested);
        for (int i = 1; i <= 5; ++i)
            for (int j = 1; j <= 5; ++j) {
                if (!r.alleleTested(i, j)) continue;
                const std::size_t k = static_cast<std::size_t>(i) * 6 + static_cast<std::size_t>(j);
                const int64_t l = r.alleleShuffles[k];
                // The same stream over exactly l shuffles, without stopping: the count at l.
                PermutationSettings fixed = settingsOf(l, 3, true);
                const PermutationResult f = testPopulation(data, p, 0, 1, fixed);
                EXPECT_EQ(f.alleleAtLeast[k], r.alleleAtLeast[k]);
                if (l < 60) {
                    ++stoppedPairs;
                    EXPECT_EQ(r.alleleAtLeast[k], 4);
                    EXPECT_EQ(r.alleleP(i, j), 4.0 / static_cast<double>(l));
                    EXPECT_EQ(testPopulation(data, p, 0, 1, settingsOf(l - 1, 3, true)).alleleAtLeast[k], 3);
                } else {
                    ++fullPairs;
                    EXPECT_EQ(r.alleleP(i, j), static_cast<double>(r.alleleAtLeast[k] + 1) / 61.0);
                }
            }
    }
    EXPECT_GT(stoppedPairs, 10);
    EXPECT_GT(fullPairs, 2) << stoppedPairs;
}

}  // namespace
