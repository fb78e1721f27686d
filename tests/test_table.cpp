// `ldsub table`: its tables agree value for value with the text reports of the interactive
// program on the same data, are the same for any number of threads, and follow the contract of
// the command-line modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tables/families.h"
#include "tables/rows.h"
#include "tables/tablefiles.h"
#include "tables/tsv.h"
#include "tests/support.h"
#include "textio/numberformat.h"
#include "textio/outputfile.h"

namespace {

using Row = std::vector<std::string>;

// A TSV file held as text, so that cells can be compared as written and become numbers only where
// a test asks for it. Cells are found by the name in the header, which keeps the tests independent
// of the column order. at() throws for a column that does not exist, so a misspelt or missing name
// ends the test instead of comparing an empty cell.
struct Table {
    std::map<std::string, std::size_t> column;
    std::vector<Row> rows;
    const std::string& at(const Row& r, const std::string& name) const { return r[column.at(name)]; }
};

// Keeps empty cells: "a\t\tb" gives three cells and an empty line gives one. The number of cells
// is thus the number of separators plus one, which readTsv relies on when it checks the width of a
// row.
std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = line.find(sep, start);
        cells.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return cells;
        start = end + 1;
    }
}

// A line end at the close of the text adds no further line, so "a\nb\n" gives two, while empty
// lines inside are kept. The report parsers need those, as an empty line is what ends their
// tables.
std::vector<std::string> lines(const std::string& text, const char* end = "\n") {
    std::vector<std::string> out;
    std::size_t start = 0, n = std::string(end).size();
    while (start < text.size()) {
        std::size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        out.push_back(text.substr(start, stop - start));
        start = stop + n;
    }
    return out;
}

Table readTsv(const std::string& path) {
    Table t;
    std::vector<std::string> all = lines(readFileBytes(path));
    // The function returns a value, so it cannot use ASSERT; it records the failure and hands back
    // an empty table, whose at() then throws if a caller goes on to use it.
    EXPECT_FALSE(all.empty()) << path;
    if (all.empty()) return t;
    Row header = split(all[0], '\t');
    for (std::size_t c = 0; c < header.size(); ++c) t.column[header[c]] = c;
    for (std::size_t i = 1; i < all.size(); ++i) {
        t.rows.push_back(split(all[i], '\t'));
        // Index 0 is the header, so i + 1 is the line number as an editor shows it.
        EXPECT_EQ(t.rows.back().size(), header.size()) << path << " line " << i + 1;
    }
    return t;
}

// A run of blanks counts as one separator, which suits the reports' aligned columns. A name that
// holds a blank becomes several tokens, so callers that meet names take the numbers from the end
// of the line.
std::vector<std::string> tokens(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string t;
    while (in >> t) out.push_back(t);
    return out;
}

// A TSV float as the report would print it.
std::string printed(const std::string& cell, int decimals) {
    // The cell is rounded to the report's decimals and the two texts are compared, so the
    // agreement is exact at the report's precision and needs no tolerance.
    return formatReal(std::strtof(cell.c_str(), nullptr), decimals);
}

// --- The LD report, parsed ---------------------------------------------------------------------

struct ReportRow {
    // Either flag means that the line holds a message in place of the numbers; `fields` is then
    // empty and must not be indexed.
    bool fixed = false, noData = false;
    std::vector<std::string> fields;  // n, common correlation, chi-square, df, probability
};

// One detailed table. Its allele pairs are keyed by the two codes as printed, the first locus's
// code first, and the values stay text because they are compared with what printed() returns.
struct Detail {
    std::string variance;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> alleles;  // t d r chi prob
};

// The rows are matched with pairs.tsv by their position, the detailed tables by name, because not
// every row has one.
struct PairBlock {
    std::vector<ReportRow> rows;            // populations in order, then the pooled row
    std::map<std::string, Detail> details;  // by population name as printed ("" for the pooled data)
};

// Walks the report with one line index. A pair's heading opens a block, and a detailed table goes
// to the block opened last, so it must follow its pair's heading. The steps over headings are
// fixed numbers of lines: a change of the report's layout means changing them here.
std::vector<PairBlock> parseLdReport(const std::string& text) {
    std::vector<PairBlock> blocks;
    std::vector<std::string> all = lines(text, "\r\n");
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (line.rfind("ANALYSIS OF LINKAGE DESEQUILIBRIUM BETWEEN ", 0) == 0) {
            blocks.emplace_back();
            i += 6;  // empty, stars, empty, two heading lines, dashes
            // The index stands on the dashes here. The loop looks one line ahead and stops in
            // front of the empty line that ends the rows, leaving that line to the outer loop.
            while (i + 1 < all.size() && !all[i + 1].empty()) {
                const std::string& r = all[++i];
                ReportRow row;
                row.fixed = r.find(": AN ALLELE AT ONE OR BOTH LOCI IS FIXED") != std::string::npos;
                row.noData = r.find("NO INFORMATION WAS COLLECTED UPON ONE OF THE LOCUS") != std::string::npos;
                if (!row.fixed && !row.noData) {
                    std::vector<std::string> t = tokens(r);
                    // Counted from the end, because the name in front of the five numbers may hold
                    // blanks and so take up more than one token.
                    row.fields.assign(t.end() - 5, t.end());
                }
                blocks.back().rows.push_back(row);
            }
        } else if (line.rfind("detailed output ", 0) == 0) {
            const std::string who = all[i + 2];
            // The pooled table is filed under the empty string, which is how expectPairsAgree asks
            // for it. For a population, the eleven characters in front of its name are dropped.
            const std::string key = who == "all subpopulations" ? "" : who.substr(11);
            Detail& d = blocks.back().details[key];
            i += 7;  // to the column headings
            // The index moves before the test, so the first line read is the one below the column
            // headings, and the loop ends standing on the empty line.
            while (!all[++i].empty()) {
                std::vector<std::string> t = tokens(all[i]);
                // Tokens 0 and 2 are the allele codes; the token between them is not kept, and the
                // values begin at token 3.
                d.alleles[{t[0], t[2]}] = std::vector<std::string>(t.begin() + 3, t.end());
            }
            // One step on from the empty line comes the variance, behind ten characters of label.
            d.variance = all[++i].substr(10);
        }
    }
    return blocks;
}

// Both kinds of output for one data set. The LD report is parsed, while the other two stay lines
// because their checks walk them in order. `dir` is kept so that the tests can read the TSV files
// that lie beside the reports.
struct Reports {
    std::string dir;
    std::vector<PairBlock> ld;
    std::vector<std::string> ohta, freq;
};

// Runs the dialogue and `table` on the same in.txt. Without -o the tables take their prefix from
// the input's name, so they appear as in.pairs.tsv and so on. A failed run is recorded, and the
// function still returns what it could read.
Reports interactiveReports(const std::string& set) {
    Reports r;
    r.dir = makeTempDir();
    writeFileBytes(r.dir + "/in.txt", readFileBytes(sourceDir() + "/examples/" + set + ".txt"));
    // The answers must keep the dialogue's order: the choices first, then the names of the input,
    // the LD report, the frequency table and the Ohta report.
    RunResult run = runLdsub(r.dir, "y\ny\n0.05\ny\ny\nin.txt\nld.txt\nfreq.txt\nohta.txt\n", 300);
    EXPECT_EQ(run.status, 0) << run.err;
    r.ld = parseLdReport(readFileBytes(r.dir + "/ld.txt"));
    r.ohta = lines(readFileBytes(r.dir + "/ohta.txt"), "\r\n");
    r.freq = lines(readFileBytes(r.dir + "/freq.txt"), "\r\n");
    RunResult table = runLdsubArgs(r.dir, {"table", "in.txt", "--alleles", "--quiet"}, "", 300);
    EXPECT_EQ(table.status, 0) << table.err;
    return r;
}

