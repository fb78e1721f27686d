// numberformat_check: formatRealInto against formatReal for every 32-bit pattern.
//
//   numberformat_check [--decimals 0,1,2,3,4,5] [--threads N] [--first BITS] [--count N]
//
// Every float bit pattern in the range (all 2^32 by default), NaNs, infinities and magnitudes no
// report prints included, is formatted with each decimals count by both functions, on every
// core; any difference is counted and the first few are shown.  Non-finite values must give
// "NaN", "Inf" and "-Inf".  Exit status 0 when every text is identical, 1 otherwise, 64 on a
// usage error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "textio/numberformat.h"

namespace {

// Compares the two formatters over a range of bit patterns, split into blocks of 65536. parse
// turns the command line into an Options whose range stays within 32 bits. Worker threads then
// take block numbers from an atomic counter and run checkBlock, which formats each value both ways
// and adds its counts to the shared Result under a lock. After the threads are joined, main prints
// the examples and totals and derives the exit status from the number of differences.
struct Options {
    std::vector<int> decimals{0, 1, 2, 3, 4, 5};
    // hardware_concurrency may return 0 when the number is unknown; without the floor no worker
    // would start.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    uint64_t first = 0;
    // 2^32 itself does not fit in 32 bits, hence the 64-bit fields.
    uint64_t count = uint64_t{1} << 32;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "numberformat_check: %s\n", why);
    std::fprintf(stderr,
                 "usage: numberformat_check [--decimals 0,1,2,3,4,5] [--threads N] [--first BITS] [--count N]\n");
    std::exit(64);
}

uint64_t number(const char* s) {
    char* end = nullptr;
    // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so 010 means 8.
    unsigned long long n = std::strtoull(s, &end, 0);
    // The empty text needs its own test, since strtoull then leaves end on the terminator as it
    // does after a full parse.
    if (*s == '\0' || *end != '\0') usage("not a number");
    return n;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Each option takes a value, so this is tested before the name is looked at.
        if (i + 1 >= argc) usage("an option needs a value");
        const char* value = argv[++i];
        if (a == "--decimals") {
            o.decimals.clear();
            std::string list = value;
            std::size_t at = 0;
            // With <= an empty last item is still visited, so "1," is refused as not a number. For
            // "0,2" at goes 0, 2, 4 and the loop ends.
            while (at <= list.size()) {
                std::size_t comma = list.find(',', at);
                if (comma == std::string::npos) comma = list.size();
                uint64_t d = number(list.substr(at, comma - at).c_str());
                if (d > 10) usage("decimals are 0..10");
                o.decimals.push_back(static_cast<int>(d));
                at = comma + 1;
            }
        } else if (a == "--threads") {
            o.threads = static_cast<unsigned>(std::max<uint64_t>(1, number(value)));
        } else if (a == "--first") {
            o.first = number(value);
        } else if (a == "--count") {
            o.count = number(value);
        } else {
            usage("unknown option");
        }
    }
    if (o.first >= (uint64_t{1} << 32)) usage("--first is a 32-bit pattern");
    // The start was checked first, so the subtraction cannot wrap. A start of 0xffffffff leaves a
    // count of 1.
    o.count = std::min(o.count, (uint64_t{1} << 32) - o.first);
    return o;
}

