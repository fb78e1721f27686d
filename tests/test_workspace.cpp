/*
 * Exercises the clearing and copying of workspace tallies for one pair of loci. The tables are
 * indexed by allele, then by column, and a locus of the pair uses the column numbered after its
 * partner. Each test seeds nonzero entries, runs clearPairState ahead of the narrower helpers, and
 * reads back what was cleared, copied or left alone.
 */
#include <gtest/gtest.h>

#include "tests/support.h"
#include "workspace/workspace.h"

namespace {

void fillCountColumns(Workspace& ws, int value) {
    for (int a = 1; a <= kMaxAlleles; ++a)
        for (int locus = 1; locus <= kMaxLoci; ++locus) {
            (*ws.pairAlleleCount)[a][locus] = value;
            (*ws.pairHomCount)[a][locus] = value;
            (*ws.totalAlleleCount)[a][locus] = value;
            (*ws.totalHomCount)[a][locus] = value;
        }
}

}  // namespace

TEST(Workspace, ClearPairStateUsesOnlyThePairsColumns) {
    WorkspacePtr ws = newWorkspace();
    ws->popCount = 3;
    ws->popsWithData = 1;
    ws->ohtaHapSq = 5;
    fillCountColumns(*ws, 7);
    (*ws->totalHapCount)[99][99] = 2;
    clearPairState(*ws, 1, 3);
    EXPECT_EQ(ws->popsWithData, 3);
    EXPECT_EQ(ws->ohtaHapSq, 0);
    EXPECT_EQ((*ws->totalHapCount)[99][99], 0);
    // No allele counts are set in this test, so the clearing is expected to reach kMaxAlleles
    // rather than stop at a count given here.
    for (int a = 1; a <= kMaxAlleles; ++a) {
        EXPECT_EQ((*ws->pairAlleleCount)[a][1], 0);
        EXPECT_EQ((*ws->totalHomCount)[a][3], 0);
        EXPECT_EQ((*ws->pairAlleleCount)[a][2], 7);  // column 2 belongs to no locus of the pair
    }
}

TEST(Workspace, PerPopulationClearingAndPooledCopyFollowTheDeclaredAlleles) {
    WorkspacePtr ws = newWorkspace();
    // The entries seeded below at [2][3] and [3][1] are the last declared row of each locus, which
    // a loop ending one allele early would miss.
    ws->nAlleles[1] = 2;
    ws->nAlleles[3] = 3;
    clearPairState(*ws, 1, 3);
    // Locus 1's alleles live in column 3, locus 3's alleles in column 1.
    (*ws->totalAlleleCount)[2][3] = 11;
    (*ws->totalAlleleCount)[3][1] = 12;
    (*ws->totalHomCount)[1][3] = 4;
    (*ws->totalHapCount)[2][3] = 1.5f;
    (*ws->pairHapCount)[2][3] = 9;
    (*ws->pairAlleleCount)[3][1] = 9;
    ws->pairN = 9;
    ws->totalN = 21;
    ws->chiTotal = 3;
    clearPopPairState(*ws, 1, 3);
    EXPECT_EQ(ws->pairN, 0);
    EXPECT_EQ(ws->chiTotal, 0);
    EXPECT_EQ((*ws->pairHapCount)[2][3], 0);
    EXPECT_EQ((*ws->pairAlleleCount)[3][1], 0);
    EXPECT_EQ(ws->totalN, 21);  // the pooled state keeps accumulating
    copyPooledTallies(*ws, 1, 3);
    EXPECT_EQ(ws->pairN, 21);
    EXPECT_EQ((*ws->pairAlleleCount)[2][3], 11);
    EXPECT_EQ((*ws->pairAlleleCount)[3][1], 12);
    EXPECT_EQ((*ws->pairHomCount)[1][3], 4);
    EXPECT_EQ((*ws->pairHapCount)[2][3], 1.5f);
}

TEST(Workspace, LocusWithoutAllelesTouchesNoEntry) {
    WorkspacePtr ws = newWorkspace();
    ws->nAlleles[1] = 0;
    ws->nAlleles[2] = 4;
    clearPairState(*ws, 1, 2);
    (*ws->pairAlleleCount)[1][1] = 5;
    (*ws->totalAlleleCount)[1][1] = 6;
    ws->pairN = 3;
    ws->totalN = 8;
    clearPopPairState(*ws, 1, 2);
    // The scalars are still reset and copied. Entry [1][1] lies in the column of locus 2, which
    // has four alleles, yet it must keep its 5: one empty locus leaves the partner's entries
    // untouched too.
    EXPECT_EQ(ws->pairN, 0);
    EXPECT_EQ((*ws->pairAlleleCount)[1][1], 5);
    copyPooledTallies(*ws, 1, 2);
    EXPECT_EQ(ws->pairN, 8);
    EXPECT_EQ((*ws->pairAlleleCount)[1][1], 5);
}
