// The allele frequency table report.
#pragma once

#include <string>

#include "workspace/workspace.h"

// Creates, writes and closes the frequency table file of the given name.
void writeFreqTable(Workspace& ws, const std::string& name);
