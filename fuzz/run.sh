#!/usr/bin/env bash
# Builds the fuzz target with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) and
# runs it for the given number of seconds (default 45) on a copy of the checked-in corpus.  Its
# working files stay under build-fuzz/ and are removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-45}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLDSUB_FUZZ=ON -DLDSUB_TESTS=OFF -DLDSUB_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_ldsub
work="build-fuzz/run-$$"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/scratch"
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work/corpus/"
status=0
LDSUB_FUZZ_SCRATCH="$work/scratch" ASAN_OPTIONS=handle_sigfpe=0:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build-fuzz/fuzz/fuzz_ldsub -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$(pwd)/build-fuzz/" "$work/corpus" || status=$?
if [ "$status" -ne 0 ]; then
    echo "fuzzing: finding (exit $status); reproducer under build-fuzz/" >&2
    exit "$status"
fi
echo "fuzzing: no finding in ${seconds} s"
