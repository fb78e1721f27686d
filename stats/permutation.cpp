#include "stats/permutation.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "stats/cellterms.h"
#include "stats/probability.h"
#include "stats/randomblocks.h"
#include "stats/randomstream.h"
#include "textio/runerror.h"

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

constexpr double kUnitRoundoffFloat = 0x1p-24;
constexpr double kUnitRoundoffDouble = 0x1p-53;

class Shuffler {
public:
    Shuffler(PermutationWork& w, int32_t n, int32_t kb, PermutationStatistic ranked)
        : w_(w), n_(n), kb_(kb), chisq_(ranked == PermutationStatistic::chisq) {}

    // Tallies T(i, j) in half units of the individuals in their present order (every individual
    // adds one unit to each of its four allele combinations, a homozygote at both loci four to one
    // cell) and returns the ranked statistic's sum of terms as a double running sum of their
    // changes: close to the exact sum (see fastBound), not equal to it.
    double tally() { return direct_ ? tallyAll<true>() : tallyAll<false>(); }

    // Shuffles the genotypes at the second locus within each segment as RandomStream::shuffle does
    // (the same draws, the same swaps) and tallies them as tally() does: an individual is tallied
    // as soon as the shuffle has put its final genotype in place.
    double shuffleAndTally(BlockStream& stream) {
        return direct_ ? shuffleAll<true>(stream) : shuffleAll<false>(stream);
    }

    // Sets up the running sums: the sum of the terms at count 0, and a bound on the magnitude of
    // every partial sum (each term of chisq is at most n (2 min(p, q) + 2 p q)^2 (n / (n - 1))^2 /
    // (p q), each R^2 below 1), from which the bound of the running sum's error follows.
    void prepare() {
        // Tallying the counts alone and summing the terms of every cell at the end costs less than
        // following every unit's change once the individuals' units outnumber the cells.
        direct_ = w_.chiCells.size() < 4 * static_cast<std::size_t>(n_);
        base_ = 0;
        double total = 0, largest = 0;
        // Following changes, every cell's first unit is met within a few shuffles, all the more
        // as the cells outnumber the units: its change is computed here rather than by a tally
        // done again (every cell can hold two units: its alleles are present).
        if (!direct_)
            for (std::size_t c = 0; c < w_.cellOffset.size(); ++c) {
                const int32_t sc = static_cast<int32_t>(c);
                w_.deltaTable[static_cast<std::size_t>(w_.cellOffset[c])] = rankedTerm(sc, 1) - rankedTerm(sc, 0);
            }
        for (int32_t c : w_.chiCells) {
            if (!direct_) base_ += rankedTerm(c, 0);
            double bound = 1;
            if (chisq_) {
                const double p = w_.p[static_cast<std::size_t>(c / kb_)], q = w_.q[static_cast<std::size_t>(c % kb_)];
                const double d = (2 * std::min(p, q) + 2 * p * q) * n_ / (n_ - 1);
                bound = 1.01 * n_ * d * d / (p * q) + 1e-300;
            }
            total += bound;
            largest = std::max(largest, bound);
        }
        const double magnitude = total + 4.0 * n_ * largest;
        const double operations = static_cast<double>(w_.chiCells.size()) + 8.0 * n_ + 8;
        runningError_ = operations * 2 * kUnitRoundoffDouble * magnitude;
        // The exact sum adds its c terms one by one, each step rounded (to float for chisq): it
        // lies within c u / (1 - c u) of the sum of the terms, relatively.  Beyond c u = 1/2 every
        // shuffle is summed exactly.
        const double cu =
            static_cast<double>(w_.chiCells.size() + 1) * (chisq_ ? kUnitRoundoffFloat : kUnitRoundoffDouble);
        sumRelative_ = cu < 0.5 ? 1.01 * cu / (1 - cu) : std::numeric_limits<double>::infinity();
    }

