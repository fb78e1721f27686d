// The two-locus tally of one locus pair: composite counts of one population, added to the
// per-population and the pooled tallies.
#pragma once

#include <cstdint>

#include "workspace/workspace.h"

// Reads the sampleSize[curPop] records of population curPop and tallies the pair (locusA, locusB).
void tallyPair(Workspace& ws, int16_t locusA, int16_t locusB);
