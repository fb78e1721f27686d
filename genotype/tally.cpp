#include "genotype/tally.h"
// placeholder
void tallyPair(Workspace&, int16_t, int16_t) {}
