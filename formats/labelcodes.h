// Allele labels of up to three digits (Genepop and FSTAT) as codes 1..k of a locus.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "dataset/dataset.h"

// Allele numbers of up to 3 digits.
constexpr int kLabelSlots = 1000;

// Gives locus l of `data` the codes 1..k in ascending order of the labels seen at it, writes its
// labels with `width` digits (leading zeros), and recodes its genotypes, which hold the labels.
inline void codeAllelesByLabel(DataSet& data, std::size_t l, const std::bitset<kLabelSlots>& seen, int width) {
    AlleleCode code[kLabelSlots];
    char text[4];
    Locus& locus = data.loci[l];
    AlleleCode k = 0;
    for (int label = 1; label < kLabelSlots; ++label) {
        code[label] = 0;
        if (!seen.test(static_cast<std::size_t>(label))) continue;
        code[label] = ++k;
        int v = label;
        for (int i = width - 1; i >= 0; --i, v /= 10) text[i] = static_cast<char>('0' + v % 10);
        locus.labels.emplace_back(text, static_cast<std::size_t>(width));
    }
    locus.alleleCount = k;
    Genotype* column = data.genotypes.data() + l * static_cast<std::size_t>(data.individualCount);
    for (int32_t i = 0; i < data.individualCount; ++i)
        if (column[i].typed()) column[i] = Genotype{code[column[i].first], code[column[i].second]};
}
