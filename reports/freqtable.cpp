#include "reports/freqtable.h"

#include <algorithm>

namespace {

// One block of up to ten populations, first..last (numbered from 1): the population heading
// line, then a section per locus with the pooled column and one column per population.
void writeBlock(TextBuffer& f, const DataSet& data, const AlleleFrequencies& freqs, int first, int last) {
    for (int p = first; p <= last; ++p) {
        f.text("    ");
        f.integer(p);
        f.text("  ");
    }
    f.lineEnd();
    for (int l = 0; l < data.locusCount(); ++l) {
        const Locus& locus = data.loci[static_cast<std::size_t>(l)];
        f.line(locus.name);
        f.text(" (N)");
        f.text("  ");
        f.integer(freqs.typedTotal(l), 4);
        for (int p = first; p <= last; ++p) {
            f.text("    ");
            f.integer(freqs.typed(p - 1, l), 3);
        }
        f.lineEnd();
        for (int a = 1; a <= locus.alleleCount; ++a) {
            f.text("  ");
            f.integer(a);
            f.text("  ");
            f.real(freqs.pooled(l)[a], 5, 3);
            for (int p = first; p <= last; ++p) {
                f.text("  ");
                f.real(freqs.population(p - 1, l)[a], 5, 3);
            }
            f.lineEnd();
        }
        f.lineEnd();
    }
    f.lineEnd();
}

}  // namespace

void writeFreqTable(TextBuffer& f, const DataSet& data, const AlleleFrequencies& freqs) {
    f.lineEnd();
    f.line("        ALLELIC FREQUENCIES IN SUBPOPULATIONS        ");
    f.lineEnd();
    f.lineEnd();
    // The first block's population heading continues this line.
    f.text("LOCUS  TOT");
    const int pops = data.popCount();
    for (int first = 1; first <= pops; first += 10) writeBlock(f, data, freqs, first, std::min(first + 9, pops));
}
