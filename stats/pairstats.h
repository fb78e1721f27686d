// Linkage disequilibrium statistics of one locus pair, for one population (pooledMode 0) or for
// the pooled tallies (pooledMode 1).
#pragma once

#include <cstdint>

#include "workspace/workspace.h"

void computePairStatistics(Workspace& ws, int16_t pooledMode, int16_t locusA, int16_t locusB);
