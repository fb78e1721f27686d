// The summary table that `ldsub table` writes (PREFIX.summary.tsv), one row per locus pair, read
// into what the summary figure needs: the loci in drawing order, and per pair the
// count of populations in LD (below the diagonal) and the combined p-value or the share of the
// disequilibrium within populations (above it), with the dot where the combined q is at most
// alpha, and, up to kMaxVectorLoci loci, the row's values for hover titles.
//
// Where the table places its loci (chromosome_a, chromosome_b, position_a, position_b), they are
// drawn by chromosome and position (plot/locusorder.h); otherwise in order of first appearance.
//
// Columns are found by name, in any order; columns the figure does not use are kept for the
// titles only.  The table must hold locus_a, locus_b, populations, populations_ld and either
// combined_p_perm and combined_q_bh_perm or (from a run without permutations) combined_p and
// combined_q_bh; within_share for --value within.  A missing column, a malformed value, a pair
// twice or a pair missing from the triangle of its loci is refused (status 1) with the file, the
// line and the column.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "plot/pairstable.h"

struct SummaryPicture {
    std::string fileLabel;
    bool within = false;             // the upper triangle shows within_share
    bool perm = true;                // the table's columns are those of permutations
    std::string pColumn;             // combined_p_perm or combined_p
    std::string qColumn;             // combined_q_bh_perm or combined_q_bh
    std::string ldBasis;             // what populations_ld counts: p_perm or p
    double alpha = 0.05;             // the marks' level
    double tableAlpha = NAN;         // the level populations_ld counts at, from PREFIX.run.tsv; NaN: not recorded
    long largest = 0;                // the most populations tested of any pair
    std::vector<std::string> loci;   // in drawing order: the file's, or by chromosome and position
    LocusOrder order;                // where the table places its loci (plot/locusorder.h)
    std::vector<LocusPlace> places;  // by drawn locus, where order.mapped
    std::vector<uint8_t> lower;      // by pairIndex: the count's step, or kNoTestStep
    std::vector<uint8_t> upper;      // by pairIndex: the step (and cell::kDot), or kNoTestStep
    std::vector<uint32_t> titleAt;
    std::string titles;  // per pair its values, each ended by '\n' (markup-escaped)
    bool hasTitles = false;
};

// True where `path` is a summary table: named PREFIX.summary.tsv, or a header without the
// scope column of a pairs table that has populations_ld.
bool isSummaryTable(const std::string& path);

SummaryPicture readSummaryTable(const PlotRequest& request);
