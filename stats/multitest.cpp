#include "stats/multitest.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

double bonferroni(double p, std::size_t m) { return std::min(1.0, static_cast<double>(m) * p); }

void bonferroni(const double* p, std::size_t m, double* out) {
    for (std::size_t i = 0; i < m; ++i) out[i] = bonferroni(p[i], m);
}

namespace {

// The positions 0..m-1 of p ordered by p, largest first.
std::vector<uint32_t> byDescendingP(const double* p, std::size_t m) {
    std::vector<uint32_t> order(m);
    std::iota(order.begin(), order.end(), uint32_t{0});
    // For p at or above +0 (no -0, no NaN) the bits read as an unsigned number order the p's as
    // numbers, and a radix sort of them is the cheap way to order a large family.
    bool bitsOrder = m >= 4096 && m <= UINT32_MAX;
    for (std::size_t i = 0; i < m && bitsOrder; ++i) bitsOrder = p[i] >= 0 && !std::signbit(p[i]);
    if (!bitsOrder) {
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return p[a] > p[b]; });
        return order;
    }
    std::vector<uint64_t> keys(m), keysOut(m);
    std::vector<uint32_t> orderOut(m);
    for (std::size_t i = 0; i < m; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &p[i], sizeof bits);
        keys[i] = ~bits;  // largest p first
    }
    constexpr int kDigit = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigit;
    std::vector<std::size_t> start(kBuckets);
    for (int shift = 0; shift < 64; shift += kDigit) {
        std::fill(start.begin(), start.end(), 0);
        for (std::size_t i = 0; i < m; ++i) ++start[(keys[i] >> shift) & (kBuckets - 1)];
        if (start[(keys[0] >> shift) & (kBuckets - 1)] == m) continue;  // one digit throughout
        std::size_t at = 0;
        for (std::size_t& b : start) at += std::exchange(b, at);
        for (std::size_t i = 0; i < m; ++i) {
            const std::size_t to = start[(keys[i] >> shift) & (kBuckets - 1)]++;
            keysOut[to] = keys[i];
            orderOut[to] = order[i];
        }
        keys.swap(keysOut);
        order.swap(orderOut);
    }
    return order;
}

// The most ranges a family is parted into (a range's number is kept in a byte).
constexpr std::size_t kMaxParts = 64;

// The running minimum of (m / rank) p from the largest p down, written to out at the positions
// of p: the arithmetic every route shares, so that they give the same q-values bit for bit.
// at(r) is the position of p ranked m - r, for r in [first, last); `running` is the minimum
// carried in from the larger p's, and the one carried out is returned.
template <class At>
double runningMinimum(const double* p, std::size_t m, const At& at, std::size_t first, std::size_t last, double running,
                      double* out) {
    const double count = static_cast<double>(m);
    for (std::size_t r = first; r < last; ++r) {
        const double rank = static_cast<double>(m - r);
        // (m / rank) p, in the order R's p.adjust forms it.
        const std::size_t i = at(r);
        running = std::min(running, (count / rank) * p[i]);
        out[i] = running;
    }
    return running;
}

