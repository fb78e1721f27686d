#include "tables/pairrows.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "stats/ohta.h"
#include "stats/pvalue.h"
#include "tables/tsv.h"
#include "textio/faults.h"

std::string allelePairsHeader(bool permutations) {
    return std::string("scope\tpopulation\tlocus_a\tlocus_b\tallele_a\tallele_b\tt\td\tr\tchisq\tp\tp_report") +
           (permutations ? "\tp_perm\tshuffles\n" : "\n");
}

void PairRows::clear() {
    pairs.clear();
    summary.clear();
    ohta.clear();
    allelePairs.clear();
    ohtaEnd.clear();
    allelePairsEnd.clear();
    permutationTests = stoppedEarly = shuffles = 0;
    faults = 0;
}

namespace {

RowStatus statusOf(const PairStatistics& s, int fault) {
    if (fault != 0) return RowStatus::fault;
    if (s.noData) return RowStatus::noData;
    if (s.fixed) return RowStatus::fixed;
    return s.tested ? RowStatus::ok : RowStatus::noTest;
}

// The values a row of one population (population non-null) or of the pooled data has.
struct RowValues {
    const PairStatistics& stats;
    RowStatus status;
    double p = 0;           // the accurate p (status ok)
    double pPerm = 0;       // p_perm (status ok, when the run permutes)
    int64_t shuffles = -1;  // the shuffles p_perm took (-1: none)
    double t2 = 0, pT2 = 0;
};

void pairRow(PairRows& out, const TableContext& c, int32_t family, RowScope scope, int32_t population, int locusA,
             int locusB, const RowValues& v) {
    const PairStatistics& s = v.stats;
    PairsRow& row = out.pairs.emplace_back();
    row.family = family;
    row.scope = scope;
    row.status = v.status;
    row.population = population;
    row.locusA = locusA;
    row.locusB = locusB;
    row.n = s.n;
    row.allelePairs = s.allelePairsUsed;
    row.rCommon = s.commonCorrelation;
    row.variance = s.variance;
    row.chisqSum = s.chiTotal;
    row.pPerm = std::numeric_limits<double>::quiet_NaN();
    if (v.status == RowStatus::ok) {
        row.df = s.degreesOfFreedom;
        row.p = v.p;
        row.pReport = s.chiTotalProb;
        row.t2 = v.t2;
        row.pT2 = v.pT2;
        if (c.permutation.permutations > 0) {
            row.pPerm = v.pPerm;
            if (v.pPerm == v.pPerm) row.shuffles = v.shuffles;
        }
    }
}

// Counts a test's shuffles for the summary.
void countShuffles(PairRows& out, const PermutationResult& r, double pPerm) {
    if (pPerm != pPerm) return;
    ++out.permutationTests;
    out.shuffles += r.shuffles;
    if (r.shuffles < r.permutations) ++out.stoppedEarly;
}

std::size_t cellOf(const PairStatistics& s, int i, int j) {
    return static_cast<std::size_t>(i) * (static_cast<std::size_t>(s.kB) + 1) + static_cast<std::size_t>(j);
}

void allelePairRows(PairRows& out, const TableContext& c, const char* scope, const std::string* population,
                    const Locus& locusA, const Locus& locusB, const PairTally& tally, const PairStatistics& s,
                    const AlleleScreen& screen, const PermutationResult* permuted) {
    for (int32_t i : s.presentA)
        for (int32_t j : s.presentB) {
            if (s.d(i, j) == 0) continue;
            TsvRow row(out.allelePairs);
            row.text(scope);
            if (population != nullptr)
                row.text(*population);
            else
                row.na();
            row.text(tableName(locusA.name)).text(tableName(locusB.name)).text(locusA.label(i)).text(locusB.label(j));
            row.shortest(tally.t(i, j)).shortest(s.d(i, j)).shortest(s.r(i, j)).shortest(screen.chi(i, j));
            row.significant(chiSquareUpperTail(static_cast<double>(screen.chi(i, j)), 1));
            row.shortest(screen.prob(i, j));
            if (c.permutation.permutations > 0) {
                if (permuted != nullptr && permuted->alleleTested(i, j))
                    row.significant(permuted->alleleP(i, j)).integer(permuted->alleleShuffles[cellOf(s, i, j)]);
                else
                    row.na().na();
            }
            row.end();
        }
}

// p_perm of a test, NaN when an arithmetic fault stopped its shuffles.
double permutedP(int fault, PermutationResult& r) {
    if (fault == 0) return r.p();
    r.tested = false;
    r.alleleAtLeast.clear();
    return std::numeric_limits<double>::quiet_NaN();
}

double accurateP(const PairStatistics& s) {
    return chiSquareUpperTail(static_cast<double>(s.chiTotal), s.degreesOfFreedom);
}

// The asymptotic values of a row with a test: p, T2 and its p.
void asymptotic(RowValues& v) {
    v.p = accurateP(v.stats);
    v.t2 = t2Of(v.stats);
    v.pT2 = chiSquareUpperTail(v.t2, v.stats.degreesOfFreedom);
}

}  // namespace

