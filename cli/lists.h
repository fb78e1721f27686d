// The comma-separated lists of words that the modes' options take (--scope, --tables): one
// reader for all of them, and the words of --scope spelled once.  Lists of population and locus
// names are the selection's (dataset/selection.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/pairrows.h"

// What a list names: chosen[k] when it names words[k]; `unknown` is its first item that is none
// of the words (an empty item too: "pairs,,freq").
struct ListChoice {
    std::vector<bool> chosen;
    std::optional<std::string> unknown;
};
ListChoice chooseFromList(const std::string& list, const std::vector<std::string_view>& words);

// The words of --scope, in the order of the tables' rows.
inline const std::vector<std::string_view> kScopeWords{"subpop", "pooled", "combined"};

// The scopes a --scope list names, and its first item that is none of them, if any.
struct ScopeList {
    TableScopes scopes{false, false, false};
    std::optional<std::string> unknown;
};
ScopeList readScopeList(const std::string& list);