    // Whether the running sums bound the exact sum at all.
    bool bounded() const { return sumRelative_ != std::numeric_limits<double>::infinity(); }
    // How much fastBound grows with |s|.
    double boundPerUnit() const { return sumRelative_; }
    // How far the exact sum can lie from a running sum `s` (infinite: no bound).
    double fastBound(double s) const {
        if (sumRelative_ == std::numeric_limits<double>::infinity()) return sumRelative_;
        return runningError_ + sumRelative_ * (std::fabs(s) + runningError_);
    }

    // The overall chi-square of the present tally, summed in the order of computePairStatistics.
    float chiSquare() {
        float sum = 0;
        for (int32_t c : w_.chiCells) sum = accumulate(sum, chiTermAt(c, count(c)));
        return sum;
    }

    // sum R^2 of the present tally over the cells of the overall chi-square (or only the common ones),
    // in the order of computePairStatistics.
    double sumR2(bool commonOnly) {
        double sum = 0;
        for (int32_t c : w_.chiCells)
            if (!commonOnly || w_.commonCell[static_cast<std::size_t>(c)] != 0) sum += r2At(c, count(c));
        return sum;
    }

    // The own chi-square of the m-th tracked allele pair in the present tally.
    float alleleChiSquare(std::size_t m) {
        const int32_t c = w_.alleleCells[m];
        const int32_t half = count(c);
        float& v = w_.alleleTable[static_cast<std::size_t>(w_.cellOffset[static_cast<std::size_t>(c)] + half)];
        if (v < 0) {
            const float d = cellD(c, half);
            if (d == 0) {
                v = 0;  // no D(IJ): the screen gives the allele pair no chi-square
            } else {
                const float den = w_.cellDen[static_cast<std::size_t>(c)];
                const float r = den > 0 ? correlation(d, den) : 0.0f;
                v = cellterms::alleleChiSquare(power(r, 2), n_);
            }
        }
        return v;
    }

private:
    struct Running {
        double s0, s1 = 0, s2 = 0, s3 = 0;
        double sum() const { return (s0 + s1) + (s2 + s3); }
    };
    template <bool Direct>
    Running start() {
        if constexpr (Direct) {
            // The first tally starts from the cells' first entries, so that the two tallies'
            // sum is the entry of the count.
            const std::size_t cells = w_.cellOffset.size();
            std::copy(w_.cellOffset.begin(), w_.cellOffset.end(), w_.units.begin());
            std::fill(w_.units.begin() + static_cast<std::ptrdiff_t>(cells), w_.units.end(), 0);
        } else
            std::copy(w_.cellOffset.begin(), w_.cellOffset.end(), w_.cellAt.begin());
        return Running{base_};
    }
    // The arrays of a tally, held apart from the work area so that stores into the counts cannot
    // be taken to change them; indices and entries (never negative) as unsigned, which index
    // without being widened.
    struct View {
        uint32_t* at;
        uint32_t* units[2];     // Direct: two tallies of the units per cell
        const uint32_t* rowsA;  // per individual: its two alleles at the first locus, times kB'
        const uint32_t* b;
        const double* delta;
    };
    View view() {
        uint32_t* u = reinterpret_cast<uint32_t*>(w_.units.data());
        const std::size_t cells = w_.cellAt.size();
        return View{reinterpret_cast<uint32_t*>(w_.cellAt.data()),
                    {u, u + cells},
                    reinterpret_cast<const uint32_t*>(w_.rowsA.data()),
                    w_.genotypesB.data(),
                    w_.deltaTable.data()};
    }
    // The change of the ranked term as cell c grows by one unit.  Unchecked, an entry not yet
    // computed gives NaN, which carries into the sum: the tally is then done again, Checked.
    template <bool Checked>
    double step(const View& v, uint32_t c) {
        const uint32_t at = v.at[c];
        v.at[c] = at + 1;
        double d = v.delta[at];
        if constexpr (Checked)
            if (d != d) d = fillDelta(static_cast<int32_t>(c), static_cast<int32_t>(at));
        return d;
    }
    // Individual t joins the tally: its four cells grow by one unit each; with Direct only the
    // counts, the terms being summed at the end.
    template <bool Direct, bool Checked>
    void add(const View& v, Running& r, std::size_t t) {
        add<Direct, Checked>(v, r, t, v.b[t]);
    }
    // The same with its genotype at the second locus at hand.
    template <bool Direct, bool Checked>
    void add(const View& v, Running& r, std::size_t t, uint32_t g) {
        const uint32_t b1 = g & 0xFFFFu, b2 = g >> 16;
        const uint32_t a1 = v.rowsA[2 * t], a2 = v.rowsA[2 * t + 1];
        if constexpr (Direct) {
            // Two tallies, so that the units of one individual fall into the same one only for a
            // homozygote at both loci, and rarely wait for each other's stores.
            ++v.units[0][a1 + b1];
            ++v.units[1][a1 + b2];
            ++v.units[1][a2 + b1];
            ++v.units[0][a2 + b2];
        } else {
            r.s0 += step<Checked>(v, a1 + b1);
            r.s1 += step<Checked>(v, a1 + b2);
            r.s2 += step<Checked>(v, a2 + b1);
            r.s3 += step<Checked>(v, a2 + b2);
        }
    }
    // Direct: the sum of the ranked terms at the entries the two tallies reached, in any order
    // (every cell; those outside the overall chi-square add zero).  An entry not yet computed
    // gives NaN.
    double sumOfUnits() {
        const double* term = w_.deltaTable.data();
        const std::size_t cells = w_.cellOffset.size();
        const int32_t* u0 = w_.units.data();
        const int32_t* u1 = u0 + cells;
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        std::size_t c = 0;
        for (; c + 4 <= cells; c += 4) {
            s0 += term[u0[c] + u1[c]];
            s1 += term[u0[c + 1] + u1[c + 1]];
            s2 += term[u0[c + 2] + u1[c + 2]];
            s3 += term[u0[c + 3] + u1[c + 3]];
        }
        for (; c < cells; ++c) s0 += term[u0[c] + u1[c]];
        return (s0 + s1) + (s2 + s3);
    }
    // The table entry of cell c's present count.
    int32_t entryAt(std::size_t c) const {
        if (direct_) return w_.units[c] + w_.units[w_.cellOffset.size() + c];
        return w_.cellAt[c];
    }
    // Direct: computes the entries of the present counts not yet computed, and sums the terms.
    // A count met for the first time is most often one next to those met before: the entries of
    // the two counts either side are computed with it, so that fewer shuffles need this pass.
    double filledSum() {
        double sum = 0;
        const std::size_t cells = w_.cellOffset.size();
        for (std::size_t c = 0; c < cells; ++c) {
            const int32_t at = entryAt(c);
            double& v = w_.deltaTable[static_cast<std::size_t>(at)];
            if (v != v) {
                const int32_t half = at - w_.cellOffset[c];
                const int32_t entries =
                    (c + 1 < cells ? w_.cellOffset[c + 1] : static_cast<int32_t>(w_.deltaTable.size())) -
                    w_.cellOffset[c];
                for (int32_t h = std::max(half - 2, 0); h <= std::min(half + 2, entries - 1); ++h) {
                    double& near = w_.deltaTable[entry(static_cast<int32_t>(c), h)];
                    if (near != near) near = rankedTerm(static_cast<int32_t>(c), h);
                }
            }
            sum += v;
        }
        return sum;
    }
    // The tally of the individuals in their present order, every table entry it meets computed.
    template <bool Direct>
    double tallyAll() {
        Running r = start<Direct>();
        const View v = view();
        for (std::size_t t = 0; t < static_cast<std::size_t>(n_); ++t) add<Direct, true>(v, r, t);
        if constexpr (Direct) return filledSum();
        return r.sum();
    }
    template <bool Direct>
    double shuffleAll(BlockStream& stream) {
        Running r = start<Direct>();
        const View v = view();
        // The shuffle of each segment, from its last position down, the draws taken from the
        // stream's blocks as they are needed.  Segments are apart, so the swaps of one never
        // touch another's.
        BlockStream::Reader draws = stream.reader();
        uint32_t* b = w_.genotypesB.data();
        const int32_t* segment = w_.segments.data();
        const std::size_t segments = w_.segments.size() - 1;
        for (std::size_t g = 0; g < segments; ++g) {
            const uint32_t first = static_cast<uint32_t>(segment[g]), end = static_cast<uint32_t>(segment[g + 1]);
            if (end == first) continue;
            for (uint32_t t = end - 1; t > first; --t) {
                const std::size_t j = first + draws.below(t - first + 1);
                const uint32_t placed = b[j];
                b[j] = b[t];
                b[t] = placed;
                add<Direct, false>(v, r, t, placed);
            }
            add<Direct, false>(v, r, first, b[first]);
        }
        stream.keep(draws);
        const double sum = Direct ? sumOfUnits() : r.sum();
        if (sum == sum) return sum;
        // A table entry met for the first time: the same counts summed again, or the same
        // arrangement tallied again, filling it.
        return Direct ? filledSum() : tallyAll<false>();
    }

