// Reproducible random streams: xoshiro256** (Blackman and Vigna), seeded through SplitMix64 from
// a key of several integers, with unbiased bounded integers (Lemire's multiply-and-reject) and an
// explicit Fisher-Yates shuffle.  Every step is written out here, so a key gives the same stream
// with any compiler, standard library or thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

// One step of SplitMix64: advances `state` and returns the next output.
inline uint64_t splitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class RandomStream {
public:
    struct State {
        uint64_t s[4];
    };

    // The stream of the raw xoshiro256** state (not all zero).
    RandomStream(uint64_t s0, uint64_t s1, uint64_t s2, uint64_t s3) : s_{s0, s1, s2, s3} {}
    explicit RandomStream(const State& state) : s_{state.s[0], state.s[1], state.s[2], state.s[3]} {}
    State state() const { return State{{s_[0], s_[1], s_[2], s_[3]}}; }

    // The stream of a key: its words are folded into one 64-bit value in order, and the state is
    // four SplitMix64 outputs from it.
    static RandomStream forKey(std::initializer_list<uint64_t> key) {
        uint64_t h = 0;
        for (uint64_t word : key) {
            uint64_t w = word;
            uint64_t mixed = h ^ splitMix64(w);
            h = splitMix64(mixed);
        }
        uint64_t a = splitMix64(h), b = splitMix64(h), c = splitMix64(h), d = splitMix64(h);
        return RandomStream(a, b, c, d);
    }

    uint64_t next() {
        const uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform on 0..range-1 (range >= 1), from the high 32 bits of each output.
    uint32_t below(uint32_t range) {
        uint64_t m = (next() >> 32) * range;
        uint32_t low = static_cast<uint32_t>(m);
        if (low < range) {
            const uint32_t threshold = static_cast<uint32_t>(0u - range) % range;
            while (low < threshold) {
                m = (next() >> 32) * range;
                low = static_cast<uint32_t>(m);
            }
        }
        return static_cast<uint32_t>(m >> 32);
    }

    // Puts the n items in a uniformly random order (Durstenfeld's Fisher-Yates, from the end).
    template <class T>
    void shuffle(T* items, std::size_t n) {
        for (std::size_t i = n; i > 1; --i) {
            const std::size_t j = below(static_cast<uint32_t>(i));
            std::swap(items[i - 1], items[j]);
        }
    }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};
