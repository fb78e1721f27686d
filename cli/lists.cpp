/*
 * Splits a list at its commas and flags, by position, which of the given words it names, stopping
 * at the first item that is none of them; the scope reader then copies the flags into named
 * fields.
 */
#include "cli/lists.h"

ListChoice chooseFromList(const std::string& list, const std::vector<std::string_view>& words) {
    ListChoice choice;
    choice.chosen.assign(words.size(), false);
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::size_t k = 0;
        while (k < words.size() && words[k] != item) ++k;
        // Earlier matches stay flagged when an item is unknown, so callers must test `unknown`
        // first.
        if (k == words.size()) {
            choice.unknown = item;
            return choice;
        }
        choice.chosen[k] = true;
        if (comma == std::string::npos) return choice;
        start = comma + 1;
    }
}

ScopeList readScopeList(const std::string& list) {
    const ListChoice choice = chooseFromList(list, kScopeWords);
    ScopeList s;
    // The indices follow the order of kScopeWords and must change with it.
    s.scopes.subpop = choice.chosen[0];
    s.scopes.pooled = choice.chosen[1];
    s.scopes.combined = choice.chosen[2];
    s.unknown = choice.unknown;
    return s;
}
