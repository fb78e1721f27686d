#!/usr/bin/env bash
# Benchmarks of `ldsub table` (not part of the tests): the 678-locus, 79-population panel with
# every scope and the defaults (permutations included), the same without permutations, the
# speed-up from one thread to all, the biallelic panel against PLINK 1.9, and permutation
# p-values on the 40-population panel.  Prints each measured figure.  Needs the release build (bash
# scripts/build.sh) and, for the comparison, PLINK 1.9 (LDSUB_SETUP_BENCH=1 bash scripts/setup.sh).
#   bash bench/table.sh [work directory, default build/bench-table]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$(pwd)/build/ldsub"
work="${1:-build/bench-table}"
mkdir -p "$work"
cd "$work"
cores="$(nproc)"
peak() { awk '{print $1}' time.txt; }                   # of the last run, in kB
cpu() { awk '{printf "%.2f", $2 + $3}' time.txt; }      # of the last run: user + system seconds

seconds() {  # seconds COMMAND...: wall time of one run; its peak memory in kB and CPU seconds in time.txt
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f "%M %U %S" -o time.txt "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$start $end" | awk '{printf "%.2f", $2 - $1}'
}

[ -f panel.txt ] || python3 ../../bench/panel.py panel.txt
[ -f bi.txt ] || python3 ../../bench/panel.py bi.txt --biallelic --plink bi
[ -f p40.txt ] || python3 ../../bench/panel.py p40.txt --pops 40 --n 962 --loci 20 --min-alleles 20 \
    --max-alleles 33 --max-size 60
cp ../../examples/nancycats.txt nancycats.txt

echo "cores: $cores"
t=$(seconds "$bin" table panel.txt -o full --force --quiet)
echo "678 loci x 79 populations, every scope, the defaults, $cores threads: $t s, $(cpu) s CPU, peak $(peak) kB," \
    "pairs.tsv $(stat -c %s full.pairs.tsv) bytes," \
    "$(awk -F'\t' '$1 == "stopped_early" {s = $2} $1 == "permutation_tests" {n = $2} END {printf "%.1f %% of %d tests stopped early", 100 * s / n, n}' full.run.tsv)"
t=$(seconds "$bin" table panel.txt -o asym --force --quiet --permutations 0)
echo "678 loci x 79 populations, every scope, --permutations 0, $cores threads: $t s, $(cpu) s CPU, peak $(peak) kB," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"

t1=$(seconds "$bin" table panel.txt --loci 1-150 -o scale --force --quiet --threads 1 --permutations 0)
tn=$(seconds "$bin" table panel.txt --loci 1-150 -o scale --force --quiet --threads "$cores" --permutations 0)
echo "150 of the loci: 1 thread $t1 s, $cores threads $tn s, speed-up" \
    "$(echo "$t1 $tn $cores" | awk '{printf "%.1f (%.2f x cores)", $1 / $2, $1 / $2 / $3}')"

if command -v plink1.9 >/dev/null 2>&1; then
    best_l=999 best_p=999 best_c=999
    for i in 1 2 3 4 5; do
        l=$(seconds "$bin" table bi.txt --scope pooled -o bi --force --quiet --permutations 0)
        best_c=$(echo "$best_c $(cpu)" | awk '{print ($2 < $1 ? $2 : $1)}')
        p=$(seconds plink1.9 --file bi --r --ld-window 99999 --ld-window-kb 999999999 --ld-window-r2 0 \
            --allow-no-sex --out plink)
        best_l=$(echo "$best_l $l" | awk '{print ($2 < $1 ? $2 : $1)}')
        best_p=$(echo "$best_p $p" | awk '{print ($2 < $1 ? $2 : $1)}')
    done
    echo "biallelic panel, all $(($(wc -l < bi.pairs.tsv) - 1)) pairs, --scope pooled: ldsub $best_l s" \
        "($best_c s CPU), PLINK 1.9 $best_p s (best of 5), ratio $(echo "$best_l $best_p" | awk '{printf "%.1f", $1 / $2}')," \
        "load average $(cut -d' ' -f1-3 /proc/loadavg)"
    python3 - <<'PY'
# r_common of a biallelic pair is |R(1,1)| = |r| n / (n - 1) of PLINK's r.
import csv
plink = {}
with open('plink.ld') as f:
    next(f)
    for line in f:
        c = line.split()
        plink[(c[2], c[5])] = float(c[6])
worst, compared = 0.0, 0
with open('bi.pairs.tsv') as f:
    for row in csv.DictReader(f, delimiter='\t'):
        if row['status'] != 'ok':
            continue
        n = int(row['n'])
        expected = abs(plink[(row['locus_a'], row['locus_b'])]) * n / (n - 1)
        got = float(row['r_common'])
        worst = max(worst, abs(got - expected) / max(expected, 1e-3))
        compared += 1
print('agreement with PLINK over %d pairs: largest relative difference of r_common %.2g' % (compared, worst))
PY
fi

best() {  # best COMMAND...: the least wall time of three runs (the machine may be shared)
    local b=999 t
    for i in 1 2 3; do
        t=$(seconds "$@")
        b=$(echo "$b $t" | awk '{print ($2 < $1 ? $2 : $1)}')
    done
    echo "$b"
}
t=$(best "$bin" table p40.txt -o p40 --force --quiet)
echo "40 populations, 962 individuals, 20 loci (20-33 alleles), the defaults: $t s (best of 3)"
t=$(best "$bin" table p40.txt --statistic chisq --stop-after 0 --permutations 999 -o p40 --force --quiet)
echo "the same, --statistic chisq --stop-after 0 --permutations 999: $t s (best of 3)"
t=$(best "$bin" table nancycats.txt -o nancy --force --quiet)
echo "nancycats, the defaults: $t s (best of 3)"
../../build/bench/permutation_speed --file p40.txt --statistic chisq --stop-after 0 --permutations 999 \
    --threads "1,$cores" | tail -3
