// Shards and their merge: the tables merged from N slices equal those of one whole run byte for
// byte, and a set of shards that is not one run is refused with the shard named; --tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tables/merge.h"
#include "tables/tableset.h"
#include "tests/support.h"

namespace {

// The tables a merge must reproduce byte for byte. run.tsv is not among them because it records
// how the run was made; runFacts compares the rest of it. allele_pairs is written in some runs
// only, so a caller checks that the file exists before reading it.
const char* const kTables[] = {"pairs", "summary", "ohta", "freq", "allele_pairs"};

// Works on its own copy of the first list, so the caller's arguments stay as they were and can
// serve the next run.
std::vector<std::string> withArgs(std::vector<std::string> a, const std::vector<std::string>& extra) {
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// run.tsv without the lines that name how the run was made (the command line, threads, shards).
std::string runFacts(const std::string& path) {
    std::string text = readFileBytes(path), kept;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start + 1);
        // rfind with position 0 can match at the start of the line only, so this is a prefix test.
        // The tab in the pattern ends the key, so a longer key that begins with the same word is
        // kept.
        if (line.rfind("command_line\t", 0) != 0 && line.rfind("threads\t", 0) != 0 && line.rfind("shards\t", 0) != 0)
            kept += line;
        start = end + 1;
    }
    return kept;
}

// Must give the name that the shard run itself makes from its prefix, since the merge is handed
// these names: shardName("s7", 2, 7) is "s7.shard-2-of-7.ldshard". k counts from 1.
std::string shardName(const std::string& prefix, int k, int n) {
    return prefix + ".shard-" + std::to_string(k) + "-of-" + std::to_string(n) + ".ldshard";
}

