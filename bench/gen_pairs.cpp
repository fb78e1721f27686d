// Writes a pairs table shaped as `ldsub table` writes it, for benchmarks of `ldsub plot`:
//   gen_pairs LOCI POPULATIONS [SEED] > data.pairs.tsv
// Rows in the table's order (pairs A < B, within a pair the populations, then pooled, then
// combined); about 3 % of the rows without a test, p uniform with one pair in ten carrying
// disequilibrium.  The same arguments give the same bytes.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint64_t state;

// splitmix64: small, fast, and the same on every platform.
uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::string out;

void put(const char* s) { out += s; }
void put(const std::string& s) { out += s; }
void putInt(long v) {
    char t[24];
    out.append(t, std::to_chars(t, t + sizeof t, v).ptr);
}
void putReal(double v, int digits) {
    char t[40];
    out.append(t, std::to_chars(t, t + sizeof t, v, std::chars_format::general, digits).ptr);
}
void putFloat(float v) {
    char t[40];
    out.append(t, std::to_chars(t, t + sizeof t, v).ptr);
}
void flush() {
    std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gen_pairs LOCI POPULATIONS [SEED]\n");
        return 64;
    }
    const int loci = std::atoi(argv[1]);
    const int pops = std::atoi(argv[2]);
    state = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 12;
    std::vector<std::string> locusNames, popNames;
    for (int l = 0; l < loci; ++l) locusNames.push_back("L" + std::to_string(1000 + l).substr(1));
    for (int p = 0; p < pops; ++p) popNames.push_back("Pop" + std::to_string(100 + p).substr(1));
    const double pairs = static_cast<double>(loci) * (loci - 1) / 2;

    put("scope\tpopulation\tlocus_a\tlocus_b\tn\tallele_pairs\tr_common\tvariance\tchisq\tdf\tp\tp_report\t"
        "p_bonferroni\tq_bh\tstatus\n");
    for (int a = 0; a + 1 < loci; ++a)
        for (int b = a + 1; b < loci; ++b) {
            const bool linked = next() % 10 == 0;
            double sumLog = 0;
            int tested = 0;
            long nTotal = 0;
            for (int p = 0; p <= pops; ++p) {
                const bool pooled = p == pops;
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
                if (n <= 3 || next() % 33 == 0) {
                    put("NA\t0\tNA\tNA\tNA\tNA\tno_test\n");
                    continue;
                }
                const long df = 4 + static_cast<long>(next() % 300);
                const double u = uniform();
                const double pv = linked ? std::pow(u, 12.0) : u;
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
            putFloat(static_cast<float>(-2 * sumLog));
            put("\t");
            putInt(2 * tested);
            put("\t");
            const double pc = linked ? 1e-12 * uniform() : uniform();
            putReal(pc, 6);
            put("\tNA\t");
            putReal(std::min(1.0, pc * pairs), 6);
            put("\t");
            putReal(std::min(1.0, pc * 20), 6);
            put("\tok\n");
            if (out.size() > (1 << 22)) flush();
        }
    flush();
    return std::ferror(stdout) ? 1 : 0;
}
