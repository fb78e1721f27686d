/*
 * Turns the facts of a run and its adjusted test families into a table of keys and values and a
 * summary on standard error. Both reports find a scope by the place of its families: one per
 * population comes first, then the pooled one, then the combined one. From the sizes of the
 * permutation families each works out the floors, the smallest adjusted p-value a lone extreme
 * test could reach. The significant counts are taken from the families as they stand, so the
 * families have to be adjusted before the summary is printed.
 */
#include "tables/runreport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tables/tablefiles.h"
#include "tables/tsv.h"
#include "textio/words.h"

namespace {

// The floor of each family: the q_bh_perm of a lone test at the smallest p_perm, 1 / (N + 1);
// for the populations the largest over them.  The combined p_perm, Fisher's combination of
// several p_perm, has no such floor.
struct Floor {
    // False while no family of the range has a permutation test; the other two fields then stay 0
    // and mean nothing.
    bool exists = false;
    std::size_t tests = 0;  // of the family that sets it
    double value = 0;
};

// Takes the largest m / (N + 1) over families first to last - 1, where m is a family's permutation
// tests and N the permutations. With m = 20 and N = 999 a family gives 20 / 1000 = 0.02; with m =
// 2000 the quotient is 2, which is cut to 1 as a p-value cannot exceed it.
Floor floorOf(const RunFacts& f, const TestFamilies& families, std::size_t first, std::size_t last) {
    Floor floor;
    for (std::size_t k = first; k < last; ++k) {
        const std::size_t permTests = families.counts(k).permTests;
        // A family without permutation tests would otherwise give 0 and make a floor exist where
        // nothing was tested.
        if (permTests == 0) continue;
        const double v = std::min(1.0, static_cast<double>(permTests) / (static_cast<double>(f.permutations) + 1));
        if (!floor.exists || v > floor.value) floor = Floor{true, permTests, v};
    }
    return floor;
}

struct Floors {
    Floor scope[3];  // subpop, pooled, combined (never)
};

// With 3 populations the subpop floor is taken over families 0 to 2 and the pooled one over family
// 3 alone. The third entry is a default Floor, so its exists stays false.
Floors floorsOf(const RunFacts& f, const TestFamilies& families) {
    const std::size_t pops = static_cast<std::size_t>(f.populations);
    return Floors{{floorOf(f, families, 0, pops), floorOf(f, families, pops, pops + 1), Floor{}}};
}

// NA stands both for a run without permutations and for a scope whose families had no permutation
// tests.
std::string floorText(const RunFacts& f, const Floor& floor) {
    if (f.permutations == 0 || !floor.exists) return std::string("NA");
    return significantText(floor.value);
}

std::string alphaText(const RunFacts& f) { return significantText(f.alpha); }

// The N at which a lone test at the smallest p_perm reaches alpha: m / (N + 1) <= alpha.
long long permutationsForAlpha(const RunFacts& f, std::size_t m) {
    // For m = 20 and alpha = 0.05 the quotient is 400, so n starts at 399, and 20 / 400 meets
    // alpha. Rounding in the division can leave n too low, which the loop after it corrects. Alpha
    // has to be above 0, or the quotient has no finite value to convert.
    long long n = static_cast<long long>(std::ceil(static_cast<double>(m) / f.alpha)) - 1;
    while (static_cast<double>(m) / static_cast<double>(n + 1) > f.alpha) ++n;
    return n;
}

}  // namespace

// The case t2 leaves the switch for the last return, so a value outside the enumeration is also
// named t2.
const char* statisticName(PermutationStatistic statistic) {
    switch (statistic) {
    case PermutationStatistic::chisq: return "chisq";
    case PermutationStatistic::t2Common: return "t2-common";
    case PermutationStatistic::t2: break;
    }
    return "t2";
}

// A key that does not apply is written with NA rather than left out, so readers find the same keys
// in each run; the exception is shards, which appears for a merge.
void writeRunTsv(OutputFile& out, const RunFacts& f, const TestFamilies& families) {
    const bool permute = f.permutations > 0;
    const Floors floors = floorsOf(f, families);
    std::string text = "key\tvalue\n";
    // Values such as the command line and the input path are free text, so they are escaped to
    // keep a tab or line break from splitting the row; the keys are literals and go in as they
    // are.
    auto kv = [&](const char* key, const std::string& value) {
        text.append(key).append(1, '\t').append(escapedCell(value)).append(1, '\n');
    };
    kv("program", "ldsub");
    kv("version", f.version);
    kv("command_line", f.commandLine);
    kv("input", f.input);
    kv("input_sha256", f.inputSha256);
    kv("input_format", f.inputFormat);
    kv("names_changed", f.namesChanged);
    kv("populations", std::to_string(f.populations));
    kv("individuals", std::to_string(f.individuals));
    kv("loci", std::to_string(f.loci));
    kv("alleles", std::to_string(f.alleles));
    kv("missing_genotypes", std::to_string(f.missingGenotypes));
    kv("scopes", f.scope);
    kv("pairs", std::to_string(f.pairs));
    kv("permutations", std::to_string(f.permutations));
    kv("statistic", permute ? statisticName(f.statistic) : "NA");
    kv("stop_after", permute ? std::to_string(f.stopAfter) : "NA");
    kv("seed", permute ? std::to_string(f.seed) : "NA");
    kv("alpha", alphaText(f));
    kv("summary_from", permute ? "p_perm, q_bh_perm" : "p, q_bh");
    // A scope that was not analysed gets NA here, whatever its floor says.
    kv("floor_subpop", f.subpop ? floorText(f, floors.scope[0]) : "NA");
    kv("floor_pooled", f.pooled ? floorText(f, floors.scope[1]) : "NA");
    kv("permutation_tests", permute ? std::to_string(f.permutationTests) : "NA");
    kv("stopped_early", permute ? std::to_string(f.stoppedEarly) : "NA");
    kv("shuffles", permute ? std::to_string(f.shuffles) : "NA");
    kv("threads", std::to_string(f.threads));
    if (f.shards > 0) kv("shards", std::to_string(f.shards));
    writeTextTo(out, text);
}

