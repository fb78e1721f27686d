#include "tables/pairrows.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "stats/ohta.h"
#include "stats/pvalue.h"
#include "tables/tsv.h"
#include "textio/faults.h"

std::string pairsHeader(bool permutations) {
    return std::string(
               "scope\tpopulation\tpopulations_combined\tlocus_a\tlocus_b\tchromosome_a\tchromosome_b\tposition_a\t"
               "position_b\tdistance\tn\tallele_pairs\tr_common\tvariance\tchisq\tdf\tp\tp_report\tp_bonferroni\tq_bh\t"
               "t2\tp_t2\t") +
           (permutations ? "p_perm\tq_bh_perm\tshuffles\t" : "") + "status\n";
}

std::string allelePairsHeader(bool permutations) {
    return std::string("scope\tpopulation\tlocus_a\tlocus_b\tallele_a\tallele_b\tt\td\tr\tchisq\tp\tp_report") +
           (permutations ? "\tp_perm\tshuffles\n" : "\n");
}

std::string summaryHeader(bool permutations) {
    return std::string(
               "locus_a\tlocus_b\tchromosome_a\tchromosome_b\tposition_a\tposition_b\tdistance\t"
               "populations\tpopulations_ld\tpopulations_ld_q\t") +
           (permutations ? "combined_p_perm\tcombined_q_bh_perm\tpooled_p_perm\t"
                         : "combined_p\tcombined_q_bh\tpooled_p\t") +
           "mean_r_common\td2_is\td2_st\twithin_share\n";
}

const char* const kOhtaHeader = "locus_a\tlocus_b\tpopulations\td2_is\td2p_is\td2_st\td2p_st\td2_it\n";

void PairRows::clear() {
    pairs.clear();
    ohta.clear();
    allelePairs.clear();
    summary.clear();
    permutationTests = stoppedEarly = shuffles = 0;
    testFamily.clear();
    testP.clear();
    testPermP.clear();
    faults = 0;
}

