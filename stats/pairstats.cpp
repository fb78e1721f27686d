#include "stats/pairstats.h"

#include <cmath>

#include "stats/cellterms.h"
#include "stats/memo.h"
#include "stats/probability.h"

namespace {

using ld = long double;

float toFloat(ld v) { return static_cast<float>(v); }

constexpr int32_t kLargestExactFloatCount = int32_t{1} << 24;

// The Ohta terms of a population in which one locus is fixed: the allele-pair terms with the
// fixed allele's frequency taken as 1, for every allele k of the other locus, whose copies are
// `counts` and population frequencies `freq`.
void addFixedLocusTerms(OhtaSums& ohta, int32_t n32, int32_t alleles, const std::vector<int32_t>& counts,
                        const float* freq) {
    ld n = n32;
    for (int k = 1; k <= alleles; ++k) {
        ld count = counts[static_cast<std::size_t>(k)];
        float y = toFloat(count / n);
        float f = toFloat(count / (2LL * n32));
        float fk = freq[k];
        ohta.hapSq = toFloat(ohta.hapSq + n * y * y);
        ohta.prodSq = toFloat(ohta.prodSq + n * f * f);
        ohta.hapProd = toFloat(ohta.hapProd + n * y * f);
        ohta.freqProdSq = toFloat(ohta.freqProdSq + static_cast<ld>(fk) * fk);
    }
}

struct PairSums {
    float sumZ = 0;
    float sumDen = 0;
    float sumD2 = 0;
};

std::size_t cell(const PairStatistics& s, int i, int j) {
    return static_cast<std::size_t>(i) * (static_cast<std::size_t>(s.kB) + 1) + static_cast<std::size_t>(j);
}

// Fisher's z of a correlation, 0.5 ln((1 + r) / (1 - r)), remembered per thread.
struct FisherZ {
    FloatMemo<float, 14>& memo;
    float operator()(float r) {
        return memo.get(
            r, [](float v) { return toFloat(0.5L * logl((1 + static_cast<ld>(v)) / (1 - static_cast<ld>(v)))); });
    }
};

FloatMemo<float, 14>& fisherZMemo() {
    thread_local FloatMemo<float, 14> memo;
    return memo;
}

// The terms of allele i of the first locus that do not depend on the allele of the second.
struct AlleleA {
    int32_t i;
    float p;
    long double factorA;  // p (1 - p) + eA
};

// One informative allele pair (i, j): its Ohta terms, D(IJ), R(IJ), and its share of the sums.
// The terms of each allele alone were formed once per allele, with the same operations in the
// same order as here, so every value is what forming it here would give.
//
// A formula of a single operation on two floats (a sum, a product, a quotient) is evaluated in
// float: rounding the exact result to 64 bits and then to float gives the float that rounding it
// to float directly gives, since 64 bits hold more than twice float's 24 bits and two more.  A
// count up to 2^24 is a float exactly, so a count times or over a float is such an operation too.
void alleleStepExtended(const PairTally& tally, const float* freqA, const float* freqB, OhtaSums* ohta,
                        const AlleleA& a, int j, float q, long double factorB, FisherZ& fisherZ, PairStatistics& s,
                        PairSums& sums) {
    const int32_t nInt = tally.n;
    const int i = a.i;
    const float p = a.p;
    const bool countIsFloat = nInt <= kLargestExactFloatCount;
    float x =
        countIsFloat ? tally.t(i, j) / static_cast<float>(nInt) : cellterms::compositeFrequency(tally.t(i, j), nInt);

    if (ohta != nullptr) {
        float fa = freqA[i];
        float fb = freqB[j];
        ohta->hapSq = cellterms::addHapSq(ohta->hapSq, nInt, x);
        ohta->hapProd = cellterms::addHapProd(ohta->hapProd, nInt, x, p, q);
        ohta->prodSq = cellterms::addProdSq(ohta->prodSq, nInt, p, q);
        ohta->freqProdSq = cellterms::addFreqProdSq(ohta->freqProdSq, fa, fb);
    }

    // A single individual gives n/(n - 1) no meaning: the allele pair is left as one whose
    // denominator is zero, without a D(IJ).
    if (nInt == 1) return;

    float d = cellterms::disequilibrium(x, p, q, nInt);
    s.dij[cell(s, i, j)] = d;
    float den = cellterms::denominatorOfFactors(a.factorA, factorB);
    // The denominator is a product of two terms that cannot be negative for any counts; the test
    // also keeps the square root away from a negative value should rounding ever produce one.
    if (!(den > 0)) return;

    float r = cellterms::correlation(d, den);
    s.rij[cell(s, i, j)] = r;

    float z = fisherZ(r);
    float w = countIsFloat ? static_cast<float>(nInt - 3) * z : toFloat(static_cast<ld>(nInt - 3) * z);
    sums.sumZ += std::fabs(w);
    float d2 = d * d;
    float chi = cellterms::chiSquareTerm(d2, p, q, nInt);

    s.allelePairsUsed += 1;
    sums.sumD2 += d2;
    s.chiTotal += chi;
    sums.sumDen += den;
}

// The terms of allele i of the first locus for the double evaluation.
struct AlleleANear {
    double factorAd;  // factorA rounded to double
    double nOverP;    // n / p
    double npp;       // (n p) p
    double aa;        // the square of the population frequency
};

// The allele pairs of allele i with every present allele of the second locus, as
// alleleStepExtended gives them one by one, for 2 <= n <= 2^24 and no fixed allele at the
// second locus: every value through the double evaluation of stats/cellterms.h (which falls
// back to the extended formula where it cannot tell the float).
//
// The row is taken in three passes, so that the work of many allele pairs is independent and
// can overlap: D(IJ) and the denominator; then R(IJ) and the Ohta sums; then Fisher's z and the
// sums of the statistics.  Each sum still adds its terms in the order of the alleles, and the
// remembered logarithms are values, whichever order looks them up.
template <bool kOhta>
void rowNear(const PairTally& tally, const float* freqA, const float* freqB, OhtaSums* ohta, const AlleleA& a,
             const AlleleANear& an, double ratio, FisherZ& fisherZ, PairStatistics& s, PairSums& sums) {
    const int32_t nInt = tally.n;
    const float nFloat = static_cast<float>(nInt);
    const float nMinus3 = static_cast<float>(nInt - 3);
    const int i = a.i;
    const float p = a.p;
    const long double factorA = a.factorA;
    const std::size_t m = s.presentB.size();
    const int32_t* presentB = s.presentB.data();
    const float* qB = s.qB.data();
    const long double* factorB = s.factorB.data();
    const double* factorBd = s.factorBd.data();
    const double* invQB = s.invQB.data();
    const double* qqB = s.qqB.data();
    const double* bbB = s.bbB.data();
    const int32_t* halves = tally.halves.data() + tally.cell(i, 0);
    float* dRow = s.dij.data() + cell(s, i, 0);
    float* rRow = s.rij.data() + cell(s, i, 0);
    float* xs = s.rowX.data();
    float* ds = s.rowD.data();
    float* dens = s.rowDen.data();
    float* rs = s.rowR.data();
    uint32_t fallbacks = 0;

    for (std::size_t jb = 0; jb < m; ++jb) {
        const float q = qB[jb];
        const float x = static_cast<float>(halves[presentB[jb]]) * 0.5f / nFloat;
        xs[jb] = x;
        const float d = cellterms::disequilibriumNear(x, p, q, nInt, ratio, fallbacks);
        ds[jb] = d;
        dRow[presentB[jb]] = d;
        dens[jb] = cellterms::denominatorNear(factorA, factorB[jb], an.factorAd, factorBd[jb], fallbacks);
    }

    OhtaSums o = kOhta ? *ohta : OhtaSums{};
    const float fa = kOhta ? freqA[i] : 0.0f;
    for (std::size_t jb = 0; jb < m; ++jb) {
        if (kOhta) {
            const float q = qB[jb], x = xs[jb];
            const double pq = static_cast<double>(p) * q;
            o.hapSq = cellterms::addHapSqNear(o.hapSq, nInt, x, fallbacks);
            o.hapProd = cellterms::addHapProdNear(o.hapProd, nInt, x, p, q, pq, fallbacks);
            o.prodSq = cellterms::addProdSqNear(o.prodSq, nInt, p, q, an.npp, qqB[jb], fallbacks);
            o.freqProdSq =
                cellterms::addFreqProdSqNear(o.freqProdSq, fa, freqB[presentB[jb]], an.aa, bbB[jb], fallbacks);
        }
        if (!(dens[jb] > 0)) continue;
        const float r = cellterms::correlationNear(ds[jb], dens[jb], fallbacks);
        rs[jb] = r;
        rRow[presentB[jb]] = r;
    }
    if (kOhta) *ohta = o;

    float sumZ = sums.sumZ, sumD2 = sums.sumD2, sumDen = sums.sumDen, chiTotal = s.chiTotal;
    int32_t used = 0;
    for (std::size_t jb = 0; jb < m; ++jb) {
        const float den = dens[jb];
        if (!(den > 0)) continue;
        const float z = fisherZ(rs[jb]);
        const float w = nMinus3 * z;
        sumZ += std::fabs(w);
        const float d = ds[jb];
        const float d2 = d * d;
        const float chi = cellterms::chiSquareTermNear(d2, p, qB[jb], nInt, an.nOverP, invQB[jb], fallbacks);

        used += 1;
        sumD2 += d2;
        chiTotal += chi;
        sumDen += den;
    }
    sums.sumZ = sumZ;
    sums.sumD2 = sumD2;
    sums.sumDen = sumDen;
    s.chiTotal = chiTotal;
    s.allelePairsUsed += used;
    s.fallbacks += fallbacks;
}

// The factor of the denominator of R(IJ) that belongs to one allele of frequency f.
long double denominatorFactor(int32_t homs, int32_t n, float f) {
    return cellterms::denominatorFactor(f, cellterms::homozygoteExcess(homs, f, n));
}

}  // namespace

