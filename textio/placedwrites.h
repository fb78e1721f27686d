// The end of an output file written in pieces by several threads at once.  Piece k goes right
// after piece k - 1: each piece waits only for the one before it to take its place (an addition),
// then copies its bytes there while later pieces take theirs.  The bytes reach the file through a
// shared mapping of it, so the page cache takes them on every copying thread, not on one writing
// thread; the file holds the same bytes as if the pieces had been written in order.
//
// The disk space of each piece is taken (fallocate), exactly, before its bytes are copied: a full
// disk is the run-time error of a failed write, naming the file, never a fault in a copy.  An
// output that cannot be written so gets no PlacedWrites, and its writer writes in order as
// before: standard output or a pipe, a file system other than ext4, XFS or tmpfs (where
// fallocate's space may not be all that writing through a mapping needs), a run under a limit
// of its address space.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <string>
#include <string_view>

#include "textio/outputfile.h"

class PlacedWrites {
public:
    // Placed writing after what `out` holds (its buffer is written out first); null when the file
    // cannot be written so.  No other write may go to `out` until finish().
    static std::unique_ptr<PlacedWrites> after(OutputFile& out);
    ~PlacedWrites();
    PlacedWrites(const PlacedWrites&) = delete;
    PlacedWrites& operator=(const PlacedWrites&) = delete;

    // Piece k, for every k from 0 once, on any thread: waits for piece k - 1 to take its place,
    // takes the bytes after it and copies `bytes` there.  Returns without writing once the
    // writing was abandoned.  A failure (a full disk) abandons the writing and is thrown.
    void put(std::size_t piece, std::string_view bytes);
    // For a piece that will never be put (its job failed): the pieces waiting give up.
    void abandon() noexcept;
    // After the last piece has been put: the file ends where it ends, and later writes to `out`
    // follow it.
    void finish();

    // Piece `piece` made and put: produce() appends its bytes to `text` and says whether there
    // are any to put (false: the job gives up, another having failed); they are then put and
    // `text` emptied.  A failure in produce() abandons the writing before it goes on, since the
    // pieces after this one would wait for its place for ever.  With no placed writing (placed
    // null), produce() alone runs and `text` stays for the writer in order.
    template <class Produce>
    static void make(PlacedWrites* placed, std::size_t piece, std::string& text, Produce&& produce) {
        bool made;
        try {
            made = produce();
        } catch (...) {
            if (placed) placed->abandon();
            throw;
        }
        if (!placed || !made) return;
        placed->put(piece, text);
        text.clear();
    }

private:
    PlacedWrites(OutputFile& out, int fd, uint64_t start, uint64_t taken, uint64_t base, char* map,
                 std::size_t mapBytes);
    void take(uint64_t end);  // the file's space taken up to `end`; by the piece in turn only
    void copy(uint64_t at, std::string_view bytes) const;

    static constexpr uint64_t kAbandoned = uint64_t{1} << 63;

    OutputFile& out_;
    int fd_;          // the file, open for reading and writing (a mapping needs both)
    uint64_t end_;    // the end of the pieces placed so far: used in turn only
    uint64_t taken_;  // the file's length, its space taken: used in turn only
    uint64_t base_;   // the file offset at map_[0] (a multiple of the page size)
    // The file from base_ on, mapped far beyond its end: only the pages below its length are
    // ever touched.
    char* map_;
    std::size_t mapBytes_;           // beyond base_ + mapBytes_ the pieces are written with pwrite
    std::atomic<uint64_t> turn_{0};  // the next piece to take its place; kAbandoned added
    // The page cache of one file takes its new pages under locks of the file: beyond a few
    // threads copying at once, more only wait for them (measured: 4 copying threads put 2.5 GB
    // in the file in half the time that 15 take).
    static constexpr int kCopiers = 4;
    mutable std::counting_semaphore<kCopiers> copiers_{kCopiers};
};
