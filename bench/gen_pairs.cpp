// Writes a pairs table shaped as `ldsub table` writes it, for benchmarks of `ldsub plot`:
//   gen_pairs LOCI POPULATIONS [SEED] > data.pairs.tsv
//   gen_pairs --summary LOCI POPULATIONS [SEED] > data.summary.tsv   (its summary table)
// Rows in the table's order (pairs A < B, within a pair the populations, then pooled, then
// combined); about 3 % of the rows without a test, p uniform with one pair in ten carrying
// disequilibrium, p_perm floored at 1e-4.  The same arguments give the same bytes.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fills the rows from one generator and gathers their text in one buffer. main reads the
// arguments, seeds state, and then either calls summary or writes the pairs table itself. Both
// walk the pairs, draw values through next and uniform, append fields through the put functions,
// and flush when the buffer passes 4 MiB and once at the end. Because the draws share state,
// adding, removing or reordering one changes the values after it. The statistics are invented
// column by column and are not computed from genotypes.
uint64_t state;

// splitmix64: small, fast, and the same on every platform.
uint64_t next() {
    // The odd step takes state through all 2^64 values before one repeats; unsigned wraparound is
    // intended.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// The top 53 bits fill a double exactly, so the result lies in [0, 1): it can be 0 but never 1,
// which is why the logarithms further down guard against 0.
double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::string out;

void put(const char* s) { out += s; }
void put(const std::string& s) { out += s; }
void putInt(long v) {
    char t[24];
    // to_chars ignores the locale and writes no terminator, so the returned end pointer sets the
    // length. A 64-bit value takes at most 20 characters.
    out.append(t, std::to_chars(t, t + sizeof t, v).ptr);
}
void putReal(double v, int digits) {
    char t[40];
    // The digits are significant ones, not decimals: with 6, 0.00012345678 becomes 0.000123457.
    out.append(t, std::to_chars(t, t + sizeof t, v, std::chars_format::general, digits).ptr);
}
void putFloat(float v) {
    char t[40];
    // Without a precision, to_chars gives the shortest text that reads back as the same float.
    out.append(t, std::to_chars(t, t + sizeof t, v).ptr);
}
void flush() {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
}

}  // namespace

// One row per pair, as PREFIX.summary.tsv has it.
int summary(int loci, int pops) {
    std::vector<std::string> locusNames;
    // Adding 1000 and dropping the leading 1 pads with zeros: l = 7 gives 1007, then L007.
    for (int l = 0; l < loci; ++l) locusNames.push_back("L" + std::to_string(1000 + l).substr(1));
    put("locus_a\tlocus_b\tpopulations\tpopulations_ld\tpopulations_ld_q\tcombined_p_perm\tcombined_q_bh_perm\t"
        "pooled_p_perm\tmean_r_common\td2_is\td2_st\twithin_share\n");
    // The cast comes before the product, so a large locus count cannot overflow int. Twenty loci
    // give 190 pairs.
    const double pairs = static_cast<double>(loci) * (loci - 1) / 2;
    for (int a = 0; a + 1 < loci; ++a)
        for (int b = a + 1; b < loci; ++b) {
            const bool linked = next() % 10 == 0;
            // Zero to two populations count as untested, so 40 populations give 38 to 40.
            const long tested = pops - static_cast<long>(next() % 3);
            long ld = 0, ldq = 0;
            for (long p = 0; p < tested; ++p) {
                double u = uniform();
                // One draw is held against both thresholds, the second being the stricter, so ldq
                // never exceeds ld.
                if (linked ? u < 0.6 : u < 0.05) ++ld;
                if (linked ? u < 0.2 : u < 0.001) ++ldq;
            }
            // A linked pair lands between 1e-4 and 1e-3, with draws below 0.1 resting on the
            // floor.
            const double pc = linked ? std::max(1e-4, 1e-3 * uniform()) : uniform();
            put(locusNames[static_cast<std::size_t>(a)]);
            put("\t");
            put(locusNames[static_cast<std::size_t>(b)]);
            put("\t");
            putInt(tested);
            put("\t");
            putInt(ld);
            put("\t");
            putInt(ldq);
            put("\t");
            putReal(pc, 6);
            put("\t");
            // With 190 pairs the factor is 4.75, so 1e-4 becomes 4.75e-4 and 0.5 is capped at 1.
            putReal(std::min(1.0, pc * pairs / 40), 6);
            put("\t");
            putReal(linked ? 1e-4 : uniform(), 6);
            put("\t");
            putFloat(static_cast<float>(uniform() * (linked ? 0.5 : 0.1)));
            put("\t");
            // Both are kept because the share below needs them again: 0.015 and 0.005 give 0.75.
            const double is = uniform() * 0.02, st = uniform() * 0.01;
            putFloat(static_cast<float>(is));
            put("\t");
            putFloat(static_cast<float>(st));
            put("\t");
            // The tiny term keeps the division defined when both draws are 0.
            putFloat(static_cast<float>(is / (is + st + 1e-12)));
            put("\n");
            if (out.size() > (1 << 22)) flush();
        }
    flush();
    // The stream's error flag stays set once a write has failed, so an earlier failed flush still
    // shows here.
    return std::ferror(stdout) ? 1 : 0;
}

