#include "textio/placedwrites.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "textio/textfile.h"

namespace {

uint64_t pageSize() {
    static const uint64_t page = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<uint64_t>(p) : uint64_t{4096};
    }();
    return page;
}

uint64_t roundUp(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

// The address space of the mapping (taken only without a limit of the address space): a file
// that outgrows it is written on with pwrite.
constexpr std::size_t kMapBytes = std::size_t{1} << 40;

int fallocateRange(int fd, uint64_t from, uint64_t to) {
    for (;;) {
        if (::fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

std::unique_ptr<PlacedWrites> PlacedWrites::after(OutputFile& out) {
    TextFile& f = out.file();
    if (f.mode != TextFile::Mode::writing || f.standardStream || f.fd < 0) return nullptr;
    // Under a limit of the address space the mapping would take room that the run's threads and
    // heaps may need.
    struct rlimit space;
    if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur != RLIM_INFINITY) return nullptr;
    flushFile(f);
    struct stat st;
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // Only where space taken with fallocate is space that writing through the mapping never
    // lacks: ext4, XFS and tmpfs.  Elsewhere (copy-on-write file systems, network ones) a full
    // disk could be found only when the pages are written out, or as a fault in a copy.
    struct statfs fs;
    if (::fstatfs(f.fd, &fs) != 0) return nullptr;
    constexpr unsigned long kExt4 = 0xEF53, kXfs = 0x58465342, kTmpfs = 0x01021994;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type != kExt4 && type != kXfs && type != kTmpfs) return nullptr;
    const off_t position = ::lseek(f.fd, 0, SEEK_CUR);
    if (position < 0 || position != st.st_size) return nullptr;
    const uint64_t start = static_cast<uint64_t>(position);
    // A mapping needs the file open for reading too: it is opened anew through /proc.
    const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
    const int fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // A file that cannot take space with fallocate is written in order.
    if (fallocateRange(fd, start, start + 1) != 0) {
        ::close(fd);
        return nullptr;
    }
    const uint64_t base = start / pageSize() * pageSize();
    void* map = ::mmap(nullptr, kMapBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(base));
    if (map != MAP_FAILED)
        return std::unique_ptr<PlacedWrites>(
            new PlacedWrites(out, fd, start, start + 1, base, static_cast<char*>(map), kMapBytes));
    if (::ftruncate(fd, position) != 0) {
        const int e = errno;
        ::close(fd);
        writeFailed(f, e);
    }
    ::close(fd);
    return nullptr;
}

PlacedWrites::PlacedWrites(OutputFile& out, int fd, uint64_t start, uint64_t taken, uint64_t base, char* map,
                           std::size_t mapBytes)
    : out_(out), fd_(fd), end_(start), taken_(taken), base_(base), map_(map), mapBytes_(mapBytes) {}

PlacedWrites::~PlacedWrites() {
    if (map_ != nullptr) ::munmap(map_, mapBytes_);
    if (fd_ >= 0) ::close(fd_);
}

void PlacedWrites::take(uint64_t end) {
    if (end <= taken_) return;
    // Exactly what the piece needs: space taken ahead would be space that the tables written
    // beside this one could not have on a disk nearly full.
    if (const int e = fallocateRange(fd_, taken_, end); e != 0) writeFailed(out_.file(), e);
    taken_ = end;
}

void PlacedWrites::put(std::size_t piece, std::string_view bytes) {
    for (uint64_t seen = turn_.load(std::memory_order_acquire); seen != piece;
         seen = turn_.load(std::memory_order_acquire)) {
        if ((seen & kAbandoned) != 0) return;
        if (seen > piece) throw std::logic_error("a piece of a placed write was put twice");
        turn_.wait(seen, std::memory_order_acquire);
    }
    const uint64_t at = end_;
    try {
        take(at + bytes.size());
    } catch (...) {
        abandon();
        throw;
    }
    end_ = at + bytes.size();
    // An addition, not a store: a piece that failed meanwhile keeps its mark.
    turn_.fetch_add(1, std::memory_order_acq_rel);
    turn_.notify_all();
    copy(at, bytes);
}

void PlacedWrites::copy(uint64_t at, std::string_view bytes) const {
    copiers_.acquire();
    struct Release {
        std::counting_semaphore<kCopiers>& copiers;
        ~Release() { copiers.release(); }
    } release{copiers_};
    const char* from = bytes.data();
    std::size_t left = bytes.size();
    const uint64_t mapEnd = base_ + mapBytes_;
    if (at < mapEnd && left > 0) {
        const std::size_t mapped = static_cast<std::size_t>(std::min<uint64_t>(left, mapEnd - at));
        char* to = map_ + (at - base_);
        std::memcpy(to, from, mapped);
        // The whole pages copied leave the process's mapping (the page cache keeps them, dirty),
        // so that its resident memory does not grow with the file.
        const uint64_t first = roundUp(at, pageSize()), last = (at + mapped) / pageSize() * pageSize();
        if (last > first) ::madvise(map_ + (first - base_), static_cast<std::size_t>(last - first), MADV_DONTNEED);
        at += mapped;
        from += mapped;
        left -= mapped;
    }
    while (left > 0) {
        const ssize_t n = ::pwrite(fd_, from, left, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) writeFailed(out_.file(), n < 0 ? errno : ENOSPC);
        at += static_cast<uint64_t>(n);
        from += n;
        left -= static_cast<std::size_t>(n);
    }
}

void PlacedWrites::abandon() noexcept {
    turn_.fetch_or(kAbandoned, std::memory_order_acq_rel);
    turn_.notify_all();
}

void PlacedWrites::finish() {
    ::munmap(map_, mapBytes_);
    map_ = nullptr;
    TextFile& f = out_.file();
    if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) writeFailed(f, errno);
    if (::lseek(f.fd, static_cast<off_t>(end_), SEEK_SET) < 0) writeFailed(f, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) writeFailed(f, errno);
}
