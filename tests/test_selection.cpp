// The lists of --pops and --loci: positions, ranges and names chosen in file order, the data set
// they leave, and the message for a name that matches nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/selection.h"
#include "tests/support.h"

// Lists of positions, ranges and names go through resolveSelection and come back as zero-based
// indices; applySelection then uses two such lists to cut a small data set down. Positions are
// written from 1, so "2" gives {1}, and an item chosen twice counts once: "5,1,1" gives {0, 4}.
// Refusals are caught by failureOf, which hands back the exit status and the text for comparison.
TEST(Selection, ListsChoosePositionsRangesAndNamesInFileOrder) {
    const std::vector<std::string> names = {"North", "South bay", "East", "West", "Isle"};
    struct Case {
        const char* list;
        std::vector<int> chosen;
    } cases[] = {
        {"2", {1}},
        {"1-3", {0, 1, 2}},
        {"4-4", {3}},
        {"5,1,1", {0, 4}},
        {" South bay , North\t", {0, 1}},
        {"Isle,2-3", {1, 2, 4}},
        {"3-5,West", {2, 3, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveSelection(c.list, names, "population"), c.chosen) << c.list;

    // Positions of two digits are decimal.
    const std::vector<std::string> twelve = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    EXPECT_EQ(resolveSelection("10-12", twelve, "locus"), (std::vector<int>{9, 10, 11}));
    EXPECT_EQ(resolveSelection("2,11", twelve, "locus"), (std::vector<int>{1, 10}));
    // An item of blanks only is an empty item.
    const ThrownFailure empty = failureOf([&] { resolveSelection("a, \t,b", twelve, "locus"); });
    // A malformed list ends with 64; a well-formed list that names something absent ends with 1,
    // as the last test shows.
    EXPECT_EQ(empty.status, 64);
    EXPECT_EQ(empty.text, "ldsub: an empty item in the list \"a, \t,b\"");
}

TEST(Selection, KeepsTheChosenGenotypesAndWhereTheyCameFrom) {
    // Three populations, three loci; names padded as the program's own format pads them.
    const DataSet data = dataSetFrom(
        "3 3\nP1\n2\nP2\n1\nP3\n2\nADH  2\nPGM  3\nEST1 2\n"
        "1 2 1 3 2 2\n"
        "2 2 3 3 1 1\n"
        "1 1 2 2 1 2\n"
        "2 1 0 0 2 1\n"
        "1 1 1 2 0 0\n");
    // Empty lists choose everything.
    const DataSet all = applySelection(data, "", "");
    EXPECT_EQ(all.popCount(), 3);
    EXPECT_EQ(all.locusCount(), 3);
    EXPECT_EQ(all.genotypes.size(), data.genotypes.size());

    const DataSet chosen = applySelection(data, "P3,1", "EST1,ADH");
    // The counts are asserted because the lines below index the second population and the second
    // locus.
    ASSERT_EQ(chosen.popCount(), 2);
    ASSERT_EQ(chosen.locusCount(), 2);
    EXPECT_EQ(chosen.populations[0].name, "P1");
    EXPECT_EQ(chosen.populations[1].name, "P3");
    // sourceIndex is the place in the full data: P3 is now second but was third, so 2.
    EXPECT_EQ(chosen.populations[1].sourceIndex, 2);
    // firstIndividual counts within the kept data: P1's two individuals take 0 and 1, so P3 starts
    // at 2, where in `data` it started at 3.
    EXPECT_EQ(chosen.populations[1].firstIndividual, 2);
    // The request said ADH and still matched; the stored name keeps its padding to five
    // characters.
    EXPECT_EQ(chosen.loci[0].name, "ADH  ");
    EXPECT_EQ(chosen.loci[1].name, "EST1 ");
    EXPECT_EQ(chosen.loci[1].sourceIndex, 2);
    ASSERT_EQ(chosen.individualCount, 4);
    // Individual 2, the only one of P2, is the one left out.
    const int from[] = {0, 1, 3, 4};  // the individuals kept, by their index in `data`
    for (int l = 0; l < 2; ++l) {
        // ADH and EST1 are columns 0 and 2 of `data`; PGM, column 1, is dropped.
        const int source = l == 0 ? 0 : 2;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(chosen.column(l)[i].first, data.column(source)[from[i]].first) << l << " " << i;
            EXPECT_EQ(chosen.column(l)[i].second, data.column(source)[from[i]].second) << l << " " << i;
        }
    }
}

TEST(Selection, AnUnknownNameIsRefusedWithTheNamesThereAre) {
    // One name more than the message writes out, so the first case shows the cut after H and the
    // total "(9)".
    const std::vector<std::string> nine = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    struct Case {
        const char* list;
        std::vector<std::string> names;
        const char* what;
        const char* message;
    } cases[] = {
        {"A,Z", nine, "locus",
         "ldsub: no locus is named \"Z\"; the names are A, B, C, D, E, F, G, H, ... (9) (names are matched exactly; an "
         "item of digits is a position)"},
        {"Z",
         {"A", "B"},
         "population",
         "ldsub: no population is named \"Z\"; the names are A, B (names are matched exactly; an item of digits is a "
         "position)"},
        {"Z", {}, "population", "ldsub: no population is named \"Z\"; there are none"},
    };
    for (const Case& c : cases) {
        const ThrownFailure refused = failureOf([&] { resolveSelection(c.list, c.names, c.what); });
        EXPECT_EQ(refused.status, 1) << c.list;
        EXPECT_EQ(refused.text, c.message);
    }
}
