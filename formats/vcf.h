// VCF and BCF files (plain or bgzipped), read with htslib into a data set.
//
// A locus is a record, named by its ID or else CHROM:POS; CHROM and POS place it.  Genotypes are
// diploid GT calls (phase ignored); `./.` and a call with one allele missing are missing, the
// latter counted in the summary; a haploid or polyploid call is refused with its record and
// sample.  Alleles are labelled by their length in bases (equal lengths merge, and the summary
// counts the merges) or, with --vcf-alleles sequence, by their sequence; codes 1..k follow the
// labels seen in typed genotypes in ascending order (by length, then sequence).  Records whose
// FILTER is neither PASS nor `.` are skipped and counted, unless --all-records.  Every sample is
// put in one population: a population map (--popmap) gives the populations.
//
// Refused (exit status 1): a file htslib cannot read, a header without samples or without GT,
// a sample name holding a tab or read as a missing value in a table, a record without GT, a
// symbolic allele (`<DEL>`, `*`) labelled by length, a file without records to read.
#pragma once

#include <cstddef>

// True when the bytes begin a VCF or BCF file, plain or compressed.
bool looksLikeVcf(const unsigned char* bytes, std::size_t size);
