#!/usr/bin/env bash
# Benchmark of `ldsub table --shard K/N` and `ldsub merge` (not part of the tests): the 678-locus,
# 79-population panel of bench/panel.py as one whole run and as N shards run one after another
# (each on every core, as each would on a machine of its own), then merged.  Prints the whole
# run's time, each shard's, the slowest shard against the mean (the balance of the interleaved
# slices), the merge's time against the whole run's, the merge's peak memory per test, and checks
# that the merged tables equal the whole run's byte for byte.
#   bash bench/shards.sh [N [TABLE OPTIONS...]]     (default 8 shards, the defaults of ldsub table)
#   bash bench/shards.sh 8 --permutations 0
#   bash bench/shards.sh 8 --loci 1-200
# Work directory: build/bench-shards (LDSUB_BENCH_DIR overrides); the release build (bash
# scripts/build.sh) is used.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(pwd)/build/ldsub"
n="${1:-8}"
shift || true
work="${LDSUB_BENCH_DIR:-build/bench-shards}"
mkdir -p "$work"
cd "$work"
[ -f panel.txt ] || python3 ../../bench/panel.py panel.txt

seconds() {  # seconds COMMAND...: wall time of one run; its peak memory in kB in time.txt
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%M" -o time.txt "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$start $end" | awk '{printf "%.2f", $2 - $1}'
}

echo "cores: $(nproc), load: $(cut -d' ' -f1-3 /proc/loadavg), options: ${*:-(the defaults)}"
rm -f whole.* merged.* shard.*
whole=$(seconds "$bin" table panel.txt -o whole --quiet --force "$@")
echo "whole run: $whole s, peak $(cat time.txt) kB"
times=()
for ((k = 1; k <= n; k++)); do
    times+=("$(seconds "$bin" table panel.txt -o shard --shard "$k/$n" --quiet --force "$@")")
done
echo "shards: ${times[*]} s"
echo "${times[*]}" | awk '{ for (i = 1; i <= NF; i++) { s += $i; if ($i > m) m = $i }
    printf "shards: mean %.2f s, slowest %.2f s, slowest / mean %.2f, sum %.2f s\n", s / NF, m, m / (s / NF), s }'
merge=$(seconds "$bin" merge shard.shard-*-of-"$n".ldshard -o merged --quiet --force)
tests=$(awk -F'\t' 'NR > 1 && $NF == "ok"' whole.pairs.tsv 2>/dev/null | wc -l || echo 0)
echo "merge: $merge s, $(echo "$merge $whole" | awk '{printf "%.1f %%", 100 * $1 / $2}') of the whole run," \
    "peak $(cat time.txt) kB for $tests tests ($(awk -v k="$(cat time.txt)" -v t="$tests" \
    'BEGIN { if (t > 0) printf "%.1f", k * 1024 / t; else printf "NA" }') bytes per test)"
same=yes
for t in pairs summary ohta freq allele_pairs; do
    [ -f "whole.$t.tsv" ] || continue
    cmp -s "whole.$t.tsv" "merged.$t.tsv" || same=no
done
echo "merged tables equal the whole run byte for byte: $same"
[ $same = yes ]
