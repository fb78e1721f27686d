// Microbenchmarks of the hot functions of a run (Google Benchmark):
//   - formatRealInto on the value mixes the reports print, each with its decimals count, against
//     formatReal (the reference algorithm, a std::string per number);
//   - computePairStatistics on a tally of two 99-allele loci, one population and all pooled.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dataset/tally.h"
#include "stats/pairstats.h"
#include "textio/numberformat.h"

namespace {

struct Mix {
    int decimals;
    std::vector<float> values;
};

// Values shaped like one column of the reports, rounded to float as the statistics are.
Mix makeMix(int which) {
    std::mt19937_64 rng(12345 + static_cast<unsigned>(which));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::exponential_distribution<double> expo(0.3);
    Mix m;
    m.values.resize(1 << 14);
    for (float& v : m.values) {
        double u = unit(rng);
        switch (which) {
        case 0:  // T(IJ): two-locus counts, multiples of a half
            m.decimals = 1;
            v = static_cast<float>(std::floor(expo(rng) * 4) / 2);
            break;
        case 1:  // D(IJ): small signed values
            m.decimals = 5;
            v = static_cast<float>((u - 0.5) * 0.02 * unit(rng));
            break;
        case 2:  // R(IJ): correlations
            m.decimals = 5;
            v = static_cast<float>((u - 0.5) * 2 * unit(rng));
            break;
        case 3:  // chi-square values
            m.decimals = 2;
            v = static_cast<float>(expo(rng) * expo(rng));
            break;
        case 4:  // probabilities, never below 0.0001
            m.decimals = 4;
            v = static_cast<float>(std::max(0.0001, u * u));
            break;
        case 5:  // allele frequencies: copies over twice the typed individuals
            m.decimals = 3;
            v = static_cast<float>(std::floor(u * u * 818) / 818.0);
            break;
        default:  // Ohta components
            m.decimals = 5;
            v = static_cast<float>(u * 1e-3);
            break;
        }
    }
    return m;
}

const char* const kMixNames[] = {"T(IJ) 5:1",       "D(IJ) 8:5",     "R(IJ) 8:5", "chi-square 7:2",
                                 "probability 6:4", "frequency 5:3", "Ohta 7:5"};

void BM_formatRealInto(benchmark::State& state) {
    const Mix mix = makeMix(static_cast<int>(state.range(0)));
    state.SetLabel(kMixNames[state.range(0)]);
    char out[kMaxRealText];
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatRealInto(out, mix.values[i], mix.decimals));
        benchmark::ClobberMemory();
        i = (i + 1) & (mix.values.size() - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_formatRealInto)->DenseRange(0, 6);

void BM_formatReal(benchmark::State& state) {
    const Mix mix = makeMix(static_cast<int>(state.range(0)));
    state.SetLabel(kMixNames[state.range(0)]);
    std::size_t i = 0;
    for (auto _ : state) {
        std::string s = formatReal(mix.values[i], mix.decimals);
        benchmark::DoNotOptimize(s.data());
        i = (i + 1) & (mix.values.size() - 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_formatReal)->DenseRange(0, 6);

// Two loci of 99 alleles with a skewed spectrum, half of the second locus's alleles copied from
// the first (some disequilibrium), `individuals` typed at both.
PairTally makeTally(int individuals, unsigned seed) {
    constexpr int k = 99;
    std::mt19937 rng(seed);
    std::vector<double> weights(k);
    for (int i = 0; i < k; ++i) weights[static_cast<std::size_t>(i)] = 1.0 / (i + 1);
    std::discrete_distribution<int> allele(weights.begin(), weights.end());
    std::bernoulli_distribution copy(0.3);
    PairTally t;
    t.reset(k, k);
    for (int n = 0; n < individuals; ++n) {
        AlleleCode a1 = static_cast<AlleleCode>(allele(rng) + 1), a2 = static_cast<AlleleCode>(allele(rng) + 1);
        AlleleCode b1 = copy(rng) ? a1 : static_cast<AlleleCode>(allele(rng) + 1);
        AlleleCode b2 = static_cast<AlleleCode>(allele(rng) + 1);
        t.add(Genotype{a1, a2}, Genotype{b1, b2});
    }
    return t;
}

void BM_computePairStatistics(benchmark::State& state) {
    const int individuals = static_cast<int>(state.range(0));
    const PairTally tally = makeTally(individuals, 7);
    std::vector<float> freqA(static_cast<std::size_t>(tally.kA) + 1), freqB(static_cast<std::size_t>(tally.kB) + 1);
    for (int i = 1; i <= tally.kA; ++i)
        freqA[static_cast<std::size_t>(i)] =
            static_cast<float>(tally.allelesA[static_cast<std::size_t>(i)]) / (2.0f * static_cast<float>(tally.n));
    for (int j = 1; j <= tally.kB; ++j)
        freqB[static_cast<std::size_t>(j)] =
            static_cast<float>(tally.allelesB[static_cast<std::size_t>(j)]) / (2.0f * static_cast<float>(tally.n));
    const bool pooled = state.range(1) != 0;
    state.SetLabel(pooled ? "pooled" : "one population");
    PairStatistics out;
    OhtaSums ohta;
    for (auto _ : state) {
        computePairStatistics(tally, freqA.data(), freqB.data(), pooled ? nullptr : &ohta, out);
        benchmark::DoNotOptimize(out.chiTotal);
    }
}
BENCHMARK(BM_computePairStatistics)->Args({17, 0})->Args({409, 0})->Args({16360, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
