// Every output of `ldsub table`, `ldsub convert` and `ldsub plot` on small fixtures, compared byte
// for byte with reviewed golden files in tests/golden/modes/<case>/ (the fixtures themselves are in
// tests/golden/modes/fixtures).  Each case runs in an empty directory holding its inputs; every
// file the run leaves there must have a golden of the same name, and the standard error a
// stderr.txt.  What varies from run to run is masked on both sides before the comparison: the
// program's path in run.tsv's command_line, run.tsv's threads, the seconds on standard error.
// With LDSUB_GOLDEN_REGEN=1 the cases write their goldens instead (tests/golden/regen.sh).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tests/support.h"

namespace {

const std::string kModes = "tests/golden/modes/";
const std::string kFixtures = kModes + "fixtures/";
const char* const kRedo = "bash tests/golden/regen.sh";

struct Input {
    std::string from;                 // path in the repository
    std::string as;                   // name in the run's directory
    std::string (*make)() = nullptr;  // or the bytes, made by the test
};

struct ModeCase {
    std::string name;
    std::vector<Input> inputs;
    std::vector<std::string> args;
};

std::ostream& operator<<(std::ostream& os, const ModeCase& c) { return os << c.name; }

const Input kCatsGen{"examples/nancycats.gen", "nancycats.gen"};
const Input kMixed{kFixtures + "mixed.gen", "mixed.gen"};
const Input kLociMap{kFixtures + "mixed.loci.tsv", "loci.tsv"};
const Input kSnps{kFixtures + "snps.vcf", "snps.vcf"};
const Input kSnpsMap{kFixtures + "snps.popmap.tsv", "popmap.tsv"};
// The plots draw the goldens of table-mixed (fixed, no_data and no_test cells among the tested).
const Input kMixedPairs{kModes + "table-mixed/out.pairs.tsv", "mixed.pairs.tsv"};
const Input kMixedSummary{kModes + "table-mixed/out.summary.tsv", "mixed.summary.tsv"};
const Input kMixedRun{kModes + "table-mixed/out.run.tsv", "mixed.run.tsv"};
// And those of table-mixed-locus-map: loci by chromosome and position, the unplaced one last.
const Input kMappedPairs{kModes + "table-mixed-locus-map/out.pairs.tsv", "mapped.pairs.tsv"};
const Input kMappedSummary{kModes + "table-mixed-locus-map/out.summary.tsv", "mapped.summary.tsv"};
const Input kMappedRun{kModes + "table-mixed-locus-map/out.run.tsv", "mapped.run.tsv"};

// Generated tables, for the layouts the small fixtures never reach: more loci than are drawn as
// vector cells (one image per panel, locus numbers or chromosome names on the axes), a grid of
// many panels with long names.  The values repeat in a short cycle, so that the images stay small,
// and take in a p and a q of exactly 0.05, the default alpha: such a cell is marked and counted.
struct Tested {
    const char* p;
    const char* q;
};
const Tested kTestedCycle[] = {{"1e-09", "3e-08"}, {"0.0004", "0.002"}, {"0.05", "0.05"}, {"0.003", "0.0625"},
                               {"0.2", "0.4"},     {"0.5", "0.61"},     {"1", "1"},       {"0.011", "0.049"}};

std::string placeColumns(int a, int b, int loci, bool mapped) {
    if (!mapped) return "";
    // Three chromosomes, named out of natural order, the last locus unplaced.
    auto chrom = [loci](int k) { return k == loci ? std::string("NA") : "chr" + std::to_string(k * 3 / loci * 4 + 2); };
    auto pos = [loci](int k) { return k == loci ? std::string("NA") : std::to_string((loci - k) * 1000); };
    std::string d = chrom(a) == chrom(b) && a != loci ? std::to_string(std::abs(a - b) * 1000) : "NA";
    return chrom(a) + "\t" + chrom(b) + "\t" + pos(a) + "\t" + pos(b) + "\t" + d + "\t";
}

std::string pairsTable(int loci, const std::vector<std::string>& pops, bool mapped) {
    std::string text = "scope\tpopulation\tlocus_a\tlocus_b\t";
    if (mapped) text += "chromosome_a\tchromosome_b\tposition_a\tposition_b\tdistance\t";
    text += "n\tallele_pairs\tr_common\tvariance\tchisq\tdf\tp\tp_report\tp_bonferroni\tq_bh\tstatus\n";
    int k = 0;
    for (int a = 1; a < loci; ++a)
        for (int b = a + 1; b <= loci; ++b) {
            const std::string pair =
                "Locus" + std::to_string(a) + "\tLocus" + std::to_string(b) + "\t" + placeColumns(a, b, loci, mapped);
            auto row = [&](const std::string& scope, const std::string& pop) {
                const std::size_t at = static_cast<std::size_t>(k++ / 3) % std::size(kTestedCycle);
                const Tested& t = kTestedCycle[at];
                const std::string r = "0." + std::to_string(1 + (a * 7 + b) % 9);
                text += scope + "\t" + pop + "\t" + pair;
                if ((a + b) % 11 == 0 && scope == "subpop")
                    text += "4\t6\tNA\t0.9\t2.5\tNA\tNA\tNA\tNA\tNA\tno_test\n";
                else
                    text += "30\t6\t" + r + "\t0.01\t9.5\t6\t" + t.p + "\t" + t.p + "\t1\t" + t.q + "\tok\n";
            };
            for (const std::string& pop : pops) row("subpop", pop);
            row("pooled", "NA");
        }
    return text;
}

std::string summaryTable(int loci, bool mapped) {
    std::string text = "locus_a\tlocus_b\t";
    if (mapped) text += "chromosome_a\tchromosome_b\tposition_a\tposition_b\tdistance\t";
    text +=
        "populations\tpopulations_ld\tpopulations_ld_q\tcombined_p_perm\tcombined_q_bh_perm\tpooled_p_perm\t"
        "mean_r_common\td2_is\td2_st\twithin_share\n";
    int k = 0;
    for (int a = 1; a < loci; ++a)
        for (int b = a + 1; b <= loci; ++b) {
            const Tested& t = kTestedCycle[static_cast<std::size_t>(k++ / 2) % std::size(kTestedCycle)];
            text +=
                "Locus" + std::to_string(a) + "\tLocus" + std::to_string(b) + "\t" + placeColumns(a, b, loci, mapped);
            if ((a + b) % 13 == 0)
                text += "0\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n";
            else
                text += "5\t" + std::to_string((a + 2 * b) % 6) + "\t1\t" + t.p + "\t" + t.q +
                        "\t0.5\t0.3\t0.01\t0.002\t0." + std::to_string(1 + (a + b) % 9) + "\n";
        }
    return text;
}

const std::vector<std::string> kTwoPops{"North", "A population whose name is longer than its panel is wide"};
const Input kRasterPairs{"", "raster.pairs.tsv", [] { return pairsTable(105, kTwoPops, false); }};
const Input kRasterMappedPairs{"", "mapped.pairs.tsv", [] { return pairsTable(105, {"North"}, true); }};
const Input kRasterSummary{"", "raster.summary.tsv", [] { return summaryTable(149, false); }};
const Input kRasterMappedSummary{"", "mapped.summary.tsv", [] { return summaryTable(105, true); }};
const Input kManyPanels{"", "many.pairs.tsv", [] {
                            std::vector<std::string> pops;
                            for (int k = 1; k <= 13; ++k)
                                pops.push_back(k % 4 == 0 ? "Population number " + std::to_string(k) + " of the coast"
                                                          : "P" + std::to_string(k));
                            return pairsTable(6, pops, false);
                        }};
const Input kSmallSummary{"", "small.summary.tsv", [] { return summaryTable(9, false); }};

// Populations 15-17 of nancycats hold P17, untyped at fca45: no_data rows beside tested ones.
const std::vector<std::string> kCatsSubset{"--pops", "15-17", "--loci", "2-5"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// clang-format off
// Table cases come first: the plot cases read the goldens of table-mixed and table-mixed-locus-map.
const std::vector<ModeCase> kCases = {
    // The defaults: T2 permutations, stopping at the 20th reaching shuffle.
    {"table-nancycats", {kCatsGen}, with({"table", "nancycats.gen", "-o", "out"}, kCatsSubset)},
    {"table-nancycats-asymptotic", {kCatsGen},
     with({"table", "nancycats.gen", "-o", "out", "--permutations", "0"}, kCatsSubset)},
    {"table-nancycats-alleles", {kCatsGen},
     {"table", "nancycats.gen", "-o", "out", "--pops", "1-2", "--loci", "1-3", "--alleles"}},
    {"table-nancycats-t2-common", {kCatsGen},
     with({"table", "nancycats.gen", "-o", "out", "--statistic", "t2-common"}, kCatsSubset)},
    {"table-nancycats-chisq-fixed", {kCatsGen},
     with({"table", "nancycats.gen", "-o", "out", "--statistic", "chisq", "--stop-after", "0"}, kCatsSubset)},
    // Statuses fixed, no_data, no_test and a combined no_test; allele pairs of untested rows.
    {"table-mixed", {kMixed}, {"table", "mixed.gen", "-o", "out", "--alleles"}},
    {"table-mixed-locus-map", {kMixed, kLociMap},
     {"table", "mixed.gen", "-o", "out", "--locus-map", "loci.tsv", "--permutations", "0"}},
    // Pooled alone: the pairs of two-allele loci are tallied from bit planes (72 individuals, two words).
    {"table-snps-pooled", {kSnps, kSnpsMap},
     {"table", "snps.vcf", "--popmap", "popmap.tsv", "--vcf-alleles", "sequence", "--scope", "pooled",
      "--alleles", "-o", "out"}},

    {"convert-genepop", {kMixed}, {"convert", "mixed.gen", "out.txt"}},
    {"convert-genepop-to-genepop", {kMixed}, {"convert", "mixed.gen", "out.gen", "--to", "genepop"}},
    {"convert-genepop-to-vcf", {kMixed, kLociMap},
     {"convert", "mixed.gen", "out.vcf", "--to", "vcf", "--locus-map", "loci.tsv"}},
    {"convert-fstat", {{kFixtures + "cats.dat", "cats.dat"}}, {"convert", "cats.dat", "out.txt"}},
    {"convert-structure", {{kFixtures + "cats.str", "cats.str"}}, {"convert", "cats.str", "out.txt"}},
    {"convert-structure-to-genepop", {{kFixtures + "cats.str", "cats.str"}},
     {"convert", "cats.str", "out.gen", "--to", "genepop"}},
    {"convert-arlequin", {{kFixtures + "cats.arp", "cats.arp"}}, {"convert", "cats.arp", "out.txt"}},
    {"convert-vcf", {kSnps, kSnpsMap}, {"convert", "snps.vcf", "out.txt", "--popmap", "popmap.tsv"}},
    {"convert-vcf-to-vcf", {kSnps, kSnpsMap},
     {"convert", "snps.vcf", "out.vcf", "--popmap", "popmap.tsv", "--vcf-alleles", "sequence", "--to", "vcf"}},

    {"plot-panels", {kMixedPairs}, {"plot", "mixed.pairs.tsv"}},
    {"plot-summary", {kMixedSummary, kMixedRun}, {"plot", "mixed.summary.tsv"}},
    {"plot-value-r", {kMixedPairs}, {"plot", "mixed.pairs.tsv", "--value", "r", "-o", "out.svg"}},
    {"plot-marks-none", {kMixedPairs}, {"plot", "mixed.pairs.tsv", "--marks", "none", "-o", "out.svg"}},
    {"plot-panels-locus-map", {kMappedPairs}, {"plot", "mapped.pairs.tsv"}},
    // The narrowest page: one column of smaller cells, the long population name cut with an ellipsis.
    {"plot-narrow-page", {kMixedPairs}, {"plot", "mixed.pairs.tsv", "--width-mm", "40", "-o", "out.svg"}},
    {"plot-summary-locus-map", {kMappedSummary, kMappedRun}, {"plot", "mapped.summary.tsv"}},
    {"plot-raster", {kRasterPairs}, {"plot", "raster.pairs.tsv"}},
    {"plot-raster-locus-map", {kRasterMappedPairs}, {"plot", "mapped.pairs.tsv", "--scope", "subpop"}},
    // 149 loci: the ticks every 50 loci stop at the last locus, not one beyond it.
    {"plot-raster-summary", {kRasterSummary}, {"plot", "raster.summary.tsv"}},
    {"plot-raster-summary-locus-map", {kRasterMappedSummary}, {"plot", "mapped.summary.tsv", "--width-mm", "120"}},
    // Fourteen panels in the grid the page allows, and in four columns; cells at alpha are marked.
    {"plot-many-panels", {kManyPanels}, {"plot", "many.pairs.tsv"}},
    {"plot-many-panels-columns", {kManyPanels}, {"plot", "many.pairs.tsv", "--columns", "4", "-o", "out.svg"}},
    // At 70 mm the long names are cut, and the cut names decide the width of the grid's two columns.
    {"plot-many-panels-cut-names", {kManyPanels}, {"plot", "many.pairs.tsv", "--width-mm", "70", "-o", "out.svg"}},
    {"plot-summary-within", {kSmallSummary}, {"plot", "small.summary.tsv", "--value", "within"}},
};
// clang-format on

bool regenerating() {
    const char* v = std::getenv("LDSUB_GOLDEN_REGEN");
    return v != nullptr && std::string(v) == "1";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// run.tsv: the program as started (its path) and the threads of the machine.
std::string maskRun(const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    for (std::string& l : lines) {
        if (l.rfind("command_line\t", 0) == 0) {
            std::size_t space = l.find(' ');
            l = "command_line\tldsub" + (space == std::string::npos ? "" : l.substr(space));
        } else if (l.rfind("threads\t", 0) == 0) {
            l = "threads\t*";
        }
    }
    return joined(lines);
}

// Standard error: table's closing "time: 0.01 s on 15 threads", plot's "... in 0.0 s".
std::string maskStderr(const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    for (std::string& l : lines) {
        if (l.rfind("time: ", 0) == 0) {
            l = "time: *";
        } else if (endsWith(l, " s")) {
            std::size_t in = l.rfind(" in ");
            if (in != std::string::npos && l.find_first_not_of("0123456789.", in + 4) == l.size() - 2)
                l = l.substr(0, in) + " in * s";
        }
    }
    return joined(lines);
}

std::string cut(const std::string& s) { return s.size() > 300 ? s.substr(0, 300) + "..." : s; }

std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t at = 0;
    for (;;) {
        std::size_t tab = line.find('\t', at);
        cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return cells;
        at = tab + 1;
    }
}

// "" when equal; otherwise where they part: run.tsv key by key, any other file line by line (in a
// table, with the first column that differs).
std::string difference(const std::string& file, const std::string& got, const std::string& golden) {
    if (got == golden) return "";
    std::vector<std::string> a = linesOf(got), b = linesOf(golden);
    std::ostringstream out;
    if (endsWith(file, "run.tsv")) {
        for (std::size_t i = 0; i < a.size() || i < b.size(); ++i) {
            std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
            if (x == y) continue;
            out << "  field " << y.substr(0, y.find('\t')) << ": got " << cut(x) << ", golden " << cut(y) << "\n";
        }
        return out.str();
    }
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        out << "  first difference at line " << i + 1;
        if (endsWith(file, ".tsv") && i > 0) {
            const std::vector<std::string> header = cellsOf(b[0]), x = cellsOf(a[i]), y = cellsOf(b[i]);
            for (std::size_t k = 0; k < x.size() && k < y.size() && k < header.size(); ++k)
                if (x[k] != y[k]) {
                    out << ", column " << header[k] << ": got " << x[k] << ", golden " << y[k];
                    break;
                }
        }
        out << "\n  got:    " << cut(a[i]) << "\n  golden: " << cut(b[i]) << "\n";
        return out.str();
    }
    if (a.size() != b.size()) {
        out << "  " << a.size() << " lines, golden " << b.size() << "\n";
        return out.str();
    }
    return "  the line ends differ\n";
}

std::string commandLine(const std::vector<std::string>& args) {
    std::string line = "ldsub";
    for (const std::string& a : args) line += " " + a;
    return line;
}

void removeFilesIn(const std::string& dir) {
    for (const std::string& name : listDir(dir)) std::remove((dir + "/" + name).c_str());
}

class GoldenModes : public testing::TestWithParam<ModeCase> {};

TEST_P(GoldenModes, OutputsEqualTheGoldens) {
    const ModeCase& c = GetParam();
    const std::string dir = makeTempDir();
    std::vector<std::string> inputs;
    for (const Input& in : c.inputs) {
        writeFileBytes(dir + "/" + in.as, in.make != nullptr ? in.make() : readFileBytes(sourceDir() + "/" + in.from));
        inputs.push_back(in.as);
    }
    const RunResult r = runLdsubArgs(dir, c.args);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name << ": the data go to files";

    std::map<std::string, std::string> outputs;
    for (const std::string& name : listDir(dir))
        if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) {
            std::string bytes = readFileBytes(dir + "/" + name);
            outputs[name] = endsWith(name, "run.tsv") ? maskRun(bytes) : bytes;
        }
    outputs["stderr.txt"] = maskStderr(r.err);

