#!/usr/bin/env bash
# Builds and runs every test: the release build, the workflow locally and on a private Slurm, the
# R package's R CMD check, the clang build, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, and a bounded fuzzing run; then checks the layout of the C++ files against .clang-format.
#   LDSUB_NO_CLUSTER=1 skips the workflow tests (where Slurm cannot be installed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"

echo "== release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -LE cluster

echo "== workflow: local profile and a private Slurm"
ctest --test-dir build --output-on-failure -L cluster

echo "== R package: R CMD build and R CMD check"
[ -x build/ldsub ] || cmake --build build -j"$jobs" --target ldsub
# The package ships the example nancycats for its tests and examples.
cmp examples/nancycats.gen r/inst/extdata/nancycats.gen
rcheck=build/r-check
rm -rf "$rcheck"
mkdir -p "$rcheck"
(
    cd "$rcheck"
    R CMD build ../../r >build.log 2>&1 || { cat build.log; exit 1; }
    LDSUB="$(cd ../.. && pwd)/build/ldsub" _R_CHECK_FORCE_SUGGESTS_=true \
        R CMD check --no-manual ldsub_*.tar.gz >check.log 2>&1 || { cat check.log; exit 1; }
)
# R CMD check ends with status 0 after warnings and notes: its log says. A package never released
# may get the notes of CRAN's incoming checks (a new submission), and no other.
log="$rcheck/ldsub.Rcheck/00check.log"
grep '^Status:' "$log"
if ! grep -qx 'Status: OK' "$log"; then
    if grep -q '^Status:.*\(WARNING\|ERROR\)' "$log" ||
        grep -E '\.\.\. *NOTE' "$log" | grep -v 'CRAN incoming feasibility' | grep -q .; then
        cat "$log"
        exit 1
    fi
fi

if command -v clang++ >/dev/null 2>&1; then
    # The program's behaviour must not depend on the compiler (floating-point traps above all).
    echo "== clang build and tests"
    cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-clang -j"$jobs"
    ctest --test-dir build-clang --output-on-failure -j"$jobs" -LE cluster
fi

echo "== sanitizer build and tests"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLDSUB_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:handle_sigfpe=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE cluster

if [ "${LDSUB_NO_FUZZ:-}" = 1 ]; then
    echo "== fuzzing skipped (LDSUB_NO_FUZZ=1)"
elif ! command -v clang++ >/dev/null 2>&1 ||
    ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "== fuzzing skipped: clang with libFuzzer is not installed"
else
    echo "== fuzzing (bounded)"
    bash fuzz/run.sh "${LDSUB_FUZZ_SECONDS:-45}"
fi

# The layout of .clang-format is that of clang-format 14 (Debian 12); other versions lay out some
# constructs differently.
echo "== formatting (.clang-format)"
if [ "$(clang-format --version | grep -o 'version [0-9]*')" = "version 14" ]; then
    git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
else
    echo "skipped: the layout is that of clang-format 14, this is $(clang-format --version)"
fi
