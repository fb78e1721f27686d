#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support.h"
#include "textio/textio.h"

namespace {

// Reads from a file holding `bytes`; the failure state is checked and cleared by each test.
struct Reader {
    TextFile f;
    explicit Reader(const std::string& bytes) { openTextFor(f, bytes); }
    ~Reader() {
        clearPendingFailure();
        if (f.mode != TextFile::Mode::closed) closeFile(f);
        clearPendingFailure();
    }
};

std::string written(const std::function<void(TextFile&)>& write) {
    std::string path = makeTempDir() + "/out";
    TextFile f;
    bindFile(f, path);
    openWrite(f);
    write(f);
    closeFile(f);
    EXPECT_EQ(pendingFailure(), 0);
    return readFileBytes(path);
}

}  // namespace

TEST(TextBufferReal, ExamplesDigitForDigit) {
    struct Case {
        float v;
        int w, d;
        const char* text;
    } cases[] = {
        {0.5f, 5, 3, "0.500"},
        {0.0625f, 5, 3, "0.063"},
        {0.125f, 5, 2, " 0.12"},
        {0.25f, 6, 1, "   0.3"},
        {0.001234f, 7, 5, "0.00123"},
        {-0.000001f, 8, 5, "-0.00000"},
        {-0.25f, 8, 5, "-0.25000"},
        {12.345f, 4, 2, "12.35"},
        {0.9999f, 5, 3, "1.000"},
        {0.0f, 6, 4, "0.0000"},
        {0.00005f, 6, 4, "0.0000"},
        {0.00006f, 6, 4, "0.0001"},
        {10.0f, 5, 1, " 10.0"},
        {123456.789f, 7, 5, "123456.78910"},
        {99999.99f, 7, 2, "99999.99"},
        // Further cases of the same digit rules: carries into a new leading digit, negative
        // zero, a value just below 1, and more than ten integer digits.
        {-0.0f, 7, 5, "-0.00000"},
        {0.0999f, 4, 2, "0.10"},
        {9.9999f, 5, 2, "10.00"},
        {0.99999994f, 5, 3, "1.000"},
        {1.0f, 5, 3, "1.000"},
        {49.382717f, 4, 2, "49.38"},
        {123456789012.0f, 1, 1, "123456790500.0"},
    };
    for (const Case& c : cases) {
        TextBuffer b;
        b.real(c.v, c.w, c.d);
        EXPECT_EQ(b.bytes(), c.text) << c.v << ":" << c.w << ":" << c.d;
    }
}

TEST(WriteFields, WidthsPadOnTheLeftAndNeverCut) {
    const struct {
        long long n;
        int width;
        const char* text;
    } integers[] = {{42, 4, "  42"}, {12345, 3, "12345"}, {-7, 0, "-7"}};
    for (const auto& c : integers) {
        TextBuffer b;
        b.integer(c.n, c.width);
        EXPECT_EQ(b.bytes(), c.text) << c.n << ":" << c.width;
    }
    EXPECT_EQ(written([](TextFile& f) { writeString(f, "AB", 5); }), "   AB");
    EXPECT_EQ(written([](TextFile& f) { writeString(f, "ABC", 2); }), "ABC");
    EXPECT_EQ(written([](TextFile& f) { writeLineEnd(f); }), "\r\n");
}

TEST(ReadInt, TokensSignsAndTheEndOfInput) {
    Reader r("  12\r\n-7 +7 007\r\n");
    EXPECT_EQ(readInt(r.f), 12);
    EXPECT_EQ(readChar(r.f), '\r');  // the blank that ended the token is not consumed
    EXPECT_EQ(readInt(r.f), -7);
    EXPECT_EQ(readInt(r.f), 7);
    EXPECT_EQ(readInt(r.f), 7);
    EXPECT_EQ(readInt(r.f), 0);  // end of file: 0 without failure
    EXPECT_EQ(pendingFailure(), 0);
}

TEST(ReadInt, InvalidTokensFailWith106) {
    for (const char* text : {"12abc", "+", "-", "2147483648", "1.5", "x"}) {
        Reader r(std::string("  ") + text + "\r\n");
        readInt(r.f);
        EXPECT_EQ(pendingFailure(), 106) << text;
    }
    Reader edge("2147483647 -2147483648");
    EXPECT_EQ(readInt(edge.f), 2147483647);
    EXPECT_EQ(readInt(edge.f), -2147483647 - 1);
    EXPECT_EQ(pendingFailure(), 0);
}

TEST(ReadInt, LongTokenIsSplitAt255Bytes) {
    Reader r(std::string(255, '1') + "23");
    readInt(r.f);
    EXPECT_EQ(pendingFailure(), 106);  // 255 digits are out of range
    clearPendingFailure();
    EXPECT_EQ(readInt(r.f), 23);
}