    // The half-unit count of cell c in the present tally.
    int32_t count(int32_t c) const {
        return entryAt(static_cast<std::size_t>(c)) - w_.cellOffset[static_cast<std::size_t>(c)];
    }
    std::size_t entry(int32_t c, int32_t half) const {
        return static_cast<std::size_t>(w_.cellOffset[static_cast<std::size_t>(c)] + half);
    }
    float cellD(int32_t c, int32_t half) const {
        const std::size_t i = static_cast<std::size_t>(c / kb_), j = static_cast<std::size_t>(c % kb_);
        const float x = compositeFrequency(static_cast<float>(half) * 0.5f, n_);
        return disequilibrium(x, w_.p[i], w_.q[j], n_);
    }
    float chiTermAt(int32_t c, int32_t half) {
        float& term = w_.chiTable[entry(c, half)];
        if (term < 0) {
            const std::size_t i = static_cast<std::size_t>(c / kb_), j = static_cast<std::size_t>(c % kb_);
            term = chiSquareTerm(square(cellD(c, half)), w_.p[i], w_.q[j], n_);
        }
        return term;
    }
    double r2At(int32_t c, int32_t half) {
        double& v = w_.r2Table[entry(c, half)];
        if (v < 0) {
            const float r = correlation(cellD(c, half), w_.cellDen[static_cast<std::size_t>(c)]);
            v = static_cast<double>(r) * static_cast<double>(r);
        }
        return v;
    }
    // The ranked statistic's term of a cell (zero for a cell outside the overall chi-square).
    double rankedTerm(int32_t c, int32_t half) {
        if (!(w_.cellDen[static_cast<std::size_t>(c)] > 0)) return 0;
        return chisq_ ? static_cast<double>(chiTermAt(c, half)) : r2At(c, half);
    }
    // The change of the ranked term of cell c from the count of table entry `at` to the next,
    // and those of the next two counts the cell can hold: a count met for the first time is most
    // often passed soon, and each entry computed ahead can spare a shuffle's tally done again.
    __attribute__((noinline)) double fillDelta(int32_t c, int32_t at) {
        const std::size_t sc = static_cast<std::size_t>(c);
        const int32_t half = at - w_.cellOffset[sc];
        const int32_t highest =
            (sc + 1 < w_.cellOffset.size() ? w_.cellOffset[sc + 1] : static_cast<int32_t>(w_.deltaTable.size())) -
            w_.cellOffset[sc] - 1;
        for (int32_t h = half + 1; h <= std::min(half + 2, highest - 1); ++h) {
            double& ahead = w_.deltaTable[entry(c, h)];
            if (ahead != ahead) ahead = rankedTerm(c, h + 1) - rankedTerm(c, h);
        }
        const double d = rankedTerm(c, half + 1) - rankedTerm(c, half);
        w_.deltaTable[static_cast<std::size_t>(at)] = d;
        return d;
    }