// A large family of p's at or above +0 on several threads (the caller and up to parts - 1 more):
// the p's are parted into ranges of values by splitters drawn from a sample (equal p's always
// fall in one range), each range is ordered on a thread of its own, and the running minimum is
// taken in each range and then carried over from the ranges of larger p's.  The minimum of the
// same products is the same whatever the grouping, so the q-values are those of one thread.
// Everything is allocated before the threads start, which then meet at barriers only.  Returns
// false, having written nothing, when the threads cannot all start.
bool benjaminiHochbergParts(const double* p, std::size_t m, double* out, std::size_t parts) {
    struct Keyed {
        uint64_t key;  // the bits of p, complemented: largest p first
        uint32_t at;   // its position
    };
    auto keyOf = [p](std::size_t i) {
        uint64_t bits;
        std::memcpy(&bits, &p[i], sizeof bits);
        return ~bits;
    };
    // Left uninitialised: the threads touch their own parts first.
    std::unique_ptr<Keyed[]> keyed(new Keyed[m]);
    std::unique_ptr<uint8_t[]> range(new uint8_t[m]);
    std::unique_ptr<double[]> q(new double[m]);
    std::vector<uint64_t> sample(4096), splitters;
    for (std::size_t k = 0; k < sample.size(); ++k) sample[k] = keyOf(k * (m / sample.size()));
    std::sort(sample.begin(), sample.end());
    for (std::size_t k = 1; k < parts; ++k) splitters.push_back(sample[k * sample.size() / parts]);
    std::vector<std::size_t> counts(parts * parts, 0), place(parts * parts, 0), begin(parts + 1, 0);
    std::vector<double> carried(parts, 1.0), into(parts, 1.0);
    std::barrier<> meet(static_cast<std::ptrdiff_t>(parts));
    const std::size_t n = parts;
    auto work = [&](std::size_t t) {
        const std::size_t slice = (m + n - 1) / n;
        const std::size_t from = std::min(m, t * slice), to = std::min(m, (t + 1) * slice);
        // Counted and placed on the thread's own stack: threads counting side by side in one
        // array would fight over its cache lines.
        std::array<std::size_t, kMaxParts> c{};
        for (std::size_t i = from; i < to; ++i) {
            const auto r = static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), keyOf(i)) -
                                                    splitters.begin());
            range[i] = static_cast<uint8_t>(r);
            ++c[r];
        }
        std::copy(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n),
                  counts.begin() + static_cast<std::ptrdiff_t>(t * n));
        meet.arrive_and_wait();
        if (t == 0) {  // each slice's place in each range, the ranges in order
            std::size_t at = 0;
            for (std::size_t r = 0; r < n; ++r) {
                begin[r] = at;
                for (std::size_t u = 0; u < n; ++u) {
                    place[u * n + r] = at;
                    at += counts[u * n + r];
                }
            }
            begin[n] = at;
        }
        meet.arrive_and_wait();
        std::copy(place.begin() + static_cast<std::ptrdiff_t>(t * n),
                  place.begin() + static_cast<std::ptrdiff_t>((t + 1) * n), c.begin());
        for (std::size_t i = from; i < to; ++i) keyed[c[range[i]]++] = {keyOf(i), static_cast<uint32_t>(i)};
        meet.arrive_and_wait();
        Keyed* first = keyed.get() + begin[t];
        Keyed* last = keyed.get() + begin[t + 1];
        std::sort(first, last,
                  [](const Keyed& a, const Keyed& b) { return a.key < b.key || (a.key == b.key && a.at < b.at); });
        carried[t] = runningMinimum(
            p, m, [&](std::size_t r) { return keyed[r].at; }, begin[t], begin[t + 1], 1.0, q.get());
        meet.arrive_and_wait();
        if (t == 0)  // the minimum carried into each range from the ranges of larger p's
            for (std::size_t r = 1; r < n; ++r) into[r] = std::min(into[r - 1], carried[r - 1]);
        meet.arrive_and_wait();
        if (t > 0)
            for (Keyed* k = first; k != last; ++k) q[k->at] = std::min(into[t], q[k->at]);
        meet.arrive_and_wait();
        std::copy(q.get() + from, q.get() + to, out + from);
    };
    // The threads wait until all of them have started; when one cannot start, those that did end
    // at once and the family takes the one-thread route.
    std::atomic<int> go{0};  // 1: work, 2: end
    std::vector<std::jthread> threads;
    threads.reserve(parts - 1);
    for (std::size_t t = 1; t < parts; ++t) {
        try {
            threads.emplace_back([&, t] {
                go.wait(0);
                if (go.load() == 1) work(t);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    go = threads.size() + 1 == parts ? 1 : 2;
    go.notify_all();
    if (go.load() == 2) return false;
    work(0);
    return true;
}

}  // namespace

void benjaminiHochberg(const double* p, std::size_t m, double* out) { benjaminiHochberg(p, m, out, 1); }

void benjaminiHochberg(const double* p, std::size_t m, double* out, int threads) {
    if (m == 0) return;
    // A family large enough that ordering it on several threads pays for starting them, of p's at
    // or above +0 (no -0, no NaN), whose bits, read as unsigned numbers, order them as numbers.
    constexpr std::size_t kPerPart = std::size_t{1} << 14;
    const std::size_t parts =
        std::min<std::size_t>({static_cast<std::size_t>(std::max(threads, 1)), m / kPerPart, kMaxParts});
    bool bitsOrder = parts > 1 && m <= UINT32_MAX;
    for (std::size_t i = 0; i < m && bitsOrder; ++i) bitsOrder = p[i] >= 0 && !std::signbit(p[i]);
    if (bitsOrder && benjaminiHochbergParts(p, m, out, parts)) return;
    // Largest p first.  Equal p's get equal q-values whatever their order (the running minimum
    // carries the first of them to the rest), so any sort will do.
    const std::vector<uint32_t> order = byDescendingP(p, m);
    std::vector<double> q(m);
    runningMinimum(
        p, m, [&](std::size_t r) { return order[r]; }, 0, m, 1.0, q.data());
    std::copy(q.begin(), q.end(), out);
}
