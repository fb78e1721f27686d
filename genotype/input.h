// The genotype input file: its header, the header skip of the pair passes, and the reading of
// genotype values shared by the first pass and the pair passes.
#pragma once

#include <cstdint>

#include "workspace/workspace.h"

// Reads the header from inputFile (open at its beginning) into popCount, locusCount, popName,
// sampleSize, locusName and nAlleles, leaving the file at the first genotype record.  A header
// beyond the data model or not laid out line by line ends the run (exit status 1) with a message
// naming the file and line.
void readInputHeader(Workspace& ws);

// Reads past the 1 + 2 * popCount + locusCount header lines of the re-opened inputFile.
void skipInputHeader(Workspace& ws);

// Reads one genotype value.  A value outside -32768..32767 is returned as 0 (missing).
int16_t readGenotypeValue(TextFile& f);

// True when inputFile has no byte left before its end (or a byte 26).  Every record that is still
// to come then reads as zeros, a missing genotype at every locus, so the readers stop counting at
// once instead of reading zeros for each declared individual; the current individual is set to
// all zeros, as reading such a record would leave it.
bool inputExhausted(Workspace& ws);

// True when v is an allele number of a locus declaring nAlleles alleles.
inline bool isAllele(int v, int nAlleles) { return v >= 1 && v <= nAlleles; }
