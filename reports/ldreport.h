// The LD report: pair headings and summary rows to ldFile, detailed tables to tempFile.
#pragma once

#include <cstdint>

#include "workspace/workspace.h"

void writeLdHeader(Workspace& ws, int16_t locusA, int16_t locusB);

// One summary row; when neither flag is set, screens the allele pairs and writes the detailed
// table when the overall probability or an allele pair is significant.
void writeLdSummaryRow(Workspace& ws, int16_t mode, int16_t locusA, int16_t locusB, float level);

void writeLdDetail(Workspace& ws, int16_t locusA, int16_t locusB, int16_t mode);