// Walks pairs.tsv and the report side by side: `block` counts the locus pairs and `inBlock` the
// rows within one. Nothing in the report's rows is matched by name, so both outputs must list the
// pairs in the same order and put the pooled row after the populations.
void expectPairsAgree(const Reports& r, const Table& pairs, const Table& alleles) {
    std::size_t block = 0, inBlock = 0, checkedDetails = 0;
    std::string lastPair;
    std::map<std::string, std::size_t> alleleRows;  // pair|population|a|b -> row
    // The allele rows are indexed first, since the detailed tables ask for them by pair,
    // population and codes and not in file order.
    for (std::size_t k = 0; k < alleles.rows.size(); ++k) {
        const Row& a = alleles.rows[k];
        alleleRows[alleles.at(a, "locus_a") + "|" + alleles.at(a, "locus_b") + "|" + alleles.at(a, "population") + "|" +
                   alleles.at(a, "allele_a") + "|" + alleles.at(a, "allele_b")] = k;
    }
    for (const Row& row : pairs.rows) {
        const std::string pair = pairs.at(row, "locus_a") + "|" + pairs.at(row, "locus_b");
        // The empty lastPair of the first row keeps the walk in block 0; from then on a change of
        // the pair's names moves to the next block.
        if (!lastPair.empty() && pair != lastPair) {
            ++block;
            inBlock = 0;
        }
        lastPair = pair;
        const std::string scope = pairs.at(row, "scope");
        // The report has no combined row. Leaving before inBlock moves on keeps the two walks in
        // step.
        if (scope == "combined") continue;
        ASSERT_LT(block, r.ld.size());
        ASSERT_LT(inBlock, r.ld[block].rows.size()) << pair;
        // A line of the report is used up even when it holds only a message, because the table has
        // a row for it as well.
        const ReportRow& rep = r.ld[block].rows[inBlock++];
        const std::string status = pairs.at(row, "status");
        SCOPED_TRACE(pair + " " + scope + " " + pairs.at(row, "population") + " " + status);
        EXPECT_EQ(status == "fixed", rep.fixed);
        EXPECT_EQ(status == "no_data", rep.noData);
        if (rep.fixed || rep.noData) continue;
        EXPECT_EQ(pairs.at(row, "n"), rep.fields[0]);
        if (status == "ok") {
            EXPECT_EQ(printed(pairs.at(row, "r_common"), 5), rep.fields[1]);
            EXPECT_EQ(printed(pairs.at(row, "chisq"), 2), rep.fields[2]);
            EXPECT_EQ(pairs.at(row, "df"), rep.fields[3]);
            EXPECT_EQ(printed(pairs.at(row, "p_report"), 4), rep.fields[4]);
        } else {
            // Without a test the report still prints numbers, 0 degrees of freedom and possibly
            // 0.00, where the table may say NA; the next lines translate one into the other.
            EXPECT_EQ(status, "no_test");
            EXPECT_EQ(rep.fields[3], "0");
            EXPECT_EQ(pairs.at(row, "chisq") == "NA" ? "0.00" : printed(pairs.at(row, "chisq"), 2), rep.fields[2]);
        }
        // The detailed table, where the report has one, holds the variance and the allele pairs.
        std::string who = scope == "pooled" ? "" : pairs.at(row, "population");
        auto d = r.ld[block].details.find(who);
        // A row without a detailed table is no failure. checkedDetails makes sure at the end that
        // this was not the way out for every row.
        if (d == r.ld[block].details.end()) continue;
        ++checkedDetails;
        EXPECT_EQ(pairs.at(row, "variance") == "NA" ? "0.00000" : printed(pairs.at(row, "variance"), 5),
                  d->second.variance);
        for (const auto& [codes, values] : d->second.alleles) {
            auto a = alleleRows.find(pair + "|" + pairs.at(row, "population") + "|" + codes.first + "|" + codes.second);
            ASSERT_NE(a, alleleRows.end()) << codes.first << "-" << codes.second;
            const Row& ar = alleles.rows[a->second];
            EXPECT_EQ(printed(alleles.at(ar, "t"), 1), values[0]);
            EXPECT_EQ(printed(alleles.at(ar, "d"), 5), values[1]);
            EXPECT_EQ(printed(alleles.at(ar, "r"), 5), values[2]);
            EXPECT_EQ(printed(alleles.at(ar, "chisq"), 2), values[3]);
            EXPECT_EQ(printed(alleles.at(ar, "p_report"), 4), values[4]);
        }
    }
    // `block` is the index of the last pair seen, so one more is their number; pairs left over in
    // the report fail here.
    EXPECT_EQ(block + 1, r.ld.size());
    EXPECT_GT(checkedDetails, 0u);
}

// Rows with NA in d2_is have no line in the report, so they are passed over without moving `next`.
// At the end `next` must stand behind the last line, which shows that the report has no row the
// table lacks.
void expectOhtaAgrees(const Reports& r, const Table& ohta) {
    std::size_t next = 8;  // the report's rows follow its eight heading lines
    for (const Row& row : ohta.rows) {
        if (ohta.at(row, "d2_is") == "NA") continue;
        ASSERT_LT(next, r.ohta.size());
        std::vector<std::string> t = tokens(r.ohta[next++]);
        // The five values close the line, so whatever names stand in front of them do not matter.
        std::vector<std::string> values(t.end() - 5, t.end());
        const char* columns[] = {"d2_is", "d2p_is", "d2_st", "d2p_st", "d2_it"};
        for (std::size_t c = 0; c < 5; ++c) EXPECT_EQ(printed(ohta.at(row, columns[c]), 5), values[c]) << columns[c];
    }
    EXPECT_EQ(next, r.ohta.size());
}

// The report spreads one locus over several blocks of populations, so it is read into maps first
// and the rows of freq.tsv are then looked up. The keys are running numbers instead of names,
// given to populations and loci in the order in which they first appear; both outputs must
// therefore keep the same order.
void expectFrequenciesAgree(const Reports& r, const Table& freq) {
    // The report: blocks of ten populations; per locus a name line, a count line and allele lines.
    std::map<std::string, std::string> value;  // "pop|locus|allele" or "pooled|locus|allele" -> text
    std::map<std::string, std::string> typed;  // "pop|locus" -> count
    int first = 0;
    std::size_t i = 4;
    int block = 0;
    std::vector<std::string> locusOrder;
    while (i < r.freq.size()) {
        std::vector<std::string> heading = tokens(r.freq[i]);
        // The first block's heading has two words besides the populations, later headings have
        // none. The lines below are alike in every block: a label, the pooled value, then the
        // populations from cell 2 on.
        int count = static_cast<int>(heading.size()) - (block == 0 ? 2 : 0);
        // The second block starts at population 10, so its third population is number 12.
        first = block * 10;
        ++i;
        int locus = 0;
        while (i < r.freq.size() && !r.freq[i].empty()) {
            std::string name = std::to_string(locus);
            std::vector<std::string> n = tokens(r.freq[i + 1]);
            typed["pooled|" + name] = n[1];
            for (int p = 0; p < count; ++p)
                typed[std::to_string(first + p) + "|" + name] = n[static_cast<std::size_t>(2 + p)];
            i += 2;
            // An empty line ends a locus. A second one right after it ends the block, which the
            // loop around this one finds once the index has moved on.
            while (!r.freq[i].empty()) {
                std::vector<std::string> a = tokens(r.freq[i++]);
                value["pooled|" + name + "|" + a[0]] = a[1];
                for (int p = 0; p < count; ++p)
                    value[std::to_string(first + p) + "|" + name + "|" + a[0]] = a[static_cast<std::size_t>(2 + p)];
            }
            ++i;
            ++locus;
        }
        ++i;
        ++block;
    }
    std::map<std::string, int> popIndex, locusIndex;
    std::size_t checked = 0;
    for (const Row& row : freq.rows) {
        const std::string& pop = freq.at(row, "population");
        const std::string& locus = freq.at(row, "locus");
        // The right side of an assignment is evaluated first since C++17, so size() is taken
        // before the new entry exists and the first locus gets 0.
        if (!locusIndex.count(locus)) locusIndex[locus] = static_cast<int>(locusIndex.size());
        std::string p = "pooled";
        if (freq.at(row, "scope") == "subpop") {
            if (!popIndex.count(pop)) popIndex[pop] = static_cast<int>(popIndex.size());
            p = std::to_string(popIndex[pop]);
        }
        const std::string l = std::to_string(locusIndex[locus]);
        // A key that the report did not have yields an empty string, which cannot equal a printed
        // number, so a missing entry shows up as a failure.
        EXPECT_EQ(printed(freq.at(row, "freq"), 3), value[p + "|" + l + "|" + freq.at(row, "allele")]) << p << " " << l;
        EXPECT_EQ(freq.at(row, "typed"), typed[p + "|" + l]);
        ++checked;
    }
    // A freq.tsv with a header and no rows would pass the loop without a single comparison.
    EXPECT_GT(checked, 0u);
}

}  // namespace

