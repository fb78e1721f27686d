// Alleles renumbered to those observed: at each locus the allele codes that occur in some typed
// genotype become 1..k' in ascending order, each keeping its label.  Every statistic of the data
// set is unchanged (an allele that occurs nowhere adds an exact zero to every sum), while tables
// sized by allele counts no longer depend on declared counts.
#pragma once

#include "dataset/dataset.h"

// `threads` threads share the loci; the result is the same for any number.
DataSet compactAlleles(DataSet data, int threads = 1);
