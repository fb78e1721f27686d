// The program's own input format, read into a data set.
//
// Line 1 holds the numbers of populations and loci; per population a name line (its first 10
// characters) and a sample-size line; per locus a line with the name in columns 1 to 5 and then
// the number of alleles; then one record per individual with two allele values per locus.  A
// value outside 1..k makes the genotype missing at that locus.  The header must hold exactly one
// item per line, a sample size cannot be negative, and a record must end its line: a file that
// breaks these rules, or lies beyond the limits, is refused (exit status 1) with a message naming
// the file and line; a token that is not a number ends the run with the invalid-number error (106).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dataset/dataset.h"
#include "textio/textfile.h"

// The interactive program's bounds, which its file format shares: populations, loci and alleles
// per locus; the widths of population and locus names; the length of a file name typed in its
// dialogue.
constexpr int32_t kInteractiveMaxPops = 40;
constexpr int32_t kInteractiveMaxLoci = 20;
constexpr int32_t kInteractiveMaxAlleles = 99;
constexpr std::size_t kOwnPopNameWidth = 10;
constexpr std::size_t kOwnLocusNameWidth = 5;
constexpr std::size_t kDialogueNameLength = 15;

struct OwnFormatLimits {
    int32_t maxPops;
    int32_t maxLoci;
    int32_t maxAlleles;
    bool sixteenBitCounts;  // counts and sample sizes must lie within -32768..32767
    // A file that ends inside its header is refused; otherwise the missing items read as 0.
    bool completeHeader;
    // A file whose records end before every declared individual has been read, or inside a
    // record, is refused; otherwise the values missing from a record read as 0 and the
    // individuals after the end are not stored.
    bool completeRecords;
};

// The interactive program: the bounds above, 16-bit counts.
constexpr OwnFormatLimits kInteractiveLimits{
    kInteractiveMaxPops, kInteractiveMaxLoci, kInteractiveMaxAlleles, true, false, false};
// The command-line modes: 32-bit counts, alleles up to the largest code a data set holds.  With
// counts this large, a header must be complete: a short file declaring two billion populations
// is refused at its end instead of being read as two billion empty ones; a file whose records
// stop short is refused too, so that a lost tail is not read as missing genotypes.
constexpr OwnFormatLimits kUnlimited{INT32_MAX, INT32_MAX, kMaxAlleleCode, false, true, true};

// Reads the whole file from f, open for reading at its beginning.
DataSet readOwnFormat(TextFile& f, const OwnFormatLimits& limits);
