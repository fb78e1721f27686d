// Genepop files, read into a data set.
//
// Line 1 is the title, whatever it holds.  Locus names follow, one per line or several on a line
// separated by commas, up to the first separator line: as Genepop reads it, a line without a
// comma whose first blank-delimited word begins with `pop` in any case (`Pop`, `POP`, `pop 2`,
// `Population`, `Pop Borgou`; so a locus named `Pop1` must stand on a line with a comma).  Each population is a separator line and its individuals, one per line
// as `name , genotypes`: the name is what stands before the first comma, trimmed, and may be
// blank; the genotypes are separated by blanks or tabs and may continue on the following lines
// (a line without a comma), never split inside a genotype.
//
// A genotype of 4 digits is two 2-digit alleles, of 6 digits two 3-digit alleles; the first one
// of a locus that is not `0000`/`000000` fixes the locus's coding, and loci may differ.  A
// genotype with one allele 0 is stored as missing and counted in the summary.  Allele labels
// become codes 1..k per locus in ascending order; `Locus::labels` keeps each label as the file
// writes it (`091`, `05`).  A population is named after its last individual (Genepop's own
// convention), or `pop<N>` when that name is blank; individual names are kept.  A separator with
// no individual after it (in the middle or at the end) is a population without individuals, as
// Genepop counts it: kept, named `pop<N>`, and listed in the summary.
//
// Refused (exit status 1, naming the file and line): a blank line before the last line with
// content, haploid genotypes, a coding that changes within a locus, anything but digits where a
// genotype belongs, too few or too many genotypes, a file
// without loci or without a separator line.
#pragma once

#include <cstddef>
#include <string>

#include "dataset/dataset.h"
#include "formats/input.h"

// `refusalHint`, when not empty, ends every refusal's message (after a blank).
DataSet readGenepop(const unsigned char* bytes, std::size_t size, const std::string& name, InputSummary& summary,
                    const std::string& refusalHint = {});
