#!/usr/bin/env bash
# Builds and runs every test: the release build, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, and a bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

echo "== release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== sanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLDSUB_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:handle_sigfpe=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -f fuzz/CMakeLists.txt ] && [ "${LDSUB_NO_FUZZ:-}" != 1 ]; then
    echo "== fuzzing (bounded)"
    bash fuzz/run.sh "${LDSUB_FUZZ_SECONDS:-45}"
fi
