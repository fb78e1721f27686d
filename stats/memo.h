// Remembered values of pure functions of one float argument, one table per thread.  The
// statistics evaluate the same logarithms and probabilities for the same float values over and
// over (a correlation, a chi-square); looking a value up gives exactly what computing it again
// would, since the functions depend on nothing else.
//
// The table is held in the object itself, which is meant to be thread_local: zero at the start
// and without a destructor, it needs neither an allocation nor the registration of a destructor
// when a thread first uses it, both of which could fail once memory runs out (a registration
// that fails ends the process without a report).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

template <class Value, int Bits>
class FloatMemo {
public:
    // The value of fn(x), computed once per distinct x while it stays in the table.
    template <class Fn>
    Value get(float x, Fn&& fn) {
        return getAt(slotOf(x), x, fn);
    }

    // The entry of x: the top kBits bits of its bits times kMultiplier (a caller may form it for
    // several values at once).
    static constexpr int kBits = Bits;
    static constexpr uint32_t kMultiplier = 0x9E3779B1u;
    static uint32_t slotOf(float x) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return (bits * kMultiplier) >> (32 - Bits);
    }
    // get(x), where `slot` is slotOf(x).
    template <class Fn>
    Value getAt(uint32_t slot, float x, Fn&& fn) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        // An entry holds its argument's bits plus one, so that zero marks an empty entry; the one
        // pattern whose key would be zero (a NaN) is computed every time.
        const uint32_t key = bits + 1u;
        Entry& e = entries_[slot];
        if (e.key == key && key != 0) return e.value;
        e.value = fn(x);
        e.key = key;
        return e.value;
    }

    // Starts bringing entry `slot` into the cache, ahead of a get that is to follow.
    void prefetchSlot(uint32_t slot) const { __builtin_prefetch(&entries_[slot]); }
    void prefetch(float x) const { prefetchSlot(slotOf(x)); }

private:
    struct Entry {
        uint32_t key;
        Value value;
    };
    std::array<Entry, std::size_t{1} << Bits> entries_{};
};
