#include "reports/ohtareport.h"
// placeholder
void writeOhtaHeading(Workspace&) {}
void writeOhtaRow(Workspace&, int16_t, int16_t, float, float, float, float, float) {}
