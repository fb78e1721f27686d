#include "stats/screen.h"

#include <cmath>

#include "stats/cellterms.h"
#include "stats/memo.h"
#include "stats/probability.h"

void screenAllelePairs(const PairStatistics& s, double level, AlleleScreen& out) {
    if (out.kA != s.kA || out.kB != s.kB) {
        out.kA = s.kA;
        out.kB = s.kB;
        out.chiSquare.assign(s.dij.size(), 0.0f);
        out.chiProb.assign(s.dij.size(), 0.0f);
        out.written_.clear();
    }
    for (std::size_t c : out.written_) out.chiSquare[c] = out.chiProb[c] = 0.0f;
    out.written_.clear();
    out.anySignificant = false;
    if (s.noData) return;

    int32_t significant = 0;
    // D(IJ) is non-zero only for alleles present at both loci; they are visited in ascending order.
    for (int32_t i : s.presentA)
        for (int32_t j : s.presentB) {
            const std::size_t c =
                static_cast<std::size_t>(i) * (static_cast<std::size_t>(s.kB) + 1) + static_cast<std::size_t>(j);
            if (s.dij[c] == 0) continue;
            // N R^2, with R^2 formed as exp(2 ln|R|) (and taken as 1 when R is 0).
            thread_local FloatMemo<double, 14> square;
            thread_local FloatMemo<float, 14> probability;
            out.chiSquare[c] =
                cellterms::alleleChiSquare(square.get(s.rij[c], [](float r) { return power(r, 2); }), s.n);
            out.chiProb[c] = probability.get(out.chiSquare[c], [](float x) { return chiSquareProbability(1, x); });
            out.written_.push_back(c);
            if (out.chiProb[c] <= level) ++significant;
        }
    out.anySignificant = significant >= 1;
}
