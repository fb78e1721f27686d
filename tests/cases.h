// Cases whose expected report text is shared by the unit tests of the statistics and writers and
// by the whole runs of the program.
#pragma once

#include <string>
#include <vector>

#include "tests/support.h"

// Ten individuals of one population at two loci of two alleles: five (1,1 | 2,2) and five
// (2,2 | 1,1).  Every R(IJ) comes out beyond +-1 and is stored as +-0.99999.
inline std::vector<TwoLocus> tenIndividuals() {
    std::vector<TwoLocus> g(5, TwoLocus{1, 1, 2, 2});
    g.insert(g.end(), 5, TwoLocus{2, 2, 1, 1});
    return g;
}

// Their records in the program's input format.
inline std::string tenRecords() {
    std::string s;
    for (int i = 0; i < 5; ++i) s += "1 1 2 2\n2 2 1 1\n";
    return s;
}

// The fields of their summary row after the name part, and the body of their detailed table
// (allele-pair lines and closing lines), with LF line ends.
const std::string kTenRowFields = "     10          0.99999       49.38     1    0.0001\n";
const std::string kTenDetailBody =
    "    1  -  1          0.0    -0.55556    -0.99999      10.00    0.0016\n"
    "    1  -  2         10.0     0.55556     0.99999      10.00    0.0016\n"
    "    2  -  1         10.0     0.55556     0.99999      10.00    0.0016\n"
    "    2  -  2          0.0    -0.55556    -0.99999      10.00    0.0016\n"
    "\n"
    "variance= 1.23457\n"
    "common correlation= 0.99999\n"
    "chi-square(1)=49.38\n"
    "prob.= 0.0001\n";

// The LD report's pair heading and a detailed table's head, CR LF line ends.
inline std::string ldHeader(const std::string& a, const std::string& b) {
    return crlf(
        "\n\n"
        "********************************************************************************\n"
        "ANALYSIS OF LINKAGE DESEQUILIBRIUM BETWEEN " +
        a + " - " + b +
        "\n"
        "\n"
        "********************************************************************************\n"
        "\n"
        "                 NUMBER OF      COMMON         CHI-\n"
        "  POPULATION      COMPARISONS    CORRELATION    SQUARE    D.F.    PROB.\n"
        "--------------------------------------------------------------------------------\n");
}

inline std::string detailHead(const std::string& pair, const std::string& who, int n) {
    return crlf(
        "\n\n"
        "********************************************************************************\n"
        "detailed output " +
        pair +
        "\n"
        "\n" +
        who +
        "\n"
        "********************************************************************************\n"
        "\n"
        "Sample size= " +
        std::to_string(n) +
        " individuals\n"
        "\n"
        "   ALLELES         T(IJ)      D(IJ)        R(IJ)   CHI-SQUARE   PROB.\n");
}
