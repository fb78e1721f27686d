#include "genotype/frequencies.h"
// placeholder
void countAlleles(Workspace&) {}
void computeAlleleFrequencies(Workspace&) {}
