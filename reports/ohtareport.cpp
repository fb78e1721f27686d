/*
 * Writes the table of Ohta's variance components into the caller's TextBuffer: the heading once,
 * then a row for each locus pair under it. The two functions share no state, only column
 * positions, so a change to the spacing of one needs the same change in the other.
 */
#include "reports/ohtareport.h"

#include <string>

void writeOhtaHeading(TextBuffer& f) {
    const std::string stars(80, '*');
    const std::string rule(80, '-');
    f.line(stars);
    f.line("VARIANCE COMPONENTS OF LINKAGE DESEQUILIBRIUM");
    f.line(rule);
    f.line(std::string(19, ' ') + "WITHIN SUBPOPULATION" + std::string(4, ' ') + "BETWEEN SUBPOPULATION" +
           std::string(4, ' ') + "TOTAL POPULATION");
    f.line("LOCI COMPARATED" + std::string(9, ' ') + "COMPONENTS" + std::string(14, ' ') + "COMPONENT");
    f.line(std::string(19, ' ') + std::string(20, '-') + std::string(4, ' ') + std::string(20, '-') +
           std::string(4, ' ') + std::string(16, '-'));
    f.line(std::string(21, ' ') + "D(IS)" + std::string(6, ' ') + "D\"(IS)" + std::string(7, ' ') + "D(ST)" +
           std::string(6, ' ') + "D\"(ST)" + std::string(10, ' ') + "D(IT)");
    f.line(rule);
}

// The names are not padded, so their lengths shift the values: two names of 5 characters put the
// first value at 2+5+3+5+4+2 = 21, where the heading has D(IS).
void writeOhtaRow(TextBuffer& f, std::string_view nameA, std::string_view nameB, const OhtaComponents& c) {
    f.text("  ");
    f.text(nameA);
    f.text(" - ");
    f.text(nameB);
    f.text("    ");
    f.text("  ");
    f.real(c.dIS, 7, 5);
    f.text("  ");
    f.real(c.dPrimeIS, 7, 5);
    f.text("      ");
    f.text("  ");
    f.real(c.dST, 7, 5);
    f.text("  ");
    f.real(c.dPrimeST, 7, 5);
    f.text("      ");
    f.text("   ");
    f.real(c.dIT, 7, 5);
    f.lineEnd();
}
