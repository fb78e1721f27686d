#include "reports/ldreport.h"
// placeholder
void writeLdHeader(Workspace&, int16_t, int16_t) {}
void writeLdSummaryRow(Workspace&, int16_t, int16_t, int16_t, float) {}
void writeLdDetail(Workspace&, int16_t, int16_t, int16_t) {}
