// The rows of pairs.tsv, summary.tsv and ohta.tsv as numbers: what the computation of a locus
// pair gives, kept in binary until the table is written, and the columns of each table, declared
// once (name, when the cell is NA, how it is written), from which the header, every row and every
// NA cell come.  The families of tests add their adjusted p-values as numbers (RowAdjustment).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"

enum class RowScope : uint8_t { subpop, pooled, combined };
enum class RowStatus : uint8_t { ok, fixed, noData, noTest, fault };

// One row of pairs.tsv before the adjustment of its family.  Plain bytes: the rows of a run are
// held in memory or spilled to a scratch file, and a shard file holds them as they are.
struct PairsRow {
    double p = 0;      // status ok: the accurate p (combined: Fisher's p)
    double chisq = 0;  // combined, status ok: Fisher's statistic
    double t2 = 0, pT2 = 0;
    double pPerm = 0;       // NaN: none (no permutation, or a fault stopped the shuffles)
    int64_t shuffles = -1;  // the shuffles of p_perm (-1: none)
    int64_t df = 0;
    int32_t family = 0;                // the family of the adjusted p-values
    uint32_t test = 0;                 // status ok: its position among the tests of its family
    int32_t locusA = 0, locusB = 0;    // positions in the data set
    int32_t population = -1;           // -1: none
    int32_t populationsCombined = -1;  // -1: NA
    int32_t n = 0;
    int32_t allelePairs = 0;
    float rCommon = 0, variance = 0, chisqSum = 0, pReport = 0;
    RowScope scope = RowScope::subpop;
    RowStatus status = RowStatus::ok;
    uint8_t padding[6] = {};
};
static_assert(sizeof(PairsRow) == 7 * 8 + 8 * 4 + 4 * 4 + 8, "PairsRow has no hidden padding");

// One row of summary.tsv before the adjustments: populations_ld_q and the combined q are added
// from the pair's rows of pairs.tsv once the families are adjusted.
struct SummaryRow {
    double combinedP = 0;    // NaN: NA
    double pooledP = 0;      // NaN: NA
    double meanR = 0;        // hasMeanR
    double withinShare = 0;  // hasWithinShare
    int32_t locusA = 0, locusB = 0;
    int32_t tested = -1, atMostAlpha = -1;  // -1: NA (no population analysed alone)
    float dIS = 0, dST = 0;                 // hasOhta
    uint8_t hasMeanR = 0, hasOhta = 0, hasWithinShare = 0;
    uint8_t padding[5] = {};
};
static_assert(sizeof(SummaryRow) == 4 * 8 + 6 * 4 + 8, "SummaryRow has no hidden padding");

// One row of ohta.tsv.
struct OhtaRow {
    int32_t locusA = 0, locusB = 0;
    int32_t populations = 0;
    float dIS = 0, dPrimeIS = 0, dST = 0, dPrimeST = 0, dIT = 0;
    uint8_t hasComponents = 0;
    uint8_t padding[3] = {};
};
static_assert(sizeof(OhtaRow) == 9 * 4, "OhtaRow has no hidden padding");

// What a row of pairs.tsv takes from its family: p_bonferroni, q_bh and q_bh_perm (NaN: NA).
struct RowAdjustment {
    double bonferroni = 0, q = 0, permQ = 0;
};

// What a row of summary.tsv takes from the pair's adjusted rows.
struct SummaryAdjustment {
    int64_t ldQ = -1;      // -1: NA
    double combinedQ = 0;  // NaN: NA
};

// The names the tables write: of the populations and of the loci, with the loci's places and
// allele labels.  Made from the data set, or read back from a shard file.
struct TableNames {
    std::vector<std::string> populations;  // as cells
    struct LocusName {
        std::string name;  // as a cell
        std::string chromosome, position;
        double positionValue = 0;
        bool mapped() const { return !chromosome.empty(); }
    };
    std::vector<LocusName> loci;

    static TableNames of(const DataSet& data);
};

// Where NA stands and which columns a table has.
struct TableLayout {
    bool permutations = false;
};

std::string pairsHeader(const TableLayout& layout);
std::string summaryHeader(const TableLayout& layout);
std::string ohtaHeader();

// Appends the row as a line of its table.
void writePairsRow(const PairsRow& row, const RowAdjustment& adjusted, const TableNames& names,
                   const TableLayout& layout, std::string& out);
void writeSummaryRow(const SummaryRow& row, const SummaryAdjustment& adjusted, const TableNames& names,
                     const TableLayout& layout, std::string& out);
void writeOhtaRow(const OhtaRow& row, const TableNames& names, std::string& out);