TEST(ReadInt, FailureNamesTheFileAndLine) {
    Reader r("1\n2\n 12abc\n");  // made here: the death test's process ends without removing files
    EXPECT_EXIT(
        {
            readInt(r.f);
            readInt(r.f);
            readInt(r.f);
            ioCheck();
        },
        testing::ExitedWithCode(106),
        "Runtime error 106 at \\$[0-9A-F]{8}\ninvalid numeric format: .*line 3: \"12abc\"");
}

TEST(ReadReal, SyntaxAndEnd) {
    Reader r("0.05 and 1e-2 -3 1e .5");
    EXPECT_EQ(static_cast<double>(readReal(r.f)), 0.05);
    readReal(r.f);
    EXPECT_EQ(pendingFailure(), 106);
    clearPendingFailure();
    EXPECT_EQ(static_cast<double>(readReal(r.f)), 0.01);
    EXPECT_EQ(readReal(r.f), -3.0L);
    readReal(r.f);  // an exponent needs digits
    EXPECT_EQ(pendingFailure(), 106);
    clearPendingFailure();
    EXPECT_EQ(static_cast<double>(readReal(r.f)), 0.5);

    Reader blanks("   \r\n  ");
    EXPECT_EQ(readReal(blanks.f), 0.0L);  // the input ends after blanks: 0 without failure
    EXPECT_EQ(pendingFailure(), 0);
    readReal(blanks.f);  // already at the end: no number
    EXPECT_EQ(pendingFailure(), 106);
    clearPendingFailure();

    Reader ctrlz(
        " \x1a"
        "5");
    readReal(ctrlz.f);
    EXPECT_EQ(pendingFailure(), 106);
}

TEST(ReadString, BoundedAndLeavesTheLineEnd) {
    Reader r("ABCDEFG\r\nAB\r\n AB\tC\r\n");
    EXPECT_EQ(readString(r.f, 5), "ABCDE");
    EXPECT_EQ(readString(r.f, 5), "FG");
    skipLine(r.f);
    EXPECT_EQ(readString(r.f, 5), "AB");
    EXPECT_EQ(readChar(r.f), '\r');
    skipLine(r.f);
    EXPECT_EQ(readString(r.f, 10), " AB\tC");
    skipLine(r.f);
    EXPECT_EQ(readString(r.f, 5), "");  // end of file
    EXPECT_EQ(pendingFailure(), 0);

    Reader digits("ABCDEFG12 3");
    EXPECT_EQ(readString(digits.f, 5), "ABCDE");
    readInt(digits.f);  // the next read starts at the F
    EXPECT_EQ(pendingFailure(), 106);
}

TEST(SkipLine, EveryKindOfLineEnd) {
    for (const char* text : {"a\r\nb", "a\rb", "a\nb", "a\n\rb"}) {
        Reader r(text);
        skipLine(r.f);
        char c = readChar(r.f);
        if (std::string(text) == "a\n\rb")
            EXPECT_EQ(c, '\r');  // LF then CR is two line ends
        else
            EXPECT_EQ(c, 'b') << text;
    }
}

TEST(EndOfInput, Byte26EndsEveryRead) {
    Reader r("1 2\x1a 3\r\nxyz");
    EXPECT_EQ(readInt(r.f), 1);
    EXPECT_EQ(readInt(r.f), 2);
    EXPECT_TRUE(atEnd(r.f));
    EXPECT_EQ(readInt(r.f), 0);
    EXPECT_EQ(readString(r.f, 5), "");
    skipLine(r.f);
    EXPECT_TRUE(atEnd(r.f));
    EXPECT_EQ(readChar(r.f), '\x1a');  // readChar still hands the byte over
    EXPECT_EQ(pendingFailure(), 0);

    Reader empty("");
    EXPECT_TRUE(atEnd(empty.f));
    EXPECT_EQ(readChar(empty.f), '\x1a');  // physical end: 26, and no movement
    EXPECT_EQ(readChar(empty.f), '\x1a');
}

TEST(Files, ClosedAndWrongModeOperationsFail) {
    TextFile f;
    bindFile(f, "/nonexistent-dir/x");
    readInt(f);
    EXPECT_EQ(pendingFailure(), 103);
    clearPendingFailure();
    openRead(f);
    EXPECT_EQ(pendingFailure(), 3);
    clearPendingFailure();
    std::string dir = makeTempDir();
    bindFile(f, dir + "/missing");
    openRead(f);
    EXPECT_EQ(pendingFailure(), 2);
    clearPendingFailure();
    bindFile(f, dir);
    openRead(f);
    EXPECT_EQ(pendingFailure(), 5);  // a directory
    clearPendingFailure();

    TextFile out;
    bindFile(out, dir + "/w");
    openWrite(out);
    readInt(out);
    EXPECT_EQ(pendingFailure(), 104);
    clearPendingFailure();
    closeFile(out);
    Reader in("1");
    writeString(in.f, "1");
    EXPECT_EQ(pendingFailure(), 105);
}

