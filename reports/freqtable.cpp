#include "reports/freqtable.h"
// placeholder
void writeFreqTable(Workspace&, const std::string&) {}
