#include "stats/ohta.h"
// placeholder
void computeOhtaComponents(Workspace&, int16_t, int16_t) {}
