#!/usr/bin/env bash
# Measures the fuzzing speed: executions per second per worker at steady state, on the checked-in
# corpus, with the build and options of fuzz/run.sh.
#
#   bash fuzz/speed.sh [seconds] [workers]     (defaults: 30 seconds, 1 worker)
#
# Each worker is an independent fuzzer process on its own copy of the corpus.  Steady state is
# counted from the moment a worker has loaded the corpus (libFuzzer's INITED line) to its last
# report; the start-up and the loading of the corpus are left out.  The processor time a worker got
# over the same span is shown too: on a busy machine a worker spends part of its time waiting for a
# processor, and its executions per second of processor time tell what it reaches on an idle one.
# Working files stay under build-fuzz/ and are removed afterwards.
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
# As fuzz/run.sh: the runs' files in memory (tmpfs) where there is one.
shm=""
if [ -d /dev/shm ] && [ -w /dev/shm ]; then shm="/dev/shm/ldsub-speed-$$"; fi
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
ticks=$(getconf CLK_TCK)

# Each line of the fuzzer's report, prefixed with the time it arrived and the processor time (user
# and system, in clock ticks) the fuzzer had used by then, or "-" before its process number (in the
# file $1) is known.
stamp() {
    local line pid="" cpu stat fields
    while IFS= read -r line; do
        cpu=-
        if [ -z "$pid" ] && [ -s "$1" ]; then read -r pid <"$1"; fi
        if [ -n "$pid" ] && stat=$(cat "/proc/$pid/stat" 2>/dev/null); then
            # After the command name: the state, ..., utime (11th after it), stime (12th).
            read -ra fields <<<"${stat##*) }"
            cpu=$((fields[11] + fields[12]))
        fi
        printf '%s %s %s\n' "$EPOCHREALTIME" "$cpu" "$line"
    done
}

for w in $(seq 1 "$workers"); do
    scratch="${shm:-$work}/$w/scratch"
    mkdir -p "$work/$w/corpus" "$scratch"
    cp fuzz/corpus/* "$work/$w/corpus/"
    (LDSUB_FUZZ_SCRATCH="$scratch" ASAN_OPTIONS=handle_sigfpe=0:detect_leaks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        bash -c 'echo $$ >"$0"; exec "$@"' "$work/$w/pid" \
        build-fuzz/fuzz/fuzz_ldsub -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -close_fd_mask=2 -artifact_prefix="$(pwd)/build-fuzz/" "$work/$w/corpus" 2>&1 |
        stamp "$work/$w/pid" >"$work/$w/log") &
done
wait

# From "<time> <ticks> #<executions> INITED ..." to the last "<time> <ticks> #<executions> ..." line.
total=0
for w in $(seq 1 "$workers"); do
    rate=$(awk -v ticks="$ticks" '
        $3 ~ /^#[0-9]+$/ && $2 ~ /^[0-9]+$/ {
            n = substr($3, 2) + 0
            if ($4 == "INITED") { t0 = $1; c0 = $2; n0 = n }
            if (t0 != "") { t1 = $1; c1 = $2; n1 = n }
        }
        END {
            if (t0 == "" || t1 <= t0) { print "none"; exit }
            cpu = (c1 - c0) / ticks
            printf "%.0f %d %.1f %.1f %.0f\n", (n1 - n0) / (t1 - t0), n1 - n0, t1 - t0, cpu,
                   (cpu > 0 ? (n1 - n0) / cpu : 0)
        }' "$work/$w/log")
    if [ "$rate" = none ]; then
        echo "fuzz speed: worker $w reported no steady state (see its log below)" >&2
        tail -20 "$work/$w/log" >&2
        exit 1
    fi
    read -r perSecond runs span cpu perCpuSecond <<<"$rate"
    echo "worker $w: $perSecond executions per second ($runs executions in $span s after the corpus was loaded;" \
        "$cpu s of processor time, $perCpuSecond executions per processor second)"
    total=$((total + perSecond))
done
echo "fuzz speed: $((total / workers)) executions per second per worker at steady state ($workers worker(s), ${seconds} s)"