int main(int argc, char** argv) {
    const bool summaryTable = argc > 1 && std::string(argv[1]) == "--summary";
    if (summaryTable) {
        // After the shift argv[1] is LOCI in both modes, and the count check below serves both.
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: gen_pairs [--summary] LOCI POPULATIONS [SEED]\n");
        return 64;
    }
    const int loci = std::atoi(argv[1]);
    const int pops = std::atoi(argv[2]);
    state = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 12;
    if (summaryTable) return summary(loci, pops);
    std::vector<std::string> locusNames, popNames;
    for (int l = 0; l < loci; ++l) locusNames.push_back("L" + std::to_string(1000 + l).substr(1));
    for (int p = 0; p < pops; ++p) popNames.push_back("Pop" + std::to_string(100 + p).substr(1));
    const double pairs = static_cast<double>(loci) * (loci - 1) / 2;

    put("scope\tpopulation\tlocus_a\tlocus_b\tn\tallele_pairs\tr_common\tvariance\tchisq\tdf\tp\tp_report\t"
        "p_bonferroni\tq_bh\tp_perm\tq_bh_perm\tstatus\n");
    for (int a = 0; a + 1 < loci; ++a)
        for (int b = a + 1; b < loci; ++b) {
            const bool linked = next() % 10 == 0;
            double sumLog = 0;
            int tested = 0;
            long nTotal = 0;
            // The extra round at p == pops writes the pooled row.
            for (int p = 0; p <= pops; ++p) {
                const bool pooled = p == pops;
                // A population gets 3 to 50 individuals, the pooled row 1281 to 1350.
                const long n = pooled ? 1350 - static_cast<long>(next() % 70) : 3 + static_cast<long>(next() % 48);
                put(pooled ? "pooled\tNA\t" : "subpop\t");
                if (!pooled) {
                    put(popNames[static_cast<std::size_t>(p)]);
                    put("\t");
                }
                put(locusNames[static_cast<std::size_t>(a)]);
                put("\t");
                put(locusNames[static_cast<std::size_t>(b)]);
                put("\t");
                putInt(n);
                put("\t");
                putInt(4 + static_cast<long>(next() % 400));
                put("\t");
                const float r = static_cast<float>(uniform() * (linked ? 0.9 : 0.3));
                putFloat(r);
                put("\t");
                putFloat(static_cast<float>(uniform() * 0.01));
                put("\t");
                // For n <= 3 the second draw is skipped, so the sequence of draws depends on n.
                if (n <= 3 || next() % 33 == 0) {
                    put("NA\t0\tNA\tNA\tNA\tNA\tNA\tNA\tno_test\n");
                    // Leaving here keeps the row out of sumLog, tested and nTotal, so the combined
                    // row covers tested populations only.
                    continue;
                }
                const long df = 4 + static_cast<long>(next() % 300);
                const double u = uniform();
                // The twelfth power pushes p towards 0: a draw of 0.5 gives about 2.4e-4, and
                // draws below about 0.46 fall under 1e-4.
                const double pv = linked ? std::pow(u, 12.0) : u;
                // The value merely grows as p shrinks and is no true quantile: df 50 with p = 1e-4
                // gives 170. The added 1e-300 keeps the logarithm finite at p = 0.
                putFloat(static_cast<float>(df + 30 * -std::log10(pv + 1e-300)));
                put("\t");
                putInt(df);
                put("\t");
                putReal(pv, 6);
                put("\t");
                putFloat(static_cast<float>(pv < 1e-4 ? 1e-4 : pv));
                put("\t");
                putReal(std::min(1.0, pv * pairs), 6);
                put("\t");
                putReal(std::min(1.0, pv * 40), 6);
                put("\t");
                const double perm = std::max(pv, 1e-4);
                putReal(perm, 6);
                put("\t");
                // The factor is held at 1 or more so that q is not below p_perm: 190 pairs give
                // 9.5, while 10 pairs give 1 instead of 0.5.
                putReal(std::min(1.0, perm * std::max(1.0, pairs / 20)), 6);
                put("\tok\n");
                if (!pooled) {
                    sumLog += std::log(std::max(pv, 1e-300));
                    ++tested;
                    nTotal += n;
                }
            }
            put("combined\tNA\t");
            put(locusNames[static_cast<std::size_t>(a)]);
            put("\t");
            put(locusNames[static_cast<std::size_t>(b)]);
            put("\t");
            putInt(nTotal);
            put("\tNA\tNA\tNA\t");
            // This is Fisher's combination, minus twice the sum of ln p on two degrees of freedom
            // per test: p values of 0.1 and 0.01 give about 13.8 on 4.
            putFloat(static_cast<float>(-2 * sumLog));
            put("\t");
            putInt(2 * tested);
            put("\t");
            // Drawn afresh, so this p does not follow from the chisq and df written just before
            // it.
            const double pc = linked ? 1e-12 * uniform() : uniform();
            putReal(pc, 6);
            put("\tNA\t");
            putReal(std::min(1.0, pc * pairs), 6);
            put("\t");
            putReal(std::min(1.0, pc * 20), 6);
            put("\t");
            putReal(std::max(pc, 1e-4), 6);
            put("\t");
            putReal(std::min(1.0, std::max(pc, 1e-4) * std::max(1.0, pairs / 20)), 6);
            put("\tok\n");
            if (out.size() > (1 << 22)) flush();
        }
    flush();
    return std::ferror(stdout) ? 1 : 0;
}