TEST(Table, AgreesWithTheTextReports) {
    for (const char* set : {"nancycats", "microbov20"}) {
        // The helpers' messages do not say which data set they were given, so the trace does.
        SCOPED_TRACE(set);
        Reports r = interactiveReports(set);
        Table pairs = readTsv(r.dir + "/in.pairs.tsv");
        Table alleles = readTsv(r.dir + "/in.allele_pairs.tsv");
        expectPairsAgree(r, pairs, alleles);
        expectOhtaAgrees(r, readTsv(r.dir + "/in.ohta.tsv"));
        expectFrequenciesAgree(r, readTsv(r.dir + "/in.freq.tsv"));
    }
}

namespace {

// A small data set in a fresh directory: nancycats' first populations, or the given text.
std::string tableDir(const std::string& input = "") {
    std::string dir = makeTempDir();
    // An empty text stands for the whole nancycats example, so a test that needs an empty input
    // file has to write it itself.
    writeFileBytes(dir + "/in.txt", input.empty() ? readFileBytes(sourceDir() + "/examples/nancycats.txt") : input);
    return dir;
}

// The names follow from the input name in.txt. run.tsv is not listed because it records the
// command line and the threads, which differ between the runs compared. allele_pairs needs
// --alleles, so a test that loops over this list must pass that option.
const char* const kOutputs[] = {"in.pairs.tsv", "in.summary.tsv", "in.ohta.tsv", "in.freq.tsv", "in.allele_pairs.tsv"};

}  // namespace

TEST(Table, SameBytesForOneAndEightThreads) {
    // The defaults, a statistic that ranks all its shuffles, early stopping after 5, and no
    // shuffles at all: four ways in which work may be shared out among threads without a trace in
    // the output.
    const std::vector<std::vector<std::string>> settings = {
        {},
        {"--statistic", "t2-common", "--permutations", "199"},
        {"--statistic", "chisq", "--stop-after", "5", "--permutations", "999"},
        {"--permutations", "0"},
    };
    for (const std::vector<std::string>& extra : settings) {
        std::string dir = tableDir();
        auto args = [&](const char* threads) {
            // --force is needed because the second run writes over the files of the first.
            std::vector<std::string> a = {"table", "in.txt", "--alleles", "--quiet", "--force", "--threads", threads};
            a.insert(a.end(), extra.begin(), extra.end());
            return a;
        };
        ASSERT_EQ(runLdsubArgs(dir, args("1")).status, 0);
        std::map<std::string, std::string> one;
        // Read before the run on eight threads replaces the files.
        for (const char* f : kOutputs) one[f] = readFileBytes(dir + "/" + f);
        ASSERT_EQ(runLdsubArgs(dir, args("8")).status, 0);
        for (const char* f : kOutputs) EXPECT_TRUE(readFileBytes(dir + "/" + f) == one[f]) << f << " " << extra.size();
    }
}