// Prints the permutation results first, if shuffles were asked for, and then the asymptotic ones,
// which do not depend on shuffles.
void printRunSummary(const RunFacts& f, const TestFamilies& families, double seconds) {
    const bool permute = f.permutations > 0;
    const Floors floors = floorsOf(f, families);
    const std::string alpha = alphaText(f);
    std::fprintf(stderr, "ldsub %s: %s, %s, %s, %s, %s\n", f.shards > 0 ? "merge" : "table",
                 counted(f.populations, "population").c_str(), counted(f.individuals, "individual").c_str(),
                 counted(f.loci, "locus", "loci").c_str(), counted(f.alleles, "allele").c_str(),
                 counted(f.missingGenotypes, "missing genotype").c_str());
    // Sums one field of Counts, chosen by a member pointer, over families first to last - 1, so
    // that one lambda serves tests and significant tests of both kinds.
    auto count = [&](std::size_t first, std::size_t last, std::size_t TestFamilies::Counts::*member) {
        std::size_t total = 0;
        for (std::size_t k = first; k < last; ++k) total += families.counts(k).*member;
        return total;
    };
    struct Scope {
        bool shown;
        const char* name;
        std::size_t first, last;
    };
    const std::size_t pops = static_cast<std::size_t>(f.populations);
    // With 3 populations the ranges are 0 to 2, 3 and 4. The order has to match Floors::scope,
    // because the permutation loop uses one index for both arrays.
    const Scope shownScopes[3] = {{f.subpop, "subpop", 0, pops},
                                  {f.pooled, "pooled", pops, pops + 1},
                                  {f.combined, "combined", pops + 1, pops + 2}};
    std::fprintf(stderr, "%s\n", counted(f.pairs, "locus pair").c_str());
    if (permute) {
        std::fprintf(stderr, "p_perm: %s ranked, at most %s per test", statisticName(f.statistic),
                     counted(f.permutations, "shuffle").c_str());
        if (f.stopAfter > 0)
            std::fprintf(stderr, ", stopping at the %s shuffle that reaches the observed statistic",
                         ordinal(f.stopAfter).c_str());
        std::fprintf(stderr, " (seed %llu)\n", static_cast<unsigned long long>(f.seed));
        for (int k = 0; k < 3; ++k) {
            const Scope& sc = shownScopes[k];
            if (!sc.shown) continue;
            std::fprintf(stderr, "  %-8s %s, %zu with q_bh_perm <= %s", sc.name,
                         counted(count(sc.first, sc.last, &TestFamilies::Counts::permTests), "test").c_str(),
                         count(sc.first, sc.last, &TestFamilies::Counts::permSignificant), alpha.c_str());
            if (floors.scope[k].exists) {
                std::fprintf(stderr, ", floor %s", floorText(f, floors.scope[k]).c_str());
                // With 100 tests and 999 shuffles the floor is 100 / 1000 = 0.1, above an alpha of
                // 0.05; the number suggested is then 1999, as 100 / 2000 = 0.05.
                if (floors.scope[k].value > f.alpha)
                    std::fprintf(stderr,
                                 " (above %s: a lone test at the smallest p_perm cannot reach it; --permutations "
                                 "%lld can)",
                                 alpha.c_str(), permutationsForAlpha(f, floors.scope[k].tests));
            }
            std::fprintf(stderr, "\n");
        }
        // The check on permutationTests keeps the percentage from dividing by zero.
        if (f.stopAfter > 0 && f.permutationTests > 0)
            std::fprintf(stderr, "  %.1f %% of the tests stopped early; %lld shuffles in all\n",
                         100.0 * static_cast<double>(f.stoppedEarly) / static_cast<double>(f.permutationTests),
                         static_cast<long long>(f.shuffles));
        // The heading tells the lines below from the permutation lines above; without permutations
        // there is nothing to tell apart and it is left out.
        std::fprintf(stderr, "p (asymptotic, chisq):\n");
    }
    for (const Scope& sc : shownScopes) {
        if (!sc.shown) continue;
        std::fprintf(stderr, "  %-8s %s, %zu with q_bh <= %s\n", sc.name,
                     counted(count(sc.first, sc.last, &TestFamilies::Counts::tests), "test").c_str(),
                     count(sc.first, sc.last, &TestFamilies::Counts::significant), alpha.c_str());
    }
    if (f.faults > 0) std::fprintf(stderr, "arithmetic faults: %s (status fault)\n", counted(f.faults, "row").c_str());
    std::fprintf(stderr, "time: %.2f s on %s\n", seconds, counted(f.threads, "thread").c_str());
}
