/*
 * Collects genotypes as one row per individual and turns them into locus columns at the end.
 * setLoci comes first, since the number of loci is the row width, and a population must be begun
 * before its individuals are added.
 */
#include "dataset/dataset.h"

#include <utility>

void DataSetBuilder::setLoci(std::vector<Locus> loci) {
    set_.loci = std::move(loci);
    for (std::size_t l = 0; l < set_.loci.size(); ++l) set_.loci[l].sourceIndex = static_cast<int32_t>(l);
}

void DataSetBuilder::beginPopulation(std::string name, int32_t declaredSize) {
    Population p;
    p.name = std::move(name);
    p.declaredSize = declaredSize;
    // Individuals are appended in order, so each population is one contiguous range starting at
    // the count so far.
    p.firstIndividual = set_.individualCount;
    p.sourceIndex = static_cast<int32_t>(set_.populations.size());
    set_.populations.push_back(std::move(p));
}

void DataSetBuilder::addIndividual(const Genotype* perLocus, std::string name) {
    rows_.insert(rows_.end(), perLocus, perLocus + set_.loci.size());
    if (!name.empty()) anyName_ = true;
    set_.individualNames.push_back(std::move(name));
    set_.populations.back().individualCount += 1;
    set_.individualCount += 1;
}

void DataSetBuilder::reserve(std::size_t individuals) {
    rows_.reserve(rows_.size() + individuals * set_.loci.size());
    set_.individualNames.reserve(set_.individualNames.size() + individuals);
}

DataSet DataSetBuilder::finish() {
    const std::size_t loci = set_.loci.size();
    const std::size_t n = static_cast<std::size_t>(set_.individualCount);
    set_.genotypes.assign(loci * n, Genotype{});
    // With 3 individuals and 2 loci, individual 1 at locus 1 moves from rows_[3] to genotypes[4].
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t l = 0; l < loci; ++l) set_.genotypes[l * n + i] = rows_[i * loci + l];
    // Unnamed individuals hold an empty name, keeping the indices aligned; the list goes only if
    // no name was given.
    if (!anyName_) set_.individualNames.clear();
    rows_.clear();
    rows_.shrink_to_fit();
    DataSet done = std::move(set_);
    // A move leaves the integer count as it was, so a fresh set is needed to start again from
    // zero.
    set_ = DataSet();
    anyName_ = false;
    return done;
}
