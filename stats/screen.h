// The allele-pair significance screen: a one-degree-of-freedom chi-square for every allele pair.
#pragma once

#include <cstdint>

#include "workspace/workspace.h"

// Fills chiSquare and chiProb for every allele pair with D(IJ) not zero; true when at least one
// probability does not exceed the 64-bit significance level.
bool screenAllelePairs(Workspace& ws, int16_t locusA, int16_t locusB);
