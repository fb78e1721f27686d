// The pairs table that `ldsub table` writes (PREFIX.pairs.tsv), read into what a heat map needs:
// the loci in drawing order and, per panel (each population in file order, then pooled, then
// combined), one byte per locus pair with its colour step and marks, the counts of tested and
// marked pairs, and, for panels small enough to carry them, the values shown on hover.
// Without --value, a table with p_perm and q_bh_perm is drawn by p_perm and marked by q_bh_perm
// (the permutation test calibrates where the asymptotic p does not); --value p draws p.
// Where the table places its loci (chromosome_a, chromosome_b, position_a, position_b), the loci
// and cells are in the order of plot/locusorder.h; otherwise in file order.
//
// Columns are found by their header names, in any order; columns the picture does not use are
// skipped.  A file that is not a pairs table, a missing column, a malformed row or an unknown
// population in the selection is refused (exit status 1) with the file, the line and the column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plot/locusorder.h"
#include "plot/scales.h"

// What colours the cells.  `automatic`: the permutation p-value where the table has one, else p.
enum class PlotValue { automatic, p, q, r, perm, within };
// What the marks show.  `automatic`: permutation marks with --value perm, none with r, else q.
enum class PlotMarks { automatic, q, perm, none };

struct PlotRequest {
    std::string input;
    PlotValue value = PlotValue::automatic;
    PlotMarks marks = PlotMarks::automatic;
    double alpha = 0.05;
    std::string pops;  // --pops list; empty: every population
    bool subpop = true, pooled = true, combined = true;
    bool scopeGiven = false;  // --scope was given: a chosen scope absent from the file is refused
};

// A panel of more than this many loci draws its cells as one image, without per-cell values.
constexpr int kMaxVectorLoci = 100;

// One byte per locus pair: the colour step in the low bits, the marks above them.
namespace cell {
constexpr uint8_t kStepMask = 0x0F;
constexpr uint8_t kNoTest = kNoTestStep;  // step value of a pair without a test
constexpr uint8_t kRing = 0x10;           // p <= alpha
constexpr uint8_t kDot = 0x20;            // q <= alpha
constexpr uint8_t kNoRow = 0xFF;          // the table has no row for the pair
}  // namespace cell

struct Panel {
    enum class Kind { subpop, pooled, combined };
    Kind kind = Kind::subpop;
    std::string name;               // the population's name, "pooled" or "combined"
    int position = 0;               // a population's 1-based position in the file
    std::vector<uint8_t> cells;     // by pairIndex
    std::vector<uint32_t> titleAt;  // start of the pair's values in `titles`, by pairIndex
    std::string titles;             // the values of each pair, each ended by '\n' (markup-escaped)
    long tested = 0;                // pairs with a test: the size of the adjustment's family
    long significant = 0;           // of them, pairs with the count's q <= alpha
    bool hasRows = false;
};

struct PairsPicture {
    std::string fileLabel;           // the input's name without its directories
    PlotValue value = PlotValue::p;  // never automatic
    PlotMarks marks = PlotMarks::q;  // never automatic
    std::string countColumn;         // the adjusted p the panels' counts use: q_bh or q_bh_perm
    std::string countPColumn;        // the p it adjusts
    double alpha = 0.05;
    std::vector<std::string> loci;   // names in drawing order: the file's, or by chromosome and position
    std::vector<Panel> panels;       // in drawing order, only those chosen; cells by pairIndex of `loci`
    LocusOrder order;                // where the table places its loci: their order and chromosomes
    std::vector<LocusPlace> places;  // by drawn locus, where order.mapped
    bool titles = false;             // panels carry per-cell values (at most kMaxVectorLoci loci)
};

// Reads request.input and chooses the panels; refuses bad input as the header comment says.
PairsPicture readPairsTable(const PlotRequest& request);
