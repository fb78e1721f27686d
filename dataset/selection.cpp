/*
 * Turns the two user lists into index lists and copies the chosen part of a data set. Names are
 * first stripped of surrounding blanks, each list is parsed item by item into one flag per name,
 * and the flags are read back as ascending 0-based indices. A builder then receives the chosen
 * loci, followed by each chosen population with its individuals. With both lists empty and the
 * individuals stored in population order, the copy is skipped and the data set is returned
 * directly. Problems in a list end the call through an error, so no partial selection is returned.
 */
#include "dataset/selection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "textio/runerror.h"
#include "textio/words.h"

namespace {

std::string trimmed(std::string_view s) { return std::string(trimEnds(s, " \t")); }

// An empty string does not count as digits, so "3-" and "-3" fail the range test and are looked up
// as names.
bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Throws, so code after a call can rely on the condition it tested.
[[noreturn]] void usageError(const std::string& message) { throw RunFailure::message(kExitUsage, "ldsub: " + message); }

// The length test comes before the conversion: at most nine digits means at most 999999999, which
// fits even a 32-bit long, so strtol cannot overflow. Longer items are refused as positions that
// do not exist. The caller still has to check the result against zero and the count.
long position(const std::string& digits, const std::string& item, const char* what, std::size_t count) {
    if (digits.size() > 9)
        refuseRun("ldsub: " + std::string(what) + " " + item + " does not exist (there are " + std::to_string(count) +
                  ")");
    return std::strtol(digits.c_str(), nullptr, 10);
}

// "; the names are A, B, C, ... (12)": what a name in a list could have been.
std::string knownNames(const std::vector<std::string>& names) {
    if (names.empty()) return "; there are none";
    std::string text = "; the names are ";
    // At most eight names are listed, and the total is added only when some are left out: 12 names
    // give the first eight and then ", ... (12)".
    const std::size_t shown = names.size() < 8 ? names.size() : 8;
    for (std::size_t k = 0; k < shown; ++k) text += (k > 0 ? ", " : "") + names[k];
    if (shown < names.size()) text += ", ... (" + std::to_string(names.size()) + ")";
    return text + " (names are matched exactly; an item of digits is a position)";
}

// Files that number their populations (FSTAT) name them by those numbers: an item of digits is
// still a position, which is said when another one carries its digits as its name.
void noteNumberedName(const std::string& item, long at, const std::vector<std::string>& names, const char* what) {
    // `at` is 1-based and must already be checked against the number of names, since it is used as
    // an index here.
    const std::string& taken = names[static_cast<std::size_t>(at - 1)];
    // When the name at that position is the item itself, both readings agree and there is nothing
    // to say. With names "2" and "1", item "1" selects the first entry, named "2", and the note
    // says that the one named "1" is at position 2.
    if (taken == item) return;
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == item) {
            const std::string option = std::string(what) == "locus" ? "--loci" : "--pops";
            std::fprintf(stderr,
                         "ldsub: %s %s is a position: the %s %s, \"%s\"; the %s named \"%s\" is the %s (name it "
                         "by position %zu)\n",
                         option.c_str(), item.c_str(), ordinal(at).c_str(), what, taken.c_str(), what, item.c_str(),
                         ordinal(static_cast<long>(k) + 1).c_str(), k + 1);
            return;
        }
}

}  // namespace

