// Speed of the permutation tests alone (statistics of every population and of the pooled data,
// then N shuffles each), on a simulated data set of 40 populations, 962 individuals and 20 loci
// of 20-33 alleles, and on an example file in the program's format.
//
//   permutation_speed [--permutations N] [--threads T,T,...] [--file PATH] [--alleles 1]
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

DataSet speedData() {
    SimulationShape s;
    s.populations = 40;
    for (int p = 0; p < 40; ++p) s.perPopulation.push_back(17 + (7 * p) % 21);
    s.perPopulation[0] += 9;  // 962 in all
    for (int l = 0; l < 20; ++l) s.alleles.push_back(20 + 13 * l / 19);
    s.exponent = 1.0;
    s.shuffleSpectrum = true;
    s.missing = 0.02;
    s.seed = 962;
    return simulate(s);
}

DataSet fileData(const std::string& path) {
    TextFile f;
    bindFile(f, path);
    openRead(f);
    DataSet data = readOwnFormat(f, kUnlimited);
    closeFile(f);
    return data;
}

void measure(const char* what, const DataSet& data, int64_t permutations, bool perAllele,
             const std::vector<int>& threadCounts) {
    const auto pairs = allPairs(data);
    int individuals = data.individualCount;
    std::printf("%s: %d populations, %d individuals, %d loci, %zu pairs, N = %lld%s\n", what, data.popCount(),
                individuals, data.locusCount(), pairs.size(), static_cast<long long>(permutations),
                perAllele ? ", per allele pair too" : "");
    PermutationSettings settings;
    settings.permutations = permutations;
    settings.perAllele = perAllele;
    for (int threads : threadCounts) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<PairTest> tests = runPairTests(data, pairs, settings, threads);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long long tested = 0, shuffled = 0;
        for (const PairTest& t : tests)
            if (t.tested) {
                ++tested;
                shuffled += t.n;
            }
        std::printf("  threads %2d: %7.2f s wall, %lld tests, %.0f ns per shuffled individual; 15 cores: %.2f s\n",
                    threads, seconds, tested,
                    seconds * threads * 1e9 / (static_cast<double>(shuffled) * static_cast<double>(permutations)),
                    seconds * threads / 15.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int64_t permutations = 999;
    bool perAllele = false;
    std::vector<int> threadCounts{1, 8};
    std::string file = LDSUB_SOURCE_DIR "/examples/nancycats.txt";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--permutations") == 0) {
            permutations = std::atoll(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            threadCounts.clear();
            for (const char* s = argv[i + 1]; *s;) {
                threadCounts.push_back(std::atoi(s));
                while (*s && *s != ',') ++s;
                if (*s == ',') ++s;
            }
        } else if (std::strcmp(argv[i], "--alleles") == 0) {
            perAllele = std::atoi(argv[i + 1]) != 0;
        } else if (std::strcmp(argv[i], "--file") == 0) {
            file = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 64;
        }
    }
    measure("simulated", speedData(), permutations, perAllele, threadCounts);
    measure(file.c_str(), fileData(file), permutations, perAllele, threadCounts);
    return 0;
}
