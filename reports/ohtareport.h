// The Ohta variance components report.
#pragma once

#include <cstdint>

#include "workspace/workspace.h"

void writeOhtaHeading(Workspace& ws);
void writeOhtaRow(Workspace& ws, int16_t locusA, int16_t locusB, float dIS, float dPrimeIS,
                  float dST, float dPrimeST, float dIT);