void PairStatistics::reset(int32_t allelesOfA, int32_t allelesOfB) {
    kA = allelesOfA;
    kB = allelesOfB;
    dij.assign(static_cast<std::size_t>(kA + 1) * static_cast<std::size_t>(kB + 1), 0.0f);
    rij.assign(dij.size(), 0.0f);
    presentA.clear();
    presentB.clear();
    clear();
}

void PairStatistics::clear() {
    for (int32_t i : presentA)
        for (int32_t j : presentB) {
            dij[cell(*this, i, j)] = 0.0f;
            rij[cell(*this, i, j)] = 0.0f;
        }
    presentA.clear();
    presentB.clear();
    n = 0;
    fixed = noData = tested = false;
    degreesOfFreedom = 0;
    allelePairsUsed = 0;
    fallbacks = 0;
    variance = chiTotal = commonCorrelation = chiTotalProb = 0;
}

void computePairStatistics(const PairTally& tally, const float* freqA, const float* freqB, OhtaSums* ohta,
                           PairStatistics& s) {
    if (s.kA != tally.kA || s.kB != tally.kB)
        s.reset(tally.kA, tally.kB);
    else
        s.clear();
    const int32_t nInt = tally.n;
    s.n = nInt;
    if (nInt == 0) {
        s.noData = true;
        return;
    }
    for (int32_t i = 1; i <= tally.kA; ++i)
        if (tally.allelesA[static_cast<std::size_t>(i)] != 0) s.presentA.push_back(i);
    for (int32_t j = 1; j <= tally.kB; ++j)
        if (tally.allelesB[static_cast<std::size_t>(j)] != 0) s.presentB.push_back(j);

    // Alleles without copies have p = 0 or q = 0 and are passed over; the loops visit the present
    // ones in ascending order, as a loop over every allele would.
    const long long twoN = 2LL * nInt;
    s.qB.clear();
    s.factorB.clear();
    for (int32_t j : s.presentB) {
        float q = toFloat(static_cast<ld>(tally.allelesB[static_cast<std::size_t>(j)]) / twoN);
        s.qB.push_back(q);
        s.factorB.push_back(denominatorFactor(tally.homsB[static_cast<std::size_t>(j)], nInt, q));
    }
    // Beyond 2^24 individuals the counts' products are no longer exact in double: every value
    // is then formed in extended precision.
    const bool near = !s.extendedOnly && nInt >= 2 && nInt <= kLargestExactFloatCount;
    s.factorBd.clear();
    s.invQB.clear();
    s.qqB.clear();
    s.bbB.clear();
    if (near) {
        const std::size_t m = s.presentB.size();
        s.rowX.resize(m);
        s.rowD.resize(m);
        s.rowDen.resize(m);
        s.rowR.resize(m);
        for (std::size_t jb = 0; jb < m; ++jb) {
            const double q = s.qB[jb];
            s.factorBd.push_back(static_cast<double>(s.factorB[jb]));
            s.invQB.push_back(1 / q);
            s.qqB.push_back(q * q);
            const double b = ohta != nullptr ? freqB[s.presentB[jb]] : 0.0;
            s.bbB.push_back(b * b);
        }
    }
    const double ratio = near ? static_cast<double>(nInt) / (nInt - 1) : 0.0;
    bool fixedAlleleB = false;
    for (float q : s.qB) fixedAlleleB = fixedAlleleB || q == 1;
    FisherZ fisherZ{fisherZMemo()};

    PairSums sums;
    bool fixed = false;
    bool fixedTermsB = false;
    for (int32_t i : s.presentA) {
        float p = toFloat(static_cast<ld>(tally.allelesA[static_cast<std::size_t>(i)]) / twoN);
        if (p == 1) {
            fixed = true;
            if (ohta != nullptr) addFixedLocusTerms(*ohta, nInt, tally.kB, tally.allelesB, freqB);
            continue;
        }
        const AlleleA a{i, p, denominatorFactor(tally.homsA[static_cast<std::size_t>(i)], nInt, p)};
        const double pd = p, fa = ohta != nullptr ? freqA[i] : 0.0;
        const AlleleANear an{static_cast<double>(a.factorA), nInt / pd, nInt * pd * pd, fa * fa};
        if (near && !fixedAlleleB) {
            if (ohta != nullptr)
                rowNear<true>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
            else
                rowNear<false>(tally, freqA, freqB, ohta, a, an, ratio, fisherZ, s, sums);
            continue;
        }
        for (std::size_t jb = 0; jb < s.presentB.size(); ++jb) {
            const float q = s.qB[jb];
            if (q == 1) {
                fixed = true;
                if (ohta != nullptr && !fixedTermsB) {
                    addFixedLocusTerms(*ohta, nInt, tally.kA, tally.allelesA, freqA);
                    fixedTermsB = true;
                }
                continue;
            }
            alleleStepExtended(tally, freqA, freqB, ohta, a, s.presentB[jb], q, s.factorB[jb], fisherZ, s, sums);
        }
    }

    if (fixed) {
        s.fixed = true;
        return;
    }
    if (sums.sumDen == 0) return;
    s.variance = toFloat(static_cast<ld>(sums.sumD2) / sums.sumDen);
    if (nInt <= 3) return;

    float zMean =
        toFloat(static_cast<ld>(sums.sumZ) / static_cast<ld>(static_cast<long long>(nInt - 3) * s.allelePairsUsed));
    ld e = expl(2 * static_cast<ld>(zMean));
    if (e == 1) return;
    s.commonCorrelation = toFloat((e - 1) / (e + 1));

    const long long kA = static_cast<long long>(s.presentA.size());
    const long long kB = static_cast<long long>(s.presentB.size());
    s.degreesOfFreedom = static_cast<int32_t>((kA - 1) * (kB - 1));
    s.chiTotalProb = chiSquareProbability(s.degreesOfFreedom, static_cast<double>(s.chiTotal));
    s.tested = true;
}
