// FSTAT files (`.dat`), read into a data set.
//
// Line 1 holds `np nl nu ndig` (populations, loci, the largest allele number, digits per allele)
// separated by blanks; then nl lines of locus names; then one line per individual: its
// population number (1..np) and per locus a genotype, an integer split into two alleles by
// 10^ndig (writers drop leading zeros: `102` with ndig 2 is 01/02).  A file whose genotypes all
// show a wider coding than ndig (Genepop's conversion writes ndig 2 and genotypes of 6 digits) is
// read with the width they show, and the summary says so.  0 is missing; a genotype
// with one allele 0 is stored as missing and counted in the summary.
//
// Populations are named by their number and appear in the order of their numbers; individuals
// keep their file order within a population and have no names.  Population numbers without
// individuals are left out (and counted in the summary).  Allele labels become codes 1..k per
// locus in ascending order; `Locus::labels` keeps each as ndig digits (`091` for ndig 3).
//
// Refused (exit status 1, naming the file and line): a first line that is not four numbers,
// ndig outside 1..3, a missing or blank locus name, a blank line before the last line with
// content, a line without one value per locus after the population number, a population number
// outside 1..np, an allele above nu, anything but digits where a number belongs.
#pragma once

#include <cstddef>
#include <string>

#include "dataset/dataset.h"
#include "formats/input.h"

DataSet readFstat(const unsigned char* bytes, std::size_t size, const std::string& name, InputSummary& summary);
