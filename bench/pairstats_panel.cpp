// Speed of the statistics of one locus pair in one population (computePairStatistics), alone and
// on one thread, over the pairs of a real data set's first loci: every population of every pair,
// then the pooled tally, as the table mode forms them (tallied beforehand, untimed).  Prints the time per row, the allele pairs
// visited, how many values the double evaluation left to the extended formulas, and a checksum
// of every value the statistics hold (two builds that agree on it computed the same bits).
//
//   pairstats_panel FILE [LOCI] [RUNS]
//
// LOCI (default 120) bounds the loci taken; each run is timed and the best is kept (RUNS,
// default 3): the machine may be shared.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/frequencies.h"
#include "dataset/tally.h"
#include "formats/input.h"
#include "stats/pairstats.h"

namespace {

struct Totals {
    uint64_t rows = 0;
    uint64_t cells = 0;  // allele pairs of present alleles
    uint64_t fallbacks = 0;
    uint64_t checksum = 1469598103934665603ull;

    void mix(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        checksum = (checksum ^ bits) * 1099511628211ull;
    }
    void add(const PairStatistics& s) {
        for (int32_t i : s.presentA)
            for (int32_t j : s.presentB) {
                mix(s.d(i, j));
                mix(s.r(i, j));
            }
        mix(s.chiTotal);
        mix(s.variance);
        mix(s.commonCorrelation);
        mix(s.chiTotalProb);
        checksum = (checksum ^ static_cast<uint32_t>(s.allelePairsUsed)) * 1099511628211ull;
    }
    static uint64_t pairFallbacks(const PairStatistics& s) { return s.fallbacks; }
};

// The tallies of every pair: its populations' and then the pooled one, with the frequencies each
// population's statistics take (null for the pooled tally).
struct Row {
    PairTally tally;
    const float* freqA;
    const float* freqB;
    bool lastOfPair;  // the pooled tally, after which the pair's Ohta sums are complete
};

std::vector<Row> tallyRows(const DataSet& data, const AlleleFrequencies& freqs, int loci) {
    std::vector<Row> rows;
    PairTally pooled;
    for (int a = 0; a < loci; ++a)
        for (int b = a + 1; b < loci; ++b) {
            const int kA = data.loci[static_cast<std::size_t>(a)].alleleCount;
            const int kB = data.loci[static_cast<std::size_t>(b)].alleleCount;
            pooled.reset(kA, kB);
            for (int p = 0; p < data.popCount(); ++p) {
                Row r{PairTally{}, freqs.population(p, a), freqs.population(p, b), false};
                r.tally.reset(kA, kB);
                tallyPopulation(data, p, a, b, r.tally, pooled);
                rows.push_back(std::move(r));
            }
            rows.push_back(Row{pooled, nullptr, nullptr, true});
        }
    return rows;
}

// The statistics of every row; only this is timed.
Totals runOnce(const std::vector<Row>& rows, double& seconds) {
    Totals t;
    PairStatistics stats;
    OhtaSums ohta;
    const auto start = std::chrono::steady_clock::now();
    for (const Row& r : rows) {
        computePairStatistics(r.tally, r.freqA, r.freqB, r.lastOfPair ? nullptr : &ohta, stats);
        t.rows += 1;
        t.cells += stats.presentA.size() * stats.presentB.size();
        t.fallbacks += Totals::pairFallbacks(stats);
        if (r.lastOfPair) ohta = OhtaSums{};
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The checksum, untimed, from a second pass.
    for (const Row& r : rows) {
        computePairStatistics(r.tally, r.freqA, r.freqB, r.lastOfPair ? nullptr : &ohta, stats);
        t.add(stats);
        if (r.lastOfPair) {
            t.mix(ohta.hapSq);
            t.mix(ohta.hapProd);
            t.mix(ohta.prodSq);
            t.mix(ohta.freqProdSq);
            ohta = OhtaSums{};
        }
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pairstats_panel FILE [LOCI] [RUNS]\n");
        return 64;
    }
    const DataSet data = readInputFile(argv[1], InputFormat::automatic, nullptr);
    const AlleleFrequencies freqs(data);
    const int loci = std::min(argc > 2 ? std::atoi(argv[2]) : 120, data.locusCount());
    const int runs = std::max(argc > 3 ? std::atoi(argv[3]) : 3, 1);
    const std::vector<Row> rows = tallyRows(data, freqs, loci);
    double best = 1e300;
    Totals t;
    for (int run = 0; run < runs; ++run) {
        double s = 0;
        t = runOnce(rows, s);
        best = std::min(best, s);
    }
    std::printf("%d loci, %" PRIu64 " rows, %" PRIu64 " allele pairs: best %.3f s, %.1f ns per allele pair\n", loci,
                t.rows, t.cells, best, best * 1e9 / static_cast<double>(t.cells));
    std::printf("fallbacks %" PRIu64 " (%.3g per allele pair)\n", t.fallbacks,
                static_cast<double>(t.fallbacks) / static_cast<double>(t.cells));
    std::printf("checksum %016" PRIx64 "\n", t.checksum);
    return 0;
}
