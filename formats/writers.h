// Writing a data set: in the program's own input format (CR LF line ends, ready for the
// interactive program), as a Genepop file with 3-digit alleles (LF), and the two tables beside
// them: the allele codes with their labels, and the names that had to change.
//
// Names are chosen first (writtenNames), so that every writer and table uses the same ones.  The
// own format keeps 10 characters of a population name and 5 of a locus name: longer names are
// cut, and where two written names would be equal, the later ones end in a distinguishing
// suffix within the width (`Palestin~2`).  Genepop names lose their commas (each becomes `;`),
// a locus name that would read as a Pop line is written with a comma after it, and a blank locus
// name becomes `locus<N>`.  In both formats control characters in a name become blanks.  In a VCF
// a locus ID has no blanks or semicolons (each becomes `_`), a population name no control
// characters, and every sample a name of its own: the individual's (or, without names, its
// population's), the later of equal ones ending in `~2`, `~3`, ...  The
// writers assume a data set within the limits of the format (see convert.h).
#pragma once

#include <string>
#include <vector>

#include "dataset/dataset.h"
#include "formats/ownformat.h"
#include "textio/textfile.h"

enum class OutputFormat { ldsub, genepop, vcf };

struct NameChange {
    const char* kind;  // "population" or "locus"
    std::string original;
    std::string written;
};

struct WrittenNames {
    std::vector<std::string> populations;
    std::vector<std::string> loci;
    std::vector<std::string> samples;  // VCF only: one per individual
    std::vector<NameChange> changes;   // in file order, populations first
};

WrittenNames writtenNames(const DataSet& data, OutputFormat format);

// The whole data set; every individual stored is written, and a population's sample size is the
// number of its individuals written.
void writeOwnFormat(TextFile& f, const DataSet& data, const WrittenNames& names);
// `title` becomes line 1.  A locus with a label above 999 or a label 0 is written by its codes.  Individuals keep their names; a data set without individual names
// names each individual after its population, so that reading the file back gives the same
// population names.
void writeGenepop(TextFile& f, const DataSet& data, const WrittenNames& names, const std::string& title);

// A VCF 4.2 file that `bcftools view` reads: per locus a record whose REF and ALT are runs of `N`
// as long as each allele's label (codes 1..k: REF, then ALT in order; labels of bases are written
// as they are; labels that are not numbers from 1 to 100000 in ascending order, as runs as long as
// the codes), the locus's chromosome and position where they are a chromosome and a whole position,
// or else CHROM `un` and POS the locus's place in the data set; diploid unphased GT.
void writeVcf(TextFile& f, const DataSet& data, const WrittenNames& names, const std::string& source);
// `sample`, `population`: the population map of a VCF written by writeVcf.
void writePopulationMap(TextFile& f, const DataSet& data, const WrittenNames& names);

// `locus`, `code`, `label`, `copies` (allele copies in the data set), one row per allele code.
void writeCodesTable(TextFile& f, const DataSet& data, const WrittenNames& names);
// `kind`, `original`, `written`, one row per changed name.
void writeNamesTable(TextFile& f, const WrittenNames& names);

// The number a label stands for where every label of the locus is a number of at most 9 digits
// (Genepop, FSTAT, STRUCTURE, VCF lengths); otherwise (the own format, sequences, STANDARD data)
// the code itself.
int labelValue(const Locus& locus, int code);
bool numericLabels(const Locus& locus);
