/*
 * Turns the text of a population map into a PopulationMap, then uses that map to rebuild a data
 * set with its individuals grouped by population. The map's samples, populationOf and lines run in
 * parallel, one entry per sample, so the second step can still name the map line of a sample it
 * cannot find. Regrouping first works out an order of old individual indices, then copies names
 * and genotypes through it. Refusals do not return, and the code after each check relies on that.
 */
#include "formats/popmap.h"

#include <string_view>
#include <unordered_map>

#include "formats/textlines.h"
#include "textio/runerror.h"

PopulationMap readPopulationMap(const std::string& file, const std::vector<unsigned char>& bytes) {
    PopulationMap map;
    map.file = file;
    TextLines lines(bytes.data(), bytes.size());
    // The keys of both tables are views, not copies, so the text they point into must outlive
    // them.
    std::unordered_map<std::string_view, long> sampleLine;
    std::unordered_map<std::string_view, int32_t> popIndex;
    auto refuse = [&](long line, const std::string& what) {
        refuseRun(file + ": line " + std::to_string(line) + ": " + what);
    };
    std::string_view line;
    while (lines.next(line)) {
        const long n = lines.number();
        // In a file with CRLF line ends the carriage return would otherwise become part of the
        // population name.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            refuse(n, "no tab; a population map has lines of a sample name, a tab and a population name");
        const std::string_view sample = line.substr(0, tab), pop = line.substr(tab + 1);
        if (pop.find('\t') != std::string_view::npos)
            refuse(n, "more than two fields; a population map has lines of a sample name, a tab and a population name");
        if (n == 1 && sample == "sample" && pop == "population") continue;
        // Blanks are trimmed only for this test; names are stored as written, so names differing
        // in outer blanks stay distinct.
        if (trimBlanks(sample).empty()) refuse(n, "an empty sample name");
        if (trimBlanks(pop).empty()) refuse(n, "an empty population name for sample " + quoted(sample));
        auto [at, added] = sampleLine.emplace(sample, n);
        if (!added)
            refuse(n, "sample " + quoted(sample) + " is named a second time (first on line " +
                          std::to_string(at->second) + "); a sample belongs to one population");
        // The current size is the next free index, and a known name keeps its old one: populations
        // N, S, N give 0, 1, 0.
        auto [p, newPop] = popIndex.emplace(pop, static_cast<int32_t>(map.populations.size()));
        if (newPop) map.populations.emplace_back(pop);
        map.samples.emplace_back(sample);
        map.populationOf.push_back(p->second);
        map.lines.push_back(n);
    }
    if (map.samples.empty())
        refuseRun(file +
                  ": the population map names no sample; it has lines of a sample name, a tab and a population "
                  "name");
    return map;
}

DataSet regroupByMap(DataSet data, const std::string& dataName, const PopulationMap& map, InputSummary& summary) {
    if (data.individualNames.empty())
        refuseRun(dataName + ": the file names no individuals, so --popmap " + map.file +
                  " cannot regroup them; a population map applies to VCF, Genepop, STRUCTURE and Arlequin files");
    // The keys point into data.individualNames, so lookups must be finished before those strings
    // are moved out below.
    std::unordered_map<std::string_view, int32_t> index;  // individual name -> individual
    for (int32_t i = 0; i < data.individualCount; ++i) {
        const std::string& name = data.individualNames[static_cast<std::size_t>(i)];
        if (!index.emplace(name, i).second)
            refuseRun(dataName + ": the individual name " + quoted(name) +
                      " stands more than once, so --popmap cannot tell them apart; give the individuals unique names");
    }
    // Per individual: its population in the map, -1 when the map does not name it.
    std::vector<int32_t> popOf(static_cast<std::size_t>(data.individualCount), -1);
    for (std::size_t s = 0; s < map.samples.size(); ++s) {
        auto at = index.find(map.samples[s]);
        if (at == index.end())
            refuseRun(map.file + ": line " + std::to_string(map.lines[s]) + ": sample " + quoted(map.samples[s]) +
                      " is not in " + dataName + "; remove the line or correct the name");
        popOf[static_cast<std::size_t>(at->second)] = map.populationOf[s];
    }
    DataSet out;
    // Loci keep their allele counts and labels, even for alleles no kept individual carries, so
    // the genotype codes stay valid unchanged.
    out.loci = std::move(data.loci);
    const std::size_t loci = out.loci.size(), n = static_cast<std::size_t>(data.individualCount);
    std::vector<std::vector<int32_t>> members(map.populations.size());
    // Ascending i keeps the data's order within each population.
    for (std::size_t i = 0; i < n; ++i)
        if (popOf[i] >= 0) members[static_cast<std::size_t>(popOf[i])].push_back(static_cast<int32_t>(i));
    std::vector<int32_t> order;
    order.reserve(n);
    for (std::size_t p = 0; p < members.size(); ++p) {
        Population pop;
        pop.name = map.populations[p];
        // Taken before the members are appended: populations of 3 and 2 start at 0 and 3.
        pop.firstIndividual = static_cast<int32_t>(order.size());
        pop.individualCount = static_cast<int32_t>(members[p].size());
        pop.declaredSize = pop.individualCount;
        pop.sourceIndex = static_cast<int32_t>(p);
        out.populations.push_back(std::move(pop));
        order.insert(order.end(), members[p].begin(), members[p].end());
    }
    const std::size_t kept = order.size();
    out.individualCount = static_cast<int32_t>(kept);
    out.individualNames.reserve(kept);
    // An individual occurs at most once in order, so no name is moved twice.
    for (int32_t i : order) out.individualNames.push_back(std::move(data.individualNames[static_cast<std::size_t>(i)]));
    // Genotypes lie locus by locus, and the stride shrinks from n to kept. With n 5, kept 3 and
    // order 4, 0, 2, locus 1 of the first kept individual goes from 1*5+4 = 9 to 1*3+0 = 3.
    out.genotypes.resize(loci * kept);
    for (std::size_t l = 0; l < loci; ++l)
        for (std::size_t t = 0; t < kept; ++t)
            out.genotypes[l * kept + t] = data.genotypes[l * n + static_cast<std::size_t>(order[t])];
    if (kept < n)
        summary.notes.push_back(std::to_string(n - kept) + (n - kept == 1 ? " individual is" : " individuals are") +
                                " not in the population map " + map.file + " and left out");
    return out;
}
