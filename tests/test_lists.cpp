// The comma-separated lists of words of --scope and --tables: what a list names, and the first
// item that names nothing (which the modes' usage errors quote).
#include <gtest/gtest.h>

#include <string>

#include "cli/lists.h"

TEST(Lists, ScopesNamedAndTheFirstItemThatNamesNone) {
    struct Case {
        const char* list;
        bool subpop, pooled, combined;
        const char* unknown;  // null: every item is a scope
    } cases[] = {
        {"subpop", true, false, false, nullptr},
        {"combined,pooled", false, true, true, nullptr},
        {"pooled,pooled", false, true, false, nullptr},
        {"subpop,pooled,combined", true, true, true, nullptr},
        {"subpop,all,none", true, false, false, "all"},
        {"subpop,,pooled", true, false, false, ""},
        {"pooled,", false, true, false, ""},
        {"", false, false, false, ""},
        {"Subpop", false, false, false, "Subpop"},
        {"subpop, pooled", true, false, false, " pooled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const ScopeList s = readScopeList(c.list);
        if (c.unknown == nullptr) {
            EXPECT_FALSE(s.unknown.has_value());
            EXPECT_EQ(s.scopes.subpop, c.subpop);
            EXPECT_EQ(s.scopes.pooled, c.pooled);
            EXPECT_EQ(s.scopes.combined, c.combined);
        } else {
            ASSERT_TRUE(s.unknown.has_value());
            EXPECT_EQ(*s.unknown, c.unknown);
        }
    }
}

TEST(Lists, AnyWordsByTheirPositions) {
    const ListChoice c = chooseFromList("freq,pairs", {"pairs", "summary", "ohta", "freq", "alleles"});
    EXPECT_FALSE(c.unknown.has_value());
    EXPECT_EQ(c.chosen, (std::vector<bool>{true, false, false, true, false}));
    EXPECT_EQ(chooseFromList("pairs,plots,x", {"pairs"}).unknown, "plots");
}
