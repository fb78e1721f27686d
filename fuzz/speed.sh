#!/usr/bin/env bash
# Measures the fuzzing speed: executions per second per worker at steady state, on the checked-in
# corpus, with the build and options of fuzz/run.sh.
#
#   bash fuzz/speed.sh [seconds] [workers]     (defaults: 30 seconds, 1 worker)
#
# Each worker is an independent fuzzer process on its own copy of the corpus.  Steady state is
# counted from the moment a worker has loaded the corpus (libFuzzer's INITED line) to its last
# report; the start-up and the loading of the corpus are left out.  Working files stay under
# build-fuzz/ and are removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
workers="${2:-1}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLDSUB_FUZZ=ON -DLDSUB_TESTS=OFF -DLDSUB_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_ldsub >/dev/null
work="build-fuzz/speed-$$"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Each line of the fuzzer's report, prefixed with the time it arrived.
stamp() {
    local line
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

for w in $(seq 1 "$workers"); do
    mkdir -p "$work/$w/corpus" "$work/$w/scratch"
    cp fuzz/corpus/* "$work/$w/corpus/"
    (LDSUB_FUZZ_SCRATCH="$work/$w/scratch" ASAN_OPTIONS=handle_sigfpe=0:detect_leaks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        build-fuzz/fuzz/fuzz_ldsub -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -close_fd_mask=2 -artifact_prefix="$(pwd)/build-fuzz/" "$work/$w/corpus" 2>&1 | stamp >"$work/$w/log") &
done
wait

# From "<time> #<executions> INITED ..." to the last "<time> #<executions> ..." line.
total=0
for w in $(seq 1 "$workers"); do
    rate=$(awk '
        $2 ~ /^#[0-9]+$/ {
            n = substr($2, 2) + 0
            if ($3 == "INITED") { t0 = $1; n0 = n }
            if (t0 != "") { t1 = $1; n1 = n }
        }
        END {
            if (t0 == "" || t1 <= t0) { print "none"; exit }
            printf "%.0f %d %.1f\n", (n1 - n0) / (t1 - t0), n1 - n0, t1 - t0
        }' "$work/$w/log")
    if [ "$rate" = none ]; then
        echo "fuzz speed: worker $w reported no steady state (see its log below)" >&2
        tail -20 "$work/$w/log" >&2
        exit 1
    fi
    read -r perSecond runs span <<<"$rate"
    echo "worker $w: $perSecond executions per second ($runs executions in $span s after the corpus was loaded)"
    total=$((total + perSecond))
done
echo "fuzz speed: $((total / workers)) executions per second per worker at steady state ($workers worker(s), ${seconds} s)"
