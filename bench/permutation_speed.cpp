// Speed of the permutation tests alone (statistics of every population and of the pooled data,
// then N shuffles each), on a simulated data set of 40 populations, 962 individuals and 20 loci
// of 20-33 alleles, and on an example file in the program's format.
//
//   permutation_speed [--permutations N] [--statistic t2|chisq|t2-common] [--stop-after H]
//                     [--threads T,T,...] [--file PATH] [--alleles 1] [--runs R]
//
// The defaults are the table mode's: N = 9999, T2, stopping at the 20th shuffle that reaches the
// observed statistic.  Each thread count is timed R times (default 3) and the best is kept: the
// machine may be shared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/permtests.h"
#include "bench/simdata.h"
#include "formats/ownformat.h"
#include "textio/textfile.h"

namespace {

// Times runPairTests on two data sets, one simulated with a fixed seed and one read from a file.
// main turns the options into PermutationSettings, a number of runs and a list of thread counts,
// then hands both data sets to measure. That function repeats the whole set of tests for each
// thread count and prints the shortest wall time with counts taken from the returned tests.
DataSet speedData() {
    SimulationShape s;
    s.populations = 40;
    // The sizes cycle through 17, 24 and 31, which sums to 953 over 40 populations; the 9 added
    // below bring it to 962.
    for (int p = 0; p < 40; ++p) s.perPopulation.push_back(17 + (7 * p) % 21);
    s.perPopulation[0] += 9;  // 962 in all
    // Integer division spreads the counts evenly: l = 0 gives 20, l = 10 gives 26 and l = 19 gives
    // 33.
    for (int l = 0; l < 20; ++l) s.alleles.push_back(20 + 13 * l / 19);
    s.exponent = 1.0;
    s.shuffleSpectrum = true;
    s.missing = 0.02;
    s.seed = 962;
    return simulate(s);
}

// The file has to be bound to its path before it is opened, and it stays open until the data set
// has been read.
DataSet fileData(const std::string& path) {
    TextFile f;
    bindFile(f, path);
    openRead(f);
    DataSet data = readOwnFormat(f, kUnlimited);
    closeFile(f);
    return data;
}

// Prints one heading for the data set, then one line per thread count. The pair list is built
// once, outside the timing.
void measure(const char* what, const DataSet& data, const PermutationSettings& settings, int runs,
             const std::vector<int>& threadCounts) {
    const int64_t permutations = settings.permutations;
    const bool perAllele = settings.perAllele;
    const auto pairs = allPairs(data);
    int individuals = data.individualCount;
    std::printf("%s: %d populations, %d individuals, %d loci, %zu pairs, N = %lld, stop after %lld%s\n", what,
                data.popCount(), individuals, data.locusCount(), pairs.size(), static_cast<long long>(permutations),
                static_cast<long long>(settings.stopAfter), perAllele ? ", per allele pair too" : "");
    for (int threads : threadCounts) {
        double seconds = 0;
        long long tested = 0, shuffled = 0, shuffles = 0, early = 0;
        for (int run = 0; run < runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            // The timed span takes in starting and joining the threads and tallying the genotypes,
            // since runPairTests does these too.
            const std::vector<PairTest> tests = runPairTests(data, pairs, settings, threads);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The first run sets the minimum, as the initial 0 would otherwise win.
            if (run == 0 || s < seconds) seconds = s;
            // Cleared on each run, so the counts describe a single run and not the sum of the
            // repeats.
            tested = shuffled = shuffles = early = 0;
            for (const PairTest& t : tests)
                if (t.tested) {
                    ++tested;
                    // A shuffle is weighted by the individuals in the test: 50 individuals
                    // shuffled 200 times count as 10000.
                    shuffled += static_cast<long long>(t.n) * t.shuffles;
                    shuffles += t.shuffles;
                    // A test that used all N shuffles does not count as stopped early.
                    early += t.shuffles < permutations ? 1 : 0;
                }
        }
        // The last figure multiplies wall time by the threads, giving thread time per individual,
        // idle time included: 2 s on 15 threads over 3e9 shuffled individuals is 10 ns.
        std::printf(
            "  threads %2d: %7.3f s wall (best of %d), %lld tests, %.1f %% stopped early, %.3g shuffles, "
            "%.1f ns per shuffled individual\n",
            threads, seconds, runs, tested, 100.0 * static_cast<double>(early) / static_cast<double>(tested),
            static_cast<double>(shuffles), seconds * threads * 1e9 / static_cast<double>(shuffled));
    }
}

}  // namespace

int main(int argc, char** argv) {
    PermutationSettings settings;
    settings.permutations = 9999;
    settings.stopAfter = 20;
    settings.statistic = PermutationStatistic::t2;
    // Tells an explicit --stop-after 20 from the default of 20, which the adjustment after the
    // loop depends on.
    bool stopGiven = false;
    int runs = 3;
    std::vector<int> threadCounts{1, 15};
    // The macro must expand to a string literal, because it is joined to the path at compile time.
    std::string file = LDSUB_SOURCE_DIR "/examples/nancycats.txt";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--permutations") == 0) {
            settings.permutations = std::atoll(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--stop-after") == 0) {
            settings.stopAfter = std::atoll(argv[i + 1]);
            stopGiven = true;
        } else if (std::strcmp(argv[i], "--statistic") == 0) {
            if (!statisticNamed(argv[i + 1], settings.statistic)) {
                std::fprintf(stderr, "unknown statistic %s\n", argv[i + 1]);
                return 64;
            }
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            threadCounts.clear();
            // atoi stops at the comma and the inner loop then skips to it, so "1,15" yields 1 and
            // then 15.
            for (const char* s = argv[i + 1]; *s;) {
                threadCounts.push_back(std::atoi(s));
                while (*s && *s != ',') ++s;
                if (*s == ',') ++s;
            }
        } else if (std::strcmp(argv[i], "--alleles") == 0) {
            settings.perAllele = std::atoi(argv[i + 1]) != 0;
        } else if (std::strcmp(argv[i], "--file") == 0) {
            file = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 64;
        }
    }
    // Done after the loop so that the order of --statistic and --stop-after does not matter; a
    // value given by the user is kept.
    if (settings.statistic == PermutationStatistic::t2Common && !stopGiven) settings.stopAfter = 0;
    measure("simulated", speedData(), settings, runs, threadCounts);
    // The file is read only at this point, after the simulated data set has been measured and
    // reported.
    measure(file.c_str(), fileData(file), settings, runs, threadCounts);
    return 0;
}