    PermutationWork& w_;
    int32_t n_, kb_;
    bool chisq_;
    bool direct_ = false;  // the deltaTable holds the terms themselves
    double base_ = 0, runningError_ = 0, sumRelative_ = 0;
};

// Rank p of every value among all of them: the share of values that reach it.
void rankP(const std::vector<double>& values, std::vector<double>& sorted, std::vector<double>& out) {
    sorted = values;
    std::sort(sorted.begin(), sorted.end());
    out.resize(values.size());
    const double all = static_cast<double>(values.size());
    for (std::size_t s = 0; s < values.size(); ++s) {
        const auto first = std::lower_bound(sorted.begin(), sorted.end(), values[s] * (1 - 1e-6));
        out[s] = static_cast<double>(sorted.end() - first) / all;
    }
}

// The test over the populations [firstPop, endPop) of `data`, each shuffled within itself.
void permute(const DataSet& data, int firstPop, int endPop, int locusA, int locusB, const PairStatistics& observed,
             const PermutationSettings& settings, RandomStream stream, PermutationWork& w, PermutationResult& out) {
    const Locus& la = data.loci[static_cast<std::size_t>(locusA)];
    const Locus& lb = data.loci[static_cast<std::size_t>(locusB)];
    const int64_t permutations = std::max<int64_t>(settings.permutations, 0);
    const bool common = settings.statistic == PermutationStatistic::t2Common;
    const int64_t stopAfter = common ? 0 : std::max<int64_t>(settings.stopAfter, 0);
    out.tested = false;
    out.observed = 0;
    out.observedRanked = 0;
    out.atLeast = 0;
    out.shuffles = 0;
    out.pValue = 0;
    out.permutations = permutations;
    out.kA = la.alleleCount;
    out.kB = lb.alleleCount;
    if (settings.perAllele) {
        out.alleleAtLeast.assign(static_cast<std::size_t>(out.kA + 1) * static_cast<std::size_t>(out.kB + 1), -1);
        out.alleleShuffles.assign(out.alleleAtLeast.size(), 0);
        out.alleleProbability.assign(out.alleleAtLeast.size(), 0.0);
        out.alleleObserved.assign(out.alleleAtLeast.size(), 0.0f);
    } else {
        out.alleleAtLeast.clear();
        out.alleleShuffles.clear();
        out.alleleProbability.clear();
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
    w.rowsA.resize(2 * static_cast<std::size_t>(n));
    for (std::size_t t = 0; t < static_cast<std::size_t>(n); ++t) {
        w.rowsA[2 * t] = static_cast<int32_t>(w.genotypesA[t] & 0xFFFFu) * kb;
        w.rowsA[2 * t + 1] = static_cast<int32_t>(w.genotypesA[t] >> 16) * kb;
    }
    const std::size_t cells = static_cast<std::size_t>(ka) * static_cast<std::size_t>(kb);
    w.cellAt.resize(cells);
    w.units.resize(2 * cells);

    // Every cell has an entry in the tables for every half-unit count it can hold, up to twice the
    // copies of the rarer of its two alleles.  The cells of the overall chi-square have a positive
    // denominator; the allele pairs tracked have a D(IJ).
    int32_t commonA = 0, commonB = 0;
    for (int32_t c : w.copiesA) commonA += 10 * static_cast<int64_t>(c) >= n ? 1 : 0;
    for (int32_t c : w.copiesB) commonB += 10 * static_cast<int64_t>(c) >= n ? 1 : 0;
    w.chiCells.clear();
    w.alleleCells.clear();
    w.cellOffset.resize(cells);
    w.cellDen.resize(cells);
    w.commonCell.resize(cells);
    int64_t entries = 0;
    for (int32_t i = 0; i < ka; ++i)
        for (int32_t j = 0; j < kb; ++j) {
            const std::size_t si = static_cast<std::size_t>(i), sj = static_cast<std::size_t>(j);
            const float den = denominator(w.p[si], w.eA[si], w.q[sj], w.eB[sj]);
            const int32_t c = i * kb + j;
            const std::size_t sc = static_cast<std::size_t>(c);
            w.cellOffset[sc] = static_cast<int32_t>(entries);
            w.cellDen[sc] = den;
            w.commonCell[sc] =
                10 * static_cast<int64_t>(w.copiesA[si]) >= n && 10 * static_cast<int64_t>(w.copiesB[sj]) >= n;
            entries += 2 * static_cast<int64_t>(std::min(w.copiesA[si], w.copiesB[sj])) + 1;
            // Entries are indexed by 32-bit integers: at least 2^31 of them would take tens of
            // gigabytes, more than the tables could ever be given.
            if (entries > std::numeric_limits<int32_t>::max())
                runtimeError(RunError::heapOverflow,
                             "the permutation tables of a locus pair need more memory than there is");
            if (den > 0) w.chiCells.push_back(c);
            const int32_t codeA = w.codesA[si], codeB = w.codesB[sj];
            if (settings.perAllele && observed.d(codeA, codeB) != 0) w.alleleCells.push_back(c);
        }
    const std::size_t tableSize = static_cast<std::size_t>(entries);
    const bool chisq = settings.statistic == PermutationStatistic::chisq;
    w.chiTable.assign(tableSize, -1.0f);
    w.r2Table.assign(chisq ? 0 : tableSize, -1.0);
    w.deltaTable.assign(tableSize, std::numeric_limits<double>::quiet_NaN());
    w.alleleTable.assign(settings.perAllele ? tableSize : 0, -1.0f);

    Shuffler shuffler(w, n, kb, settings.statistic);
    shuffler.prepare();
    shuffler.tally();
    out.observed = shuffler.chiSquare();
    out.tested = true;
    const double observedT2 = chisq ? 0 : t2Statistic(ka, kb, n, shuffler.sumR2(false));
    const bool withCommon = common && commonA >= 2 && commonB >= 2;
    // The ranked statistic is compared in its own scale: chisq as the float it is, T2 as T2.
    const double scale = chisq ? 1.0 : t2Statistic(ka, kb, n, 1.0);
    const double observedRanked = chisq ? static_cast<double>(out.observed) : observedT2;
    const double threshold = observedRanked * (1 - 1e-6);
    if (common) {
        // Every value of both statistics is kept: N + 1 doubles each, and as many for the ranks
        // (a length beyond what a vector can hold fails as memory does).
        try {
            const std::size_t values = static_cast<std::size_t>(permutations) + 1;
            w.valuesAll.reserve(values);
            w.valuesCommon.reserve(withCommon ? values : 1);
            w.sorted.reserve(values);
            w.fisher.reserve(values);
            w.pCommon.reserve(withCommon ? values : 1);
        } catch (const std::exception&) {
            runtimeError(
                RunError::heapOverflow,
                "t2-common keeps all N + 1 values of both statistics of a test; give a smaller --permutations");
        }
        w.valuesAll.assign(1, observedT2);
        w.valuesCommon.assign(1, withCommon ? t2Statistic(commonA, commonB, n, shuffler.sumR2(true)) : 0.0);
    }
    const std::size_t tracked = w.alleleCells.size();
    w.alleleObserved.resize(tracked);
    w.alleleCounts.assign(tracked, SequentialCount(permutations, stopAfter));
    for (std::size_t m = 0; m < tracked; ++m) w.alleleObserved[m] = shuffler.alleleChiSquare(m);

    // Whether the present tally reaches the observed statistic, from its running sum where that
    // decides it beyond doubt.  The exact statistic lies within scale (e + r |s|) + c of the
    // scaled running sum s (e + r |s| is fastBound(s); c allows for the rounding of the
    // comparison): that decides every s at or above surelyReaches and below surelyShort, the
    // bounds solved for s and widened a little for their own rounding; a running sum between them
    // is summed exactly.
    double surelyReaches = std::numeric_limits<double>::infinity();
    double surelyShort = -std::numeric_limits<double>::infinity();
    if (shuffler.bounded()) {
        const double e = shuffler.fastBound(0), r = shuffler.boundPerUnit(), c = 1e-12 * std::fabs(threshold);
        if (r < 1) {
            surelyReaches = (threshold + c + scale * e) / (scale * (1 - r));
            surelyReaches += 1e-9 * std::fabs(surelyReaches);
            surelyShort = (threshold - c - scale * e) / (scale * (1 + r));
            surelyShort -= 1e-9 * std::fabs(surelyShort);
            // Below zero the bound grows as s falls (|s|): nothing is decided there.
            if (!(surelyShort > 0)) surelyShort = -std::numeric_limits<double>::infinity();
        }
    }
    auto reaches = [&](double running) {
        if (running >= surelyReaches) return true;
        if (running < surelyShort) return false;
        if (chisq) return reachesObserved(shuffler.chiSquare(), out.observed);
        return reachesObserved(t2Statistic(ka, kb, n, shuffler.sumR2(false)), observedT2);
    };

    SequentialCount overall(permutations, stopAfter);
    std::size_t open = tracked + 1;
    BlockStream draws(stream, w.drawBuffer);
    for (int64_t s = 0; s < permutations && open > 0; ++s) {
        const double running = shuffler.shuffleAndTally(draws);
        if (common) {
            w.valuesAll.push_back(t2Statistic(ka, kb, n, shuffler.sumR2(false)));
            if (withCommon) w.valuesCommon.push_back(t2Statistic(commonA, commonB, n, shuffler.sumR2(true)));
        } else if (!overall.stopped() && overall.add(reaches(running))) {
            --open;
        }
        for (std::size_t m = 0; m < tracked; ++m)
            if (!w.alleleCounts[m].stopped() &&
                w.alleleCounts[m].add(reachesObserved(shuffler.alleleChiSquare(m), w.alleleObserved[m])))
                --open;
    }
    if (common) {
        // Every value ranked within its statistic, then the observed combination among the shuffles'.
        const std::vector<double>* ranked = &w.valuesAll;
        if (withCommon) {
            rankP(w.valuesAll, w.sorted, w.fisher);
            std::vector<double>& pAll = w.fisher;
            std::vector<double>& pCommon = w.pCommon;
            rankP(w.valuesCommon, w.sorted, pCommon);
            for (std::size_t s = 0; s < pAll.size(); ++s) pAll[s] = -(std::log(pAll[s]) + std::log(pCommon[s]));
            ranked = &w.fisher;
        }
        int64_t hits = 0;
        for (std::size_t s = 1; s < ranked->size(); ++s) hits += reachesObserved((*ranked)[s], (*ranked)[0]) ? 1 : 0;
        out.observedRanked = (*ranked)[0];
        out.atLeast = hits;
        out.shuffles = permutations;
        out.pValue = static_cast<double>(hits + 1) / static_cast<double>(permutations + 1);
    } else {
        out.observedRanked = observedRanked;
        out.atLeast = overall.hits();
        out.shuffles = overall.shuffles();
        out.pValue = overall.p();
    }
    for (std::size_t m = 0; m < tracked; ++m) {
        const int32_t c = w.alleleCells[m];
        const std::size_t codeA = static_cast<std::size_t>(w.codesA[static_cast<std::size_t>(c / kb)]);
        const std::size_t codeB = static_cast<std::size_t>(w.codesB[static_cast<std::size_t>(c % kb)]);
        const std::size_t k = codeA * (static_cast<std::size_t>(out.kB) + 1) + codeB;
        out.alleleAtLeast[k] = w.alleleCounts[m].hits();
        out.alleleShuffles[k] = w.alleleCounts[m].shuffles();
        out.alleleProbability[k] = w.alleleCounts[m].p();
        out.alleleObserved[k] = w.alleleObserved[m];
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

double sumOfSquaredCorrelations(const PairStatistics& s) {
    double sum = 0;
    for (int32_t i : s.presentA)
        for (int32_t j : s.presentB) {
            const double r = static_cast<double>(s.r(i, j));
            sum += r * r;
        }
    return sum;
}

double t2Of(const PairStatistics& s) {
    return t2Statistic(static_cast<int64_t>(s.presentA.size()), static_cast<int64_t>(s.presentB.size()), s.n,
                       s.sumSquaredR);
}
