// The data set of a run: populations, loci, and the diploid genotype of every individual at
// every locus, read once from the input and then only read.
//
// Populations, loci and individuals are numbered from 0 in the containers.  Allele codes run
// from 1 to the locus's allele count; 0 marks a missing genotype, and a genotype is either
// missing at both positions or typed at both.  Genotypes are stored locus by locus, so that the
// two loci of a pair are read from two contiguous columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using AlleleCode = uint16_t;

// The largest allele code a data set can hold.
constexpr int32_t kMaxAlleleCode = 65535;
// The steps that go locus by locus on several threads give each thread at least this many loci:
// fewer would cost more to start a thread for than they take.
constexpr std::size_t kLociPerThread = 64;

struct Genotype {
    AlleleCode first = 0;
    AlleleCode second = 0;
    bool typed() const { return first != 0; }
};

struct Population {
    std::string name;
    int32_t declaredSize = 0;     // the sample size of the input (may exceed the records present)
    int32_t firstIndividual = 0;  // index of its first stored individual
    int32_t individualCount = 0;  // individuals stored; those declared but absent are missing everywhere
    int32_t sourceIndex = -1;     // its position in the input file (a selection keeps it)
    long line = 0;                // the input line its name comes from (0: none, as a number in FSTAT)
};

struct Locus {
    std::string name;
    int32_t alleleCount = 0;          // k: codes 1..k
    std::vector<std::string> labels;  // the allele label of code c at labels[c - 1]; empty: the code itself
    int32_t sourceIndex = -1;         // its position in the input file (a selection keeps it)
    long line = 0;                    // the input line its name comes from
    // Where the locus lies, from a locus map or a VCF's CHROM and POS; an empty chromosome: the
    // map does not place it.  The position is kept as written (bases or cM) and as a number.
    std::string chromosome;
    std::string position;
    double positionValue = 0;
    bool mapped() const { return !chromosome.empty(); }
    // The label of code c as the input wrote it.
    std::string label(int c) const {
        return labels.empty() ? std::to_string(c) : labels[static_cast<std::size_t>(c - 1)];
    }
};

struct DataSet {
    std::vector<Population> populations;
    std::vector<Locus> loci;
    int32_t individualCount = 0;
    std::vector<std::string> individualNames;  // one per stored individual, or empty when the format has none
    std::vector<Genotype> genotypes;           // [locus * individualCount + individual]

    int popCount() const { return static_cast<int>(populations.size()); }
    int locusCount() const { return static_cast<int>(loci.size()); }
    // The genotypes of every stored individual at locus l.
    const Genotype* column(int l) const {
        return genotypes.data() + static_cast<std::size_t>(l) * static_cast<std::size_t>(individualCount);
    }
};

// Builds a data set individual by individual (the order of the input), then stores the
// genotypes locus by locus.
class DataSetBuilder {
public:
    // Starts a population; individuals added from now on belong to it.
    void beginPopulation(std::string name, int32_t declaredSize);
    // Adds one individual with its genotype at every locus (as many as setLoci gave).
    void addIndividual(const Genotype* perLocus, std::string name = std::string());
    void setLoci(std::vector<Locus> loci);
    // Makes room for `individuals` more individuals at the loci setLoci gave, so that adding them
    // moves nothing.
    void reserve(std::size_t individuals);
    Population& currentPopulation() { return set_.populations.back(); }
    DataSet& dataSet() { return set_; }
    int32_t individuals() const { return set_.individualCount; }
    // The finished data set; the builder is left empty.
    DataSet finish();

private:
    DataSet set_;
    std::vector<Genotype> rows_;  // individual by individual
    bool anyName_ = false;
};
