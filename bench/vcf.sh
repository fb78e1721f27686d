#!/usr/bin/env bash
# Benchmark of the VCF reader (not part of the tests): a multi-allelic VCF of 5,000 loci x 2,000
# samples in 50 populations (bench/gen_vcf.py), read on one core and written out as Genepop, plain
# and bgzipped, then `ldsub table --loci` by names and positions on it with one thread.  Prints the
# wall time and the peak memory (GNU time) of each.  Needs the release build (bash scripts/build.sh).
#   bash bench/vcf.sh [work directory, default build/bench-vcf]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(pwd)/build/ldsub"
work="${1:-build/bench-vcf}"
mkdir -p "$work"
cd "$work"
[ -f big.vcf ] || python3 ../../bench/gen_vcf.py big.vcf --loci 5000 --samples 2000 --pops 50
[ -f big.vcf.gz ] || bgzip -k big.vcf

measure_named() {  # measure_named LABEL COMMAND...: wall seconds and peak resident memory, on core 0
    local label="$1" seconds kb
    shift
    /usr/bin/time -f "%e %M" -o time.txt taskset -c 0 "$@" >/dev/null 2>&1
    read -r seconds kb <time.txt
    printf '%-44s %6.2f s %8.1f MB\n' "$label" "$seconds" "$(awk -v k="$kb" 'BEGIN {print k / 1024}')"
}

measure_named "read big.vcf, write Genepop" "$bin" convert big.vcf big.gen --to genepop \
    --popmap big.vcf.popmap.tsv --force --quiet
measure_named "read big.vcf.gz, write Genepop" "$bin" convert big.vcf.gz big.gen --to genepop \
    --popmap big.vcf.popmap.tsv --force --quiet
measure_named "table --loci STR1,STR2,10-20,4999-5000" "$bin" table big.vcf --popmap big.vcf.popmap.tsv \
    --loci STR1,STR2,10-20,4999-5000 --threads 1 -o sel --force --quiet
