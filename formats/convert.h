// `ldsub convert INPUT OUTPUT`: a data set read from any input format, written in the program's
// own input format (ready for the interactive program) or as a Genepop file, with
// OUTPUT.codes.tsv (the allele codes and the labels they stand for) and OUTPUT.names.tsv (the
// names that had to change) beside it, and a summary on standard error.
//
// Nothing is written before the input has been read and checked against the limits of the
// output format; the outputs are written under temporary names and renamed when complete.  An
// existing output is replaced only with `force`, the input never.
#pragma once

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "formats/input.h"
#include "formats/writers.h"

struct ConvertOptions {
    std::string input;
    std::string output;
    InputFormat from = InputFormat::automatic;
    ReadOptions read;
    OutputFormat to = OutputFormat::ldsub;
    std::string pops;  // --pops LIST (empty: all)
    std::string loci;  // --loci LIST (empty: all)
    bool force = false;
    bool quiet = false;
};

// The own format's sample sizes: 16-bit counts (its other limits are in ownformat.h).
constexpr int kOwnMaxSampleSize = 32767;
// The Genepop writer's alleles have 3 digits.
constexpr int kGenepopMaxAllele = 999;

// What keeps `data` from being written in `format`, one line each; empty when nothing does.
std::vector<std::string> formatLimitProblems(const DataSet& data, OutputFormat format);

// Runs the conversion and returns its exit status (0); a refusal or a run-time error ends the
// process instead.
int runConvert(const ConvertOptions& options);
