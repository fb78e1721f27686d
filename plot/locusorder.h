// The order in which `ldsub plot` draws the loci of a table that places them (the columns
// chromosome_a, chromosome_b, position_a and position_b that a locus map gives), and the
// chromosomes' stretches along the axes.
//
// Loci are drawn chromosome by chromosome, the chromosomes in natural order (runs of digits
// compared as numbers: 1, 2, ..., 10, ..., X, Y; chr2 before chr10), within a chromosome by
// position (equal positions, and loci on a chromosome without a position, in file order after the
// positioned ones).  Loci the table does not place come last, in file order.  A table whose loci
// are all unplaced (or that has no map columns) keeps the file order: its picture is as without a
// map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Index of the pair of loci i < j (0-based) in a panel's cells: the lower triangle
// row by row, so a panel grows without knowing how many loci follow.
inline std::size_t pairIndex(std::size_t i, std::size_t j) { return j * (j - 1) / 2 + i; }

// A locus's place as the table gives it; `chromosome` empty where it has none.
struct LocusPlace {
    std::string chromosome;
    std::string position;  // as written; empty where the locus has no position
    double value = 0;      // the position read as a number
    bool seen = false;     // a row has named the locus's place
};

// A stretch of the drawn loci on one chromosome, or the unplaced loci.
struct ChromosomeBlock {
    std::string name;  // markup-free; "(unmapped)" for the unplaced loci
    int first = 0;     // the first drawn locus
    int count = 0;
    bool unmapped = false;
};

struct LocusOrder {
    bool mapped = false;         // the table places at least one locus
    std::vector<int> fileIndex;  // the file-order index of each drawn locus
    std::vector<ChromosomeBlock> blocks;
    int unmapped = 0;  // loci without a place, drawn last
};

// Natural order of chromosome names: true where a comes before b.
bool chromosomeBefore(std::string_view a, std::string_view b);

// The drawing order of loci placed as `places` (by file-order index).
LocusOrder orderLoci(const std::vector<LocusPlace>& places);

// For each drawn pair i < j (by pairIndex of the drawn order), the pairIndex of its loci in file
// order.
std::vector<uint32_t> pairSources(const LocusOrder& order);

// `values` by pairIndex in file order, rearranged into the drawn order.
template <class T>
void reorderPairs(std::vector<T>& values, const std::vector<uint32_t>& sources) {
    if (values.empty()) return;
    std::vector<T> out(sources.size());
    for (std::size_t k = 0; k < sources.size(); ++k) out[k] = values[sources[k]];
    values.swap(out);
}

// Records the place a row gives to `locus`, or checks it against the place an earlier row gave;
// returns what is wrong (empty where nothing is).  "NA" is no chromosome or no position.
std::string notePlace(LocusPlace& place, std::string_view chromosome, std::string_view position);
