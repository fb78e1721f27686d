#include "stats/permutation.h"

#include <algorithm>

#include "stats/cellterms.h"
#include "stats/probability.h"
#include "stats/randomstream.h"

namespace {

using namespace cellterms;

// Stream keys start with the seed and a word telling population tests from pooled ones.
constexpr uint64_t kPopulationStream = 1;
constexpr uint64_t kPooledStream = 2;

uint64_t keyWord(int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)); }

// Codes present among the gathered genotypes (low and high 16 bits of each), as compact indices
// in ascending code order; counts copies and homozygotes per index and recodes the genotypes.
int32_t compact(std::vector<uint32_t>& genotypes, int32_t alleles, std::vector<int32_t>& codeTo,
                std::vector<int32_t>& codes, std::vector<int32_t>& copies, std::vector<int32_t>& homs) {
    codeTo.assign(static_cast<std::size_t>(alleles) + 1, -1);
    for (uint32_t g : genotypes) {
        codeTo[g & 0xFFFFu] = 0;
        codeTo[g >> 16] = 0;
    }
    codes.clear();
    for (int32_t c = 1; c <= alleles; ++c)
        if (codeTo[static_cast<std::size_t>(c)] == 0) {
            codeTo[static_cast<std::size_t>(c)] = static_cast<int32_t>(codes.size());
            codes.push_back(c);
        }
    const std::size_t k = codes.size();
    copies.assign(k, 0);
    homs.assign(k, 0);
    for (uint32_t& g : genotypes) {
        const uint32_t a = static_cast<uint32_t>(codeTo[g & 0xFFFFu]);
        const uint32_t b = static_cast<uint32_t>(codeTo[g >> 16]);
        copies[a] += 1;
        copies[b] += 1;
        if (a == b) homs[a] += 1;
        g = a | b << 16;
    }
    return static_cast<int32_t>(k);
}

void frequencies(const std::vector<int32_t>& copies, const std::vector<int32_t>& homs, int32_t n,
                 std::vector<float>& freq, std::vector<float>& excess) {
    const long long twoN = 2LL * n;
    freq.resize(copies.size());
    excess.resize(copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        freq[i] = static_cast<float>(static_cast<ld>(copies[i]) / twoN);
        excess[i] = homozygoteExcess(homs[i], freq[i], n);
    }
}

class Shuffler {
public:
    Shuffler(PermutationWork& w, int32_t n, int32_t kb) : w_(w), n_(n), kb_(kb) {}

    // T(i, j) in half units of the individuals in their present order: every individual adds one
    // unit to each of its four allele combinations (a homozygote at both loci four to one cell).
    void tally() {
        int32_t* counts = w_.counts.data();
        std::fill(w_.counts.begin(), w_.counts.end(), 0);
        const int32_t* a1 = w_.rowA1.data();
        const int32_t* a2 = w_.rowA2.data();
        const uint32_t* b = w_.genotypesB.data();
        for (int32_t t = 0; t < n_; ++t) {
            const int32_t b1 = static_cast<int32_t>(b[t] & 0xFFFFu), b2 = static_cast<int32_t>(b[t] >> 16);
            counts[a1[t] + b1] += 1;
            counts[a1[t] + b2] += 1;
            counts[a2[t] + b1] += 1;
            counts[a2[t] + b2] += 1;
        }
    }

    // The overall chi-square of the present tally, summed in the order of computePairStatistics.
    float chiSquare() {
        float sum = 0;
        const std::size_t cells = w_.chiCells.size();
        for (std::size_t k = 0; k < cells; ++k) {
            const int32_t c = w_.chiCells[k];
            float& term =
                w_.chiTable[static_cast<std::size_t>(w_.chiOffset[k] + w_.counts[static_cast<std::size_t>(c)])];
            if (term < 0) term = chiTerm(c, w_.counts[static_cast<std::size_t>(c)]);
            sum = accumulate(sum, term);
        }
        return sum;
    }

