// Ohta's variance components of linkage disequilibrium of one locus pair.
#pragma once

#include <cstdint>

#include "workspace/workspace.h"

// After the last population of the pair: computes the five components and writes their row to
// ohtaFile, unless fewer than two populations have data for the pair.
void computeOhtaComponents(Workspace& ws, int16_t locusA, int16_t locusB);
