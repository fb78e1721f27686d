#include "stats/screen.h"
// placeholder
bool screenAllelePairs(Workspace&, int16_t, int16_t) { return false; }
