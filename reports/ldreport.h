// The LD report: per locus pair a heading, a summary row per population and for the pooled data
// ("ALL SUBPOP"), and detailed tables of the rows that call for one.
#pragma once

#include <string_view>

#include "dataset/tally.h"
#include "stats/pairstats.h"
#include "stats/screen.h"
#include "textio/textbuffer.h"

// The pair heading, ending with the column headings of the summary table.
void writeLdHeader(TextBuffer& out, std::string_view nameA, std::string_view nameB);

// One summary row: `population` is the population's name, or null for the pooled row.
void writeLdSummaryRow(TextBuffer& out, const std::string* population, const PairStatistics& stats);

// Whether a row gets its detailed table: the overall probability does not exceed the 32-bit
// level, or the screen found a significant allele pair.
inline bool wantsLdDetail(const PairStatistics& stats, const AlleleScreen& screen, float level) {
    return stats.chiTotalProb <= level || screen.anySignificant;
}

// The detailed table of a row: every allele pair with a D(IJ), then the pair's summary values.
void writeLdDetail(TextBuffer& out, std::string_view nameA, std::string_view nameB, const std::string* population,
                   const PairTally& tally, const PairStatistics& stats, const AlleleScreen& screen);