// The chi-square ranked over a fixed N gives the p_perm of the tables made before the statistic,
// the stopping rule and the default changed (tests/data), per locus pair and per allele pair.
TEST(Table, ChiSquareOverFixedShufflesKeepsTheEarlierPValues) {
    struct Case {
        const char* input;
        std::vector<std::string> args;
        const char* table;
        const char* fixture;
        // The columns that identify a row. They are asserted before the p-values are compared, so
        // a change in the order of the rows is reported as such and not as a wrong p.
        std::vector<std::string> key;
    } cases[] = {
        {"nancycats.txt",
         {"--loci", "1-5", "--permutations", "999", "--seed", "3"},
         "pairs",
         "nancycats.loci1-5.seed3.p_perm.tsv",
         {"scope", "population", "locus_a", "locus_b"}},
        {"microbov20.gen",
         {"--loci", "1-3", "--pops", "1-4", "--permutations", "999", "--alleles"},
         "allele_pairs",
         "microbov20.loci1-3.pops1-4.allele_p_perm.tsv",
         {"scope", "population", "locus_a", "locus_b", "allele_a", "allele_b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/" + c.input, readFileBytes(sourceDir() + "/examples/" + c.input));
        // --stop-after 0 turns early stopping off, so each test takes all 999 shuffles, as the
        // shuffles column must confirm below.
        std::vector<std::string> args = {"table", c.input,        "-o", "out",    "--statistic",
                                         "chisq", "--stop-after", "0",  "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(runLdsubArgs(dir, args).status, 0);
        // The fixture's first line says how it was made.
        std::string fixture = readFileBytes(sourceDir() + "/tests/data/" + c.fixture);
        // readTsv takes the first line as the header, so the fixture is written again without its
        // opening note.
        writeFileBytes(dir + "/fixture.tsv", fixture.substr(fixture.find('\n') + 1));
        const Table expected = readTsv(dir + "/fixture.tsv");
        const Table got = readTsv(dir + "/out." + c.table + ".tsv");
        // The rows are compared index by index below, so unequal numbers of rows must stop the
        // test here.
        ASSERT_EQ(got.rows.size(), expected.rows.size());
        std::size_t numbers = 0;
        for (std::size_t k = 0; k < got.rows.size(); ++k) {
            for (const std::string& column : c.key)
                ASSERT_EQ(got.at(got.rows[k], column), expected.at(expected.rows[k], column)) << k;
            // Compared as text: the p-values must agree to the last digit written, and NA must
            // meet NA.
            EXPECT_EQ(got.at(got.rows[k], "p_perm"), expected.at(expected.rows[k], "p_perm")) << k;
            if (got.at(got.rows[k], "p_perm") != "NA") {
                ++numbers;
                // A combined row has a p_perm but no shuffles of its own, so it shows NA there.
                EXPECT_EQ(got.at(got.rows[k], "shuffles"), got.at(got.rows[k], "scope") == "combined" ? "NA" : "999");
            }
        }
        // NA equal to NA also passes above, so more than half of the rows must have held a number.
        EXPECT_GT(numbers, got.rows.size() / 2);
    }
}

// One row of summary.tsv per locus pair, made of the pair's rows in pairs.tsv and ohta.tsv.
TEST(Table, SummaryRowsSummariseThePairs) {
    struct Case {
        std::vector<std::string> args;
        // Repeats the --alpha of the arguments, or the default 0.05 where none is given; the
        // counts below are made with this value, so the two must be changed together.
        double alpha;
        bool permute;
    } cases[] = {
        {{}, 0.05, true},
        {{"--alpha", "0.2", "--statistic", "t2-common", "--permutations", "499"}, 0.2, true},
        {{"--permutations", "0", "--alpha", "0.01", "--locus-map", "loci.tsv"}, 0.01, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        std::string dir = tableDir();
        // Written for every case and used only where --locus-map names it. It covers three loci on
        // two chromosomes and leaves the others without a position; the map columns are then
        // checked by comparing the two tables.
        writeFileBytes(dir + "/loci.tsv", "fca8\t1\t12.5\nfca23\t1\t2.1\nfca43\tX\t100\n");
        std::vector<std::string> args = {"table", "in.txt", "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(runLdsubArgs(dir, args).status, 0);
        const Table pairs = readTsv(dir + "/in.pairs.tsv");
        const Table summary = readTsv(dir + "/in.summary.tsv");
        const Table ohta = readTsv(dir + "/in.ohta.tsv");
        // With shuffles the summary is built on the permutation columns, without them on the
        // asymptotic ones, and its column names carry the suffix to match.
        const std::string pCol = c.permute ? "p_perm" : "p", qCol = c.permute ? "q_bh_perm" : "q_bh";
        const std::string suffix = c.permute ? "_perm" : "";
        EXPECT_EQ(lines(readFileBytes(dir + "/in.summary.tsv"))[0],
                  "locus_a\tlocus_b\tchromosome_a\tchromosome_b\tposition_a\tposition_b\tdistance\tpopulations\t"
                  "populations_ld\tpopulations_ld_q\tcombined_p" +
                      suffix + "\tcombined_q_bh" + suffix + "\tpooled_p" + suffix +
                      "\tmean_r_common\td2_is\td2_st\twithin_share");
        // Nine loci give 9 * 8 / 2 = 36 pairs.
        ASSERT_EQ(summary.rows.size(), 36u);
        ASSERT_EQ(ohta.rows.size(), 36u);
        // `next` runs on through pairs.tsv over the whole loop: each summary row takes the stretch
        // of rows with its two loci. This needs both files in the same order of pairs, and the
        // check after the loop shows that no row was left over.
        std::size_t next = 0, withLd = 0;
        for (std::size_t k = 0; k < summary.rows.size(); ++k) {
            const Row& s = summary.rows[k];
            long long tested = 0, ld = 0, ldQ = 0;
            double sumR = 0;
            std::string combinedP, combinedQ, pooledP;
            for (; next < pairs.rows.size() && pairs.at(pairs.rows[next], "locus_a") == summary.at(s, "locus_a") &&
                   pairs.at(pairs.rows[next], "locus_b") == summary.at(s, "locus_b");
                 ++next) {
                const Row& r = pairs.rows[next];
                const std::string scope = pairs.at(r, "scope");
                for (const char* col : {"chromosome_a", "chromosome_b", "position_a", "position_b", "distance"})
                    EXPECT_EQ(pairs.at(r, col), summary.at(s, col)) << col;
                // Rows without a test must not enter the counts. The permutation columns exist in
                // some runs only, so the header is asked first; at() would throw for a missing
                // one.
                if (pairs.at(r, "status") != "ok") {
                    for (const char* col : {"t2", "p_t2", "p_perm", "q_bh_perm", "shuffles"})
                        if (pairs.column.count(col) != 0) {
                            EXPECT_EQ(pairs.at(r, col), "NA") << col;
                        }
                    continue;
                }
                if (scope == "subpop") {
                    ++tested;
                    // A p equal to alpha counts as significant, here and in the line below.
                    ld += std::atof(pairs.at(r, pCol).c_str()) <= c.alpha ? 1 : 0;
                    ldQ += std::atof(pairs.at(r, qCol).c_str()) <= c.alpha ? 1 : 0;
                    sumR += std::atof(pairs.at(r, "r_common").c_str());
                    EXPECT_EQ(pairs.at(r, "populations_combined"), "NA");
                } else if (scope == "pooled") {
                    pooledP = pairs.at(r, pCol);
                } else {
                    combinedP = pairs.at(r, pCol);
                    combinedQ = pairs.at(r, qCol);
                    // The combined row comes after its pair's populations, so `tested` already
                    // holds their full number.
                    EXPECT_EQ(pairs.at(r, "populations_combined"), std::to_string(tested));
                }
            }
            EXPECT_EQ(summary.at(s, "populations"), std::to_string(tested)) << k;
            EXPECT_EQ(summary.at(s, "populations_ld"), std::to_string(ld)) << k;
            EXPECT_EQ(summary.at(s, "populations_ld_q"), std::to_string(ldQ)) << k;
            EXPECT_EQ(summary.at(s, "combined_p" + suffix), combinedP) << k;
            EXPECT_EQ(summary.at(s, "combined_q_bh" + suffix), combinedQ) << k;
            EXPECT_EQ(summary.at(s, "pooled_p" + suffix), pooledP) << k;
            // A plain mean over the tested populations, not weighted by their sizes. The tolerance
            // is relative because both sides are computed from cells with a limited number of
            // digits.
            EXPECT_NEAR(std::atof(summary.at(s, "mean_r_common").c_str()), sumR / static_cast<double>(tested),
                        1e-5 * sumR / static_cast<double>(tested));
            const Row& o = ohta.rows[k];
            EXPECT_EQ(summary.at(s, "d2_is"), ohta.at(o, "d2_is"));
            EXPECT_EQ(summary.at(s, "d2_st"), ohta.at(o, "d2_st"));
            // The share is d2p_is over d2_it, so 0.02 and 0.08 would give 0.25. It is worked out
            // from ohta.tsv, independently of the summary, and must lie between 0 and 1.
            const double share = std::atof(ohta.at(o, "d2p_is").c_str()) / std::atof(ohta.at(o, "d2_it").c_str());
            EXPECT_NEAR(std::atof(summary.at(s, "within_share").c_str()), share, 1e-5 * share);
            EXPECT_GE(share, 0.0);
            EXPECT_LE(share, 1.0);
            withLd += ld > 0 ? 1 : 0;
        }
        EXPECT_EQ(next, pairs.rows.size());
        // At least four pairs must have a population with LD; counts that are zero throughout
        // would agree too easily.
        EXPECT_GT(withLd, 3u);
    }
}

// The adjusted columns follow their families (each population, pooled, combined), and the
// combined row is Fisher's combination of the populations' p.
TEST(Table, FamiliesAndFishersCombination) {
    std::string dir = tableDir();
    ASSERT_EQ(runLdsubArgs(dir, {"table", "in.txt", "--quiet"}).status, 0);
    Table t = readTsv(dir + "/in.pairs.tsv");
    // A family is the set of tests adjusted together: the rows that share scope and population.
    // Rows without a test belong to none and have no q.
    std::map<std::string, std::vector<std::size_t>> families;
    for (std::size_t k = 0; k < t.rows.size(); ++k) {
        const Row& r = t.rows[k];
        if (t.at(r, "status") != "ok") {
            EXPECT_EQ(t.at(r, "q_bh"), "NA");
            continue;
        }
        families[t.at(r, "scope") + "|" + t.at(r, "population")].push_back(k);
    }
    // One family for each of the 17 populations, one pooled and one combined.
    EXPECT_EQ(families.size(), 17u + 2u);
    for (const auto& [name, members] : families) {
        const double m = static_cast<double>(members.size());
        // BH q for the i-th smallest p: min over j >= i of m p(j) / j.
        std::vector<std::pair<double, std::size_t>> sorted;
        for (std::size_t k : members) sorted.push_back({std::atof(t.at(t.rows[k], "p").c_str()), k});
        std::sort(sorted.begin(), sorted.end());
        double running = 1;
        // Runs from the largest p to the smallest and keeps the least m p(j) / j met so far; j + 1
        // is the rank. With p of 0.01, 0.02 and 0.04, the products are 0.04 at rank 3 and 0.03 at
        // ranks 2 and 1, so the q are 0.03, 0.03 and 0.04.
        for (std::size_t j = sorted.size(); j-- > 0;) {
            running = std::min(running, sorted[j].first * m / static_cast<double>(j + 1));
            const Row& r = t.rows[sorted[j].second];
            // The added 1e-300 leaves a tolerance above zero when the expected value is itself 0.
            EXPECT_NEAR(std::atof(t.at(r, "q_bh").c_str()), running, 1e-5 * running + 1e-300) << name;
            // The product is capped at 1: with 36 tests a p of 0.05 would otherwise become 1.8.
            EXPECT_NEAR(std::atof(t.at(r, "p_bonferroni").c_str()), std::min(1.0, sorted[j].first * m),
                        1e-5 * std::min(1.0, sorted[j].first * m) + 1e-300)
                << name;
        }
    }
    // Combined: -2 sum ln p over the pair's populations with a test, on 2k degrees of freedom.
    double sum = 0;
    long long k = 0, n = 0;
    for (const Row& r : t.rows) {
        const std::string scope = t.at(r, "scope");
        if (scope == "subpop" && t.at(r, "status") == "ok") {
            // A p written as 0 would make the logarithm infinite, so it is raised to 1e-300 first.
            sum += std::log(std::max(std::atof(t.at(r, "p").c_str()), 1e-300));
            ++k;
            n += std::atoll(t.at(r, "n").c_str());
        }
        // The combined row closes a pair: it is compared with the sums over the populations above
        // it, which then start again for the next pair.
        if (scope == "combined") {
            EXPECT_NEAR(std::atof(t.at(r, "chisq").c_str()), -2 * sum, 1e-4 * std::abs(sum));
            // Two degrees of freedom for each population with a test, so three populations give 6.
            EXPECT_EQ(std::atoll(t.at(r, "df").c_str()), 2 * k);
            EXPECT_EQ(std::atoll(t.at(r, "n").c_str()), n);
            EXPECT_EQ(t.at(r, "r_common"), "NA");
            sum = 0;
            k = n = 0;
        }
    }
}

TEST(Table, OutputsThatExistAreReplacedOnlyWithForce) {
    std::string dir = tableDir();
    writeFileBytes(dir + "/in.pairs.tsv", "kept");
    // Without -o the prefix comes from in.txt, so the planted in.pairs.tsv stands in the way.
    RunResult r = runLdsubArgs(dir, {"table", "in.txt", "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("in.pairs.tsv exists; use --force"), std::string::npos) << r.err;
    EXPECT_EQ(readFileBytes(dir + "/in.pairs.tsv"), "kept");
    // The refusal comes before any other table is left behind, so the directory holds just the two
    // files the test wrote.
    EXPECT_EQ(listDir(dir), (std::vector<std::string>{"in.pairs.tsv", "in.txt"}));
    EXPECT_EQ(runLdsubArgs(dir, {"table", "in.txt", "--quiet", "--force", "-o", "out"}).status, 0);
    EXPECT_EQ(runLdsubArgs(dir, {"table", "in.txt", "--quiet", "--force"}).status, 0);
    EXPECT_NE(readFileBytes(dir + "/in.pairs.tsv"), "kept");
}

TEST(Table, UsageErrorsAndRefusedInputLeaveNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        // The status tells the kinds of failure apart: 64 for the command line, 1 for data or
        // names that are refused, and the numbers of run-time errors for the rest, in these cases
        // 2 for a missing file, 101 for a full device, 106 for a word among the numbers and 203
        // for exhausted memory.
        int status;
        const char* message;
        int fileSizeBlocks = 0;  // a file size limit (ulimit -f) for the run; 0: none
    } cases[] = {
        {"unknown option", {"table", "in.txt", "--bogus"}, "", 64, "--bogus"},
        {"no input", {"table"}, "", 64, "INPUT"},
        {"bad scope",
         {"table", "in.txt", "--scope", "subpop,all"},
         "",
         64,
         "\"all\" is none of them\nRun 'ldsub table --help' for the usage.\n"},
        {"an empty prefix",
         {"table", "in.txt", "-o", ""},
         "",
         64,
         "ldsub: --output: the prefix is empty; give a file name prefix such as run1 or dir/run1\n"},
        // It would write hidden files, out/.pairs.tsv.
        {"a prefix that is a directory",
         {"table", "in.txt", "-o", "out/"},
         "",
         64,
         "ldsub: --output: out/ is a directory; give a file name prefix such as out/run1\n"},
        // Numbers are decimal digits within the range of the option, nothing the parser would bend.
        {"no threads",
         {"table", "in.txt", "--threads", "0"},
         "",
         64,
         "ldsub: --threads: 0 is not a whole number of at least 1\nRun 'ldsub table --help' for the usage.\n"},
        {"threads as a word",
         {"table", "in.txt", "--threads", "abc"},
         "",
         64,
         "--threads: abc is not a whole number of at least 1\n"},
        {"threads empty", {"table", "in.txt", "--threads", ""}, "", 64, "--threads: \"\" is not a whole number"},
        {"threads beyond int",
         {"table", "in.txt", "--threads", "2147483648"},
         "",
         64,
         "--threads: 2147483648 is larger than 2147483647\n"},
        {"negative permutations",
         {"table", "in.txt", "--permutations", "-1"},
         "",
         64,
         "--permutations: -1 is not a whole number of at least 0\n"},
        {"permutations in exponent form",
         {"table", "in.txt", "--permutations", "1e3"},
         "",
         64,
         "--permutations: 1e3 is not"},
        {"stop-after beyond the permutations",
         {"table", "in.txt", "--permutations", "99", "--stop-after", "100"},
         "",
         64,
         "--stop-after: 100 is more than the 99 shuffles of --permutations; a test could never stop\n"},
        {"stop-after beyond the default permutations",
         {"table", "in.txt", "--stop-after", "10000"},
         "",
         64,
         "--stop-after: 10000 is more than the 9999 shuffles"},
        {"stop-after with t2-common",
         {"table", "in.txt", "--statistic", "t2-common", "--stop-after", "20"},
         "",
         64,
         "--stop-after: t2-common ranks every value among all N + 1 and so needs all N shuffles"},
        {"a negative stop-after", {"table", "in.txt", "--stop-after", "-1"}, "", 64, "--stop-after: -1 is not"},
        {"an unknown statistic", {"table", "in.txt", "--statistic", "G"}, "", 64, "--statistic"},
        {"alpha 0", {"table", "in.txt", "--alpha", "0"}, "", 64, "--alpha: 0 is not a number between 0 and 1"},
        {"alpha 1", {"table", "in.txt", "--alpha", "1"}, "", 64, "--alpha: 1 is not a number between 0 and 1"},
        {"a negative alpha", {"table", "in.txt", "--alpha=-0.05"}, "", 64, "--alpha: -0.05 is not"},
        {"alpha as a word", {"table", "in.txt", "--alpha", "nan"}, "", 64, "--alpha: nan is not"},
        {"alpha in percent", {"table", "in.txt", "--alpha", "5%"}, "", 64, "--alpha: 5% is not"},
        {"a negative seed",
         {"table", "in.txt", "--seed=-1"},
         "",
         64,
         "--seed: -1 is not a whole number of at least 0\n"},
        {"a seed with a sign", {"table", "in.txt", "--seed", "+1"}, "", 64, "--seed: +1 is not"},
        {"a hexadecimal seed", {"table", "in.txt", "--seed", "0x10"}, "", 64, "--seed: 0x10 is not"},
        {"a seed of 2^64",
         {"table", "in.txt", "--seed=18446744073709551616"},
         "",
         64,
         "--seed: 18446744073709551616 is larger than 18446744073709551615\n"},
        {"missing input",
         {"table", "none.txt"},
         "",
         2,
         "ldsub table: cannot open none.txt for reading: No such file or directory\n"},
        {"a word among the genotypes", {"table", "in.txt"}, "1 2\nP\n1\nA    2\nB    2\n1 x 1 1\n", 106, "line 6"},
        {"a record on two lines' worth",
         {"table", "in.txt"},
         "1 2\nP\n2\nA    2\nB    2\n1 1 1 1 2 2 2 2\n",
         1,
         "in.txt: line 6: a further value"},
        {"a tab in a name", {"table", "in.txt"}, "1 2\nP\t1\n1\nA    2\nB    2\n1 1 1 1\n", 1, "holds a tab"},
        {"a population named NA",
         {"table", "in.txt"},
         "1 2\nNA\n1\nA    2\nB    2\n1 1 1 1\n",
         1,
         "in.txt: line 2: population 1 is named \"NA\", which R and pandas read as a missing value"},
        {"a Genepop population named 1.#QNAN",
         {"table", "in.txt"},
         "t\nA\nPop\nx , 0101\n1.#QNAN , 0102\n",
         1,
         "in.txt: line 5: population 1 is named \"1.#QNAN\""},
        {"a double quote in a locus name",
         {"table", "in.txt"},
         "1 2\nP\n1\nA\"   2\nB    2\n1 1 1 1\n",
         1,
         "in.txt: line 4: locus 1 A\" holds a double quote"},
        {"an unknown population",
         {"table", "in.txt", "--pops", "P1,Q"},
         "1 2\nP1\n1\nA    2\nB    2\n1 1 1 1\n",
         1,
         "\"Q\""},
        // t2-common keeps every value of a test: beyond what can be held, a run-time error.
        {"t2-common beyond memory",
         {"table", "in.txt", "--statistic", "t2-common", "--permutations", "9223372036854775807", "--threads", "1"},
         readFileBytes(sourceDir() + "/examples/nancycats.txt"),
         203,
         "heap overflow: t2-common keeps all N + 1 values of both statistics of a test; give a smaller "
         "--permutations\n"},
        // Not killed by SIGXFSZ: the write fails as on a full disk, and no temporary file stays.
        {"a file size limit",
         {"table", "in.txt", "--alleles"},
         readFileBytes(sourceDir() + "/examples/nancycats.txt"),
         101,
         "ldsub table: cannot write in.allele_pairs.tsv: the device is full",
         2},
        // The limit met within pairs.tsv, pass two's table.
        {"a file size limit within pairs.tsv",
         {"table", "in.txt", "--tables", "pairs", "--permutations", "0"},
         readFileBytes(sourceDir() + "/examples/nancycats.txt"),
         101,
         "ldsub table: cannot write in.pairs.tsv: the device is full",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that needs no input of its own gets the smallest useful one, a single individual
        // typed at two loci, so that a refusal can only come from the arguments.
        std::string dir = tableDir(c.input.empty() ? "1 2\nP\n1\nA    2\nB    2\n1 1 1 1\n" : c.input);
        RunResult r;
        if (c.fileSizeBlocks == 0) {
            r = runLdsubArgs(dir, c.args);
        } else {
            // The shell sets the limit on itself and exec then replaces it with the program, which
            // keeps the limit and returns its own status to the test.
            std::string command = "ulimit -f " + std::to_string(c.fileSizeBlocks) + "; exec \"$0\"";
            // The arguments are passed as positional parameters in double quotes, so blanks or
            // empty strings need no escaping; three of them give exec "$0" "$1" "$2" "$3". Only
            // one-digit positions work in this form, since a shell reads "$10" as $1 followed by
            // 0, so a case with a size limit may have at most nine arguments.
            for (std::size_t k = 0; k < c.args.size(); ++k) command += " \"$" + std::to_string(k + 1) + "\"";
            std::vector<std::string> argv = {"/bin/sh", "-c", command, ldsubBinary()};
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            r = runCommand(dir, argv);
        }
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Neither an output nor a temporary file may remain, whether the run was refused at once
        // or failed while writing.
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.txt"});
    }
}

// An interrupted run removes the temporary files it has made and dies by the signal, as any
// program does (status 128 + the signal's number).
TEST(Table, InterruptingSignalsLeaveNoTemporaryFile) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The run inherits an ignored signal as ignored and keeps ignoring it.
        std::signal(signal, SIG_DFL);
        std::string dir = makeTempDir();
        writeFileBytes(dir + "/in.gen", readFileBytes(sourceDir() + "/examples/microbov20.gen"));
        // So many shuffles keep the run busy long enough for the signal to meet it at work.
        StartedRun run = startCommand(
            dir, {ldsubBinary(), "table", "in.gen", "--permutations", "99999", "--alleles", "--quiet"}, "");
        // Until the outputs are open: files without a name in the directory ("dir/#123
        // (deleted)" among the run's descriptors), or temporaries under a name where the file
        // system makes none without.
        bool started = false;
        // At most 600 rounds of 50 ms, about 30 seconds, before the test gives up waiting.
        for (int k = 0; k < 600 && !started; ++k) {
            for (const std::string& name : listDir(dir))
                if (name.rfind(".in.pairs.tsv.tmp", 0) == 0) started = true;
            const std::string fds = "/proc/" + std::to_string(run.pid) + "/fd";
            for (const std::string& fd : listDir(fds)) {
                char target[4096];
                // readlink adds no terminating zero, so the text is built from the length it
                // returns. That length is -1 when the descriptor was closed after the listing was
                // made.
                const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
                if (n > 0 && std::string(target, static_cast<std::size_t>(n)).find("/#") != std::string::npos)
                    started = true;
            }
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Expected and not asserted: the test must go on to send the signal and collect the run,
        // or a child process would stay behind.
        EXPECT_TRUE(started);
        ::kill(run.pid, signal);
        RunResult r = finishLdsub(run, 60);
        EXPECT_EQ(r.status, 128 + signal) << r.err;
        // The input alone is left: no table was committed and no temporary file remains.
        EXPECT_EQ(listDir(dir), std::vector<std::string>{"in.gen"});
    }
}

// The summary on standard error counts in words, one of a kind in the singular; it leads with
// the permutation results and their floors, and says where a floor is above alpha.
TEST(Table, SummaryOnStandardError) {
    // A floor is the number of tests in a family over N + 1, the least q a lone test can reach: 36
    // / (9999 + 1) = 0.0036 in the first case. The second case has its floor above alpha, and the
    // message then names the shuffles that would do: 36 / 0.1 - 1 = 359.
    struct Case {
        std::vector<std::string> args;
        const char* summary;  // standard error up to the time line
    } cases[] = {
        {{"table", "in.txt", "--threads", "2"},
         "ldsub table: 17 populations, 237 individuals, 9 loci, 108 alleles, 50 missing genotypes\n36 locus pairs\n"
         "p_perm: t2 ranked, at most 9999 shuffles per test, stopping at the 20th shuffle that reaches the observed "
         "statistic (seed 1)\n"
         "  subpop   604 tests, 15 with q_bh_perm <= 0.05, floor 0.0036\n"
         "  pooled   36 tests, 0 with q_bh_perm <= 0.05, floor 0.0036\n"
         "  combined 36 tests, 11 with q_bh_perm <= 0.05\n"
         "  98.8 % of the tests stopped early; 269091 shuffles in all\n"
         "p (asymptotic, chisq):\n"
         "  subpop   604 tests, 183 with q_bh <= 0.05\n  pooled   36 tests, 36 with q_bh <= 0.05\n"
         "  combined 36 tests, 36 with q_bh <= 0.05\ntime: "},
        // 36 tests in a population's family: 36 / (99 + 1) = 0.36, and 36 / 0.05 - 1 = 719.
        {{"table", "in.txt", "--permutations", "99", "--statistic", "chisq", "--stop-after", "0", "--alpha", "0.1",
          "--scope", "subpop", "--threads", "2"},
         "ldsub table: 17 populations, 237 individuals, 9 loci, 108 alleles, 50 missing genotypes\n36 locus pairs\n"
         "p_perm: chisq ranked, at most 99 shuffles per test (seed 1)\n"
         "  subpop   604 tests, 8 with q_bh_perm <= 0.1, floor 0.36 (above 0.1: a lone test at the smallest p_perm "
         "cannot reach it; --permutations 359 can)\n"
         "p (asymptotic, chisq):\n"
         "  subpop   604 tests, 240 with q_bh <= 0.1\ntime: "},
        {{"table", "in.txt", "--permutations", "0", "--pops", "1", "--loci", "1,2", "--threads", "1"},
         "ldsub table: 1 population, 10 individuals, 2 loci, 9 alleles, 2 missing genotypes\n1 locus pair\n"
         "  subpop   1 test, 0 with q_bh <= 0.05\n  pooled   1 test, 0 with q_bh <= 0.05\n"
         "  combined 1 test, 0 with q_bh <= 0.05\ntime: "},
    };
    for (const Case& c : cases) {
        RunResult r = runLdsubArgs(tableDir(), c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The expected text ends with "time: ", so comparing a prefix of that length leaves out
        // the measured time, which differs from run to run.
        EXPECT_EQ(r.err.substr(0, std::string(c.summary).size()), c.summary);
        // The last argument of a case must be its number of threads, since that decides between
        // the singular and the plural expected here.
        EXPECT_NE(r.err.find(c.args.back() == "1" ? " s on 1 thread\n" : " s on 2 threads\n"), std::string::npos)
            << r.err;
    }
}

// A Genepop or FSTAT file gives the tables of the same genotypes in the program's own format;
// only the population names (Genepop: the last individual's, FSTAT: the number) and the allele
// labels differ.
TEST(Table, GenepopAndFstatInputGiveTheSameStatistics) {
    // Takes the population column out of every row, so that what remains can be compared as a
    // whole, scope, loci and statistics included.
    auto withoutPopulation = [](const Table& t) {
        std::vector<Row> rows = t.rows;
        for (Row& r : rows) r.erase(r.begin() + static_cast<std::ptrdiff_t>(t.column.at("population")));
        return rows;
    };
    // A key that is not in run.tsv gives "(none)", which differs from any format name and so fails
    // the comparison with a readable text.
    auto runValue = [](const std::string& path, const std::string& key) {
        for (const std::string& line : lines(readFileBytes(path)))
            if (line.rfind(key + "\t", 0) == 0) return line.substr(key.size() + 1);
        return std::string("(none)");
    };
    struct Case {
        const char* what;
        // `own` and `other` hold the same genotypes in two formats. In the second case the FSTAT
        // genotype 20 has one allele missing and is matched by "0 0" in the program's own text: a
        // half-known genotype counts as missing altogether.
        std::string own, other, format;
        const char* note;  // on standard error
    } cases[] = {
        {"nancycats as Genepop", readFileBytes(sourceDir() + "/examples/nancycats.txt"),
         readFileBytes(sourceDir() + "/examples/nancycats.gen"), "genepop", ""},
        {"FSTAT, a half-missing genotype", "2 2\nP\n2\nQ\n2\nA    2\nB    3\n1 2 1 1\n2 2 0 0\n1 1 3 2\n2 1 2 3\n",
         "2 2 3 1\nA\nB\n1 12 11\n1 22 20\n2 11 32\n2 21 23\n", "fstat", "1 genotype with one allele missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = tableDir(c.own);
        writeFileBytes(dir + "/other.dat", c.other);
        ASSERT_EQ(runLdsubArgs(dir, {"table", "in.txt", "--quiet"}).status, 0);
        // Runs without --quiet, because the note is looked for on standard error.
        RunResult r = runLdsubArgs(dir, {"table", "other.dat"});
        ASSERT_EQ(r.status, 0) << r.err;
        // An empty note is found at the start of any text, so this asks nothing of the first case.
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        EXPECT_EQ(withoutPopulation(readTsv(dir + "/other.pairs.tsv")),
                  withoutPopulation(readTsv(dir + "/in.pairs.tsv")));
        // The Ohta tables are compared byte for byte, without taking a column out first.
        EXPECT_EQ(readFileBytes(dir + "/other.ohta.tsv"), readFileBytes(dir + "/in.ohta.tsv"));
        // --from auto is the default, told by content.
        ASSERT_EQ(runLdsubArgs(dir, {"table", "other.dat", "--from", "auto", "-o", "auto", "--quiet"}).status, 0);
        EXPECT_EQ(readFileBytes(dir + "/auto.pairs.tsv"), readFileBytes(dir + "/other.pairs.tsv"));
        EXPECT_EQ(runValue(dir + "/other.run.tsv", "input_format"), c.format);
        EXPECT_EQ(runValue(dir + "/in.run.tsv", "input_format"), "ldsub");
        // The genotype with one missing allele must also be counted like the one with two.
        EXPECT_EQ(runValue(dir + "/other.run.tsv", "missing_genotypes"),
                  runValue(dir + "/in.run.tsv", "missing_genotypes"));
    }
}

// Genepop names a population after its last individual: files that number the individuals of
// every population from 1 give them one name.  The tables tell them apart, run.tsv says how, and
// the plot takes the table as it is.
TEST(Table, EqualNamesAreToldApart) {
    std::string gen = "numbered\nA\nA\nB\n";
    // The last individual is called 2 in all three populations, so all three would be named "2".
    // The first keeps the name and the others become 2~2 and 2~3; the repeated locus A is treated
    // likewise.
    for (int p = 0; p < 3; ++p) gen += "Pop\n1 , 0101 0102 0101\n2 , 0102 0202 0102\n";
    std::string dir = tableDir();
    writeFileBytes(dir + "/same.gen", gen);
    RunResult r = runLdsubArgs(dir, {"table", "same.gen"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("populations with equal names are told apart in the tables: 2 -> 2~2, 2 -> 2~3"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("loci with equal names are told apart in the tables: A -> A~2"), std::string::npos) << r.err;
    Table t = readTsv(dir + "/same.pairs.tsv");
    std::vector<std::string> subpops, pairs;
    for (const Row& row : t.rows) {
        // Three loci make three pairs, so the test looks at the pair A and B alone to meet each
        // population once.
        if (t.at(row, "scope") == "subpop" && t.at(row, "locus_b") == "B" && t.at(row, "locus_a") == "A")
            subpops.push_back(t.at(row, "population"));
        // The pooled scope has one row per pair, which makes it a list of the pairs in file order.
        if (t.at(row, "scope") == "pooled") pairs.push_back(t.at(row, "locus_a") + "-" + t.at(row, "locus_b"));
    }
    EXPECT_EQ(subpops, (std::vector<std::string>{"2", "2~2", "2~3"}));
    EXPECT_EQ(pairs, (std::vector<std::string>{"A-A~2", "A-B", "A~2-B"}));
    EXPECT_NE(readFileBytes(dir + "/same.run.tsv")
                  .find("names_changed\tpopulation 2 -> 2~2; population 2 -> 2~3; locus A -> A~2\n"),
              std::string::npos);
    // The changed name is what the table holds, so the plot must accept it in --pops like any
    // other name.
    RunResult plot = runLdsubArgs(dir, {"plot", "same.pairs.tsv", "--pops", "2~3"});
    EXPECT_EQ(plot.status, 0) << plot.err;
}

// The tables load into R and pandas without options, with numbers as numbers.
TEST(Table, LoadsIntoRAndPandas) {
    std::string dir = tableDir();
    ASSERT_EQ(runLdsubArgs(dir, {"table", "in.txt", "--alleles", "--quiet"}).status, 0);
    // A machine without R passes this part unchecked; pandas is treated the same way below.
    if (std::system("command -v Rscript >/dev/null 2>&1") == 0) {
        // read.delim makes a column integer or numeric only if its cells are numbers or NA; one
        // other word would turn the whole column into text and fail stopifnot. The script stands
        // in single quotes for the shell, so it must not contain one itself.
        std::string script = "cd '" + dir +
                             "' && Rscript -e 'p <- read.delim(\"in.pairs.tsv\"); "
                             "stopifnot(is.integer(p$n), is.numeric(p$p), is.numeric(p$q_bh), is.numeric(p$r_common), "
                             "is.character(p$status) || is.factor(p$status), any(is.na(p$population))); "
                             "f <- read.delim(\"in.freq.tsv\"); stopifnot(is.numeric(f$freq), is.integer(f$count)); "
                             "o <- read.delim(\"in.ohta.tsv\"); stopifnot(is.numeric(o$d2_is)); "
                             "a <- read.delim(\"in.allele_pairs.tsv\"); stopifnot(is.numeric(a$r)); "
                             "s <- read.delim(\"in.summary.tsv\"); stopifnot(is.integer(s$populations), "
                             "is.integer(s$populations_ld_q), is.numeric(s$combined_p_perm), "
                             "is.numeric(s$within_share)); stopifnot(is.numeric(p$t2), is.integer(p$shuffles), "
                             "is.integer(p$populations_combined))' >/dev/null 2>&1";
        EXPECT_EQ(std::system(script.c_str()), 0) << "R";
    }
    if (std::system("/usr/bin/python3 -c 'import pandas' >/dev/null 2>&1") == 0) {
        // pandas turns an integer column with a missing value into floats, so the kind "i" also
        // shows that n, count and populations have no NA. A failed assert ends Python with a
        // status other than 0.
        std::string script =
            "cd '" + dir +
            "' && /usr/bin/python3 -c 'import pandas as pd\n"
            "p = pd.read_csv(\"in.pairs.tsv\", sep=\"\\t\")\n"
            "assert p[\"n\"].dtype.kind == \"i\" and p[\"p\"].dtype.kind == \"f\"\n"
            "assert p[\"chisq\"].dtype.kind == \"f\" and p[\"status\"].dtype == object\n"
            "f = pd.read_csv(\"in.freq.tsv\", sep=\"\\t\")\n"
            "assert f[\"freq\"].dtype.kind == \"f\" and f[\"count\"].dtype.kind == \"i\"\n"
            "a = pd.read_csv(\"in.allele_pairs.tsv\", sep=\"\\t\")\n"
            "assert a[\"d\"].dtype.kind == \"f\"\n"
            "s = pd.read_csv(\"in.summary.tsv\", sep=\"\\t\")\n"
            "assert s[\"populations\"].dtype.kind == \"i\" and s[\"mean_r_common\"].dtype.kind == \"f\"' "
            ">/dev/null 2>&1";
        EXPECT_EQ(std::system(script.c_str()), 0) << "pandas";
    }
}

// p_perm depends on the seed and on the positions of the population and loci in the file only:
// the same bytes for any number of threads, the same value for a pair kept by a selection.
TEST(Table, PermutationPValuesAreReproducible) {
    std::string dir = tableDir();
    const std::vector<std::string> base = {"table", "in.txt", "--permutations", "99", "--alleles", "--quiet"};
    // Returns the base arguments with more behind them and leaves the base itself unchanged for
    // the next call.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    ASSERT_EQ(runLdsubArgs(dir, with({"--threads", "1"})).status, 0);
    std::map<std::string, std::string> one;
    // Kept in memory because the next run overwrites these files.
    for (const char* f : kOutputs) one[f] = readFileBytes(dir + "/" + f);
    ASSERT_EQ(runLdsubArgs(dir, with({"--threads", "8", "--force"})).status, 0);
    for (const char* f : kOutputs) EXPECT_TRUE(readFileBytes(dir + "/" + f) == one[f]) << f;

    Table all = readTsv(dir + "/in.pairs.tsv");
    // The populations are chosen by name and by position, and so are the loci. The prefix "sel"
    // keeps the tables of the full run, which have been read just above, out of the way.
    ASSERT_EQ(runLdsubArgs(dir, with({"--pops", "P03,5-6", "--loci", "2,fca45", "-o", "sel"})).status, 0);
    Table some = readTsv(dir + "/sel.pairs.tsv");
    ASSERT_EQ(runLdsubArgs(dir, with({"--seed", "2", "-o", "seed2"})).status, 0);
    Table other = readTsv(dir + "/seed2.pairs.tsv");
    // The largest seed is taken as written, and a leading zero does not make a number octal.
    ASSERT_EQ(runLdsubArgs(dir, with({"--seed", "18446744073709551615", "-o", "largest"})).status, 0);
    // The largest value of 64 bits, 2^64 - 1; one more is refused as a usage error in an earlier
    // test.
    EXPECT_NE(readFileBytes(dir + "/largest.run.tsv").find("\nseed\t18446744073709551615\n"), std::string::npos);
    ASSERT_EQ(runLdsubArgs(dir, with({"--seed", "010", "-o", "ten"})).status, 0);
    EXPECT_NE(readFileBytes(dir + "/ten.run.tsv").find("\nseed\t10\n"), std::string::npos);
    // One shuffle is a permutation run too: run.tsv records its statistic, seed and summary source.
    ASSERT_EQ(
        runLdsubArgs(dir, {"table", "in.txt", "--permutations", "1", "--stop-after", "1", "-o", "once", "--quiet"})
            .status,
        0);
    const std::string once = readFileBytes(dir + "/once.run.tsv");
    for (const char* row : {"\nstatistic\tt2\n", "\nseed\t1\n", "\nsummary_from\tp_perm, q_bh_perm\n"})
        EXPECT_NE(once.find(row), std::string::npos) << row;
    std::map<std::string, std::string> permP;
    for (const Row& r : all.rows)
        if (all.at(r, "scope") == "subpop")
            permP[all.at(r, "population") + "|" + all.at(r, "locus_a") + "|" + all.at(r, "locus_b")] =
                all.at(r, "p_perm");
    std::size_t kept = 0;
    for (const Row& r : some.rows) {
        // Pooled and combined rows are made from the populations chosen, so a selection may change
        // them. The p_perm of a single population must not change.
        if (some.at(r, "scope") != "subpop") continue;
        EXPECT_EQ(some.at(r, "p_perm"),
                  permP.at(some.at(r, "population") + "|" + some.at(r, "locus_a") + "|" + some.at(r, "locus_b")));
        ++kept;
    }
    // Two loci make one pair, tested in three populations.
    EXPECT_EQ(kept, 3u);
    std::size_t differ = 0;
    for (std::size_t k = 0; k < all.rows.size(); ++k)
        differ += all.at(all.rows[k], "p_perm") != other.at(other.rows[k], "p_perm") ? 1u : 0u;
    // With 99 shuffles some p-values coincide by chance and NA equals NA, so another seed is asked
    // to change more than a quarter of the rows and not all of them.
    EXPECT_GT(differ, all.rows.size() / 4);
}

// The rows reach pairs.tsv and summary.tsv in the order they were handed over, whether a piece of
// text is held until enough has gathered or, being large, written at once past what is held.
TEST(TableWriter, WritesTextInOrderWhateverItsSize) {
    const std::string dir = makeTempDir();
    const TestFamilies families(0, false);
    const TableNames names;
    const TableWriter::Shape shape;
    // One byte more than the writer's threshold, so that a piece of this size takes the path for
    // large text, while the piece of exactly kFlushAt bytes below tests the boundary.
    const std::size_t big = TableWriter::kFlushAt + 1;
    // Small and large pieces alternate, so that held text is followed by a large piece that must
    // not overtake it. The two columns also differ in size within one call, and either may be
    // empty, since the two files fill up at different rates.
    const std::vector<std::pair<std::string, std::string>> pieces = {
        {"a\n", "1\n"},
        {std::string(big, 'b'), "2\n"},
        {std::string(big, 'c'), std::string(big, '3')},
        {"d\n", "4\n"},
        {std::string(TableWriter::kFlushAt, 'e'), "5\n"},
        {std::string(big, 'f'), ""},
        {"", "6\n"},
    };
    // The writer puts the headers out itself, so the expected texts begin with them, built from
    // the same layout.
    std::string pairsWant = pairsHeader(shape.layout), summaryWant = summaryHeader(shape.layout);
    {
        OutputFile pairs(dir + "/t.pairs.tsv"), summary(dir + "/t.summary.tsv");
        // Declared after the two files whose addresses it is given, so it is destroyed before
        // them.
        TableWriter writer(families, names, shape, &pairs, &summary);
        for (const auto& [p, s] : pieces) {
            writer.append(p, s);
            pairsWant += p;
            summaryWant += s;
        }
        // finish comes before the commits because the last small pieces may still be held by the
        // writer.
        writer.finish();
        pairs.commit();
        summary.commit();
    }
    EXPECT_TRUE(readFileBytes(dir + "/t.pairs.tsv") == pairsWant);
    EXPECT_TRUE(readFileBytes(dir + "/t.summary.tsv") == summaryWant);
}

// p-values and T2 with 6 significant digits: the program's own writer against the library's
// general format.  Ties of the exact binary value (which round to even), values next to the
// six-digit rounding boundaries, the switch between fixed and scientific notation, numbers beyond
// the powers of ten held exactly, subnormals and the values without digits.
TEST(TsvCells, SignificantDigitsAsTheGeneralFormatWritesThem) {
    auto library = [](double v) {
        char b[40];
        // to_chars writes no terminating zero; it returns the end of the text, and the string is
        // built from the two pointers.
        return std::string(b, std::to_chars(b, b + sizeof b, v, std::chars_format::general, 6).ptr);
    };
    auto ours = [](double v) {
        char b[40];
        // writeSignificant fills the buffer while the arguments are evaluated, and the string
        // copies from it afterwards.
        return std::string(b, writeSignificant(v, b));
    };
    // The notation is chosen after rounding: 999999.4 keeps six digits, while 999999.5 rounds up
    // to a seventh and becomes 1e+06. On the small side 0.0001 is still fixed and 0.00001 is
    // scientific.
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {1, "1"},
        {0.05, "0.05"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1234565, "1.23456e+06"},  // an exact tie: to even
        {1234575, "1.23458e+06"},
        {999999.5, "1e+06"},
        {999999.4, "999999"},
        {0.123456789, "0.123457"},
        {123456, "123456"},
        {1e-300, "1e-300"},
        {1e300, "1e+300"},
        {4.9406564584124654e-324, "4.94066e-324"},
        {-0.0, "-0"},
        {0.0, "0"},
        {-2.5e-7, "-2.5e-07"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        // Both writers are held against the written text, so the library, which serves as the
        // reference for the random values below, is checked as well.
        EXPECT_EQ(ours(c.v), c.text) << c.v;
        EXPECT_EQ(library(c.v), c.text) << c.v;
    }
    // A fixed seed, so a failing value comes back on the next run.
    std::mt19937_64 rng(6);
    // The exponents reach past both ends of the range of double: the smallest results become 0 and
    // the largest infinity, with the subnormals in between.
    std::uniform_real_distribution<double> exponent(-330, 310);
    for (int i = 0; i < 200000; ++i) {
        const double v = std::pow(10.0, exponent(rng));
        // Printed in hexadecimal, which shows the exact binary value; a decimal rounding could
        // hide the bits that matter.
        ASSERT_EQ(ours(v), library(v)) << std::hexfloat << v;
        ASSERT_EQ(ours(-v), library(-v)) << std::hexfloat << v;
    }
    for (int e = -25; e <= 25; ++e)
        for (int m = 100000; m < 1000000; m += 9973) {
            // m has six digits, so m + 0.5 lies halfway between two values of six digits, and the
            // power of ten gives it the decimal exponent e. With m = 100000 and e = 5 the value is
            // 100000.5.
            double v = (m + 0.5) * std::pow(10.0, e - 5);
            // Steps three neighbouring doubles down, so that the seven values tried next are three
            // below the boundary, the computed one and three above it.
            for (int k = 0; k < 3; ++k) v = std::nextafter(v, 0.0);
            for (int k = 0; k < 7; ++k, v = std::nextafter(v, 2 * v))
                ASSERT_EQ(ours(v), library(v)) << std::hexfloat << v;
        }
}