    // The own chi-square of the m-th tracked allele pair in the present tally.
    float alleleChiSquare(std::size_t m) {
        const int32_t c = w_.alleleCells[m];
        const int32_t half = w_.counts[static_cast<std::size_t>(c)];
        float& v = w_.alleleTable[static_cast<std::size_t>(w_.alleleOffset[m] + half)];
        if (v < 0) {
            const float d = cellD(c, half);
            if (d == 0) {
                v = 0;  // no D(IJ): the screen gives the allele pair no chi-square
            } else {
                const float den = w_.alleleDen[m];
                const float r = den > 0 ? correlation(d, den) : 0.0f;
                v = cellterms::alleleChiSquare(power(r, 2), n_);
            }
        }
        return v;
    }

private:
    float cellD(int32_t c, int32_t half) const {
        const std::size_t i = static_cast<std::size_t>(c / kb_), j = static_cast<std::size_t>(c % kb_);
        const float x = compositeFrequency(static_cast<float>(half) * 0.5f, n_);
        return disequilibrium(x, w_.p[i], w_.q[j], n_);
    }
    float chiTerm(int32_t c, int32_t half) const {
        const std::size_t i = static_cast<std::size_t>(c / kb_), j = static_cast<std::size_t>(c % kb_);
        return chiSquareTerm(square(cellD(c, half)), w_.p[i], w_.q[j], n_);
    }

    PermutationWork& w_;
    int32_t n_, kb_;
};

