// The input options shared by `ldsub table` and `ldsub convert`.
#include <CLI/CLI.hpp>
#include <string>

#include "cli/modes.h"
#include "formats/input.h"

// The parser holds references into `words` and `read`, and the each() callbacks capture `read`, so
// both records must outlive the parse. --from ends as a word that the caller still has to turn
// into a format; an option not given leaves its field of `read` untouched.
void addInputOptions(CLI::App& sub, InputWords& words, ReadOptions& read) {
    std::string keys;
    for (const std::string& k : formatKeys()) keys += (keys.empty() ? "" : "|") + k;
    sub.add_option("--from", words.from,
                   "Format of INPUT: ldsub, genepop, fstat, vcf (also BCF), structure, arlequin; auto (the default): "
                   "told by its content")
        ->check(CLI::IsMember(formatKeys()))
        ->option_text(keys);
    sub.add_option("--popmap", read.populationMap,
                   "Populations by sample name: lines of sample<TAB>population (needed for VCF; regroups Genepop, "
                   "STRUCTURE and Arlequin individuals)")
        ->option_text("FILE");
    sub.add_option("--locus-map", read.locusMap,
                   "Chromosome and position of each locus: lines of locus<TAB>chromosome<TAB>position")
        ->option_text("FILE");
    // Validators run in the order they are added, so each() sees only a word that check() has
    // accepted. The same order matters for the STRUCTURE options below.
    sub.add_option("--vcf-alleles", words.vcfAlleles,
                   "VCF alleles labelled by their length in bases (the default; equal lengths merge) or by sequence")
        ->check(CLI::IsMember({"length", "sequence"}))
        ->option_text("length|sequence")
        ->each([&read](const std::string& v) { read.vcfSequence = v == "sequence"; });
    sub.add_flag("--all-records", read.allRecords, "Read VCF records whose FILTER is neither PASS nor '.' too");
    sub.add_option("--structure-rows", words.structureRows, "STRUCTURE: rows per individual, 1 or 2 (default: told)")
        ->check(CLI::IsMember({"1", "2"}))
        ->option_text("1|2")
        ->each([&read](const std::string& v) { read.structureRows = v == "2" ? 2 : 1; });
    sub.add_option("--structure-columns", words.structureColumns,
                   "STRUCTURE: extra columns between the population and the alleles, 0 to 1000 (default: told)")
        ->check([](const std::string& v) -> std::string {
            // At most four digits reach std::stoi, so it cannot throw or overflow here or in the
            // callback below: "0007" is taken as 7, "1001" fails the range, and "10000" fails on
            // its length before any conversion.
            const bool digits = !v.empty() && v.size() <= 4 && v.find_first_not_of("0123456789") == std::string::npos;
            return digits && std::stoi(v) <= 1000 ? "" : v + " is not a whole number from 0 to 1000";
        })
        ->option_text("N")
        ->each([&read](const std::string& v) { read.structureColumns = std::stoi(v); });
}
