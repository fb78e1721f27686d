#!/usr/bin/env bash
# Whole-program benchmark of the interactive run (not part of the tests).
#
#   bash bench/run.sh [LDSUB]
#
# Builds the release binary in build-bench/ (or times LDSUB, another build of the program), makes
# the synthetic data set at the program's limits (bench/genmax.py: 40 populations x 409
# individuals, 20 loci, 99 alleles), and for it, examples/microbov20.txt and
# examples/nancycats.txt prints the run time, the I/O floor and the ratio run/floor
# (bench/perf.py), then the peak memory of the run on the synthetic set (/usr/bin/time -v) and,
# when hyperfine is installed, ten timed runs on each example.  The synthetic run writes a 4.8 GB
# LD report into a temporary directory that is removed at the end.
#   LDSUB_BENCH_QUICK=1 leaves out the synthetic data set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [ $# -ge 1 ]; then
    ldsub="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
else
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLDSUB_BENCH=ON -DLDSUB_TESTS=OFF >/dev/null
    cmake --build build-bench -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target ldsub >/dev/null
    ldsub="$root/build-bench/ldsub"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/ldsub-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "ldsub: $ldsub; $(nproc) cores"
sets=()
if [ "${LDSUB_BENCH_QUICK:-}" != 1 ]; then
    python3 bench/genmax.py "$work/max.txt"
    sets+=("synthetic max:$work/max.txt")
fi
sets+=("microbov20:examples/microbov20.txt" "nancycats:examples/nancycats.txt")

for entry in "${sets[@]}"; do
    echo "== ${entry%%:*}"
    python3 bench/perf.py "$ldsub" "${entry#*:}"
done

answers='y\ny\n0.05\ny\ny\nin.txt\nld.out\nfreq.out\nohta.out\n'
if [ "${LDSUB_BENCH_QUICK:-}" != 1 ]; then
    echo "== peak memory, synthetic max"
    mkdir "$work/memory"
    cp "$work/max.txt" "$work/memory/in.txt"
    (cd "$work/memory" && printf "$answers" | /usr/bin/time -v "$ldsub" >/dev/null 2>time.txt) ||
        { echo "run failed"; cat "$work/memory/time.txt"; exit 1; }
    grep -E 'Maximum resident set size|Elapsed \(wall clock\)' "$work/memory/time.txt" | sed 's/^[[:space:]]*//'
    rm -rf "$work/memory"
fi

if command -v hyperfine >/dev/null 2>&1; then
    for name in microbov20 nancycats; do
        echo "== hyperfine, $name"
        mkdir "$work/$name"
        cp "examples/$name.txt" "$work/$name/in.txt"
        printf "$answers" >"$work/$name/answers"
        (cd "$work/$name" && hyperfine --runs 10 --warmup 2 --style basic "$ldsub < answers > /dev/null")
    done
else
    echo "(hyperfine is not installed: LDSUB_SETUP_BENCH=1 bash scripts/setup.sh)"
fi
