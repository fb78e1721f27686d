/*
 * Collects, as one-line messages, the bounds of an output format that a data set exceeds; an empty
 * result means that none of the bounds checked here is exceeded. The format decides the path: VCF
 * has no bounds here, Genepop has one on alleles per locus, and any other format goes through the
 * checks on populations, loci, alleles and sample sizes. The checks add to one list, so the caller
 * gets the problems together.
 */
#include "formats/convert.h"

#include <string>
#include <vector>

std::vector<std::string> formatLimitProblems(const DataSet& data, OutputFormat format) {
    std::vector<std::string> problems;
    // Loci beyond the limit are listed by name, the first few of them.
    auto lociAbove = [&](int limit, const std::string& what) {
        int found = 0;
        for (const Locus& l : data.loci)
            if (l.alleleCount > limit) {
                // Every locus over the limit is counted but only five are named: with 8 of them,
                // five lines are followed by "3 more loci".
                if (++found <= 5)
                    problems.push_back("locus " + l.name + " has " + std::to_string(l.alleleCount) + " alleles; " +
                                       what);
            }
        if (found > 5)
            problems.push_back(std::to_string(found - 5) + " more loci have more than " + std::to_string(limit) +
                               " alleles");
    };
    if (format == OutputFormat::vcf) return problems;
    if (format == OutputFormat::genepop) {
        lociAbove(kGenepopMaxAllele, "3-digit alleles number at most " + std::to_string(kGenepopMaxAllele));
        return problems;
    }
    if (data.popCount() > kInteractiveMaxPops)
        problems.push_back(std::to_string(data.popCount()) + " populations; the format holds at most " +
                           std::to_string(kInteractiveMaxPops) + " (choose them with --pops)");
    if (data.locusCount() > kInteractiveMaxLoci)
        problems.push_back(std::to_string(data.locusCount()) + " loci; the format holds at most " +
                           std::to_string(kInteractiveMaxLoci) + " (choose them with --loci)");
    lociAbove(kInteractiveMaxAlleles, "the format holds at most " + std::to_string(kInteractiveMaxAlleles) +
                                          " per locus (leave it out with --loci)");
    int found = 0;
    // The size test stands first, so `found` counts oversized populations only.
    for (const Population& p : data.populations)
        if (p.individualCount > kOwnMaxSampleSize && ++found <= 5)
            problems.push_back("population " + p.name + " has " + std::to_string(p.individualCount) +
                               " individuals; the format's sample sizes are at most " +
                               std::to_string(kOwnMaxSampleSize));
    return problems;
}
