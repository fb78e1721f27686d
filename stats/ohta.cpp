#include "stats/ohta.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace {

using X = long double;

// Small negative values left by rounding are reported as zero; larger ones stay as computed.
float clampRoundingNoise(float v) {
    X x = static_cast<X>(v);
    if (x >= -0.000001L && x <= 0.0L) return 0.0f;
    return v;
}

}  // namespace

std::optional<OhtaComponents> computeOhtaComponents(const PairTally& pooled, const OhtaSums& sums, int popsWithData,
                                                    const AlleleFrequencies& freqs, int popCount, int locusA,
                                                    int locusB, OhtaScratch& scratch) {
    const int s = popsWithData;
    if (s <= 1) return std::nullopt;  // fewer than two populations have data; this also gives N > 0

    const X n = static_cast<X>(pooled.n);
    const X twoN = 2.0L * n;
    const float* fA = freqs.pooled(locusA);
    const float* fB = freqs.pooled(locusB);

    // Every term of the sums is a product that is exactly zero when a pooled frequency is zero
    // (that allele occurs nowhere at its locus), and adding a zero leaves a float sum as it is:
    // the loops pass over such alleles, and over populations without the allele.
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    // The populations in which an allele occurs, as bits: those of each allele of the second
    // locus, and of the allele of the first in hand.
    const std::size_t words = (static_cast<std::size_t>(popCount) + 63) / 64;
    std::vector<uint64_t>& withB = scratch.withB;
    std::vector<uint64_t>& withA = scratch.withA;
    auto occurrences = [&](const float* f, uint64_t* bits) {
        std::fill(bits, bits + words, uint64_t{0});
        for (int k = 0; k < popCount; ++k)
            bits[static_cast<std::size_t>(k) / 64] |= static_cast<uint64_t>(f[k] != 0) << (k % 64);
    };
    withB.assign(words * (static_cast<std::size_t>(pooled.kB) + 1), 0);
    for (int j = 1; j <= pooled.kB; ++j)
        if (fB[j] != 0)
            occurrences(freqs.acrossPopulations(locusB, j), withB.data() + words * static_cast<std::size_t>(j));
    withA.resize(words);
    for (int i = 1; i <= pooled.kA; ++i) {
        if (fA[i] == 0) continue;
        const X fi = static_cast<X>(fA[i]);
        const float* aOf = freqs.acrossPopulations(locusA, i);
        occurrences(aOf, withA.data());
        for (int j = 1; j <= pooled.kB; ++j) {
            if (fB[j] == 0) continue;
            const X gj = static_cast<X>(fB[j]);
            const float p = static_cast<float>(static_cast<X>(pooled.allelesA[static_cast<std::size_t>(i)]) / twoN);
            const float q = static_cast<float>(static_cast<X>(pooled.allelesB[static_cast<std::size_t>(j)]) / twoN);
            const float x = static_cast<float>(static_cast<X>(pooled.t(i, j)) / n);
            const X lp = p, lq = q, lx = x;
            s1 = static_cast<float>(static_cast<X>(s1) + lx * lx);
            s2 = static_cast<float>(static_cast<X>(s2) + 2.0L * lp * lq * lx);
            s3 = static_cast<float>(static_cast<X>(s3) + 4.0L * lp * lp * lq * lq);
            s4 = static_cast<float>(static_cast<X>(s4) + 4.0L * fi * fi * gj * gj);
            // The populations with alleles i and j, in order: one without either adds a product
            // of +0, which leaves the sum as it is.  The sum of two floats rounded once in
            // extended precision and again to float is the sum rounded to float directly (64 bits
            // hold more than twice float's 24 and two more), so the running sum is a float
            // addition.
            const float* bOf = freqs.acrossPopulations(locusB, j);
            const uint64_t* bitsB = withB.data() + words * static_cast<std::size_t>(j);
            for (std::size_t w = 0; w < words; ++w)
                for (uint64_t both = withA[w] & bitsB[w]; both != 0; both &= both - 1) {
                    const std::size_t k = w * 64 + static_cast<std::size_t>(std::countr_zero(both));
                    s0 += static_cast<float>(static_cast<X>(aOf[k]) * static_cast<X>(bOf[k]) * fi * gj);
                }
        }
    }

    const X ls = static_cast<X>(s);
    const float t1 = static_cast<float>(static_cast<X>(sums.hapSq) / n);
    const float t2 = static_cast<float>(2.0L * static_cast<X>(sums.hapProd) / n);
    const float t3 = static_cast<float>(4.0L * static_cast<X>(sums.prodSq) / n);
    const float t4 = static_cast<float>(4.0L * static_cast<X>(sums.freqProdSq) / ls);
    s0 = static_cast<float>(4.0L * static_cast<X>(s0) / ls);

    const X l1 = t1, l2 = t2, l3 = t3, l4 = t4;
    const X m1 = s1, m2 = s2, m3 = s3, m4 = s4;
    OhtaComponents c;
    c.dIS = static_cast<float>((l3 + l1) - 2.0L * l2);
    c.dPrimeIS = static_cast<float>(l1 - m1);
    const float between = static_cast<float>((m4 + l4) - 2.0L * static_cast<X>(s0));
    c.dST = static_cast<float>(static_cast<X>(between) / 4.0L);
    c.dPrimeST = static_cast<float>((m3 + m1) - 2.0L * m2);
    c.dIT = static_cast<float>((m3 + l1) - 2.0L * m2);

    c.dIS = clampRoundingNoise(c.dIS);
    c.dPrimeIS = clampRoundingNoise(c.dPrimeIS);
    c.dST = clampRoundingNoise(c.dST);
    c.dPrimeST = clampRoundingNoise(c.dPrimeST);
    c.dIT = clampRoundingNoise(c.dIT);
    return c;
}
