#!/usr/bin/env bash
# Builds the fuzz target with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) and
# runs it for the given number of seconds (default 45) on a copy of the checked-in corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-45}"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLDSUB_FUZZ=ON -DLDSUB_TESTS=OFF -DLDSUB_SANITIZE=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_ldsub
work="$(mktemp -d)"
cp fuzz/corpus/* "$work"/ 2>/dev/null || true
ASAN_OPTIONS=handle_sigfpe=0:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build-fuzz/fuzz/fuzz_ldsub -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -close_fd_mask=2 "$work"
rm -rf "$work"
echo "fuzzing: no finding in ${seconds} s"
