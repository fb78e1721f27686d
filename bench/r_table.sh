#!/usr/bin/env bash
# Times the R package's ld_table() against the command-line run it wraps, on a data set of the
# real 40-population shape (bench/panel.py: 40 populations, 962 individuals, 20 loci of 20-33
# alleles) read into R as adegenet's genind by read.genepop.  Target: ld_table on the genind at
# most 1.2 times `ldsub table` on the same data as a Genepop file.  Prints each median.
#   bash bench/r_table.sh [extra ldsub table options as R arguments, e.g. "permutations = 999"]
# Exit status 1 when the target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j6 --target ldsub >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
R CMD INSTALL -l "$scratch" r >/dev/null 2>&1
python3 bench/panel.py "$scratch/p40.txt" --pops 40 --n 962 --loci 20 --min-alleles 20 \
    --max-alleles 33 --max-size 60
build/ldsub convert "$scratch/p40.txt" "$scratch/p40.gen" --to genepop --quiet
LDSUB="$PWD/build/ldsub" R_LIBS="$scratch" Rscript bench/r_table.R "$scratch" "${1:-}"
