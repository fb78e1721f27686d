#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tables/tablefiles.h"
#include "tests/support.h"
#include "textio/placedwrites.h"
#include "textio/textfile.h"

namespace {

// Piece k's bytes: its number and the place of each byte in it, so that a piece copied to the
// wrong place, twice or not at all shows in the file.
std::string pieceText(std::size_t k, std::size_t size) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (k * 7 + i) % 26);
    return text;
}

// Whether files in `dir` take placed writes (the file system may be one that does not).
bool placedWritesWork(const std::string& dir) {
    OutputFile probe(dir + "/probe.tsv");
    return PlacedWrites::after(probe) != nullptr;
}

}  // namespace

// Pieces handed out in order to several threads and put whenever each is ready make the file
// that writing them in order makes: after what the file held, with what is written after them.
// The sizes cross page boundaries and include empty pieces and large ones.
TEST(PlacedWrites, PiecesPutOnManyThreadsMakeTheFileOfWritingThemInOrder) {
    const std::string dir = makeTempDir();
    std::vector<std::size_t> sizes;
    std::mt19937 random(7);
    for (int k = 0; k < 400; ++k) {
        const std::size_t kinds[] = {0, 1, 4095, 4096, 4097, random() % 70000, random() % 3000};
        sizes.push_back(kinds[random() % 7]);
    }
    // Pieces of many pages among the small ones.
    for (int k : {50, 200, 390}) sizes[static_cast<std::size_t>(k)] = std::size_t{40} << 20;
    std::vector<std::string> pieces;
    std::string want = "scope\thead\n";
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        pieces.push_back(pieceText(k, sizes[k]));
        want += pieces.back();
    }
    want += "after\n";
    {
        OutputFile out(dir + "/t.tsv");
        writeBytes(out.file(), "scope\thead\n");
        std::unique_ptr<PlacedWrites> placed = PlacedWrites::after(out);
        if (!placed) GTEST_SKIP() << "the temporary directory's file system takes no placed writes";
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                std::mt19937 delay(static_cast<unsigned>(t));
                for (std::size_t k = next++; k < pieces.size(); k = next++) {
                    if (delay() % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(delay() % 300));
                    placed->put(k, pieces[k]);
                }
            });
        for (std::thread& t : threads) t.join();
        placed->finish();
        writeBytes(out.file(), "after\n");
        out.commit();
    }
    EXPECT_TRUE(readFileBytes(dir + "/t.tsv") == want);
}

