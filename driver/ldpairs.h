// The analysis of one locus pair for the interactive reports, computed apart from the files: the
// text each report receives from the pair, in the order in which the reports receive it, so that
// pairs can be computed on several threads and still be written one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/frequencies.h"
#include "dataset/tally.h"
#include "driver/interactive.h"
#include "stats/ohta.h"
#include "stats/pairstats.h"
#include "stats/screen.h"
#include "textio/textbuffer.h"

enum class ReportTarget : uint8_t { ld, scratch, ohta };

// The text of one pair: a run of segments, each meant for one report file.
struct PairText {
    struct Segment {
        ReportTarget target;
        std::size_t begin;
    };
    TextBuffer text;
    std::vector<Segment> segments;
    int fault = 0;  // the code of an arithmetic fault that stopped the pair's computation, or 0

    void clear();
    // The text written from now on is meant for `target`.
    void to(ReportTarget target);
    std::size_t segmentEnd(std::size_t s) const {
        return s + 1 < segments.size() ? segments[s + 1].begin : text.size();
    }
};

// What one thread needs to compute pairs; its tables keep their size from pair to pair.
struct PairWork {
    PairTally pop;
    PairTally pooled;
    PairStatistics stats;
    AlleleScreen screen;
    OhtaScratch ohta;
};

struct PairContext {
    const DataSet& data;
    const AlleleFrequencies& freqs;
    const RunOptions& options;
    float level;  // the significance level rounded to float, for the overall test
};

// Computes the pair (locusA, locusB) and appends its text to `out`: the LD heading and rows (LD
// output), the detailed tables (scratch file), the Ohta row.  An arithmetic fault stops it where
// it stands; the text before the fault stays in `out`.
void analysePair(const PairContext& context, int locusA, int locusB, PairWork& work, PairText& out);

// A bound on the bytes of text of the pair (locusA, locusB).
std::size_t pairTextBound(const DataSet& data, int locusA, int locusB);
