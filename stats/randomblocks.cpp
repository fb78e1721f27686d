#include "stats/randomblocks.h"

#include <array>

namespace randomblocks {
namespace {

// The jump by kLaneSteps steps as a table: for each group of four state bits (64 of them) and
// each value of the group, the exclusive or of the jumped states of the group's set bits.  The
// jumped state of a one-bit state is found by stepping it.
struct JumpTable {
    std::array<std::array<State, 16>, 64> group;
};

JumpTable makeJumpTable() {
    std::array<State, 256> columns;
    for (int bit = 0; bit < 256; ++bit) {
        State unit{{0, 0, 0, 0}};
        unit.s[bit / 64] = uint64_t{1} << (bit % 64);
        RandomStream r(unit);
        for (std::size_t k = 0; k < kLaneSteps; ++k) r.next();
        columns[static_cast<std::size_t>(bit)] = r.state();
    }
    JumpTable t;
    for (std::size_t g = 0; g < 64; ++g) {
        t.group[g][0] = State{{0, 0, 0, 0}};
        for (unsigned v = 1; v < 16; ++v) {
            const unsigned lowest = static_cast<unsigned>(__builtin_ctz(v));
            const State& rest = t.group[g][v & (v - 1)];
            const State& col = columns[4 * g + lowest];
            for (int w = 0; w < 4; ++w) t.group[g][v].s[w] = rest.s[w] ^ col.s[w];
        }
    }
    return t;
}

const JumpTable& jumpTable() {
    static const JumpTable table = makeJumpTable();
    return table;
}

using Lanes = uint64_t __attribute__((vector_size(8 * kLanes)));
using LaneHighs = uint32_t __attribute__((vector_size(4 * kLanes)));
static_assert(kLanes == 8, "the lanes fill one 512-bit vector");

// The lanes of one block, stepped together in 512-bit registers.
__attribute__((always_inline)) inline State stepLanes(const State& start, uint32_t* out) {
    State lane[kLanes];
    lane[0] = start;
    for (std::size_t l = 1; l < kLanes; ++l) lane[l] = jumped(lane[l - 1]);
    Lanes s0, s1, s2, s3;
    for (std::size_t l = 0; l < kLanes; ++l) {
        s0[l] = lane[l].s[0];
        s1[l] = lane[l].s[1];
        s2[l] = lane[l].s[2];
        s3[l] = lane[l].s[3];
    }
    for (std::size_t k = 0; k < kLaneSteps; ++k) {
        const Lanes five = (s1 << 2) + s1;
        const Lanes rotated = (five << 7) | (five >> 57);
        const Lanes result = (rotated << 3) + rotated;
        const Lanes t = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = (s3 << 45) | (s3 >> 19);
        const LaneHighs high = __builtin_convertvector(result >> 32, LaneHighs);
        __builtin_memcpy(out + k * kLanes, &high, sizeof high);
    }
    return State{{s0[kLanes - 1], s1[kLanes - 1], s2[kLanes - 1], s3[kLanes - 1]}};
}

__attribute__((target("avx512f"))) State blockAvx512(const State& start, uint32_t* out) {
    return stepLanes(start, out);
}

}  // namespace

State jumped(const State& s) {
    const JumpTable& t = jumpTable();
    State r{{0, 0, 0, 0}};
    for (std::size_t g = 0; g < 64; ++g) {
        const State& part = t.group[g][(s.s[g / 16] >> (4 * (g % 16))) & 15];
        for (int w = 0; w < 4; ++w) r.s[w] ^= part.s[w];
    }
    return r;
}

bool lanesRun() { return __builtin_cpu_supports("avx512f"); }

State makeBlock(const State& start, uint32_t* out) { return blockAvx512(start, out); }

}  // namespace randomblocks

BlockStream::Reader BlockStream::refilled() {
    using namespace randomblocks;
    if (block_ && lane_ + 1 < kLanes) {
        ++lane_;
        at_ = lane_;
        end_ = lane_ + kBlock;
    } else if (!lanes_ || made_ < kSingleFirst) {
        // The first outputs of a stream, of which few may be read, are made one by one; so are
        // all of them where the lanes do not run.
        const std::size_t run = lanes_ ? kSingleFirst : kBlock;
        if (buffer_.size() < kBlock) buffer_.resize(kBlock);
        RandomStream r(state_);
        for (std::size_t k = 0; k < run; ++k) buffer_[k] = static_cast<uint32_t>(r.next() >> 32);
        state_ = r.state();
        made_ += run;
        block_ = false;
        at_ = 0;
        end_ = run;
        step_ = 1;
    } else {
        if (buffer_.size() < kBlock) buffer_.resize(kBlock);
        state_ = makeBlock(state_, buffer_.data());
        made_ += kBlock;
        block_ = true;
        lane_ = 0;
        at_ = 0;
        end_ = kBlock;
        step_ = kLanes;
    }
    return reader();
}
