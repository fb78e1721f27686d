// Whole reports of the real example data sets, compared with reviewed golden files
// (tests/golden/regen.sh writes them anew).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support.h"

namespace {

std::string gunzip(const std::string& path) {
    std::string command = "gzip -dc '" + path + "'";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return "";
    std::string data;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) data.append(buf, n);
    ::pclose(p);
    return data;
}

struct Reports {
    RunResult run;
    std::string ld, freq, ohta, tempo;
};

Reports runAll(const std::string& inputBytes, const std::string& name) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/" + name, inputBytes);
    Reports r;
    r.run = runLdsub(dir, "y\ny\n0.05\ny\ny\n" + name + "\nld.txt\nfreq.txt\nohta.txt\n", 600);
    if (r.run.status != 0) return r;
    r.ld = readFileBytes(dir + "/ld.txt");
    r.freq = readFileBytes(dir + "/freq.txt");
    r.ohta = readFileBytes(dir + "/ohta.txt");
    r.tempo = readFileBytes(dir + "/tempo");
    return r;
}

std::string golden(const std::string& file) { return sourceDir() + "/tests/golden/" + file; }

// Reports differ in size by megabytes; show where they first part instead of the whole text.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "";
    std::size_t from = i < 200 ? 0 : i - 200;
    return "first difference at byte " + std::to_string(i) + "\n--- got:\n" + a.substr(from, 400) + "\n--- golden:\n" +
           b.substr(from, 400);
}

void expectGolden(const std::string& set) {
    Reports r = runAll(readFileBytes(sourceDir() + "/examples/" + set + ".txt"), set + ".txt");
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(firstDifference(r.ld, gunzip(golden(set + ".ld.txt.gz"))), "") << set << " LD report";
    EXPECT_EQ(firstDifference(r.freq, readFileBytes(golden(set + ".freq.txt"))), "") << set << " frequency table";
    EXPECT_EQ(firstDifference(r.ohta, readFileBytes(golden(set + ".ohta.txt"))), "") << set << " Ohta report";
    // The scratch file keeps the detailed tables of the last pair, which close the LD report.
    ASSERT_FALSE(r.tempo.empty());
    EXPECT_EQ(r.ld.substr(r.ld.size() - r.tempo.size()), r.tempo);
}

}  // namespace

TEST(Golden, NancyCats) { expectGolden("nancycats"); }

TEST(Golden, Microbov20) { expectGolden("microbov20"); }

// The same data with LF, lone CR, and CR LF followed by a byte 26 give the same reports.
TEST(Golden, LineEndVariantsReadTheSame) {
    std::string crlfText = readFileBytes(sourceDir() + "/examples/nancycats.txt");
    std::string lf, cr;
    for (std::size_t i = 0; i < crlfText.size(); ++i) {
        if (crlfText[i] == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n') {
            lf.push_back('\n');
            cr.push_back('\r');
            ++i;
        } else {
            lf.push_back(crlfText[i]);
            cr.push_back(crlfText[i]);
        }
    }
    Reports base = runAll(crlfText, "nancy.txt");
    ASSERT_EQ(base.run.status, 0) << base.run.err;
    std::string withGarbage = crlfText + "\x1a" + "this is never read 12abc\r\n";
    for (const std::string* variant : {&lf, &cr, &withGarbage}) {
        Reports r = runAll(*variant, "nancy.txt");
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_TRUE(r.ld == base.ld && r.freq == base.freq && r.ohta == base.ohta);
    }
}

// The LD report on the standard output: each pair's section follows its progress screen, in
// write order, and the bytes are those of the report file.
TEST(Golden, LdReportOnTheStandardOutput) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/nancy.txt", readFileBytes(sourceDir() + "/examples/nancycats.txt"));
    RunResult r = runLdsub(dir, "y\ny\n0.05\nn\nn\nnancy.txt\n\n", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string ld = gunzip(golden("nancycats.ld.txt.gz"));
    const std::string marker = "\r\n\r\n" + std::string(80, '*') + "\r\nANALYSIS OF LINKAGE";
    std::string twelve;
    for (int i = 0; i < 12; ++i) twelve += "\r\n";
    std::string expected = twelve + "               COMPUTING ALLELIC FREQUENCIES ...\r\n";
    std::size_t at = 0;
    while (at < ld.size()) {
        std::size_t next = ld.find(marker, at + 1);
        if (next == std::string::npos) next = ld.size();
        std::size_t nameAt = ld.find("BETWEEN ", at) + 8;
        std::string names = ld.substr(nameAt, ld.find("\r\n", nameAt) - nameAt);  // "A - B"
        std::size_t dash = names.find(" - ");
        expected += twelve + "COMPUTING LINKAGE DESEQUILIBRIA BETWEEN " + names.substr(0, dash) + "  -  " +
                    names.substr(dash + 3) + "\r\n" + ld.substr(at, next - at);
        at = next;
    }
    std::size_t start = r.out.find("LD output file:");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(firstDifference(r.out.substr(start + 15), expected), "");
}
