// Shard files: one slice of the locus pairs of a run of the table mode (`--shard K/N`), holding
// the rows of every pair of the slice as numbers before any family adjustment, with what a merge
// needs to check the shards against each other and to write the tables of the whole run: the
// input's SHA-256, the options, K and N, the names and the facts of run.tsv.
//
// Layout (the machine's byte order; the header says which, and the sizes of the row types):
//   "ldsub shard\n", uint32 format version, uint32 byte-order mark, uint32 sizes of PairsRow,
//   SummaryRow; the header fields (strings as uint64 length + bytes); freq.tsv's text as chunks
//   (uint64 length + bytes, ending with length 0; shard 1 only, empty in the others); then for
//   each pair of the slice, in pair order: its rows of pairs.tsv, its row of summary.tsv, ohta.tsv's
//   and allele_pairs.tsv's text of the pair (uint64 length + bytes each); last the trailer: the
//   tests of the slice in each family (uint64 each, so that a merge holds their p-values without
//   spare room), "end\n", uint64 pairs, the counts of the slice's shuffles and faults, and the
//   number of families.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tables/rows.h"
#include "tables/runreport.h"
#include "tables/tablefiles.h"
#include "textio/outputfile.h"

struct ShardHeader {
    uint64_t shard = 1, shards = 1;  // K of N
    std::string options;             // the options that shape the tables, as text
    RunFacts facts;                  // the input, the data set and the options for run.tsv
    uint64_t rowsPerPair = 0;
    bool ohta = false, alleles = false;  // the slice holds ohta.tsv's, allele_pairs.tsv's rows
    TableNames names;
};

struct ShardTrailer {
    uint64_t pairs = 0;
    int64_t permutationTests = 0, stoppedEarly = 0, shuffles = 0, faults = 0;
    std::vector<uint64_t> familyTests;  // the tests of the slice in each family (set by the writer)
};

// The pairs of shard K of N among `pairs` pairs: every N-th from the (K-1)-th, so that the costly
// pairs (loci of many alleles, pairs that stop late) spread over the shards.
inline bool inShard(uint64_t pair, uint64_t shard, uint64_t shards) { return pair % shards == shard - 1; }
inline uint64_t shardPairs(uint64_t pairs, uint64_t shard, uint64_t shards) {
    return pairs / shards + (shard - 1 < pairs % shards ? 1 : 0);
}
std::string shardPath(const std::string& prefix, uint64_t shard, uint64_t shards);

class ShardWriter {
public:
    ShardWriter(const std::string& path, const ShardHeader& header);
    // freq.tsv's text, in pieces (before the first pair).
    void freq(std::string_view text);
    // One pair: its rowsPerPair rows of pairs.tsv, its summary row, its ohta.tsv and
    // allele_pairs.tsv text.
    void pair(const PairsRow* rows, const SummaryRow& summary, std::string_view ohta, std::string_view alleles);
    void close(const ShardTrailer& trailer);  // writes the trailer and closes the file
    OutputFile& output() { return out_; }     // to be committed by the run's outputs

private:
    void flush(bool force);
    OutputFile out_;
    uint64_t rowsPerPair_;
    std::vector<uint64_t> familyTests_;
    std::string buffer_;
    bool freqEnded_ = false;
};

// Reads a shard: header() and trailer() check the file (a message naming it and what is wrong
// for the refusal; empty when it is sound), then pairs in order.
class ShardReader {
public:
    explicit ShardReader(const std::string& path);
    const std::string& path() const { return path_; }
    // Reads and checks the header and the trailer; returns what is wrong, or "".
    std::string open();
    const ShardHeader& header() const { return header_; }
    const ShardTrailer& trailer() const { return trailer_; }
    // Copies freq.tsv's text to `out` (null: skips it); call once, before the pairs.
    void freq(OutputFile* out);
    // The next pair; ohta and alleles are filled only when asked for.  A short file is a refusal.
    void pair(PairsRow* rows, SummaryRow& summary, std::string* ohta, std::string* alleles);

private:
    void need(bool ok);
    std::string path_;
    std::unique_ptr<BinaryReader> in_;
    ShardHeader header_;
    ShardTrailer trailer_;
    uint64_t endOfPairs_ = 0;
};