// A piece that will never come (its job failed) releases the pieces waiting for their place, and
// any put later; the file is not committed, and nothing of it stays.
TEST(PlacedWrites, AbandoningReleasesThePiecesWaiting) {
    const std::string dir = makeTempDir();
    {
        OutputFile out(dir + "/t.tsv");
        std::unique_ptr<PlacedWrites> placed = PlacedWrites::after(out);
        if (!placed) GTEST_SKIP() << "the temporary directory's file system takes no placed writes";
        std::vector<std::thread> waiting;
        for (std::size_t k = 1; k <= 3; ++k) waiting.emplace_back([&, k] { placed->put(k, "waits\n"); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        placed->abandon();
        for (std::thread& t : waiting) t.join();
        placed->put(0, "late\n");
        placed->put(4, "later\n");
    }
    EXPECT_TRUE(listDir(dir).empty());
}

// Space that cannot be taken (here a file size limit, as a full disk would) is the write error
// of the file, thrown by the piece that needed it: never a fault in a copy.  The pieces after it
// give up.  (In a child process of its own: the limit and the ignored SIGXFSZ stay there.)
TEST(PlacedWrites, SpaceThatCannotBeTakenIsTheWriteErrorOfTheFile) {
    const std::string dir = makeTempDir();
    if (!placedWritesWork(dir)) GTEST_SKIP() << "the temporary directory's file system takes no placed writes";
    const auto limited = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1 << 20;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        OutputFile out(dir + "/t.tsv");
        std::unique_ptr<PlacedWrites> placed = PlacedWrites::after(out);
        if (placed == nullptr) std::_Exit(2);
        placed->put(0, std::string(4000, 'a'));
        std::thread later([&] { placed->put(2, "gives up\n"); });
        try {
            placed->put(1, std::string(std::size_t{2} << 20, 'b'));
        } catch (const RunFailure& failure) {
            later.join();
            std::fprintf(stderr, "%d %s\n", failure.status(), failure.text().c_str());
            std::_Exit(0);
        }
        std::_Exit(3);
    };
    EXPECT_EXIT(limited(), testing::ExitedWithCode(0),
                "101 writing .*/t.tsv: the device is full or the write was cut short");
}

// The file holds no more of the disk than its pieces need, give or take a block: space taken
// ahead would be space that the tables written beside it could not have on a disk nearly full.
TEST(PlacedWrites, TakesNoMoreSpaceThanThePiecesNeed) {
    const std::string dir = makeTempDir();
    OutputFile out(dir + "/t.tsv");
    std::unique_ptr<PlacedWrites> placed = PlacedWrites::after(out);
    if (!placed) GTEST_SKIP() << "the temporary directory's file system takes no placed writes";
    placed->put(0, std::string(100000, 'x'));
    placed->put(1, std::string(300000, 'y'));
    struct stat st;
    ASSERT_EQ(::fstat(out.file().fd, &st), 0);
    EXPECT_LE(st.st_blocks * 512, 400000 + 65536) << "bytes allocated for 400000 bytes put";
    placed->finish();
}

// Standard output, which may be a pipe or a terminal, is written in order by its writer; so is
// every output of a run under a limit of its address space, which the mapping would take from.
TEST(PlacedWrites, StandardOutputAndALimitedAddressSpaceAreWrittenInOrder) {
    OutputFile out("");
    EXPECT_EQ(PlacedWrites::after(out), nullptr);
    const std::string dir = makeTempDir();
    if (!placedWritesWork(dir)) GTEST_SKIP() << "the temporary directory's file system takes no placed writes";
    const auto limited = [&] {
        struct rlimit limit;
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = rlim_t{1} << 62;  // a limit, far beyond what the test needs
        ::setrlimit(RLIMIT_AS, &limit);
        OutputFile file(dir + "/t.tsv");
        std::_Exit(PlacedWrites::after(file) == nullptr ? 0 : 1);
    };
    EXPECT_EXIT(limited(), testing::ExitedWithCode(0), "");
}

// The rows of pass one beyond the bound go to the scratch file, come back block by block on any
// thread, and each block read for the last time gives its pages back.
TEST(PassOneRows, SpilledBlocksReadBackOnThreadsAndGiveTheirPagesBack) {
    const std::string dir = makeTempDir();
    constexpr std::size_t kBlocks = 64, kRows = 600;
    auto rowOf = [](std::size_t block, std::size_t row) {
        PairsRow r;
        r.p = static_cast<double>(block) + static_cast<double>(row) / 1000;
        r.locusA = static_cast<int32_t>(block);
        r.locusB = static_cast<int32_t>(row);
        return r;
    };
    PassOneRows rows(dir + "/t.pass1", 10 * kRows * sizeof(PairsRow));
    for (std::size_t b = 0; b < kBlocks; ++b) {
        std::vector<PairsRow> pairs;
        std::vector<SummaryRow> summary(b % 3);
        for (std::size_t r = 0; r < kRows; ++r) pairs.push_back(rowOf(b, r));
        rows.append(pairs, summary);
    }
    rows.finish();
    ASSERT_EQ(rows.blocks(), kBlocks);
    // The disk blocks of the scratch file, which may have no name: found among the descriptors.
    const auto allocated = [&] {
        std::set<ino_t> seen;
        long blocks = 0;
        for (const std::string& fd : listDir("/proc/self/fd")) {
            const std::string link = "/proc/self/fd/" + fd;
            char target[4096];
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            struct stat st;
            if (n <= 0 || std::string(target, static_cast<std::size_t>(n)).rfind(dir + "/", 0) != 0 ||
                ::stat(link.c_str(), &st) != 0 || !seen.insert(st.st_ino).second)
                continue;
            blocks += st.st_blocks;
        }
        return blocks;
    };
    const long before = allocated();
    ASSERT_GT(before, 0);
    std::atomic<std::size_t> next{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            PassOneRows::Block scratch;
            for (std::size_t k = next++; k < kBlocks; k = next++) {
                const PassOneRows::Block& b = rows.block(k, scratch);
                if (b.pairs.size() != kRows || b.summary.size() != k % 3) ++wrong;
                for (std::size_t r = 0; r < b.pairs.size(); ++r)
                    if (b.pairs[r].p != rowOf(k, r).p || b.pairs[r].locusA != static_cast<int32_t>(k) ||
                        b.pairs[r].locusB != static_cast<int32_t>(r))
                        ++wrong;
                rows.release(k);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LT(allocated(), before / 4);
}
