#include "stats/pairstats.h"
// placeholder
void computePairStatistics(Workspace&, int16_t, int16_t, int16_t) {}