TEST(Files, PendingFailureStopsLaterOperations) {
    std::string path = makeTempDir() + "/out";
    TextFile f;
    bindFile(f, path);
    openWrite(f);
    writeString(f, "kept");
    setFailure(106, "test");
    writeString(f, "dropped");
    clearPendingFailure();
    closeFile(f);
    EXPECT_EQ(readFileBytes(path), "kept");
}

TEST(Files, FullDeviceIsAWriteError) {
    TextFile f;
    bindFile(f, "/dev/full");
    openWrite(f);
    ASSERT_EQ(pendingFailure(), 0);
    writeString(f, "x");
    closeFile(f);
    EXPECT_EQ(pendingFailure(), 101);
    clearPendingFailure();
}

// A file of its own is written only when the name holds nothing or a plain file with no other
// link; anything else is reported and left as it was, and nothing it leads to is touched.
TEST(Files, OwnFileIsNeverReachedThroughALink) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/victim", "victim");
    struct Case {
        const char* name;
        int (*make)(const std::string& dir, const std::string& path);
        OwnFile found;
    } cases[] = {
        {"absent", [](const std::string&, const std::string&) { return 0; }, OwnFile::usable},
        {"plain",
         [](const std::string&, const std::string& p) {
             writeFileBytes(p, "old");
             return 0;
         },
         OwnFile::usable},
        {"symlink",
         [](const std::string& d, const std::string& p) { return ::symlink((d + "/victim").c_str(), p.c_str()); },
         OwnFile::symbolicLink},
        {"dangling",
         [](const std::string& d, const std::string& p) { return ::symlink((d + "/made").c_str(), p.c_str()); },
         OwnFile::symbolicLink},
        {"hardlink",
         [](const std::string& d, const std::string& p) { return ::link((d + "/victim").c_str(), p.c_str()); },
         OwnFile::otherLinks},
        {"fifo", [](const std::string&, const std::string& p) { return ::mkfifo(p.c_str(), 0600); },
         OwnFile::notPlainFile},
        {"directory", [](const std::string&, const std::string& p) { return ::mkdir(p.c_str(), 0700); },
         OwnFile::notPlainFile},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.name;
        ASSERT_EQ(c.make(dir, path), 0) << c.name;
        EXPECT_EQ(checkOwnFile(path), c.found) << c.name;
        TextFile f;
        bindFile(f, path);
        EXPECT_EQ(openWriteOwnFile(f), c.found) << c.name;
        EXPECT_EQ(pendingFailure(), 0) << c.name;
        if (c.found == OwnFile::usable) {
            writeString(f, "new");
            closeFile(f);
            EXPECT_EQ(readFileBytes(path), "new") << c.name;
        } else {
            EXPECT_EQ(f.mode, TextFile::Mode::closed) << c.name;
        }
    }
    EXPECT_EQ(readFileBytes(dir + "/victim"), "victim");
    EXPECT_FALSE(fileExists(dir + "/made"));
}

TEST(Files, LargeFilesPassThroughTheBuffers) {
    std::string text;
    for (int i = 0; i < 30000; ++i) text += std::to_string(i) + (i % 7 ? " " : "\r\n");
    Reader r(text);
    for (int i = 0; i < 30000; ++i) ASSERT_EQ(readInt(r.f), i);
    EXPECT_FALSE(atEnd(r.f));  // the trailing blank is still there
    skipLine(r.f);
    EXPECT_TRUE(atEnd(r.f));
}

TEST(ArithmeticFaults, EndTheRunWithTheirCodes) {
    volatile long double zero = 0, one = 1, big = 1e4000L, minusOne = -1;
    EXPECT_EXIT(
        {
            enableArithmeticFaults();
            volatile long double q = one / zero;
            (void)q;
        },
        testing::ExitedWithCode(200), "Runtime error 200 at \\$[0-9A-F]{8}\ndivision by zero");
    EXPECT_EXIT(
        {
            enableArithmeticFaults();
            volatile long double q = std::sqrt(minusOne);
            (void)q;
        },
        testing::ExitedWithCode(207), "Runtime error 207");
    EXPECT_EXIT(
        {
            enableArithmeticFaults();
            volatile double q = static_cast<double>(big * big);
            (void)q;
        },
        testing::ExitedWithCode(205), "Runtime error 205");
}

// What was written before a run-time error reaches its file, although it was still buffered.
TEST(Files, BufferedOutputReachesTheFileWhenTheRunEnds) {
    std::string path = makeTempDir() + "/report";
    EXPECT_EXIT(
        {
            TextFile f;
            bindFile(f, path);
            openWrite(f);
            writeString(f, "written before the error");
            writeLineEnd(f);
            setFailure(106, "a test failure");
            ioCheck();
        },
        testing::ExitedWithCode(106),
        "Runtime error 106 at \\$[0-9A-F]{8}\ninvalid numeric format: a test failure\n\n");
    EXPECT_EQ(readFileBytes(path), "written before the error\r\n");
}
