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
# The asymptotic run writes 2.6 GB: its floor is writing as many bytes in 1 MiB writes, measured
# right after it (this machine's writes of a few GB take from about 1 s to over 5 s, as the kernel
# holds back writers while it writes dirty pages out).
rm -f asym.*
t=$(seconds "$bin" table panel.txt -o asym --quiet --permutations 0)
c=$(cpu) m=$(peak)
bytes=$(cat asym.*.tsv | wc -c)
rm -f asym.*
floor=$(seconds dd if=/dev/zero of=floor.bin bs=1M count=$((bytes >> 20)) status=none)
rm -f floor.bin
echo "678 loci x 79 populations, every scope, --permutations 0, $cores threads: $t s, $c s CPU, peak $m kB;" \
    "writing its $bytes bytes alone: $floor s; load average $(cut -d' ' -f1-3 /proc/loadavg)"

t1=$(seconds "$bin" table panel.txt --loci 1-150 -o scale --force --quiet --threads 1 --permutations 0)
tn=$(seconds "$bin" table panel.txt --loci 1-150 -o scale --force --quiet --threads "$cores" --permutations 0)
echo "150 of the loci: 1 thread $t1 s, $cores threads $tn s, speed-up" \
    "$(echo "$t1 $tn $cores" | awk '{printf "%.1f (%.2f x cores)", $1 / $2, $1 / $2 / $3}')"

if command -v plink1.9 >/dev/null 2>&1; then
    # The panel runs above leave gigabytes of dirty pages that the kernel is still writing out:
    # the comparison waits until they are on disk.
    rm -f full.* scale.*
    sync
    sleep 5
    # Every run writes new files, as a first run does: the previous run's outputs are removed
    # before it (replacing a file of tens of MB costs the kernel as much as a tenth of the run).
    # The three commands run in five turns of three runs each, so that a slow minute of the
    # machine falls on all three.
    plink="plink1.9 --file bi --r --ld-window 99999 --ld-window-kb 999999999 --ld-window-r2 0 --allow-no-sex --out plink"
    ours="$bin table bi.txt --scope pooled -o bi --quiet --permutations 0"
    if command -v hyperfine >/dev/null 2>&1; then
        : > turns.txt
        for turn in 1 2 3 4 5; do
            hyperfine -N --runs 3 --style none --export-csv turn.csv \
                --prepare 'rm -f bi.freq.tsv bi.pairs.tsv bi.summary.tsv bi.run.tsv plink.ld' \
                -n defaults "$ours" -n pairs "$ours --tables pairs" -n plink "$plink" >/dev/null 2>&1
            tail -n +2 turn.csv >> turns.txt
        done
        # Per command: the least time over the turns, and the median of the turns' medians.
        stat() { awk -F, -v k="$1" -v col="$2" '$1 == k {print $col}' turns.txt | sort -g | awk '{v[NR] = $1}
            END {print (col == 7 ? v[1] : v[int((NR + 1) / 2)])}' col="$2"; }
        ld=$(stat defaults 7) lp=$(stat pairs 7) pl=$(stat plink 7)
        md=$(stat defaults 4) mp=$(stat pairs 4) mpl=$(stat plink 4)
        $ours --force >/dev/null 2>&1
        $plink >/dev/null 2>&1
        echo "biallelic panel, all $(($(wc -l < bi.pairs.tsv) - 1)) pairs, --scope pooled (fastest of 15 runs, median):" \
            "ldsub $(printf %.3f "$ld") s ($(printf %.3f "$md")), with --tables pairs $(printf %.3f "$lp") s" \
            "($(printf %.3f "$mp")); PLINK 1.9 --r $(printf %.3f "$pl") s ($(printf %.3f "$mpl"));" \
            "ratios $(echo "$ld $lp $pl" | awk '{printf "%.2f and %.2f", $1 / $3, $2 / $3}')," \
            "load average $(cut -d' ' -f1-3 /proc/loadavg)"
    else
        best_l=999 best_p=999
        for i in 1 2 3 4 5; do
            rm -f bi.freq.tsv bi.pairs.tsv bi.summary.tsv bi.run.tsv plink.ld
            l=$(seconds $ours)
            p=$(seconds $plink)
            best_l=$(echo "$best_l $l" | awk '{print ($2 < $1 ? $2 : $1)}')
            best_p=$(echo "$best_p $p" | awk '{print ($2 < $1 ? $2 : $1)}')
        done
        echo "biallelic panel, all $(($(wc -l < bi.pairs.tsv) - 1)) pairs, --scope pooled: ldsub $best_l s," \
            "PLINK 1.9 $best_p s (best of 5), ratio $(echo "$best_l $best_p" | awk '{printf "%.1f", $1 / $2}')"
    fi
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
