#include "dataset/compact.h"

#include <vector>

DataSet compactAlleles(const DataSet& data) {
    DataSet out = data;
    const std::size_t n = static_cast<std::size_t>(data.individualCount);
    for (int l = 0; l < data.locusCount(); ++l) {
        const Locus& locus = data.loci[static_cast<std::size_t>(l)];
        std::vector<char> seen(static_cast<std::size_t>(locus.alleleCount) + 1, 0);
        const Genotype* column = data.column(l);
        for (std::size_t i = 0; i < n; ++i)
            if (column[i].typed()) seen[column[i].first] = seen[column[i].second] = 1;
        std::vector<AlleleCode> code(seen.size(), 0);
        Locus& compacted = out.loci[static_cast<std::size_t>(l)];
        compacted.labels.clear();
        AlleleCode next = 0;
        for (int32_t c = 1; c <= locus.alleleCount; ++c)
            if (seen[static_cast<std::size_t>(c)]) {
                code[static_cast<std::size_t>(c)] = ++next;
                compacted.labels.push_back(locus.label(c));
            }
        compacted.alleleCount = next;
        Genotype* target = out.genotypes.data() + static_cast<std::size_t>(l) * n;
        for (std::size_t i = 0; i < n; ++i)
            if (target[i].typed()) target[i] = Genotype{code[target[i].first], code[target[i].second]};
    }
    return out;
}
