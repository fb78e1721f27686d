// The limits of the output formats that a conversion checks before it writes anything: what keeps
// a data set from being written in the program's own format (the interactive program's bounds, the
// 16-bit sample sizes) or as a Genepop file (3-digit alleles).
#pragma once

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "formats/input.h"
#include "formats/writers.h"

// The own format's sample sizes: 16-bit counts (its other limits are in ownformat.h).
constexpr int kOwnMaxSampleSize = 32767;
// The Genepop writer's alleles have 3 digits.
constexpr int kGenepopMaxAllele = 999;

// What keeps `data` from being written in `format`, one line each; empty when nothing does.
std::vector<std::string> formatLimitProblems(const DataSet& data, OutputFormat format);
