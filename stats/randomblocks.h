// A RandomStream read in blocks: the same outputs in the same order, and the same bounded
// integers, computed eight at a time where the processor has AVX-512.
//
// xoshiro256** is linear over GF(2): the state after L steps is a fixed 256 x 256 bit matrix
// times the state.  A block of 8 L outputs is made by eight lanes, lane l starting L l steps
// into the block (its state jumped from lane l - 1's by that matrix) and stepping L times, all
// lanes in one vector register per state word.  Only the high 32 bits of each output are kept:
// they are all that RandomStream::below uses.  The first outputs of a stream are made one by one,
// so a stream of which few are read makes no block; without AVX-512 (where lanes in narrower
// registers cost more than the stream's own steps) every output is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats/randomstream.h"

namespace randomblocks {

// Steps per lane in a block; a block holds kLanes * kLaneSteps outputs.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kLaneSteps = 512;
constexpr std::size_t kBlock = kLanes * kLaneSteps;
// Outputs made one by one before the first block.
constexpr std::size_t kSingleFirst = 1024;

using State = RandomStream::State;

// The state kLaneSteps steps after `s`.
State jumped(const State& s);

// Whether this processor runs the lanes (AVX-512).
bool lanesRun();

// Writes the high 32 bits of the kBlock outputs after `start` to out[0..kBlock), lane by lane:
// output k of lane l (the (l kLaneSteps + k)-th of the block) at out[k kLanes + l].  Returns the
// state after them.  Only where lanesRun().
State makeBlock(const State& start, uint32_t* out);

}  // namespace randomblocks

class BlockStream {
public:
    // Reads `stream` from its present state on, keeping its outputs in `buffer` (grown to one
    // block, then kept from call to call).
    BlockStream(const RandomStream& stream, std::vector<uint32_t>& buffer)
        : state_(stream.state()), buffer_(buffer), lanes_(randomblocks::lanesRun()) {}

    // A stream's read position, a small value that a loop keeps in registers: taken by
    // reader(), given back by keep().
    class Reader {
    public:
        // The same as RandomStream::below on the same stream: uniform on 0..range-1 (range >= 1).
        uint32_t below(uint32_t range) {
            uint64_t m = static_cast<uint64_t>(high()) * range;
            uint32_t low = static_cast<uint32_t>(m);
            if (low < range) {
                const uint32_t threshold = static_cast<uint32_t>(0u - range) % range;
                while (low < threshold) {
                    m = static_cast<uint64_t>(high()) * range;
                    low = static_cast<uint32_t>(m);
                }
            }
            return static_cast<uint32_t>(m >> 32);
        }
        // The high 32 bits of the next output.
        uint32_t high() {
            if (at_ == end_) *this = owner_->refilled();
            const uint32_t v = *at_;
            at_ += step_;
            return v;
        }

    private:
        friend class BlockStream;
        Reader(BlockStream* owner, const uint32_t* at, const uint32_t* end, std::size_t step)
            : owner_(owner), at_(at), end_(end), step_(step) {}
        BlockStream* owner_;
        const uint32_t* at_;
        const uint32_t* end_;  // the outputs from at_ up to end_ are read at steps of step_
        std::size_t step_;
    };

    Reader reader() { return Reader(this, buffer_.data() + at_, buffer_.data() + end_, step_); }
    void keep(const Reader& r) { at_ = static_cast<std::size_t>(r.at_ - buffer_.data()); }

    uint32_t below(uint32_t range) {
        Reader r = reader();
        const uint32_t v = r.below(range);
        keep(r);
        return v;
    }

private:
    // The reader of the next outputs, made or taken from the next lane of the block.
    Reader refilled();

    RandomStream::State state_;  // after the outputs made so far
    std::vector<uint32_t>& buffer_;
    bool lanes_;
    // The next output is buffer_[at_]; the buffer's outputs up to end_ are read at steps of step_
    // (one lane of a block, or outputs made one by one).
    std::size_t at_ = 0, end_ = 0, step_ = 1;
    std::size_t lane_ = 0;  // within a block: the lane being read
    bool block_ = false;
    std::size_t made_ = 0;  // outputs made so far
};