    const std::string goldenDir = sourceDir() + "/" + kModes + c.name;
    const std::string shown = kModes + c.name + "/";
    if (regenerating()) {
        ::mkdir(goldenDir.c_str(), 0777);
        for (const std::string& name : listDir(goldenDir)) {
            if (outputs.count(name) == 0) std::printf("%s%s: no longer written\n", shown.c_str(), name.c_str());
        }
        for (const auto& [name, bytes] : outputs) {
            const std::string path = goldenDir + "/" + name;
            if (!fileExists(path))
                std::printf("%s%s: new\n", shown.c_str(), name.c_str());
            else if (std::string d = difference(name, bytes, readFileBytes(path)); !d.empty())
                std::printf("%s%s:\n%s", shown.c_str(), name.c_str(), d.c_str());
        }
        removeFilesIn(goldenDir);
        for (const auto& [name, bytes] : outputs) writeFileBytes(goldenDir + "/" + name, bytes);
        return;
    }

    const std::string redo = std::string("; if the change is intended, write the goldens anew with ") + kRedo +
                             " and review git diff tests/golden";
    std::vector<std::string> written;
    for (const auto& entry : outputs) written.push_back(entry.first);
    EXPECT_EQ(written, listDir(goldenDir)) << c.name << ": the files written are not those of " << shown << redo;
    for (const auto& [name, bytes] : outputs) {
        const std::string path = goldenDir + "/" + name;
        if (!fileExists(path)) continue;
        if (std::string d = difference(name, bytes, readFileBytes(path)); !d.empty())
            ADD_FAILURE() << shown << name << " differs from the output of `" << commandLine(c.args) << "`:\n"
                          << d << redo;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenModes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ModeCase>& param) {
                             std::string name;
                             for (char ch : param.param.name) name += ch == '-' ? '_' : ch;
                             return name;
                         });