namespace {

enum class RowStatus { ok, fixed, noData, noTest, fault };

const char* statusText(RowStatus s) {
    switch (s) {
    case RowStatus::ok: return "ok";
    case RowStatus::fixed: return "fixed";
    case RowStatus::noData: return "no_data";
    case RowStatus::noTest: return "no_test";
    case RowStatus::fault: break;
    }
    return "fault";
}

RowStatus statusOf(const PairStatistics& s, int fault) {
    if (fault != 0) return RowStatus::fault;
    if (s.noData) return RowStatus::noData;
    if (s.fixed) return RowStatus::fixed;
    return s.tested ? RowStatus::ok : RowStatus::noTest;
}

struct PairNames {
    std::string_view a, b;
    std::string_view place;  // the cells chromosome_a .. distance, tab-separated
};

// chromosome_a, chromosome_b, position_a, position_b, distance: NA where a locus has no place;
// the distance |position_b - position_a| in double precision, as the shortest text that reads
// back as it, NA across chromosomes.
std::string placeCells(const Locus& a, const Locus& b) {
    std::string cells;
    TsvRow row(cells);
    for (const Locus* l : {&a, &b}) l->mapped() ? row.text(l->chromosome) : row.na();
    for (const Locus* l : {&a, &b}) l->mapped() ? row.text(l->position) : row.na();
    if (a.mapped() && b.mapped() && a.chromosome == b.chromosome) {
        char buf[32];
        const double d = std::fabs(b.positionValue - a.positionValue);
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        row.text(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    } else {
        row.na();
    }
    return cells;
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

void pairRow(PairRows& out, const TableContext& c, int32_t family, const char* scope, const std::string* population,
             PairNames names, const RowValues& v) {
    const PairStatistics& s = v.stats;
    TsvRow row(out.pairs);
    row.integer(family).text(scope);
    if (population != nullptr)
        row.text(tableName(*population));
    else
        row.na();
    row.na().text(names.a).text(names.b).text(names.place).integer(s.n);
    // What exists depends on how far the computation went: a fixed locus, missing data or a fault
    // leave only n; without the overall test the sums may exist but no correlation or df.
    const bool computed = v.status == RowStatus::ok || v.status == RowStatus::noTest;
    if (computed)
        row.integer(s.allelePairsUsed);
    else
        row.na();
    if (v.status == RowStatus::ok)
        row.shortest(s.commonCorrelation);
    else
        row.na();
    if (computed && s.allelePairsUsed > 0)
        row.shortest(s.variance).shortest(s.chiTotal);
    else
        row.na().na();
    if (v.status == RowStatus::ok) {
        row.integer(s.degreesOfFreedom).significant(v.p).shortest(s.chiTotalProb);
        out.testFamily.push_back(family);
        out.testP.push_back(v.p);
    } else {
        row.na().na().na();
    }
    if (v.status == RowStatus::ok)
        row.significant(v.t2).significant(v.pT2);
    else
        row.na().na();
    if (c.permutation.permutations > 0) {
        if (v.status == RowStatus::ok && v.pPerm == v.pPerm)
            row.significant(v.pPerm).integer(v.shuffles);
        else
            row.na().na();
        if (v.status == RowStatus::ok) out.testPermP.push_back(v.pPerm);
    }
    row.text(statusText(v.status));
    row.end();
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
                    PairNames names, const Locus& locusA, const Locus& locusB, const PairTally& tally,
                    const PairStatistics& s, const AlleleScreen& screen, const PermutationResult* permuted) {
    for (int32_t i : s.presentA)
        for (int32_t j : s.presentB) {
            if (s.d(i, j) == 0) continue;
            TsvRow row(out.allelePairs);
            row.text(scope);
            if (population != nullptr)
                row.text(tableName(*population));
            else
                row.na();
            row.text(names.a).text(names.b).text(locusA.label(i)).text(locusB.label(j));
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

void computePairRows(const TableContext& c, int locusA, int locusB, TableWork& work, PairRows& out) {
    const DataSet& data = c.data;
    const Locus& locA = data.loci[static_cast<std::size_t>(locusA)];
    const Locus& locB = data.loci[static_cast<std::size_t>(locusB)];
    const std::string place = placeCells(locA, locB);
    const PairNames names{tableName(locA.name), tableName(locB.name), place};
    const bool permute = c.permutation.permutations > 0;
    const bool perPopulation = c.scopes.subpop || c.scopes.combined || c.ohta;
    if (!perPopulation) {
        if (c.planes != nullptr && c.planes->biallelic(locusA) && c.planes->biallelic(locusB))
            c.planes->tally(locusA, locusB, work.pooled);
        else
            tallyAll(data, locusA, locusB, work.pooled);
    } else {
        if (work.pop.kA != locA.alleleCount || work.pop.kB != locB.alleleCount)
            work.pop.reset(locA.alleleCount, locB.alleleCount);
        else
            work.pop.clear();
        work.pooled.reset(locA.alleleCount, locB.alleleCount);
    }

    OhtaSums ohta;
    bool ohtaFault = false;
    int popsWithData = data.popCount();
    int32_t combinedN = 0;
    work.subpopP.clear();
    work.subpopPermP.clear();
    // For summary.tsv: the populations tested, those at most alpha, the sum of their r_common.
    int32_t tested = 0, atMostAlpha = 0;
    double sumR = 0;
    for (int p = 0; p < data.popCount() && perPopulation; ++p) {
        tallyPopulation(data, p, locusA, locusB, work.pop, work.pooled);
        const int fault = catchArithmeticFaults([&] {
            computePairStatistics(work.pop, c.freqs.population(p, locusA), c.freqs.population(p, locusB), &ohta,
                                  work.stats);
        });
        const RowStatus status = statusOf(work.stats, fault);
        if (fault != 0) {
            ohtaFault = true;
            work.stats.n = work.pop.n;
        }
        if (work.stats.noData) --popsWithData;
        RowValues values{work.stats, status};
        const bool perAllele = c.alleles && c.scopes.subpop && (status == RowStatus::ok || status == RowStatus::noTest);
        if (status == RowStatus::ok) {
            asymptotic(values);
            if (permute) {
                PermutationSettings settings = c.permutation;
                settings.perAllele = perAllele;
                values.pPerm = permutedP(catchArithmeticFaults([&] {
                                             permutePopulationPair(data, p, locusA, locusB, work.stats, settings,
                                                                   work.permutation, work.permuted);
                                         }),
                                         work.permuted);
                values.shuffles = work.permuted.shuffles;
                if (values.pPerm == values.pPerm) work.subpopPermP.push_back(values.pPerm);
                if (c.scopes.subpop) countShuffles(out, work.permuted, values.pPerm);
            }
            work.subpopP.push_back(values.p);
            combinedN += work.stats.n;
            ++tested;
            sumR += static_cast<double>(work.stats.commonCorrelation);
            const double level = permute ? values.pPerm : values.p;
            if (level <= c.alpha) ++atMostAlpha;
        }
        const std::string* name = &data.populations[static_cast<std::size_t>(p)].name;
        if (c.scopes.subpop) {
            pairRow(out, c, p, "subpop", name, names, values);
            if (status == RowStatus::fault) ++out.faults;
        }
        if (perAllele) {
            screenAllelePairs(work.stats, 1.0, work.screen);
            allelePairRows(out, c, "subpop", name, names, locA, locB, work.pop, work.stats, work.screen,
                           permute && status == RowStatus::ok ? &work.permuted : nullptr);
        }
        work.pop.clear();
    }

    std::optional<OhtaComponents> components;
    if (c.ohta) {
        TsvRow row(out.ohta);
        row.text(names.a).text(names.b).integer(popsWithData);
        if (!ohtaFault) {
            int fault = catchArithmeticFaults([&] {
                components =
                    computeOhtaComponents(work.pooled, ohta, popsWithData, c.freqs, data.popCount(), locusA, locusB);
            });
            if (fault != 0) components.reset();
        }
        if (components)
            row.shortest(components->dIS)
                .shortest(components->dPrimeIS)
                .shortest(components->dST)
                .shortest(components->dPrimeST)
                .shortest(components->dIT);
        else
            row.na().na().na().na().na();
        row.end();
    }

    double pooledP = std::numeric_limits<double>::quiet_NaN();
    if (c.scopes.pooled) {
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
            if (permute) {
                PermutationSettings settings = c.permutation;
                settings.perAllele = perAllele;
                values.pPerm = permutedP(catchArithmeticFaults([&] {
                                             permutePooledPair(data, locusA, locusB, work.stats, settings,
                                                               work.permutation, work.permuted);
                                         }),
                                         work.permuted);
                values.shuffles = work.permuted.shuffles;
                countShuffles(out, work.permuted, values.pPerm);
            }
            pooledP = permute ? values.pPerm : values.p;
        }
        pairRow(out, c, pooledFamily(data), "pooled", nullptr, names, values);
        if (perAllele) {
            screenAllelePairs(work.stats, 1.0, work.screen);
            allelePairRows(out, c, "pooled", nullptr, names, locA, locB, work.pooled, work.stats, work.screen,
                           permute && status == RowStatus::ok ? &work.permuted : nullptr);
        }
    }

    double combinedP = std::numeric_limits<double>::quiet_NaN();
    if (c.scopes.combined) {
        TsvRow row(out.pairs);
        row.integer(combinedFamily(data)).text("combined").na();
        // The populations in the combination of the p the run ranks (p_perm when it permutes).
        const std::size_t k = permute ? work.subpopPermP.size() : work.subpopP.size();
        if (k > 0)
            row.integer(static_cast<long long>(k));
        else
            row.na();
        row.text(names.a).text(names.b).text(names.place).integer(combinedN);
        row.na().na().na();
        if (!work.subpopP.empty()) {
            const FisherCombination f = fisherCombination(work.subpopP.data(), work.subpopP.size());
            row.significant(f.chisq).integer(f.df).significant(f.p).na().na().na();
            out.testFamily.push_back(combinedFamily(data));
            out.testP.push_back(f.p);
            combinedP = f.p;
            if (permute) {
                if (work.subpopPermP.empty()) {
                    row.na();
                    out.testPermP.push_back(std::numeric_limits<double>::quiet_NaN());
                    combinedP = std::numeric_limits<double>::quiet_NaN();
                } else {
                    const FisherCombination g = fisherCombination(work.subpopPermP.data(), work.subpopPermP.size());
                    row.significant(g.p);
                    out.testPermP.push_back(g.p);
                    combinedP = g.p;
                }
                row.na();
            }
            row.text("ok");
        } else {
            row.na().na().na().na().na().na();
            if (permute) row.na().na();
            row.text("no_test");
        }
        row.end();
    }

    // The pair's row of summary.tsv, without populations_ld_q and the combined q.
    TsvRow row(out.summary);
    row.text(names.a).text(names.b).text(names.place);
    if (perPopulation)
        row.integer(tested).integer(atMostAlpha);
    else
        row.na().na();
    if (combinedP == combinedP)
        row.significant(combinedP);
    else
        row.na();
    if (pooledP == pooledP)
        row.significant(pooledP);
    else
        row.na();
    if (perPopulation && tested > 0)
        row.significant(sumR / tested);
    else
        row.na();
    if (components) {
        row.shortest(components->dIS).shortest(components->dST);
        if (components->dIT != 0)
            row.significant(static_cast<double>(components->dPrimeIS) / static_cast<double>(components->dIT));
        else
            row.na();
    } else {
        row.na().na().na();
    }
    row.end();
}