// Runs the shards of N into dir/PREFIX; returns false when one fails.
bool runShards(const std::string& dir, const std::string& input, const std::string& prefix, int n,
               const std::vector<std::string>& extra) {
    for (int k = 1; k <= n; ++k) {
        const RunResult r =
            runLdsubArgs(dir, withArgs({"table", input, "-o", prefix, "--shard",
                                        std::to_string(k) + "/" + std::to_string(n), "--quiet", "--threads", "2"},
                                       extra));
        // ASSERT macros need a function that returns void, so the failure is recorded by hand and
        // the caller asserts on the returned bool.
        if (r.status != 0) {
            ADD_FAILURE() << r.err;
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(Shard, MergedShardsEqualTheWholeRun) {
    struct Case {
        const char* input;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"nancycats.gen", {"--permutations", "299", "--alleles"}},
        {"nancycats.gen", {"--permutations", "0", "--scope", "pooled"}},
        {"microbov20.gen", {"--permutations", "0", "--alleles"}},
        {"microbov20.gen", {"--permutations", "99", "--statistic", "chisq", "--stop-after", "0"}},
        {"microbov20.gen", {"--scope", "subpop,combined", "--permutations", "199", "--seed", "5"}},
    };
    for (const Case& c : cases) {
        const std::string dir = makeTempDir();
        const std::string input = sourceDir() + "/examples/" + c.input;
        ASSERT_EQ(runLdsubArgs(dir, withArgs({"table", input, "-o", "whole", "--quiet"}, c.args)).status, 0);
        // N = 1 sends a whole run through the shard format; the larger numbers cut the same work
        // at different places.
        for (int n : {1, 2, 7, 16}) {
            // args[1] is the value of the case's first option, enough to tell the cases of one
            // input apart; each case must therefore have at least two arguments.
            SCOPED_TRACE(std::string(c.input) + " " + c.args[1] + " N=" + std::to_string(n));
            const std::string prefix = "s" + std::to_string(n);
            ASSERT_TRUE(runShards(dir, input, prefix, n, c.args));
            std::vector<std::string> merge = {"merge"};
            for (int k = n; k >= 1; --k) merge.push_back(shardName(prefix, k, n));  // any order
            const RunResult r = runLdsubArgs(dir, withArgs(merge, {"-o", "m" + std::to_string(n), "--quiet"}));
            ASSERT_EQ(r.status, 0) << r.err;
            for (const char* t : kTables) {
                const std::string whole = dir + "/whole." + t + ".tsv",
                                  merged = dir + "/m" + std::to_string(n) + "." + t + ".tsv";
                // A table that the case does not write, such as allele_pairs without --alleles,
                // must be absent after the merge too.
                ASSERT_EQ(fileExists(whole), fileExists(merged)) << t;
                if (fileExists(whole)) {
                    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole tables.
                    EXPECT_TRUE(readFileBytes(whole) == readFileBytes(merged)) << t;
                }
            }
            EXPECT_EQ(runFacts(dir + "/whole.run.tsv"), runFacts(dir + "/m" + std::to_string(n) + ".run.tsv"));
            // runFacts drops the shards row, so the number of shards is looked up here.
            EXPECT_NE(readFileBytes(dir + "/m" + std::to_string(n) + ".run.tsv").find("shards\t" + std::to_string(n)),
                      std::string::npos);
        }
    }
}

TEST(Shard, ShardsOfAnotherRunAreRefusedAndNothingIsWritten) {
    const std::string dir = makeTempDir();
    const std::string cats = sourceDir() + "/examples/nancycats.gen", bov = sourceDir() + "/examples/microbov20.gen";
    const std::vector<std::string> perm = {"--permutations", "49"};
    // The three sets after "a" differ from it in one respect each, the seed, the input or the
    // number of shards, so that a refusal below has a single cause.
    ASSERT_TRUE(runShards(dir, cats, "a", 3, perm));
    ASSERT_TRUE(runShards(dir, cats, "seed", 3, {"--permutations", "49", "--seed", "2"}));
    ASSERT_TRUE(runShards(dir, bov, "bov", 3, perm));
    ASSERT_TRUE(runShards(dir, cats, "four", 4, perm));
    writeFileBytes(dir + "/copy.ldshard", readFileBytes(dir + "/a.shard-2-of-3.ldshard"));
    const std::string whole = readFileBytes(dir + "/a.shard-2-of-3.ldshard");
    // One cut near the end and one near the start: both must be reported as truncated, while
    // text.ldshard, which is no shard at all, gets a message of its own.
    writeFileBytes(dir + "/cut.ldshard", whole.substr(0, whole.size() - 7));
    writeFileBytes(dir + "/head.ldshard", whole.substr(0, 40));
    writeFileBytes(dir + "/text.ldshard", "scope\tpopulation\n");
    struct Case {
        std::vector<std::string> shards;
        const char* named;  // the shard the message names
        const char* what;
    };
    const std::string a1 = "a.shard-1-of-3.ldshard", a2 = "a.shard-2-of-3.ldshard", a3 = "a.shard-3-of-3.ldshard";
    const Case cases[] = {
        {{a1, a3}, "a.shard-2-of-3.ldshard", "missing"},
        {{a1, a2, a3, "copy.ldshard"}, "copy.ldshard", "both shard 2"},
        {{a1, "bov.shard-2-of-3.ldshard", a3}, "bov.shard-2-of-3.ldshard", "another input"},
        {{a1, "seed.shard-2-of-3.ldshard", a3}, "seed.shard-2-of-3.ldshard", "other options"},
        {{a1, "four.shard-2-of-4.ldshard", a3}, "four.shard-2-of-4.ldshard", "of 4, not of 3"},
        {{a1, "cut.ldshard", a3}, "cut.ldshard", "truncated"},
        {{a1, "head.ldshard", a3}, "head.ldshard", "truncated"},
        {{"text.ldshard"}, "text.ldshard", "not a shard file"},
    };
    // Taken after the last shard file is in place; a refused merge must leave exactly this list,
    // without any output named "m".
    const std::vector<std::string> before = listDir(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"merge"};
        args.insert(args.end(), c.shards.begin(), c.shards.end());
        const RunResult r = runLdsubArgs(dir, withArgs(args, {"-o", "m"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
        EXPECT_EQ(listDir(dir), before);
    }
    // The merged tables exist: replaced only with --force.
    ASSERT_EQ(runLdsubArgs(dir, {"merge", a1, a2, a3, "-o", "m", "--quiet"}).status, 0);
    // The same merge again, which now finds its own outputs in the way.
    const RunResult again = runLdsubArgs(dir, {"merge", a1, a2, a3, "-o", "m", "--quiet"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos);
    EXPECT_EQ(runLdsubArgs(dir, {"merge", a1, a2, a3, "-o", "m", "--quiet", "--force"}).status, 0);
    // K runs from 1 to N: 0/3 and 4/3 lie just outside, 1/0 leaves no K at all, and the other two
    // are not of the form K/N. These are errors of the command line, hence 64 and not the 1 of a
    // refused merge.
    for (const char* bad : {"0/3", "4/3", "3", "1/0", "a/b"})
        EXPECT_EQ(runLdsubArgs(dir, {"table", cats, "-o", "x", "--shard", bad}).status, 64) << bad;
}

TEST(Shard, TablesChooseWhatIsWritten) {
    const std::string dir = makeTempDir();
    const std::string cats = sourceDir() + "/examples/nancycats.gen";
    ASSERT_EQ(runLdsubArgs(dir, {"table", cats, "-o", "all", "--quiet", "--permutations", "0", "--alleles"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        // Table names in alphabetical order, as the list made from them is compared with listDir's
        // result element by element.
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {{"--tables", "summary"}, {"run", "summary"}},
        {{"--tables", "pairs,freq"}, {"freq", "pairs", "run"}},
        {{"--tables", "ohta", "--alleles"}, {"allele_pairs", "ohta", "run"}},
        {{"--tables", "alleles,summary", "--scope", "pooled"}, {"allele_pairs", "run", "summary"}},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, so that its listing shows the files of this run alone;
        // the input is read from the source tree.
        const std::string sub = makeTempDir();
        ASSERT_EQ(
            runLdsubArgs(sub, withArgs({"table", cats, "-o", "t", "--quiet", "--permutations", "0"}, c.args)).status,
            0);
        std::vector<std::string> expected;
        for (const std::string& t : c.written) expected.push_back("t." + t + ".tsv");
        EXPECT_EQ(listDir(sub), expected);
        // Two arguments mean that --tables is the only option, and then a table must equal that of
        // the full run. The other cases add --scope or --alleles and are checked by their file
        // names. run.tsv is left out because it records the command line.
        for (const std::string& t : c.written)
            if (t != "run" && c.args.size() == 2) {
                EXPECT_TRUE(readFileBytes(sub + "/t." + t + ".tsv") == readFileBytes(dir + "/all." + t + ".tsv")) << t;
            }
    }
    const RunResult bad = runLdsubArgs(dir, {"table", cats, "-o", "x", "--tables", "pairs,plots"});
    EXPECT_EQ(bad.status, 64);
    EXPECT_NE(bad.err.find("\"plots\""), std::string::npos) << bad.err;
}

// A shard that can no longer be read in the merge's second pass (cut short after the first)
// ends the merge with the error that names it, on any number of threads: the batches after the
// one that failed do not wait for their turn for ever.
TEST(Shard, AShardCutShortBetweenTheMergesPassesEndsTheMergeWithItsError) {
    const std::string dir = makeTempDir();
    const std::string input = sourceDir() + "/examples/microbov20.gen";
    ASSERT_TRUE(runShards(dir, input, "s", 2, {"--permutations", "0"}));
    const std::string cut = dir + "/" + shardName("s", 2, 2);
    // Opening the shards, merging their facts and building the families all happen while both
    // files are whole, so the cut made below is first met by mergeTables.
    Shards shards = openShards({dir + "/" + shardName("s", 1, 2), cut});
    const RunFacts facts = mergedFacts(shards, "merge");
    const TestFamilies families = mergeFamilies(shards, facts, 4);
    // The file must be well above the 90000 bytes it is cut to: resize_file would lengthen a
    // smaller one, and nothing would be missing where the second pass reads.
    ASSERT_GT(std::filesystem::file_size(cut), 150000u);
    std::filesystem::resize_file(cut, 90000);
    const TablePaths paths(dir + "/merged");
    TableOutputs out(paths, mergedTables(shards.front()->header()), false);
    // If a batch waited for ever for its turn, the test would hang at this call instead of
    // failing.
    const ThrownFailure failure = failureOf([&] { mergeTables(shards, families, facts, out, 4); });
    EXPECT_EQ(failure.status, 1);
    // The message gives the shard's path as it was passed to openShards.
    EXPECT_EQ(failure.text, "ldsub merge: " + cut + " is truncated; run its shard again");
}
