#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) and
# runs them for the given number of seconds in all (default 45): half for the whole interactive
# program (fuzz_ldsub, corpus fuzz/corpus), a quarter for the input readers (fuzz_readers, corpus
# fuzz/corpus-readers) and a quarter for the command-line modes, their options and the inputs they
# read (fuzz_cli, corpus fuzz/corpus-cli).  Working files stay under build-fuzz/ and are removed
# afterwards; fuzz/campaign.sh runs the same targets for hours on every core.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-45}"
readers=$((seconds / 4))
[ "$readers" -ge 1 ] || readers=1
cli=$readers
program=$((seconds - readers - cli))
[ "$program" -ge 1 ] || program=1
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLDSUB_FUZZ=ON -DLDSUB_TESTS=OFF -DLDSUB_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_ldsub fuzz_readers fuzz_cli
work="build-fuzz/run-$$"
rm -rf "$work"
# The runs write their files in memory (tmpfs) where there is one: creating and removing files on a
# disk's file system is a visible part of an execution.
scratch="$work/scratch"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch="/dev/shm/ldsub-fuzz-$$"; fi
mkdir -p "$work/corpus" "$work/corpus-readers" "$work/corpus-cli" "$scratch"
trap 'rm -rf "$work" "$scratch"' EXIT
cp fuzz/corpus/* "$work/corpus/"
cp fuzz/corpus-readers/* "$work/corpus-readers/"
cp fuzz/corpus-cli/* "$work/corpus-cli/"

run() {  # run TARGET SECONDS CORPUS [OPTION...]
    local status=0 target="$1" time="$2" corpus="$3"
    shift 3
    LDSUB_FUZZ_SCRATCH="$scratch" ASAN_OPTIONS=handle_sigfpe=0:detect_leaks=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$(pwd)/build-fuzz/fuzz/$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$(pwd)/build-fuzz/$target-" "$@" "$corpus" ||
        status=$?
    if [ "$status" -ne 0 ]; then
        echo "fuzzing $target: finding (exit $status); reproducer under build-fuzz/" >&2
        exit "$status"
    fi
}
run fuzz_ldsub "$program" "$work/corpus"
# Memory follows the input: a reader that allocates more than 4 MB at once for an input of at most
# 4 KB is a finding.
run fuzz_readers "$readers" "$work/corpus-readers" -malloc_limit_mb=4
run fuzz_cli "$cli" "$work/corpus-cli"
echo "fuzzing: no finding in ${seconds} s"
