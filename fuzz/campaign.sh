#!/usr/bin/env bash
# A long fuzzing campaign outside CI: every fuzz target (the whole interactive program, the input
# readers, the command-line modes) on every core, for HOURS hours (fractions allowed: 0.5).
#
#   bash fuzz/campaign.sh HOURS [WORKERS]     (WORKERS: default every core, nproc)
#
# The workers take the targets in turn (worker 1 fuzz_ldsub, worker 2 fuzz_readers, worker 3
# fuzz_cli, worker 4 fuzz_ldsub, ...); the workers of one target share its corpus directory, so
# that what one finds the others take up.  A worker that stops at a finding (a crash, a sanitizer
# report, a leak, an out-of-memory input, a timeout) has its reproducer kept and starts again
# until the time is up.  Everything stays in build-fuzz/campaign-DATE/: findings/ (the
# reproducers and the logs of the runs that found them), corpus-TARGET/ (the grown corpora) and
# summary.txt (executions and findings per target), which is printed at the end.  The exit status
# is 1 when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."
hours="${1:?usage: fuzz/campaign.sh HOURS [WORKERS]}"
workers="${2:-$(nproc)}"
seconds=$(awk -v h="$hours" 'BEGIN { s = int(h * 3600); if (s < 1) s = 1; print s }')
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLDSUB_FUZZ=ON -DLDSUB_TESTS=OFF -DLDSUB_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j"$workers" --target fuzz_ldsub fuzz_readers fuzz_cli >/dev/null
work="$(pwd)/build-fuzz/campaign-$(date -u +%Y%m%dT%H%M%SZ)"
# As fuzz/run.sh: the runs' files in memory (tmpfs) where there is one.
scratch="$work/scratch"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch="/dev/shm/ldsub-campaign-$$"; fi
mkdir -p "$work/findings" "$work/logs" "$scratch"
targets=(fuzz_ldsub fuzz_readers fuzz_cli)
declare -A corpus=([fuzz_ldsub]=fuzz/corpus [fuzz_readers]=fuzz/corpus-readers [fuzz_cli]=fuzz/corpus-cli)
# As in fuzz/run.sh: a reader that allocates more than 4 MB at once for an input of at most 4 KB.
declare -A extra=([fuzz_ldsub]="" [fuzz_readers]="-malloc_limit_mb=4" [fuzz_cli]="")
for t in "${targets[@]}"; do
    mkdir -p "$work/corpus-$t"
    cp "${corpus[$t]}"/* "$work/corpus-$t/"
done
end=$(($(date +%s) + seconds))
echo "fuzz campaign: ${seconds} s on $workers worker(s), in $work" >&2

worker() {  # worker NUMBER TARGET
    local n="$1" t="$2" round=0 left status
    while left=$((end - $(date +%s))) && [ "$left" -gt 0 ]; do
        round=$((round + 1))
        local log="$work/logs/$t-w$n-r$round.log"
        status=0
        mkdir -p "$scratch/w$n"
        LDSUB_FUZZ_SCRATCH="$scratch/w$n" ASAN_OPTIONS=handle_sigfpe=0:detect_leaks=1 \
            UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            "$(pwd)/build-fuzz/fuzz/$t" -max_total_time="$left" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
            -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$work/findings/$t-w$n-r$round-" \
            ${extra[$t]} "$work/corpus-$t" >"$log" 2>&1 || status=$?
        if [ "$status" -ne 0 ]; then
            cp "$log" "$work/findings/"
            echo "fuzz campaign: $t (worker $n) found something (exit $status); see $work/findings/" >&2
        fi
    done
}

for n in $(seq 1 "$workers"); do
    worker "$n" "${targets[$(((n - 1) % ${#targets[@]}))]}" &
done
wait

{
    echo "fuzz campaign of ${seconds} s on $workers worker(s), $(date -u +%Y-%m-%d)"
    found=0
    for t in "${targets[@]}"; do
        runs=$(cat "$work"/logs/"$t"-*.log 2>/dev/null | awk '/^stat::number_of_executed_units:/ { s += $2 } END { print s + 0 }')
        n=$(find "$work/findings" -name "$t-*" ! -name '*.log' | wc -l)
        found=$((found + n))
        printf '%-13s %12d executions  %3d corpus files  %d finding(s)\n' "$t" "$runs" \
            "$(find "$work/corpus-$t" -type f | wc -l)" "$n"
    done
    echo "findings: $found (reproducers in $work/findings)"
} | tee "$work/summary.txt"
rm -rf "$scratch"
[ "$(find "$work/findings" -type f ! -name '*.log' | wc -l)" -eq 0 ]