// The bit planes of two-allele loci (pooled scope alone) and the per-population tally behind the
// other scopes give the pooled rows the same bytes.
TEST(GoldenModesBiallelic, PooledRowsFromBitPlanesEqualThoseOfTheGeneralTally) {
    const std::string dir = makeTempDir();
    for (const Input& in : {kSnps, kSnpsMap})
        writeFileBytes(dir + "/" + in.as, readFileBytes(sourceDir() + "/" + in.from));
    const std::vector<std::string> common{"table",         "snps.vcf", "--popmap",  "popmap.tsv",
                                          "--vcf-alleles", "sequence", "--alleles", "--quiet"};
    ASSERT_EQ(runLdsubArgs(dir, with(common, {"--scope", "pooled", "-o", "planes"})).status, 0);
    ASSERT_EQ(runLdsubArgs(dir, with(common, {"-o", "general"})).status, 0);
    for (const char* table : {".pairs.tsv", ".allele_pairs.tsv"}) {
        std::string pooled;
        for (const std::string& line : linesOf(readFileBytes(dir + "/general" + table)))
            if (line.rfind("pooled\t", 0) == 0 || line.rfind("scope\t", 0) == 0) pooled += line + "\n";
        EXPECT_EQ(readFileBytes(dir + "/planes" + table), pooled) << table;
    }
}

}  // namespace
