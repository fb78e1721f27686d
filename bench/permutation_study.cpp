// How the permutation p-values behave for each ranked statistic, against the asymptotic
// chi-square p of the same tests: rejection rates on simulated data without disequilibrium (the
// false rate) and with strong disequilibrium between neighbouring loci (power), per population,
// pooled and combined (Fisher's combination over the populations).  Prints a Markdown table with
// the number of tests behind every rate.
//
// The data: 40 populations, 20 loci of 15 alleles; every allele of every genotype drawn on its
// own with probabilities proportional to 1 / (k + 1)^1.2, k = 0..14.  Linked: each individual's
// first allele at a locus copies its first allele at the locus before with probability 0.8.
// Haplotype tables: the loci in pairs (1, 2), (3, 4), ..., both haplotypes of every individual
// drawn from a two-locus table drawn per population from Dirichlet(30 p q); only those 10 pairs
// counted.
//
//   permutation_study [--permutations N] [--stop-after H] [--statistics t2,chisq,t2-common]
//                     [--threads T] [--replicates R] [--seed S]
//
// The defaults are the table mode's (N = 9999, stopping at the 20th reaching; t2-common never
// stops), 3 data sets per row from seeds S, S + 1, S + 2.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/permtests.h"
#include "bench/simdata.h"
#include "stats/pvalue.h"

namespace {

struct Rates {
    long long tests = 0;
    long long permAt05 = 0, permAt01 = 0, asymAt05 = 0, asymAt01 = 0;
    double shuffles = 0;
    void add(double pPerm, double p, int64_t shuffled = 0) {
        ++tests;
        permAt05 += pPerm <= 0.05;
        permAt01 += pPerm <= 0.01;
        asymAt05 += p <= 0.05;
        asymAt01 += p <= 0.01;
        shuffles += static_cast<double>(shuffled);
    }
};

struct Scenario {
    const char* name;
    int perPopulation;
    double copyFirst;
    bool neighboursOnly;
    double haplotypeTables;  // > 0: only the pairs (1, 2), (3, 4), ... of the haplotype-table loci
    Rates subpop, pooled, combined;
    std::vector<double> subpopP;  // the asymptotic p of every population test
};

DataSet studyData(int perPopulation, double copyFirst, double haplotypeTables, uint64_t seed) {
    SimulationShape s;
    s.haplotypeTables = haplotypeTables;
    s.populations = 40;
    s.perPopulation.assign(40, perPopulation);
    s.alleles.assign(20, 15);
    s.exponent = 1.2;
    s.copyFirst = copyFirst;
    s.seed = seed;
    return simulate(s);
}

void run(Scenario& sc, const PermutationSettings& settings, int threads, int replicates, uint64_t seed) {
    for (int r = 0; r < replicates; ++r) {
        const DataSet data =
            studyData(sc.perPopulation, sc.copyFirst, sc.haplotypeTables, seed + static_cast<uint64_t>(r));
        std::vector<std::pair<int, int>> pairs;
        for (const auto& pr : allPairs(data)) {
            if (sc.haplotypeTables > 0 && (pr.first % 2 != 0 || pr.second != pr.first + 1)) continue;
            if (sc.neighboursOnly && pr.second != pr.first + 1) continue;
            pairs.push_back(pr);
        }
        PermutationSettings s = settings;
        s.seed = settings.seed + static_cast<uint64_t>(r);
        const std::vector<PairTest> tests = runPairTests(data, pairs, s, threads);
        const std::size_t stride = static_cast<std::size_t>(data.popCount()) + 1;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            std::vector<double> perm, asym;
            for (std::size_t p = 0; p + 1 < stride; ++p) {
                const PairTest& t = tests[k * stride + p];
                if (!t.tested) continue;
                sc.subpop.add(t.pPerm, t.p, t.shuffles);
                sc.subpopP.push_back(t.p);
                perm.push_back(t.pPerm);
                asym.push_back(t.p);
            }
            const PairTest& pooled = tests[k * stride + stride - 1];
            if (pooled.tested) sc.pooled.add(pooled.pPerm, pooled.p, pooled.shuffles);
            if (!perm.empty())
                sc.combined.add(fisherCombination(perm.data(), perm.size()).p,
                                fisherCombination(asym.data(), asym.size()).p);
        }
    }
}

std::string percent(long long count, long long of) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%",
                  of == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(of));
    return buf;
}

