// The first pass: allele counts per population and locus, then frequencies per population and
// pooled over populations.
#pragma once

#include "workspace/workspace.h"

// Counts the genotype records of population curPop into alleleFreq (as counts) and typedCount.
void countAlleles(Workspace& ws);

// Turns the counts into frequencies and forms locusTypedTotal and pooledFreq.  Called once.
void computeAlleleFrequencies(Workspace& ws);
