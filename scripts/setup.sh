#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing (Debian): compilers and CMake,
# GoogleTest, CLI11, Boost.Math, libpng, OpenSSL's libcrypto (SHA-256), clang with its libFuzzer
# runtime, clang-format (the layout check), rsvg-convert and xmllint (pictures), R and pandas
# (reading the tables back), htslib (VCF and BCF) with pkg-config, bcftools and tabix (the tests
# check the VCF files written), Snakemake, Slurm and munge (the workflow and its tests on a private
# Slurm, scripts/test-cluster.sh), and what the R package in r/ needs to be built and checked (R's
# development files, testthat, withr, adegenet).
#   LDSUB_SETUP_BENCH=1 also installs what the benchmarks use: Google Benchmark, hyperfine, PLINK 1.9,
#   GNU time.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

need=()
want() {  # want PACKAGE TEST...: the package is needed when the test command fails
    local package="$1"
    shift
    "$@" >/dev/null 2>&1 || need+=("$package")
}
have_header() { [ -f "$1" ]; }
have_command() { command -v "$1"; }
have_package() { dpkg -s "$1"; }

want cmake have_command cmake
want g++ have_command g++
want make have_command make
want libgtest-dev have_header /usr/include/gtest/gtest.h
want libcli11-dev have_header /usr/include/CLI/CLI.hpp
want libboost-math-dev have_header /usr/include/boost/math/special_functions/gamma.hpp
want libpng-dev have_header /usr/include/png.h
want zlib1g-dev have_header /usr/include/zlib.h
want pkg-config have_command pkg-config
want libhts-dev have_header /usr/include/htslib/vcf.h
want bcftools have_command bcftools
want tabix have_command bgzip
want libssl-dev have_header /usr/include/openssl/evp.h
want clang have_command clang++
want clang-format have_command clang-format
want libclang-rt-dev ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a
want librsvg2-bin have_command rsvg-convert
want libxml2-utils have_command xmllint
want r-base-core have_command Rscript
want r-base-dev have_package r-base-dev
want r-cran-testthat have_package r-cran-testthat
want r-cran-withr have_package r-cran-withr
want r-cran-adegenet have_package r-cran-adegenet
want python3-pandas /usr/bin/python3 -c "import pandas"
want snakemake have_command snakemake
want slurm-wlm have_command slurmctld
want slurmd have_command slurmd
want slurm-client have_command sbatch
want munge have_command munged
if [ "${LDSUB_SETUP_BENCH:-}" = 1 ]; then
    want libbenchmark-dev have_header /usr/include/benchmark/benchmark.h
    want hyperfine have_command hyperfine
    want plink1.9 have_command plink1.9
    want time have_command /usr/bin/time
fi

if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
