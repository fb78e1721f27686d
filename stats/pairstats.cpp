#include "stats/pairstats.h"

#include <cmath>

#include "stats/probability.h"

// Every named quantity is rounded to float where it is formed and used rounded afterwards; the
// arithmetic inside one formula is extended (long double).

namespace {

using ld = long double;

float toFloat(ld v) { return static_cast<float>(v); }

// The Ohta terms of a population in which one locus is fixed: the allele-pair terms with the
// fixed allele's frequency taken as 1, for every allele k of the other locus `other`, whose
// counts stand in column `column` of pairAlleleCount.
void addFixedLocusTerms(Workspace& ws, int16_t other, int16_t column) {
    ld n = ws.pairN;
    for (int k = 1; k <= ws.nAlleles[other]; ++k) {
        ld count = (*ws.pairAlleleCount)[k][column];
        float y = toFloat(count / n);
        float f = toFloat(count / (2LL * ws.pairN));
        float freq = ws.alleleFreq[ws.curPop][other][k];
        ws.ohtaHapSq = toFloat(ws.ohtaHapSq + n * y * y);
        ws.ohtaProdSq = toFloat(ws.ohtaProdSq + n * f * f);
        ws.ohtaHapProd = toFloat(ws.ohtaHapProd + n * y * f);
        ws.ohtaFreqProdSq = toFloat(ws.ohtaFreqProdSq + static_cast<ld>(freq) * freq);
    }
}

struct PairSums {
    int16_t used = 0;   // allele pairs that entered the sums
    float sumZ = 0;
    float sumDen = 0;
    float sumD2 = 0;
};

void alleleStep(Workspace& ws, int16_t pooledMode, int16_t locusA, int16_t locusB, int i, int j,
                float p, float q, PairSums& sums) {
    const int32_t nInt = ws.pairN;
    const ld n = nInt;
    float x = toFloat((*ws.pairHapCount)[i][j] / n);

    if (pooledMode == 0) {
        float a = ws.alleleFreq[ws.curPop][locusA][i];
        float b = ws.alleleFreq[ws.curPop][locusB][j];
        ws.ohtaHapSq = toFloat(ws.ohtaHapSq + n * x * x);
        ws.ohtaHapProd = toFloat(ws.ohtaHapProd + n * x * p * q);
        ws.ohtaProdSq = toFloat(ws.ohtaProdSq + n * p * p * q * q);
        ws.ohtaFreqProdSq = toFloat(ws.ohtaFreqProdSq + static_cast<ld>(a) * a * b * b);
    }

    // A single individual gives n/(n - 1) no meaning: the allele pair is left as one whose
    // denominator is zero, without a D(IJ).
    if (nInt == 1) return;

    float eA = toFloat((*ws.pairHomCount)[i][locusB] / n - static_cast<ld>(p) * p);
    float eB = toFloat((*ws.pairHomCount)[j][locusA] / n - static_cast<ld>(q) * q);
    float d = toFloat((static_cast<ld>(x) - 2 * static_cast<ld>(p) * q) * n / (nInt - 1));
    (*ws.dij)[i][j] = d;
    float den = toFloat((static_cast<ld>(p) * (1 - static_cast<ld>(p)) + eA) *
                        (static_cast<ld>(q) * (1 - static_cast<ld>(q)) + eB));
    // The denominator is a product of two terms that cannot be negative for any counts; the test
    // also keeps the square root away from a negative value should rounding ever produce one.
    if (!(den > 0)) return;

    float r = toFloat(d / sqrtl(den));
    if (r >= 1) r = 0.99999f;
    if (r <= -1) r = -0.99999f;
    (*ws.rij)[i][j] = r;

    float z = toFloat(0.5L * logl((1 + static_cast<ld>(r)) / (1 - static_cast<ld>(r))));
    float w = toFloat(static_cast<ld>(nInt - 3) * z);
    sums.sumZ = toFloat(sums.sumZ + fabsl(static_cast<ld>(w)));
    float d2 = toFloat(static_cast<ld>(d) * d);
    float chi = toFloat(n * d2 / (static_cast<ld>(p) * q));

    sums.used = static_cast<int16_t>(sums.used + 1);
    sums.sumD2 = toFloat(sums.sumD2 + static_cast<ld>(d2));
    ws.chiTotal = toFloat(ws.chiTotal + static_cast<ld>(chi));
    sums.sumDen = toFloat(sums.sumDen + static_cast<ld>(den));
}

}  // namespace

void computePairStatistics(Workspace& ws, int16_t pooledMode, int16_t locusA, int16_t locusB) {
    const int32_t nInt = ws.pairN;
    if (nInt == 0) {
        ws.noInfoFlag = 1;
        ws.popsWithData = static_cast<int16_t>(ws.popsWithData - 1);
        return;
    }
    const long long twoN = 2LL * nInt;
    PairSums sums;
    bool fixed = false;
    bool fixedTermsB = false;

    for (int i = 1; i <= ws.nAlleles[locusA]; ++i) {
        float p = toFloat(static_cast<ld>((*ws.pairAlleleCount)[i][locusB]) / twoN);
        if (p == 0) continue;
        if (p == 1) {
            fixed = true;
            if (pooledMode == 0) addFixedLocusTerms(ws, locusB, locusA);
            continue;
        }
        for (int j = 1; j <= ws.nAlleles[locusB]; ++j) {
            float q = toFloat(static_cast<ld>((*ws.pairAlleleCount)[j][locusA]) / twoN);
            if (q == 0) continue;
            if (q == 1) {
                fixed = true;
                if (pooledMode == 0 && !fixedTermsB) {
                    addFixedLocusTerms(ws, locusA, locusB);
                    fixedTermsB = true;
                }
                continue;
            }
            alleleStep(ws, pooledMode, locusA, locusB, i, j, p, q, sums);
        }
    }

    if (fixed) {
        ws.fixedFlag = 1;
        return;
    }
    if (sums.sumDen == 0) return;
    ws.variance = toFloat(static_cast<ld>(sums.sumD2) / sums.sumDen);
    if (nInt <= 3) return;

    float zMean = toFloat(static_cast<ld>(sums.sumZ) / static_cast<ld>(static_cast<long long>(nInt - 3) * sums.used));
    ld e = expl(2 * static_cast<ld>(zMean));
    if (e == 1) return;
    ws.commonCorrelation = toFloat((e - 1) / (e + 1));

    long long kA = 0, kB = 0;
    for (int i = 1; i <= ws.nAlleles[locusA]; ++i)
        if ((*ws.pairAlleleCount)[i][locusB] != 0) ++kA;
    for (int j = 1; j <= ws.nAlleles[locusB]; ++j)
        if ((*ws.pairAlleleCount)[j][locusA] != 0) ++kB;
    ws.degreesOfFreedom = static_cast<int16_t>((kA - 1) * (kB - 1));
    ws.dfArg = ws.degreesOfFreedom;
    ws.chiTotalProb = chiSquareProbability(ws.dfArg, static_cast<double>(ws.chiTotal));
}