void row(const char* data, const char* statistic, const char* scope, const Rates& r) {
    char shuffles[32] = "";
    if (std::strcmp(scope, "combined") != 0)
        std::snprintf(shuffles, sizeof shuffles, "%.0f",
                      r.tests == 0 ? 0.0 : r.shuffles / static_cast<double>(r.tests));
    std::printf("| %s | %s | %s | %lld | %s | %s | %s | %s | %s |\n", data, statistic, scope, r.tests,
                percent(r.permAt05, r.tests).c_str(), percent(r.permAt01, r.tests).c_str(),
                percent(r.asymAt05, r.tests).c_str(), percent(r.asymAt01, r.tests).c_str(), shuffles);
}

}  // namespace

int main(int argc, char** argv) {
    PermutationSettings settings;
    settings.permutations = 9999;
    settings.stopAfter = 20;
    int threads = 8, replicates = 3;
    uint64_t seed = 1;
    std::string statistics = "t2,chisq,t2-common";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--permutations") == 0)
            settings.permutations = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--stop-after") == 0)
            settings.stopAfter = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--statistics") == 0)
            statistics = argv[i + 1];
        else if (std::strcmp(argv[i], "--threads") == 0)
            threads = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--replicates") == 0)
            replicates = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 64;
        }
    }
    settings.seed = seed;
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t comma = statistics.find(',', start);
        names.push_back(statistics.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::printf(
        "N = %lld permutations at most, stopping after H = %lld reaching shuffles (t2-common: never), %d data set(s) "
        "per row, seeds %llu-%llu\n\n",
        static_cast<long long>(settings.permutations), static_cast<long long>(settings.stopAfter), replicates,
        static_cast<unsigned long long>(seed),
        static_cast<unsigned long long>(seed + static_cast<uint64_t>(replicates) - 1));
    std::printf(
        "| data | statistic | scope | tests | p_perm <= 0.05 | p_perm <= 0.01 | p <= 0.05 | p <= 0.01 | mean "
        "shuffles |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|\n");
    const struct {
        const char* name;
        int perPopulation;
        double copyFirst;
        bool neighboursOnly;
        double haplotypeTables;
    } shapes[] = {
        {"independent loci, 15 per population", 15, 0.0, false, 0},
        {"independent loci, 50 per population", 50, 0.0, false, 0},
        {"linked neighbours (copy 0.8), 15 per population", 15, 0.8, true, 0},
        {"linked neighbours (copy 0.8), 50 per population", 50, 0.8, true, 0},
        {"haplotype tables (Dirichlet 30 p q), 15 per population", 15, 0.0, false, 30},
        {"haplotype tables (Dirichlet 30 p q), 50 per population", 50, 0.0, false, 30},
    };
    std::vector<Scenario> asymptoticScenarios;
    for (const auto& shape : shapes)
        for (const std::string& name : names) {
            PermutationSettings s = settings;
            if (!statisticNamed(name.c_str(), s.statistic)) {
                std::fprintf(stderr, "unknown statistic %s\n", name.c_str());
                return 64;
            }
            if (s.statistic == PermutationStatistic::t2Common) s.stopAfter = 0;
            Scenario sc{shape.name,
                        shape.perPopulation,
                        shape.copyFirst,
                        shape.neighboursOnly,
                        shape.haplotypeTables,
                        {},
                        {},
                        {},
                        {}};
            run(sc, s, threads, replicates, seed);
            row(sc.name, name.c_str(), "subpop", sc.subpop);
            row(sc.name, name.c_str(), "pooled", sc.pooled);
            row(sc.name, name.c_str(), "combined", sc.combined);
            std::fflush(stdout);
            if (name == names.front()) asymptoticScenarios.push_back(std::move(sc));
        }

    // The asymptotic test made exact by hand: its level set to the p that 5 % of the population
    // tests on independent loci reach, then applied to the linked loci of the same sample size.
    for (int k : {0, 1}) {
        std::vector<double> null = asymptoticScenarios[static_cast<std::size_t>(k)].subpopP;
        std::sort(null.begin(), null.end());
        const double level = null[static_cast<std::size_t>(0.05 * static_cast<double>(null.size()))];
        long long found = 0;
        const std::vector<double>& linked = asymptoticScenarios[static_cast<std::size_t>(k) + 2].subpopP;
        for (double p : linked) found += p < level;
        std::printf("\n%d per population: p < %.3g holds for 5 %% of the independent tests and %s of the linked ones",
                    asymptoticScenarios[static_cast<std::size_t>(k)].perPopulation, level,
                    percent(found, static_cast<long long>(linked.size())).c_str());
    }
    std::printf("\n");
    return 0;
}
