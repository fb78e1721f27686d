#include "stats/ohta.h"

#include "reports/ohtareport.h"

namespace {

using X = long double;

// Small negative values left by rounding are reported as zero; larger ones stay as computed.
float clampRoundingNoise(float v) {
    X x = static_cast<X>(v);
    if (x >= -0.000001L && x <= 0.0L) return 0.0f;
    return v;
}

}  // namespace

void computeOhtaComponents(Workspace& ws, int16_t locusA, int16_t locusB) {
    const int16_t s = ws.popsWithData;
    if (s <= 1) return;  // fewer than two populations have data for the pair; this also gives N > 0

    const X n = static_cast<X>(ws.totalN);
    const X twoN = 2.0L * n;
    const CountTable& alleleCount = *ws.totalAlleleCount;
    const PairTable& hapCount = *ws.totalHapCount;
    const PooledFreqTable& pooled = *ws.pooledFreq;

    float s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (int i = 1; i <= ws.nAlleles[locusA]; ++i) {
        const X fi = static_cast<X>(pooled[locusA][i]);
        for (int j = 1; j <= ws.nAlleles[locusB]; ++j) {
            const X gj = static_cast<X>(pooled[locusB][j]);
            const float p = static_cast<float>(static_cast<X>(alleleCount[i][locusB]) / twoN);
            const float q = static_cast<float>(static_cast<X>(alleleCount[j][locusA]) / twoN);
            const float x = static_cast<float>(static_cast<X>(hapCount[i][j]) / n);
            const X lp = p, lq = q, lx = x;
            s1 = static_cast<float>(static_cast<X>(s1) + lx * lx);
            s2 = static_cast<float>(static_cast<X>(s2) + 2.0L * lp * lq * lx);
            s3 = static_cast<float>(static_cast<X>(s3) + 4.0L * lp * lp * lq * lq);
            s4 = static_cast<float>(static_cast<X>(s4) + 4.0L * fi * fi * gj * gj);
            for (int k = 1; k <= ws.popCount; ++k) {
                const float product = static_cast<float>(static_cast<X>(ws.alleleFreq[k][locusA][i]) *
                                                         static_cast<X>(ws.alleleFreq[k][locusB][j]) * fi * gj);
                s0 = static_cast<float>(static_cast<X>(s0) + static_cast<X>(product));
            }
        }
    }

    const X ls = static_cast<X>(s);
    const float t1 = static_cast<float>(static_cast<X>(ws.ohtaHapSq) / n);
    const float t2 = static_cast<float>(2.0L * static_cast<X>(ws.ohtaHapProd) / n);
    const float t3 = static_cast<float>(4.0L * static_cast<X>(ws.ohtaProdSq) / n);
    const float t4 = static_cast<float>(4.0L * static_cast<X>(ws.ohtaFreqProdSq) / ls);
    s0 = static_cast<float>(4.0L * static_cast<X>(s0) / ls);

    const X l1 = t1, l2 = t2, l3 = t3, l4 = t4;
    const X m1 = s1, m2 = s2, m3 = s3, m4 = s4;
    float dIS = static_cast<float>((l3 + l1) - 2.0L * l2);
    float dPrimeIS = static_cast<float>(l1 - m1);
    const float between = static_cast<float>((m4 + l4) - 2.0L * static_cast<X>(s0));
    float dST = static_cast<float>(static_cast<X>(between) / 4.0L);
    float dPrimeST = static_cast<float>((m3 + m1) - 2.0L * m2);
    float dIT = static_cast<float>((m3 + l1) - 2.0L * m2);

    dIS = clampRoundingNoise(dIS);
    dPrimeIS = clampRoundingNoise(dPrimeIS);
    dST = clampRoundingNoise(dST);
    dPrimeST = clampRoundingNoise(dPrimeST);
    dIT = clampRoundingNoise(dIT);

    writeOhtaRow(ws, locusA, locusB, dIS, dPrimeIS, dST, dPrimeST, dIT);
}