float floatOf(uint32_t bits) {
    float v;
    // Copying the bytes reinterprets the pattern without breaking the aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Shared by the workers: lock guards both vectors while threads run, and mismatches must have its
// full size before the first one starts.
struct Result {
    std::vector<uint64_t> mismatches;  // per decimals count
    std::vector<std::string> examples;
    std::mutex lock;
};

// Checks the patterns from up to but not including to. Counts gather in local and are merged once
// at the end, so the lock is otherwise taken only for a difference.
void checkBlock(const Options& o, uint64_t from, uint64_t to, Result& result) {
    std::vector<uint64_t> local(o.decimals.size(), 0);
    char fast[kMaxRealText];
    // The counter has 64 bits because to can be 2^32, which a 32-bit counter would never reach.
    for (uint64_t b = from; b < to; ++b) {
        const uint32_t bits = static_cast<uint32_t>(b);
        const float v = floatOf(bits);
        // An exponent of all ones marks NaN and infinity. A nonzero fraction then means NaN
        // whatever the sign: 0xffc00000 expects "NaN", 0xff800000 expects "-Inf".
        const bool nonFinite = (bits & 0x7f800000u) == 0x7f800000u;
        const char* expected = !nonFinite                ? nullptr
                               : (bits & 0x7fffffu) != 0 ? "NaN"
                               : (bits >> 31) != 0       ? "-Inf"
                                                         : "Inf";
        for (std::size_t i = 0; i < o.decimals.size(); ++i) {
            const int d = o.decimals[i];
            const std::string reference = formatReal(v, d);
            const int n = formatRealInto(fast, v, d);
            // The returned length bounds the text, so no terminator is relied on.
            const std::string_view got(fast, static_cast<std::size_t>(n));
            // Agreement is not enough for non-finite values: the same wrong text from both
            // functions still counts as a difference.
            if (got == reference && (expected == nullptr || reference == expected)) continue;
            ++local[i];
            std::lock_guard<std::mutex> guard(result.lock);
            // The cap limits the examples, not the counts; which ones are kept depends on thread
            // timing.
            if (result.examples.size() < 40) {
                char line[400];
                std::snprintf(line, sizeof line,
                              "bits 0x%08x (%.9g) decimals %d: formatReal \"%s\", formatRealInto \"%.*s\"%s", bits,
                              static_cast<double>(v), d, reference.c_str(), n, fast,
                              expected != nullptr && reference != expected ? " (non-finite text expected)" : "");
                result.examples.emplace_back(line);
            }
        }
    }
    std::lock_guard<std::mutex> guard(result.lock);
    for (std::size_t i = 0; i < local.size(); ++i) result.mismatches[i] += local[i];
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    Result result;
    result.mismatches.assign(o.decimals.size(), 0);

    constexpr uint64_t kBlock = uint64_t{1} << 16;
    // Rounds up so that a partial last block is included: 65537 patterns make 2 blocks, and a
    // count of 0 makes none.
    const uint64_t blocks = (o.count + kBlock - 1) / kBlock;
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> done{0};
    const auto start = std::chrono::steady_clock::now();
    auto work = [&] {
        for (;;) {
            // The atomic increment hands a block to exactly one worker. Numbers past the end just
            // tell a worker to stop.
            const uint64_t block = next.fetch_add(1);
            if (block >= blocks) return;
            const uint64_t from = o.first + block * kBlock;
            // The minimum cuts the last block off at the end of the range.
            checkBlock(o, from, std::min(from + kBlock, o.first + o.count), result);
            const uint64_t finished = done.fetch_add(1) + 1;
            // The lower bound keeps the divisor from becoming 0 and short runs quiet. The full
            // range has 65536 blocks and reports every 4096.
            if (blocks >= 64 && finished % (blocks / 16) == 0) {
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::fprintf(stderr, "  %3.0f %% after %.0f s\n",
                             100.0 * static_cast<double>(finished) / static_cast<double>(blocks), s);
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < o.threads; ++t) threads.emplace_back(work);
    // The workers hold references to locals of main, so they must finish before the results are
    // read or main returns.
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Lines start with the pattern in eight hex digits, so sorting puts them in bit order
    // whichever thread found them.
    std::sort(result.examples.begin(), result.examples.end());
    for (const auto& line : result.examples) std::printf("%s\n", line.c_str());
    uint64_t total = 0;
    for (std::size_t i = 0; i < o.decimals.size(); ++i) {
        std::printf("decimals %d: %llu patterns, %llu differences\n", o.decimals[i],
                    static_cast<unsigned long long>(o.count), static_cast<unsigned long long>(result.mismatches[i]));
        total += result.mismatches[i];
    }
    std::printf("%s: %llu patterns from 0x%08llx x %zu decimals counts on %u threads in %.1f s\n",
                total == 0 ? "identical" : "DIFFERENT", static_cast<unsigned long long>(o.count),
                static_cast<unsigned long long>(o.first), o.decimals.size(), o.threads, seconds);
    return total == 0 ? 0 : 1;
}
