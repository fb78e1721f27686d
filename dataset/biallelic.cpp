/*
 * Turns each two-allele genotype column into three bit planes with one bit per individual, then
 * fills a pair's tally by counting bits in ANDed words. The constructor does the only pass over
 * the genotypes, one locus at a time, and the data set is not needed afterwards. tally() hands the
 * six planes of a pair to one of two counting routines that differ only in the population count
 * they use, and derives each cell from the sums returned.
 */
#include "dataset/biallelic.h"

#include <algorithm>
#include <bit>

#include "parallel/parts.h"

BiallelicPlanes::BiallelicPlanes(const DataSet& data, int threads) {
    // Rounded up: 130 individuals take (130 + 63) / 64 = 3 words.
    words_ = (static_cast<std::size_t>(data.individualCount) + 63) / 64;
    const std::size_t loci = static_cast<std::size_t>(data.locusCount());
    // Sized before the threads start, so each of them touches only the elements of its own loci.
    typed_.resize(loci);
    one_.resize(loci);
    two_.resize(loci);
    inParts(loci, threads, kLociPerThread, [&](std::size_t first, std::size_t last) {
        for (std::size_t l = first; l < last; ++l) {
            // A skipped locus keeps empty planes, which is what biallelic() tests.
            if (data.loci[l].alleleCount != 2) continue;
            typed_[l].assign(words_, 0);
            one_[l].assign(words_, 0);
            two_[l].assign(words_, 0);
            const Genotype* column = data.column(static_cast<int>(l));
            const std::size_t n = static_cast<std::size_t>(data.individualCount);
            // A word of each plane at a time, its bits gathered without a branch: a missing
            // genotype (codes 0 and 0) sets none of them.
            for (std::size_t w = 0; w < words_; ++w) {
                uint64_t typed = 0, one = 0, two = 0;
                // The last word stops at the last individual; its remaining bits stay zero in
                // every plane.
                const std::size_t end = std::min(n, (w + 1) * 64);
                for (std::size_t i = w * 64; i < end; ++i) {
                    const Genotype g = column[i];
                    // Genotype 1/1 sets all three bits, 1/2 sets typed and one, 2/2 sets typed
                    // alone.
                    const unsigned copies = unsigned{g.first == 1} + unsigned{g.second == 1};
                    const unsigned bit = static_cast<unsigned>(i % 64);
                    typed |= uint64_t{g.first != 0} << bit;
                    one |= uint64_t{copies >= 1} << bit;
                    two |= uint64_t{copies == 2} << bit;
                }
                typed_[l][w] = typed;
                one_[l][w] = one;
                two_[l][w] = two;
            }
        }
    });
}

namespace {

struct PlaneSums {
    // All sums run over the individuals typed at both loci; noneA and noneB count those without
    // allele 1, the homozygotes of allele 2.
    int64_t n = 0, copiesA = 0, copiesB = 0, twoA = 0, twoB = 0, noneA = 0, noneB = 0, product = 0;
};

struct Planes {
    // The typed, one and two planes of locus A, then of locus B; tally() fills them by position,
    // so the order matters.
    const uint64_t *ta, *oa, *wa, *tb, *ob, *wb;
};

// cA cB = (oneA + twoA)(oneB + twoB): the planes of an individual typed at one locus only are zero
// at the other.
template <class Count>
PlaneSums sumPlanes(const Planes& p, std::size_t words, Count count) {
    PlaneSums s;
    for (std::size_t w = 0; w < words; ++w) {
        const uint64_t both = p.ta[w] & p.tb[w];
        s.n += count(both);
        // A homozygote of allele 1 has its bit in both planes and so counts twice.
        s.copiesA += count(p.oa[w] & both) + count(p.wa[w] & both);
        s.copiesB += count(p.ob[w] & both) + count(p.wb[w] & both);
        s.twoA += count(p.wa[w] & both);
        s.twoB += count(p.wb[w] & both);
        // The complement also sets the bits of missing genotypes and those past the last
        // individual; the mask takes them out.
        s.noneA += count(both & ~p.oa[w]);
        s.noneB += count(both & ~p.ob[w]);
        s.product +=
            count(p.oa[w] & p.ob[w]) + count(p.oa[w] & p.wb[w]) + count(p.wa[w] & p.ob[w]) + count(p.wa[w] & p.wb[w]);
    }
    return s;
}

// The same with the processor's population count instruction, where it has one.
__attribute__((target("popcnt"))) PlaneSums sumPlanesPopcnt(const Planes& p, std::size_t words) {
    return sumPlanes(p, words, [](uint64_t v) { return static_cast<int64_t>(__builtin_popcountll(v)); });
}

PlaneSums sumPlanesPortable(const Planes& p, std::size_t words) {
    return sumPlanes(p, words, [](uint64_t v) { return static_cast<int64_t>(std::popcount(v)); });
}

}  // namespace

// Both loci must have planes, as biallelic() reports: words_ words are read from each without a
// check.
void BiallelicPlanes::tally(int locusA, int locusB, PairTally& t) const {
    const Planes planes{
        typed_[static_cast<std::size_t>(locusA)].data(), one_[static_cast<std::size_t>(locusA)].data(),
        two_[static_cast<std::size_t>(locusA)].data(),   typed_[static_cast<std::size_t>(locusB)].data(),
        one_[static_cast<std::size_t>(locusB)].data(),   two_[static_cast<std::size_t>(locusB)].data()};
    // Asked once, at the first call; the popcnt routine may run only where the processor has the
    // instruction.
    static const bool hasPopcnt = __builtin_cpu_supports("popcnt");
    const PlaneSums s = hasPopcnt ? sumPlanesPopcnt(planes, words_) : sumPlanesPortable(planes, words_);
    const int64_t n = s.n;
    t.reset(2, 2);
    t.n = static_cast<int32_t>(n);
    t.allelesA[1] = static_cast<int32_t>(s.copiesA);
    // Each individual carries two copies, so allele 2 has the rest: n = 10 and 7 copies of allele
    // 1 leave 13.
    t.allelesA[2] = static_cast<int32_t>(2 * n - s.copiesA);
    t.allelesB[1] = static_cast<int32_t>(s.copiesB);
    t.allelesB[2] = static_cast<int32_t>(2 * n - s.copiesB);
    t.homsA[1] = static_cast<int32_t>(s.twoA);
    t.homsA[2] = static_cast<int32_t>(s.noneA);
    t.homsB[1] = static_cast<int32_t>(s.twoB);
    t.homsB[2] = static_cast<int32_t>(s.noneB);
    // Twice T: the sums over individuals of cA cB, cA (2 - cB), (2 - cA) cB and (2 - cA)(2 - cB).
    t.halves[t.cell(1, 1)] = static_cast<int32_t>(s.product);
    // One individual with cA = 2 and cB = 1 has product 2, and the four cells get 2, 2, 0 and 0;
    // over all individuals they add up to 4n.
    t.halves[t.cell(1, 2)] = static_cast<int32_t>(2 * s.copiesA - s.product);
    t.halves[t.cell(2, 1)] = static_cast<int32_t>(2 * s.copiesB - s.product);
    t.halves[t.cell(2, 2)] = static_cast<int32_t>(4 * n - 2 * s.copiesA - 2 * s.copiesB + s.product);
}
