/*
 * Analyses one locus pair and collects its report text in memory, marked by the report each
 * stretch belongs to. Each population is tallied into a reused tally and into the pooled one, and
 * its statistics and rows are produced before the tally is cleared for the next. The variance
 * components and the pooled row come last, since they need the tally of all populations.
 */
#include "driver/ldpairs.h"

#include "reports/ldreport.h"
#include "reports/ohtareport.h"
#include "stats/ohta.h"

void PairText::clear() {
    text.clear();
    segments.clear();
    fault = 0;
}

void PairText::to(ReportTarget target) {
    // A segment records where its text starts, so this must be called before the text is appended.
    // Repeated calls for the same target extend the current segment.
    if (segments.empty() || segments.back().target != target) segments.push_back({target, text.size()});
}

namespace {

// The row of one population or of the pooled data, with its detailed table when it calls for one.
void writeRow(const PairContext& c, int locusA, int locusB, const std::string* population, const PairTally& tally,
              PairWork& work, PairText& out) {
    const std::string& nameA = c.data.loci[static_cast<std::size_t>(locusA)].name;
    const std::string& nameB = c.data.loci[static_cast<std::size_t>(locusB)].name;
    out.to(ReportTarget::ld);
    writeLdSummaryRow(out.text, population, work.stats);
    // The summary row is written in any case; only a pair with usable statistics goes on to the
    // screening that decides on a detailed table.
    if (work.stats.fixed || work.stats.noData) return;
    screenAllelePairs(work.stats, c.options.significanceLevel, work.screen);
    if (!wantsLdDetail(work.stats, work.screen, c.level)) return;
    out.to(ReportTarget::scratch);
    writeLdDetail(out.text, nameA, nameB, population, tally, work.stats, work.screen);
}

}  // namespace

void analysePair(const PairContext& c, int locusA, int locusB, PairWork& work, PairText& out) {
    const RunOptions& o = c.options;
    const DataSet& data = c.data;
    const int32_t kA = data.loci[static_cast<std::size_t>(locusA)].alleleCount;
    const int32_t kB = data.loci[static_cast<std::size_t>(locusB)].alleleCount;
    // Unchanged allele counts allow the cheaper clear(); otherwise the cells must be laid out
    // anew, because their positions depend on kB.
    if (work.pop.kA != kA || work.pop.kB != kB)
        work.pop.reset(kA, kB);
    else
        work.pop.clear();
    work.pooled.reset(kA, kB);

    if (o.wantPairwise || o.wantPooled) {
        out.to(ReportTarget::ld);
        writeLdHeader(out.text, data.loci[static_cast<std::size_t>(locusA)].name,
                      data.loci[static_cast<std::size_t>(locusB)].name);
    }

    OhtaSums ohta;
    // Starts at the full number and drops by one for each population without data, so it is right
    // only after the loop.
    int popsWithData = data.popCount();
    for (int p = 0; p < data.popCount(); ++p) {
        tallyPopulation(data, p, locusA, locusB, work.pop, work.pooled);
        if (o.wantPairwise || o.wantOhta) {
            computePairStatistics(work.pop, c.freqs.population(p, locusA), c.freqs.population(p, locusB), &ohta,
                                  work.stats);
            if (work.stats.noData) --popsWithData;
            if (o.wantPairwise)
                writeRow(c, locusA, locusB, &data.populations[static_cast<std::size_t>(p)].name, work.pop, work, out);
        }
        // Must follow writeRow, which still reads this tally. The pooled tally is left to grow.
        work.pop.clear();
    }

    if (o.wantOhta) {
        // The row is written only when the computation yields components.
        if (auto components = computeOhtaComponents(work.pooled, ohta, popsWithData, c.freqs, data.popCount(), locusA,
                                                    locusB, work.ohta)) {
            out.to(ReportTarget::ohta);
            writeOhtaRow(out.text, data.loci[static_cast<std::size_t>(locusA)].name,
                         data.loci[static_cast<std::size_t>(locusB)].name, *components);
        }
    }

    if (o.wantPooled) {
        // Reuses work.stats, which is possible because the rows of the populations are already
        // written. The null arguments stand where a population passes its frequencies and the sums
        // for the variance components.
        computePairStatistics(work.pooled, nullptr, nullptr, nullptr, work.stats);
        writeRow(c, locusA, locusB, nullptr, work.pooled, work, out);
    }
}

std::size_t pairTextBound(const DataSet& data, int locusA, int locusB) {
    // A detailed table line is at most about 80 bytes with codes below 1000; rows and headings
    // add a few hundred bytes per population.
    const std::size_t kA = static_cast<std::size_t>(data.loci[static_cast<std::size_t>(locusA)].alleleCount);
    const std::size_t kB = static_cast<std::size_t>(data.loci[static_cast<std::size_t>(locusB)].alleleCount);
    // The extra row is for the pooled data. Three populations with 4 and 5 alleles give 4 * (20 *
    // 80 + 1024) + 4096 = 14592 bytes.
    const std::size_t rows = static_cast<std::size_t>(data.popCount()) + 1;
    return rows * (kA * kB * 80 + 1024) + 4096;
}