// The test over the populations [firstPop, endPop) of `data`, each shuffled within itself.
void permute(const DataSet& data, int firstPop, int endPop, int locusA, int locusB, const PairStatistics& observed,
             const PermutationSettings& settings, RandomStream stream, PermutationWork& w, PermutationResult& out) {
    const Locus& la = data.loci[static_cast<std::size_t>(locusA)];
    const Locus& lb = data.loci[static_cast<std::size_t>(locusB)];
    out.tested = false;
    out.observed = 0;
    out.atLeast = 0;
    out.permutations = settings.permutations;
    out.kA = la.alleleCount;
    out.kB = lb.alleleCount;
    if (settings.perAllele) {
        out.alleleAtLeast.assign(static_cast<std::size_t>(out.kA + 1) * static_cast<std::size_t>(out.kB + 1), -1);
        out.alleleObserved.assign(out.alleleAtLeast.size(), 0.0f);
    } else {
        out.alleleAtLeast.clear();
        out.alleleObserved.clear();
    }
    if (!hasPermutationTest(observed)) return;

    // The individuals typed at both loci, population by population.
    w.genotypesA.clear();
    w.genotypesB.clear();
    w.segments.clear();
    const Genotype* columnA = data.column(locusA);
    const Genotype* columnB = data.column(locusB);
    for (int p = firstPop; p < endPop; ++p) {
        const Population& pop = data.populations[static_cast<std::size_t>(p)];
        w.segments.push_back(static_cast<int32_t>(w.genotypesA.size()));
        for (int32_t t = pop.firstIndividual; t < pop.firstIndividual + pop.individualCount; ++t) {
            const Genotype a = columnA[t], b = columnB[t];
            if (!a.typed() || !b.typed()) continue;
            w.genotypesA.push_back(static_cast<uint32_t>(a.first) | static_cast<uint32_t>(a.second) << 16);
            w.genotypesB.push_back(static_cast<uint32_t>(b.first) | static_cast<uint32_t>(b.second) << 16);
        }
    }
    w.segments.push_back(static_cast<int32_t>(w.genotypesA.size()));
    const int32_t n = static_cast<int32_t>(w.genotypesA.size());
    const int32_t ka = compact(w.genotypesA, la.alleleCount, w.codeToA, w.codesA, w.copiesA, w.homsA);
    const int32_t kb = compact(w.genotypesB, lb.alleleCount, w.codeToB, w.codesB, w.copiesB, w.homsB);
    frequencies(w.copiesA, w.homsA, n, w.p, w.eA);
    frequencies(w.copiesB, w.homsB, n, w.q, w.eB);
    w.rowA1.resize(static_cast<std::size_t>(n));
    w.rowA2.resize(static_cast<std::size_t>(n));
    for (std::size_t t = 0; t < static_cast<std::size_t>(n); ++t) {
        w.rowA1[t] = static_cast<int32_t>(w.genotypesA[t] & 0xFFFFu) * kb;
        w.rowA2[t] = static_cast<int32_t>(w.genotypesA[t] >> 16) * kb;
    }
    w.counts.assign(static_cast<std::size_t>(ka) * static_cast<std::size_t>(kb), 0);

    // The cells of the overall chi-square (a positive denominator) and of the allele pairs with a
    // D(IJ); a cell's table has an entry for every half-unit count it can hold, up to twice the
    // copies of the rarer of its two alleles.
    w.chiCells.clear();
    w.chiOffset.clear();
    w.alleleCells.clear();
    w.alleleOffset.clear();
    w.alleleDen.clear();
    int64_t chiEntries = 0, alleleEntries = 0;
    for (int32_t i = 0; i < ka; ++i)
        for (int32_t j = 0; j < kb; ++j) {
            const float den = denominator(w.p[static_cast<std::size_t>(i)], w.eA[static_cast<std::size_t>(i)],
                                          w.q[static_cast<std::size_t>(j)], w.eB[static_cast<std::size_t>(j)]);
            const int32_t entries =
                2 * std::min(w.copiesA[static_cast<std::size_t>(i)], w.copiesB[static_cast<std::size_t>(j)]) + 1;
            const int32_t c = i * kb + j;
            if (den > 0) {
                w.chiCells.push_back(c);
                w.chiOffset.push_back(chiEntries);
                chiEntries += entries;
            }
            const int32_t codeA = w.codesA[static_cast<std::size_t>(i)], codeB = w.codesB[static_cast<std::size_t>(j)];
            if (settings.perAllele && observed.d(codeA, codeB) != 0) {
                w.alleleCells.push_back(c);
                w.alleleOffset.push_back(alleleEntries);
                w.alleleDen.push_back(den);
                alleleEntries += entries;
            }
        }
    w.chiTable.assign(static_cast<std::size_t>(chiEntries), -1.0f);
    w.alleleTable.assign(static_cast<std::size_t>(alleleEntries), -1.0f);

    Shuffler shuffler(w, n, kb);
    shuffler.tally();
    out.observed = shuffler.chiSquare();
    out.tested = true;
    const std::size_t tracked = w.alleleCells.size();
    w.alleleObserved.resize(tracked);
    w.alleleCounts.assign(tracked, 0);
    for (std::size_t m = 0; m < tracked; ++m) w.alleleObserved[m] = shuffler.alleleChiSquare(m);

    int64_t atLeast = 0;
    for (int64_t s = 0; s < settings.permutations; ++s) {
        for (std::size_t g = 0; g + 1 < w.segments.size(); ++g)
            stream.shuffle(w.genotypesB.data() + w.segments[g],
                           static_cast<std::size_t>(w.segments[g + 1] - w.segments[g]));
        shuffler.tally();
        if (reachesObserved(shuffler.chiSquare(), out.observed)) ++atLeast;
        for (std::size_t m = 0; m < tracked; ++m)
            if (reachesObserved(shuffler.alleleChiSquare(m), w.alleleObserved[m])) ++w.alleleCounts[m];
    }
    out.atLeast = atLeast;
    for (std::size_t m = 0; m < tracked; ++m) {
        const int32_t c = w.alleleCells[m];
        const std::size_t codeA = static_cast<std::size_t>(w.codesA[static_cast<std::size_t>(c / kb)]);
        const std::size_t codeB = static_cast<std::size_t>(w.codesB[static_cast<std::size_t>(c % kb)]);
        out.alleleAtLeast[codeA * (static_cast<std::size_t>(out.kB) + 1) + codeB] = w.alleleCounts[m];
        out.alleleObserved[codeA * (static_cast<std::size_t>(out.kB) + 1) + codeB] = w.alleleObserved[m];
    }
}

}  // namespace

void permutePopulationPair(const DataSet& data, int p, int locusA, int locusB, const PairStatistics& observed,
                           const PermutationSettings& settings, PermutationWork& work, PermutationResult& out) {
    const RandomStream stream = RandomStream::forKey(
        {settings.seed, kPopulationStream, keyWord(data.populations[static_cast<std::size_t>(p)].sourceIndex),
         keyWord(data.loci[static_cast<std::size_t>(locusA)].sourceIndex),
         keyWord(data.loci[static_cast<std::size_t>(locusB)].sourceIndex)});
    permute(data, p, p + 1, locusA, locusB, observed, settings, stream, work, out);
}

void permutePooledPair(const DataSet& data, int locusA, int locusB, const PairStatistics& observed,
                       const PermutationSettings& settings, PermutationWork& work, PermutationResult& out) {
    const RandomStream stream = RandomStream::forKey(
        {settings.seed, kPooledStream, keyWord(data.loci[static_cast<std::size_t>(locusA)].sourceIndex),
         keyWord(data.loci[static_cast<std::size_t>(locusB)].sourceIndex)});
    permute(data, 0, data.popCount(), locusA, locusB, observed, settings, stream, work, out);
}
