/*
 * Works on its own copy of the data set, rewriting each locus in two passes over its column: the
 * first marks the codes in use, the second replaces them through a lookup table.
 */
#include "dataset/compact.h"

#include <vector>

#include "parallel/parts.h"

DataSet compactAlleles(DataSet data, int threads) {
    const std::size_t n = static_cast<std::size_t>(data.individualCount);
    inParts(data.loci.size(), threads, kLociPerThread, [&](std::size_t first, std::size_t last) {
        for (std::size_t l = first; l < last; ++l) {
            Locus& locus = data.loci[l];
            Genotype* column = data.genotypes.data() + l * n;
            std::vector<char> seen(static_cast<std::size_t>(locus.alleleCount) + 1, 0);
            for (std::size_t i = 0; i < n; ++i)
                if (column[i].typed()) seen[column[i].first] = seen[column[i].second] = 1;
            std::vector<AlleleCode> code(seen.size(), 0);
            std::vector<std::string> labels;
            AlleleCode next = 0;
            // Codes 2 and 5 in use become 1 and 2. The labels are gathered before the old ones are
            // replaced, because label() reads those; a locus without labels gets the old code as
            // text.
            for (int32_t c = 1; c <= locus.alleleCount; ++c)
                if (seen[static_cast<std::size_t>(c)]) {
                    code[static_cast<std::size_t>(c)] = ++next;
                    labels.push_back(locus.label(c));
                }
            locus.labels = std::move(labels);
            // Zero when nobody is typed at the locus.
            locus.alleleCount = next;
            for (std::size_t i = 0; i < n; ++i)
                if (column[i].typed()) column[i] = Genotype{code[column[i].first], code[column[i].second]};
        }
    });
    return data;
}