namespace {

// What the steps of one pair hand on to each other: the pair, and what the populations' rows
// leave for Ohta's components, the combined row and the summary row.
struct PairState {
    PairState(const TableContext& c, int a, int b)
        : locusA(a),
          locusB(b),
          locA(c.data.loci[static_cast<std::size_t>(a)]),
          locB(c.data.loci[static_cast<std::size_t>(b)]),
          permute(c.permutation.permutations > 0),
          perPopulation(c.scopes.subpop || c.scopes.combined || c.ohta),
          popsWithData(c.data.popCount()) {}
    const int locusA, locusB;
    const Locus& locA;
    const Locus& locB;
    const bool permute;
    const bool perPopulation;  // the populations are tallied one by one
    OhtaSums ohta;
    bool ohtaFault = false;
    int popsWithData;
    int32_t combinedN = 0;
    // For summary.tsv: the populations tested, those at most alpha, the sum of their r_common.
    int32_t tested = 0, atMostAlpha = 0;
    double sumR = 0;
    std::optional<OhtaComponents> components;
    double pooledP = std::numeric_limits<double>::quiet_NaN();
    double combinedP = std::numeric_limits<double>::quiet_NaN();
};

// p_perm of a row with a test and its shuffles: shuffle(settings) permutes into work.permuted
// (the allele pairs' tests too when `perAllele`).
template <class Shuffle>
void shuffled(const TableContext& c, bool perAllele, TableWork& work, RowValues& values, Shuffle&& shuffle) {
    PermutationSettings settings = c.permutation;
    settings.perAllele = perAllele;
    values.pPerm = permutedP(catchArithmeticFaults([&] { shuffle(settings); }), work.permuted);
    values.shuffles = work.permuted.shuffles;
}

// The tallies made ready: the pooled tally whole when no population is tallied alone (by bit
// planes where both loci have two alleles), else emptied for the populations to add to.
void startTallies(const TableContext& c, const PairState& pair, TableWork& work) {
    if (!pair.perPopulation) {
        if (c.planes != nullptr && c.planes->biallelic(pair.locusA) && c.planes->biallelic(pair.locusB))
            c.planes->tally(pair.locusA, pair.locusB, work.pooled);
        else
            tallyAll(c.data, pair.locusA, pair.locusB, work.pooled);
    } else {
        if (work.pop.kA != pair.locA.alleleCount || work.pop.kB != pair.locB.alleleCount)
            work.pop.reset(pair.locA.alleleCount, pair.locB.alleleCount);
        else
            work.pop.clear();
        work.pooled.reset(pair.locA.alleleCount, pair.locB.alleleCount);
    }
    work.subpopP.clear();
    work.subpopPermP.clear();
}

// Population p: its tally (added to the pooled one), its statistics, its row of pairs.tsv and
// its allele-pair rows, and what it adds to the pair's sums.
void populationRows(const TableContext& c, int p, PairState& pair, TableWork& work, PairRows& out) {
    const DataSet& data = c.data;
    tallyPopulation(data, p, pair.locusA, pair.locusB, work.pop, work.pooled);
    const int fault = catchArithmeticFaults([&] {
        computePairStatistics(work.pop, c.freqs.population(p, pair.locusA), c.freqs.population(p, pair.locusB),
                              &pair.ohta, work.stats);
    });
    const RowStatus status = statusOf(work.stats, fault);
    if (fault != 0) {
        pair.ohtaFault = true;
        work.stats.n = work.pop.n;
    }
    if (work.stats.noData) --pair.popsWithData;
    RowValues values{work.stats, status};
    const bool perAllele = c.alleles && c.scopes.subpop && (status == RowStatus::ok || status == RowStatus::noTest);
    if (status == RowStatus::ok) {
        asymptotic(values);
        if (pair.permute) {
            shuffled(c, perAllele, work, values, [&](const PermutationSettings& settings) {
                permutePopulationPair(data, p, pair.locusA, pair.locusB, work.stats, settings, work.permutation,
                                      work.permuted);
            });
            if (values.pPerm == values.pPerm) work.subpopPermP.push_back(values.pPerm);
            if (c.scopes.subpop) countShuffles(out, work.permuted, values.pPerm);
        }
        work.subpopP.push_back(values.p);
        pair.combinedN += work.stats.n;
        ++pair.tested;
        pair.sumR += static_cast<double>(work.stats.commonCorrelation);
        const double level = pair.permute ? values.pPerm : values.p;
        if (level <= c.alpha) ++pair.atMostAlpha;
    }
    const std::string* name = &c.names.populations[static_cast<std::size_t>(p)];
    if (c.scopes.subpop) {
        pairRow(out, c, p, RowScope::subpop, p, pair.locusA, pair.locusB, values);
        if (status == RowStatus::fault) ++out.faults;
    }
    if (perAllele) {
        screenAllelePairs(work.stats, 1.0, work.screen);
        allelePairRows(out, c, "subpop", name, pair.locA, pair.locB, work.pop, work.stats, work.screen,
                       pair.permute && status == RowStatus::ok ? &work.permuted : nullptr);
    }
    untallyPopulation(data, p, pair.locusA, pair.locusB, work.pop);
}

// The pair's row of ohta.tsv: Ohta's components from the populations' sums and the pooled tally.
void ohtaRow(const TableContext& c, PairState& pair, TableWork& work, PairRows& out) {
    OhtaRow row;
    row.locusA = pair.locusA;
    row.locusB = pair.locusB;
    row.populations = pair.popsWithData;
    if (!pair.ohtaFault) {
        int fault = catchArithmeticFaults([&] {
            pair.components = computeOhtaComponents(work.pooled, pair.ohta, pair.popsWithData, c.freqs,
                                                    c.data.popCount(), pair.locusA, pair.locusB, work.ohta);
        });
        if (fault != 0) pair.components.reset();
    }
    if (pair.components) {
        row.hasComponents = 1;
        row.dIS = pair.components->dIS;
        row.dPrimeIS = pair.components->dPrimeIS;
        row.dST = pair.components->dST;
        row.dPrimeST = pair.components->dPrimeST;
        row.dIT = pair.components->dIT;
    }
    writeOhtaRow(row, c.names, out.ohta);
}

// The pooled row of pairs.tsv and its allele-pair rows.
void pooledRows(const TableContext& c, PairState& pair, TableWork& work, PairRows& out) {
    const DataSet& data = c.data;
    const int fault =
        catchArithmeticFaults([&] { computePairStatistics(work.pooled, nullptr, nullptr, nullptr, work.stats); });
    const RowStatus status = statusOf(work.stats, fault);
    if (fault != 0) {
        work.stats.n = work.pooled.n;
        ++out.faults;
    }
    RowValues values{work.stats, status};
    const bool perAllele = c.alleles && (status == RowStatus::ok || status == RowStatus::noTest);
    if (status == RowStatus::ok) {
        asymptotic(values);
        if (pair.permute) {
            shuffled(c, perAllele, work, values, [&](const PermutationSettings& settings) {
                permutePooledPair(data, pair.locusA, pair.locusB, work.stats, settings, work.permutation,
                                  work.permuted);
            });
            countShuffles(out, work.permuted, values.pPerm);
        }
        pair.pooledP = pair.permute ? values.pPerm : values.p;
    }
    pairRow(out, c, pooledFamily(data), RowScope::pooled, -1, pair.locusA, pair.locusB, values);
    if (perAllele) {
        screenAllelePairs(work.stats, 1.0, work.screen);
        allelePairRows(out, c, "pooled", nullptr, pair.locA, pair.locB, work.pooled, work.stats, work.screen,
                       pair.permute && status == RowStatus::ok ? &work.permuted : nullptr);
    }
}

// The combined row of pairs.tsv: Fisher's combination of the populations' p (and p_perm).
void combinedRow(const TableContext& c, PairState& pair, const TableWork& work, PairRows& out) {
    PairsRow& row = out.pairs.emplace_back();
    row.family = combinedFamily(c.data);
    row.scope = RowScope::combined;
    row.locusA = pair.locusA;
    row.locusB = pair.locusB;
    row.n = pair.combinedN;
    row.pPerm = std::numeric_limits<double>::quiet_NaN();
    // The populations in the combination of the p the run ranks (p_perm when it permutes).
    const std::size_t k = pair.permute ? work.subpopPermP.size() : work.subpopP.size();
    if (k > 0) row.populationsCombined = static_cast<int32_t>(k);
    if (!work.subpopP.empty()) {
        const FisherCombination f = fisherCombination(work.subpopP.data(), work.subpopP.size());
        row.status = RowStatus::ok;
        row.chisq = f.chisq;
        row.df = f.df;
        row.p = f.p;
        pair.combinedP = f.p;
        if (pair.permute) {
            if (work.subpopPermP.empty()) {
                pair.combinedP = std::numeric_limits<double>::quiet_NaN();
            } else {
                const FisherCombination g = fisherCombination(work.subpopPermP.data(), work.subpopPermP.size());
                row.pPerm = g.p;
                pair.combinedP = g.p;
            }
        }
    } else {
        row.status = RowStatus::noTest;
    }
}

// The pair's row of summary.tsv, without populations_ld_q and the combined q; the ends of the
// pair's text in ohta.tsv and allele_pairs.tsv.
void summaryRow(const PairState& pair, PairRows& out) {
    SummaryRow& row = out.summary.emplace_back();
    row.locusA = pair.locusA;
    row.locusB = pair.locusB;
    if (pair.perPopulation) {
        row.tested = pair.tested;
        row.atMostAlpha = pair.atMostAlpha;
    }
    row.combinedP = pair.combinedP;
    row.pooledP = pair.pooledP;
    if (pair.perPopulation && pair.tested > 0) {
        row.hasMeanR = 1;
        row.meanR = pair.sumR / pair.tested;
    }
    if (pair.components) {
        row.hasOhta = 1;
        row.dIS = pair.components->dIS;
        row.dST = pair.components->dST;
        if (pair.components->dIT != 0) {
            row.hasWithinShare = 1;
            row.withinShare =
                static_cast<double>(pair.components->dPrimeIS) / static_cast<double>(pair.components->dIT);
        }
    }
    out.ohtaEnd.push_back(out.ohta.size());
    out.allelePairsEnd.push_back(out.allelePairs.size());
}

}  // namespace

void computePairRows(const TableContext& c, int locusA, int locusB, TableWork& work, PairRows& out) {
    // D(IJ) and R(IJ) of each allele pair are read only for the allele-pair rows.
    work.stats.keepMatrices = c.alleles;
    PairState pair(c, locusA, locusB);
    startTallies(c, pair, work);
    if (pair.perPopulation)
        for (int p = 0; p < c.data.popCount(); ++p) populationRows(c, p, pair, work, out);
    if (c.ohta) ohtaRow(c, pair, work, out);
    if (c.scopes.pooled) pooledRows(c, pair, work, out);
    if (c.scopes.combined) combinedRow(c, pair, work, out);
    summaryRow(pair, out);
}
