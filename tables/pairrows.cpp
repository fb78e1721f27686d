#include "tables/pairrows.h"

#include "stats/ohta.h"
#include "tables/provisional.h"
#include "tables/tsv.h"
#include "textio/faults.h"

const char* const kPairsHeader =
    "scope\tpopulation\tlocus_a\tlocus_b\tn\tallele_pairs\tr_common\tvariance\tchisq\tdf\tp\tp_report\t"
    "p_bonferroni\tq_bh\tstatus\n";
const char* const kOhtaHeader = "locus_a\tlocus_b\tpopulations\td2_is\td2p_is\td2_st\td2p_st\td2_it\n";
const char* const kAllelePairsHeader =
    "scope\tpopulation\tlocus_a\tlocus_b\tallele_a\tallele_b\tt\td\tr\tchisq\tp\tp_report\n";

void PairRows::clear() {
    pairs.clear();
    ohta.clear();
    allelePairs.clear();
    testFamily.clear();
    testP.clear();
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
};

// One pairs.tsv row of a population (population non-null) or of the pooled data.
void pairRow(PairRows& out, int32_t family, const char* scope, const std::string* population, PairNames names,
             const PairStatistics& s, RowStatus status) {
    TsvRow row(out.pairs);
    row.integer(family).text(scope);
    if (population != nullptr)
        row.text(tableName(*population));
    else
        row.na();
    row.text(names.a).text(names.b).integer(s.n);
    // What exists depends on how far the computation went: a fixed locus or a fault leaves only n.
    const bool sums = status != RowStatus::fixed && status != RowStatus::fault && status != RowStatus::noData &&
                      s.allelePairsUsed > 0;
    if (status == RowStatus::fixed || status == RowStatus::fault || status == RowStatus::noData)
        row.na();
    else
        row.integer(s.allelePairsUsed);
    if (status == RowStatus::ok)
        row.shortest(s.commonCorrelation);
    else
        row.na();
    if (sums)
        row.shortest(s.variance).shortest(s.chiTotal);
    else
        row.na().na();
    if (status == RowStatus::ok) {
        const double p = provisional::chiSquareUpperTail(static_cast<double>(s.chiTotal), s.degreesOfFreedom);
        row.integer(s.degreesOfFreedom).significant(p).shortest(s.chiTotalProb);
        out.testFamily.push_back(family);
        out.testP.push_back(p);
    } else {
        row.na().na().na();
    }
    row.text(statusText(status));
    row.end();
}

void allelePairRows(PairRows& out, const char* scope, const std::string* population, PairNames names,
                    const Locus& locusA, const Locus& locusB, const PairTally& tally, const PairStatistics& s,
                    const AlleleScreen& screen) {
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
            row.significant(provisional::chiSquareUpperTail(static_cast<double>(screen.chi(i, j)), 1));
            row.shortest(screen.prob(i, j));
            row.end();
        }
}

}  // namespace

void computePairRows(const TableContext& c, int locusA, int locusB, TableWork& work, PairRows& out) {
    const DataSet& data = c.data;
    const Locus& locA = data.loci[static_cast<std::size_t>(locusA)];
    const Locus& locB = data.loci[static_cast<std::size_t>(locusB)];
    const PairNames names{tableName(locA.name), tableName(locB.name)};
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
    for (int p = 0; p < data.popCount() && perPopulation; ++p) {
        tallyPopulation(data, p, locusA, locusB, work.pop, work.pooled);
        {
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
            const std::string* name = &data.populations[static_cast<std::size_t>(p)].name;
            if (c.scopes.subpop) {
                pairRow(out, p, "subpop", name, names, work.stats, status);
                if (status == RowStatus::fault) ++out.faults;
            }
            if (status == RowStatus::ok) {
                work.subpopP.push_back(
                    provisional::chiSquareUpperTail(static_cast<double>(work.stats.chiTotal), work.stats.degreesOfFreedom));
                combinedN += work.stats.n;
            }
            if (c.alleles && c.scopes.subpop && (status == RowStatus::ok || status == RowStatus::noTest)) {
                screenAllelePairs(work.stats, 1.0, work.screen);
                allelePairRows(out, "subpop", name, names, locA, locB, work.pop, work.stats, work.screen);
            }
        }
        work.pop.clear();
    }

    if (c.ohta) {
        TsvRow row(out.ohta);
        row.text(names.a).text(names.b).integer(popsWithData);
        std::optional<OhtaComponents> components;
        if (!ohtaFault) {
            int fault = catchArithmeticFaults([&] {
                components = computeOhtaComponents(work.pooled, ohta, popsWithData, c.freqs, data.popCount(), locusA,
                                                   locusB);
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

    if (c.scopes.pooled) {
        const int fault =
            catchArithmeticFaults([&] { computePairStatistics(work.pooled, nullptr, nullptr, nullptr, work.stats); });
        const RowStatus status = statusOf(work.stats, fault);
        if (fault != 0) {
            work.stats.n = work.pooled.n;
            ++out.faults;
        }
        pairRow(out, pooledFamily(data), "pooled", nullptr, names, work.stats, status);
        if (c.alleles && (status == RowStatus::ok || status == RowStatus::noTest)) {
            screenAllelePairs(work.stats, 1.0, work.screen);
            allelePairRows(out, "pooled", nullptr, names, locA, locB, work.pooled, work.stats, work.screen);
        }
    }

    if (c.scopes.combined) {
        TsvRow row(out.pairs);
        row.integer(combinedFamily(data)).text("combined").na().text(names.a).text(names.b).integer(combinedN);
        row.na().na().na();
        if (!work.subpopP.empty()) {
            const provisional::Combination f = provisional::fisherCombination(work.subpopP.data(), work.subpopP.size());
            row.significant(f.chisq).integer(f.df).significant(f.p).na().text("ok");
            out.testFamily.push_back(combinedFamily(data));
            out.testP.push_back(f.p);
        } else {
            row.na().na().na().na().text("no_test");
        }
        row.end();
    }
}
