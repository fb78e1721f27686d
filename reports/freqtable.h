// The allele frequency table report: per locus, the typed individuals and the frequency of every
// allele pooled and in each population, the populations side by side in blocks of ten.
#pragma once

#include "dataset/dataset.h"
#include "dataset/frequencies.h"
#include "textio/textbuffer.h"

void writeFreqTable(TextBuffer& out, const DataSet& data, const AlleleFrequencies& freqs);