std::vector<int> resolveSelection(const std::string& list, const std::vector<std::string>& names, const char* what) {
    // One flag per name makes repeated and overlapping items harmless and gives file order
    // whatever the order of the list: "3,1-2,2" yields 0, 1, 2.
    std::vector<char> chosen(names.size(), 0);
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = list.find(',', start);
        std::string item = trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Two commas in a row, or one at either end of the list, leave an empty item and are
        // rejected here.
        if (item.empty()) usageError("an empty item in the list \"" + list + "\"");
        std::size_t dash = item.find('-');
        // Only the first hyphen splits an item, and both sides must be digits without blanks.
        // "1-2-3", "1 - 3" and "pop-2" are therefore names.
        if (allDigits(item) ||
            (dash != std::string::npos && allDigits(item.substr(0, dash)) && allDigits(item.substr(dash + 1)))) {
            long from = position(dash == std::string::npos ? item : item.substr(0, dash), item, what, names.size());
            long to = dash == std::string::npos ? from : position(item.substr(dash + 1), item, what, names.size());
            // Zero is tested before the order of the bounds, so "0-3" gets the message about
            // counting from 1 rather than one about an empty range.
            if (from == 0 || to == 0)
                usageError("\"" + item + "\": " + std::string(what) +
                           " positions start at 1 (the first one is 1, not 0)");
            if (from < 1 || to < from)
                usageError("the range " + item + " is empty; a range is written first-last, counting from 1");
            // Checking the upper bound is enough, because `from` is at most `to` by now; this
            // keeps every index of the loop below within `chosen`.
            if (static_cast<std::size_t>(to) > names.size())
                refuseRun("ldsub: " + std::string(what) + " " + std::to_string(to) + " does not exist (there are " +
                          std::to_string(names.size()) + ")");
            for (long k = from; k <= to; ++k) chosen[static_cast<std::size_t>(k - 1)] = 1;
            if (dash == std::string::npos) noteNumberedName(item, from, names, what);
        } else {
            bool found = false;
            // The search goes on after a match, so every entry that bears the name is chosen when
            // names are duplicated.
            for (std::size_t k = 0; k < names.size(); ++k)
                if (names[k] == item) {
                    chosen[k] = 1;
                    found = true;
                }
            if (!found) refuseRun("ldsub: no " + std::string(what) + " is named \"" + item + "\"" + knownNames(names));
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::vector<int> positions;
    for (std::size_t k = 0; k < chosen.size(); ++k)
        if (chosen[k]) positions.push_back(static_cast<int>(k));
    return positions;
}

DataSet selectFromDataSet(const DataSet& data, const std::vector<int>& pops, const std::vector<int>& loci) {
    DataSetBuilder builder;
    std::vector<Locus> chosenLoci;
    // Loci are taken in the order of `loci`, and the rows built below follow the same order, so
    // entry l of a row belongs to locus l of the result.
    for (int l : loci) chosenLoci.push_back(data.loci[static_cast<std::size_t>(l)]);
    builder.setLoci(chosenLoci);
    // The index is written into the builder's own loci once setLoci has run, so that each keeps
    // the source position it had in `data` rather than its place in the selection.
    for (std::size_t l = 0; l < loci.size(); ++l)
        builder.dataSet().loci[l].sourceIndex = data.loci[static_cast<std::size_t>(loci[l])].sourceIndex;
    // One buffer serves all individuals; every entry is overwritten before each addIndividual.
    std::vector<Genotype> row(loci.size());
    for (int p : pops) {
        const Population& pop = data.populations[static_cast<std::size_t>(p)];
        builder.beginPopulation(pop.name, pop.declaredSize);
        builder.currentPopulation().sourceIndex = pop.sourceIndex;
        builder.currentPopulation().line = pop.line;
        for (int32_t t = 0; t < pop.individualCount; ++t) {
            // `t` counts within the population, while columns and names are indexed over the whole
            // data set.
            const int32_t i = pop.firstIndividual + t;
            for (std::size_t l = 0; l < loci.size(); ++l) row[l] = data.column(loci[l])[i];
            builder.addIndividual(row.data(), data.individualNames.empty()
                                                  ? std::string()
                                                  : data.individualNames[static_cast<std::size_t>(i)]);
        }
    }
    return builder.finish();
}

namespace {

// True when the populations hold the stored individuals in order, each population's after the
// last one's: choosing every population and every locus then changes nothing but the names of
// the individuals, which the chosen set drops when none has one.
bool storedInOrder(const DataSet& data) {
    int32_t next = 0;
    for (const Population& p : data.populations) {
        if (p.firstIndividual != next) return false;
        next += p.individualCount;
    }
    // Each start has matched the running sum; this last test also rules out individuals stored
    // after the final population. Sizes 3 and 2 need starts 0 and 3 and a total of 5.
    return next == data.individualCount;
}

}  // namespace

DataSet applySelection(DataSet data, const std::string& popList, const std::string& locusList) {
    // Individuals stored in another order still go through the copy below even without lists,
    // which lays them out population by population.
    if (popList.empty() && locusList.empty() && storedInOrder(data)) {
        bool named = false;
        for (const std::string& name : data.individualNames) named = named || !name.empty();
        if (!named) data.individualNames.clear();
        return data;
    }
    auto bare = [](const std::string& s) { return trimmed(s); };
    std::vector<std::string> popNames, locusNames;
    // The stripped names serve only for matching; the selected data set gets the names as they are
    // stored.
    for (const Population& p : data.populations) popNames.push_back(bare(p.name));
    for (const Locus& l : data.loci) locusNames.push_back(bare(l.name));
    std::vector<int> pops, loci;
    // An empty list means everything here and must not reach resolveSelection, which would reject
    // it as an empty item.
    if (popList.empty()) {
        for (int p = 0; p < data.popCount(); ++p) pops.push_back(p);
    } else {
        pops = resolveSelection(popList, popNames, "population");
    }
    if (locusList.empty()) {
        for (int l = 0; l < data.locusCount(); ++l) loci.push_back(l);
    } else {
        loci = resolveSelection(locusList, locusNames, "locus");
    }
    return selectFromDataSet(data, pops, loci);
}
