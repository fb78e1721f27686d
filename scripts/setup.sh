#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing (Debian).  The fuzzing tools
# (clang with its libFuzzer runtime) are optional: without them the fuzzing step is skipped.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
updated=0
install() {
    if [ "$updated" -eq 0 ]; then
        $SUDO apt-get update -qq
        updated=1
    fi
    echo "installing: $*"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@" >/dev/null
}

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ ${#need[@]} -eq 0 ] || install "${need[@]}"

if [ "${LDSUB_NO_FUZZ:-}" != 1 ]; then
    fuzz=()
    command -v clang++ >/dev/null 2>&1 || fuzz+=(clang)
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || fuzz+=(libclang-rt-dev)
    if [ ${#fuzz[@]} -gt 0 ]; then
        install "${fuzz[@]}" || echo "warning: could not install ${fuzz[*]}; fuzzing will be skipped" >&2
    fi
fi
