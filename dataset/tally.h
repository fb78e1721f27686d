// The two-locus tally of a locus pair: composite (phase-unknown) two-locus counts T(i, j), allele
// copies and homozygotes at each locus, among the individuals typed at both loci.
//
// Every counted individual adds two units of T: a homozygote at both loci 2 to one cell, a
// single heterozygote 1 to each of two cells, a double heterozygote 0.5 to each of its four
// allele combinations; that is, T(i, j) is half the sum over individuals of the copies of i
// times the copies of j.  T is kept in half units as integers, so every sum is exact in any
// order, and read as the float the counts give.  A tally is kept for one population and another
// for all populations of the pair pooled; both are values of this one type.
#pragma once

#include <cstdint>
#include <vector>

#include "dataset/dataset.h"

struct PairTally {
    int32_t kA = 0;                        // allele count of the first locus: codes 1..kA
    int32_t kB = 0;                        // of the second locus
    int32_t n = 0;                         // individuals typed at both loci
    std::vector<int32_t> halves;           // 2 T(i, j) at [i * (kB + 1) + j]
    std::vector<int32_t> allelesA, homsA;  // [i]: copies of allele i of the first locus, homozygotes for it
    std::vector<int32_t> allelesB, homsB;  // [j]: the same at the second locus
    std::vector<int32_t> countedB;         // clear()'s own: the alleles of the second locus counted

    // Sizes the tally for two loci of kA and kB alleles, every count zero.
    void reset(int32_t allelesOfA, int32_t allelesOfB);
    // Zeroes every count; touches only the cells that can be non-zero.
    void clear();

    std::size_t cell(int i, int j) const {
        return static_cast<std::size_t>(i) * (static_cast<std::size_t>(kB) + 1) + static_cast<std::size_t>(j);
    }
    // T(i, j), exactly (a multiple of 0.5 far below 2^24).
    float t(int i, int j) const { return static_cast<float>(halves[cell(i, j)]) * 0.5f; }

    // Adds one individual typed at both loci.
    void add(Genotype a, Genotype b) {
        const int a1 = a.first, a2 = a.second, b1 = b.first, b2 = b.second;
        halves[cell(a1, b1)] += 1;
        halves[cell(a2, b1)] += 1;
        halves[cell(a1, b2)] += 1;
        halves[cell(a2, b2)] += 1;
        allelesA[static_cast<std::size_t>(a1)] += 1;
        allelesA[static_cast<std::size_t>(a2)] += 1;
        allelesB[static_cast<std::size_t>(b1)] += 1;
        allelesB[static_cast<std::size_t>(b2)] += 1;
        if (a1 == a2) homsA[static_cast<std::size_t>(a1)] += 1;
        if (b1 == b2) homsB[static_cast<std::size_t>(b1)] += 1;
        n += 1;
    }
    // Adds every count of another tally of the same loci.
    void addAll(const PairTally& other);
};

// Tallies the individuals of population p at the loci (locusA, locusB) into `pop`, and the same
// individuals into `pooled`.
void tallyPopulation(const DataSet& data, int p, int locusA, int locusB, PairTally& pop, PairTally& pooled);
// Zeroes the tally that tallyPopulation made of population p in `pop`, by visiting the same
// individuals again: cheaper than clear() when a population has fewer individuals than the
// tally has allele pairs.
void untallyPopulation(const DataSet& data, int p, int locusA, int locusB, PairTally& pop);

// Tallies every individual of the data set at the two loci into `pooled` (reset for them).
void tallyAll(const DataSet& data, int locusA, int locusB, PairTally& pooled);
