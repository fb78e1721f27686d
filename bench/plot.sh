#!/usr/bin/env bash
# Times `ldsub plot` on the largest shape it is meant for: a pairs table of 678 loci and 79
# populations (229,503 pairs, 81 rows each with pooled and combined: 18.6 million rows, 1.9 GB)
# and its summary table (229,503 rows), made by bench/gen_pairs.cpp.  Targets: the panel figure
# in at most 10 s wall and at most 50 MB of SVG; the summary figure in at most 5 s and 20 MB of
# peak memory.
#   bash bench/plot.sh [LOCI POPULATIONS]      (LDSUB_BENCH_DIR: where the table goes; default a
#                                               temporary directory, removed at the end)
# Exit status 1 when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
loci="${1:-678}"
pops="${2:-79}"

LDSUB_SETUP_BENCH=1 bash scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DLDSUB_TESTS=OFF >/dev/null
cmake --build build-release -j6 --target ldsub >/dev/null
ldsub="$PWD/build-release/ldsub"

if [ -n "${LDSUB_BENCH_DIR:-}" ]; then
    scratch="$LDSUB_BENCH_DIR"
    mkdir -p "$scratch"
else
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
fi
g++ -O2 -std=c++20 -o "$scratch/gen_pairs" bench/gen_pairs.cpp
table="$scratch/panel.pairs.tsv"
picture="$scratch/panel.svg"
summary="$scratch/panel.summary.tsv"
summaryPicture="$scratch/panel.summary.svg"
status=0

echo "== the summary figure: $loci loci"
"$scratch/gen_pairs" --summary "$loci" "$pops" > "$summary"
printf 'summary table: %s rows, %s bytes\n' "$(($(wc -l < "$summary") - 1))" "$(stat -c %s "$summary")"
if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --warmup 1 --runs 5 --export-json "$scratch/summary.json" \
        "$ldsub plot $summary -o $summaryPicture --force --quiet"
    sseconds="$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['mean'])" "$scratch/summary.json")"
else
    start="$(date +%s.%N)"
    "$ldsub" plot "$summary" -o "$summaryPicture" --force --quiet
    sseconds="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
fi
skib="$(/usr/bin/time -f '%M' "$ldsub" plot "$summary" -o "$summaryPicture" --force --quiet 2>&1 >/dev/null | tail -1)"
xmllint --noout --huge "$summaryPicture"
printf 'summary plot: %.2f s, peak memory %.1f MB, SVG %s bytes, well-formed\n' "$sseconds" \
    "$(awk -v k="$skib" 'BEGIN { print k * 1024 / 1e6 }')" "$(stat -c %s "$summaryPicture")"
if awk -v s="$sseconds" 'BEGIN { exit !(s > 5) }'; then echo "MISSED: summary figure more than 5 s"; status=1; fi
if [ "$skib" -gt 19531 ]; then echo "MISSED: summary figure more than 20 MB of peak memory"; status=1; fi

echo "== generating $loci loci x $pops populations"
"$scratch/gen_pairs" "$loci" "$pops" > "$table"
printf 'table: %s rows, %s bytes\n' "$(($(wc -l < "$table") - 1))" "$(stat -c %s "$table")"

echo "== ldsub plot"
if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --warmup 1 --runs 3 --export-json "$scratch/plot.json" \
        "$ldsub plot $table -o $picture --force --quiet"
    seconds="$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['mean'])" "$scratch/plot.json")"
else
    start="$(date +%s.%N)"
    "$ldsub" plot "$table" -o "$picture" --force --quiet
    seconds="$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
fi
/usr/bin/time -f 'peak memory: %M KiB' "$ldsub" plot "$table" -o "$picture" --force --quiet
bytes="$(stat -c %s "$picture")"
xmllint --noout --huge "$picture"
printf 'plot: %.2f s, SVG %.1f MB (%s bytes), well-formed\n' "$seconds" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$bytes"

if awk -v s="$seconds" 'BEGIN { exit !(s > 10) }'; then echo "MISSED: more than 10 s"; status=1; fi
if [ "$bytes" -gt 50000000 ]; then echo "MISSED: more than 50 MB"; status=1; fi
exit "$status"
