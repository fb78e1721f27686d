// Allele frequencies by gene counting: per population and locus among the individuals typed at
// the locus, and pooled over populations with each population weighted by its typed individuals.
//
// Frequencies are 32-bit floats: each is the extended-precision quotient of its count by twice
// the typed individuals, rounded to float.  The pooled frequency adds, population by population
// in order, the float weight typed/total times the population's frequency, in extended precision,
// rounding to float after every population's term.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dataset/dataset.h"

// Adds the allele copies of population p at locus l (2 per homozygote, 1 per heterozygote) to
// copies[code] (k + 1 entries); returns the individuals typed at the locus.
int32_t countAlleleCopies(const DataSet& data, int p, int l, int32_t* copies);

class AlleleFrequencies {
public:
    AlleleFrequencies() = default;
    // `threads` threads share the loci; the frequencies are the same for any number.
    explicit AlleleFrequencies(const DataSet& data, int threads = 1);

    // Frequencies of population p at locus l, indexed by allele code (slot 0 is unused).
    const float* population(int p, int l) const {
        const std::size_t locus = static_cast<std::size_t>(l);
        return freq_.data() + offset_[locus] * pops_ + static_cast<std::size_t>(p) * slots_[locus];
    }
    // The frequency of allele c at locus l in every population, population by population.
    const float* acrossPopulations(int l, int c) const {
        return across_.data() + (offset_[static_cast<std::size_t>(l)] + static_cast<std::size_t>(c)) * pops_;
    }
    // Pooled frequencies at locus l, indexed by allele code.
    const float* pooled(int l) const { return pooled_.data() + offset_[static_cast<std::size_t>(l)]; }
    // Individuals of population p typed at locus l, and their sum over populations.
    int32_t typed(int p, int l) const {
        return typed_[static_cast<std::size_t>(p) * loci_ + static_cast<std::size_t>(l)];
    }
    int32_t typedTotal(int l) const { return typedTotal_[static_cast<std::size_t>(l)]; }

private:
    std::size_t loci_ = 0;
    std::size_t pops_ = 0;
    std::size_t stride_ = 0;           // allele slots of one population, all loci
    std::vector<std::size_t> offset_;  // slot 0 of locus l within a population's block
    std::vector<std::size_t> slots_;   // slots of locus l: its alleles and slot 0
    // Locus by locus, and within a locus population by population: the populations of a locus
    // pair, taken one after another, read one stretch of memory per locus.
    std::vector<float> freq_;
    std::vector<float> pooled_;
    std::vector<float> across_;  // [slot * pops + p]
    std::vector<int32_t> typed_;
    std::vector<int32_t> typedTotal_;
};
