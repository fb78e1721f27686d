#include "genotype/input.h"
// placeholder
void readInputHeader(Workspace&) {}
void skipInputHeader(Workspace&) {}
int16_t readGenotypeValue(TextFile& f) { return static_cast<int16_t>(readInt(f)); }
