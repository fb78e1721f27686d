/*
 * Exercises the text input and output routines through real files and compares each result with
 * exact bytes or an exact failure status. Input tests write a byte string to a file, open it and
 * let successive reads move one shared position, so the order of calls within a test matters.
 * Output tests close the file before reading it back, because written text may still sit in a
 * buffer. Expected failures are caught and reduced to a status and text, with status 0 meaning
 * that nothing was thrown. Arithmetic faults and the end of a run are checked in child processes,
 * since they terminate the process.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support.h"
#include "textio/failurereport.h"
#include "textio/textio.h"

namespace {

// Reads from a file holding `bytes`.
struct Reader {
    TextFile f;
    explicit Reader(const std::string& bytes) { openTextFor(f, bytes); }
};

// Hands an open file to the callback and returns the bytes that ended up on disk. The close must
// come before the read, otherwise buffered output could be missing from the result. Each call
// makes its own temporary directory, so results never mix.
std::string written(const std::function<void(TextFile&)>& write) {
    std::string path = makeTempDir() + "/out";
    TextFile f;
    bindFile(f, path);
    openWrite(f);
    write(f);
    closeFile(f);
    return readFileBytes(path);
}

}  // namespace

// The width is a minimum: 12.345 at width 4 still gives the five characters 12.35. The digits come
// from the value rounded to ten significant digits, with zeros after them: the float nearest
// 123456.789 is 123456.7890625, which becomes 123456.7891 and then 123456.78910 at five decimals.
// The sign of a negative value stays even when every printed digit is zero.
TEST(TextBufferReal, ExamplesDigitForDigit) {
    struct Case {
        // The value is a float, so the nearest float decides the digits and not the decimal in the
        // source. 123456789012.0f is really 123456790528, whose ten leading digits are 1234567905,
        // hence 123456790500.0. Likewise 0.00005f lies just below the tie and prints as 0.0000.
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
    // Blanks before a token include line ends: after readChar takes the CR, the next readInt
    // passes the LF to reach -7. A leading plus sign and leading zeros are accepted, so +7 and 007
    // both give 7.
    Reader r("  12\r\n-7 +7 007\r\n");
    EXPECT_EQ(readInt(r.f), 12);
    EXPECT_EQ(readChar(r.f), '\r');  // the blank that ended the token is not consumed
    EXPECT_EQ(readInt(r.f), -7);
    EXPECT_EQ(readInt(r.f), 7);
    EXPECT_EQ(readInt(r.f), 7);
    // Only the final CR LF is left here. The inner check runs inside the callback, so both the
    // value and the absence of a failure are verified.
    EXPECT_EQ(failureOf([&] { EXPECT_EQ(readInt(r.f), 0); }).status, 0);  // end of file: 0 without failure
}

TEST(ReadInt, InvalidTokensFailWith106) {
    for (const char* text : {"12abc", "+", "-", "2147483648", "1.5", "x"}) {
        // A new Reader for each token keeps one failure from affecting the next case. The value
        // 2147483648 is one above the largest accepted integer.
        Reader r(std::string("  ") + text + "\r\n");
        EXPECT_EQ(failureOf([&] { readInt(r.f); }).status, 106) << text;
    }
    Reader edge("2147483647 -2147483648");
    EXPECT_EQ(readInt(edge.f), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so a plain negated literal
    // would have a wider type.
    EXPECT_EQ(readInt(edge.f), -2147483647 - 1);
}

TEST(ReadInt, LongTokenIsSplitAt255Bytes) {
    // The token is cut after 255 bytes and the failing part is consumed, so the second call starts
    // at the remaining 23 and succeeds.
    Reader r(std::string(255, '1') + "23");
    EXPECT_EQ(failureOf([&] { readInt(r.f); }).status, 106);  // 255 digits are out of range
    EXPECT_EQ(readInt(r.f), 23);
}

TEST(ReadInt, FailureNamesTheFileAndLine) {
    Reader r("1\n2\n 12abc\n");
    const ThrownFailure failed = failureOf([&] {
        readInt(r.f);
        readInt(r.f);
        readInt(r.f);
    });
    EXPECT_EQ(failed.status, 106);
    EXPECT_EQ(failed.text, r.f.name + ", line 3: \"12abc\" is not a whole number from -2147483648 to 2147483647");
}

TEST(ReadReal, SyntaxAndEnd) {
    // A rejected token is consumed: after "and" fails, the next call reads 1e-2, and after "1e"
    // fails, the next reads .5.
    Reader r("0.05 and 1e-2 -3 1e .5");
    // The result is a long double, and 0.05 has no exact binary form, so it is narrowed to double
    // before the comparison. The value -3 is exact and needs no cast.
    EXPECT_EQ(static_cast<double>(readReal(r.f)), 0.05);
    EXPECT_EQ(failureOf([&] { readReal(r.f); }).status, 106);
    EXPECT_EQ(static_cast<double>(readReal(r.f)), 0.01);
    EXPECT_EQ(readReal(r.f), -3.0L);
    EXPECT_EQ(failureOf([&] { readReal(r.f); }).status, 106);  // an exponent needs digits
    EXPECT_EQ(static_cast<double>(readReal(r.f)), 0.5);

    Reader blanks("   \r\n  ");
    // The input ends after blanks: 0 without failure.
    EXPECT_EQ(failureOf([&] { EXPECT_EQ(readReal(blanks.f), 0.0L); }).status, 0);
    EXPECT_EQ(failureOf([&] { readReal(blanks.f); }).status, 106);  // already at the end: no number

    // The literal is split because a hex escape takes every hex digit that follows, so "\x1a5"
    // would not be byte 26 and then a 5. Byte 26 after a blank makes readReal fail, unlike input
    // that simply runs out after blanks.
    Reader ctrlz(
        " \x1a"
        "5");
    EXPECT_EQ(failureOf([&] { readReal(ctrlz.f); }).status, 106);
}

TEST(ReadString, BoundedAndLeavesTheLineEnd) {
    // The limit ends a read without dropping the rest of the line: five bytes give ABCDE and the
    // next call gives FG. A read that meets the line end stays in front of it, so skipLine is
    // needed to reach the next line. Leading blanks and tabs are kept as data.
    Reader r("ABCDEFG\r\nAB\r\n AB\tC\r\n");
    EXPECT_EQ(readString(r.f, 5), "ABCDE");
    EXPECT_EQ(readString(r.f, 5), "FG");
    skipLine(r.f);
    EXPECT_EQ(readString(r.f, 5), "AB");
    EXPECT_EQ(readChar(r.f), '\r');
    skipLine(r.f);
    EXPECT_EQ(readString(r.f, 10), " AB\tC");
    skipLine(r.f);
    EXPECT_EQ(failureOf([&] { EXPECT_EQ(readString(r.f, 5), ""); }).status, 0);  // end of file

    Reader digits("ABCDEFG12 3");
    EXPECT_EQ(readString(digits.f, 5), "ABCDE");
    // What is left is "FG12 3", so the token is FG12 and not the number 12.
    EXPECT_EQ(failureOf([&] { readInt(digits.f); }).status, 106);  // the next read starts at the F
}

TEST(SkipLine, EveryKindOfLineEnd) {
    for (const char* text : {"a\r\nb", "a\rb", "a\nb", "a\n\rb"}) {
        Reader r(text);
        skipLine(r.f);
        char c = readChar(r.f);
        // CR LF counts as one line end, so skipLine lands on the b. In the LF CR case only the LF
        // is consumed and the CR remains as the end of a further, empty line.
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
    // Neither readInt, readString nor skipLine moves past byte 26, so the 3 and the second line
    // stay out of reach. Here readInt gives 0 although the input had already ended, where readReal
    // would fail with 106.
    EXPECT_EQ(readInt(r.f), 0);
    EXPECT_EQ(readString(r.f, 5), "");
    skipLine(r.f);
    EXPECT_TRUE(atEnd(r.f));
    EXPECT_EQ(failureOf([&] { EXPECT_EQ(readChar(r.f), '\x1a'); }).status, 0);  // readChar still hands the byte over

    Reader empty("");
    EXPECT_TRUE(atEnd(empty.f));
    // The same value comes back for a real byte 26 and for the physical end, so a caller cannot
    // tell the two apart from the character alone.
    EXPECT_EQ(readChar(empty.f), '\x1a');  // physical end: 26, and no movement
    EXPECT_EQ(readChar(empty.f), '\x1a');
}

TEST(Files, ClosedAndWrongModeOperationsFail) {
    TextFile f;
    bindFile(f, "/nonexistent-dir/x");
    // The name is bound but the file was never opened, which gives 103 before the path matters.
    // Opening it then gives 3 because the directory is missing, while a missing file in an
    // existing directory gives 2.
    EXPECT_EQ(failureOf([&] { readInt(f); }).status, 103);
    EXPECT_EQ(failureOf([&] { openRead(f); }).status, 3);
    std::string dir = makeTempDir();
    bindFile(f, dir + "/missing");
    EXPECT_EQ(failureOf([&] { openRead(f); }).status, 2);
    bindFile(f, dir);
    EXPECT_EQ(failureOf([&] { openRead(f); }).status, 5);  // a directory

    TextFile out;
    bindFile(out, dir + "/w");
    openWrite(out);
    // Reading a file opened for writing gives 104, and writing one opened for reading gives 105.
    EXPECT_EQ(failureOf([&] { readInt(out); }).status, 104);
    closeFile(out);
    Reader in("1");
    EXPECT_EQ(failureOf([&] { writeString(in.f, "1"); }).status, 105);
}

// A failing operation throws at once; what was written before it stays, and the file can still be
// closed.
TEST(Files, AFailureKeepsWhatWasWrittenBeforeIt) {
    std::string path = makeTempDir() + "/out";
    TextFile f;
    bindFile(f, path);
    openWrite(f);
    writeString(f, "kept");
    EXPECT_EQ(failureOf([&] { readInt(f); }).status, 104);
    closeFile(f);
    EXPECT_EQ(readFileBytes(path), "kept");
}

TEST(Files, FullDeviceIsAWriteError) {
    TextFile f;
    bindFile(f, "/dev/full");
    openWrite(f);
    // This write succeeds because the byte is only buffered. The device refuses it when closeFile
    // writes the buffer out, so the failure must appear there.
    writeString(f, "x");
    const ThrownFailure failed = failureOf([&] { closeFile(f); });
    EXPECT_EQ(failed.status, 101);
    EXPECT_EQ(failed.text, "writing /dev/full: the device is full or the write was cut short");
    EXPECT_EQ(f.mode, TextFile::Mode::closed);  // closed although its last bytes were lost
}

// A file of its own is written only when the name holds nothing or a plain file with no other
// link; anything else is reported and left as it was, and nothing it leads to is touched.
TEST(Files, OwnFileIsNeverReachedThroughALink) {
    std::string dir = makeTempDir();
    writeFileBytes(dir + "/victim", "victim");
    struct Case {
        const char* name;
        // Sets up what stands at the path and returns 0 on success, like the system calls it
        // wraps. The lambdas capture nothing, so that they convert to a plain function pointer,
        // which is why the directory is passed in.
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
        // Stops the test at once if the setup fails, since the checks below would then say nothing
        // about the intended kind of entry.
        ASSERT_EQ(c.make(dir, path), 0) << c.name;
        EXPECT_EQ(checkOwnFile(path), c.found) << c.name;
        TextFile f;
        bindFile(f, path);
        // A refusal comes back as a return value and not as a failure, hence status 0 for every
        // case.
        EXPECT_EQ(failureOf([&] { EXPECT_EQ(openWriteOwnFile(f), c.found) << c.name; }).status, 0) << c.name;
        if (c.found == OwnFile::usable) {
            writeString(f, "new");
            closeFile(f);
            EXPECT_EQ(readFileBytes(path), "new") << c.name;
        } else {
            EXPECT_EQ(f.mode, TextFile::Mode::closed) << c.name;
        }
    }
    EXPECT_EQ(readFileBytes(dir + "/victim"), "victim");
    // An ordinary creating open follows a dangling symbolic link and makes its target, so this
    // file's absence shows that the link was not followed.
    EXPECT_FALSE(fileExists(dir + "/made"));
}

TEST(Files, LargeFilesPassThroughTheBuffers) {
    std::string text;
    // Every multiple of 7 is followed by a line end and every other number by a blank. The text
    // comes to about 173,000 bytes. The last number, 29999, leaves remainder 4, so the text ends
    // in a blank.
    for (int i = 0; i < 30000; ++i) text += std::to_string(i) + (i % 7 ? " " : "\r\n");
    Reader r(text);
    for (int i = 0; i < 30000; ++i) ASSERT_EQ(readInt(r.f), i);
    EXPECT_FALSE(atEnd(r.f));  // the trailing blank is still there
    skipLine(r.f);
    EXPECT_TRUE(atEnd(r.f));
}

TEST(ArithmeticFaults, EndTheRunWithTheirCodes) {
    // The operands are volatile so that the compiler cannot work out the results in advance and
    // the faults really occur at run time. The square of 1e4000 exceeds the long double range,
    // which gives the overflow.
    volatile long double zero = 0, one = 1, big = 1e4000L, minusOne = -1;
    // Each fault is raised in a child process, which also enables the trap itself, so the test
    // process keeps its own floating-point settings.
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

// A failure thrown out of a guarded computation leaves the trap as it was: a later fault outside
// any guard is still reported, not sent back into the frame the failure left.
TEST(ArithmeticFaults, AFailureThrownThroughAGuardLeavesTheTrapAsItWas) {
    volatile long double zero = 0, one = 1;
    EXPECT_EXIT(
        {
            enableArithmeticFaults();
            try {
                // The failure leaves the guard by exception and not by a normal return. The next
                // guard must still catch a division by zero and return 200, and the last division,
                // outside any guard, must end the run.
                catchArithmeticFaults([] { runtimeError(RunError::heapOverflow, "thrown through the guard"); });
            } catch (const RunFailure&) {}
            EXPECT_EQ(catchArithmeticFaults([&] {
                          volatile long double q = one / zero;
                          (void)q;
                      }),
                      200);
            volatile long double q = one / zero;
            (void)q;
        },
        testing::ExitedWithCode(200), "Runtime error 200 at \\$[0-9A-F]{8}\ndivision by zero");
}

// What was written before a run-time error reaches its file, although it was still buffered:
// the report of the failure writes out every file still open.
TEST(Files, BufferedOutputReachesTheFileWhenTheRunEnds) {
    // The path is made before the child starts, so that the parent can read the file afterwards.
    // The child never calls closeFile, and _Exit runs no destructors, so the text can reach the
    // file only through reportFailure.
    std::string path = makeTempDir() + "/report";
    EXPECT_EXIT(
        {
            TextFile f;
            bindFile(f, path);
            openWrite(f);
            writeString(f, "written before the error");
            writeLineEnd(f);
            std::_Exit(reportFailure(RunFailure::runtime(106, "a test failure"), ""));
        },
        testing::ExitedWithCode(106),
        "Runtime error 106 at \\$[0-9A-F]{8}\ninvalid numeric format: a test failure\n\n");
    EXPECT_EQ(readFileBytes(path), "written before the error\r\n");
}

// Each kind of failure as the top of the program reports it, in the interactive program and in a
// command-line mode, with its exit status.
TEST(FailureReport, EachKindInTheFormOfTheRun) {
    const std::string dir = makeTempDir();
    const std::string errPath = dir + "/stderr";
    struct Case {
        RunFailure failure;
        // An empty mode stands for the interactive program, whose report carries an address and
        // ends with a blank line. Its low four hex digits are the status, as in 28 giving
        // $0001001C. A named mode gives one line with the mode as prefix, and failures made by
        // message() print their text alone either way.
        const char* mode;
        int status;
        const char* report;
    } cases[] = {
        {RunFailure::runtime(2, "opening x.gen for reading: No such file or directory"), "", 2,
         "Runtime error 2 at $00010002\nfile not found: opening x.gen for reading: No such file or directory\n\n"},
        {RunFailure::runtime(2, "opening x.gen for reading: No such file or directory"), "table", 2,
         "ldsub table: cannot open x.gen for reading: No such file or directory\n"},
        {RunFailure::runtime(106, "in, line 3: \"x\" is not a number"), "convert", 106,
         "ldsub convert: invalid numeric format: in, line 3: \"x\" is not a number\n"},
        {RunFailure::runtime(28, "writing out: No space left on device"), "", 28,
         "Runtime error 28 at $0001001C\noperating system error: writing out: No space left on device\n\n"},
        {RunFailure::message(kExitRefused, "ldsub: in.txt: line 2: refused"), "table", 1,
         "ldsub: in.txt: line 2: refused\n"},
        {RunFailure::message(kExitRefused, "ldsub: in.txt: line 2: refused"), "", 1,
         "ldsub: in.txt: line 2: refused\n"},
    };
    for (const Case& c : cases) {
        // Flushes earlier output to the real stderr before descriptor 2 is pointed at the file.
        // The descriptor is restored before the checks, and the file is truncated each time, so
        // that it holds one report only.
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
        const int status = reportFailure(c.failure, c.mode);
        ::dup2(saved, 2);
        ::close(saved);
        EXPECT_EQ(status, c.status) << c.report;
        EXPECT_EQ(readFileBytes(errPath), c.report);
    }
    const ThrownFailure usage = failureOf([] { usageError("plot", "--alpha must be above 0 and at most 1"); });
    EXPECT_EQ(usage.status, kExitUsage);
    EXPECT_EQ(usage.text, "ldsub plot: --alpha must be above 0 and at most 1\nRun 'ldsub plot --help' for the usage.");
}
