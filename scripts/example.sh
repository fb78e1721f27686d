#!/usr/bin/env bash
# Builds ldsub and runs every mode on the bundled example data, in build/example-run/:
#   - the interactive program on examples/nancycats.txt, its dialogue answered by a script
#     (LD report, frequency table, Ohta report);
#   - ldsub convert: the Genepop file examples/microbov20.gen into the program's own format, and
#     the interactive program on the result;
#   - ldsub table on examples/nancycats.gen, with permutation p-values;
#   - ldsub plot of that table, and of its summary table where the table mode writes one.
# For the dialogue itself: cd examples && ../build/ldsub
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
root="$(pwd)"
bin="$root/build/ldsub"
work="$root/build/example-run"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$root"/examples/nancycats.txt "$root"/examples/nancycats.gen "$root"/examples/microbov20.gen .

echo "== the interactive program on nancycats.txt"
printf 'y\ny\n0.05\ny\ny\nnancycats.txt\nld.txt\nfreq.txt\nohta.txt\n' | "$bin" >/dev/null
head -n 12 ohta.txt

echo "== ldsub convert microbov20.gen cattle.txt, then the interactive program on cattle.txt"
"$bin" convert microbov20.gen cattle.txt
printf 'y\ny\n0.05\nn\nn\ncattle.txt\ncattle.ld.txt\n' | "$bin" >/dev/null

echo "== ldsub table nancycats.gen (permutation p-values by default)"
"$bin" table nancycats.gen
head -n 4 nancycats.pairs.tsv
head -n 4 nancycats.summary.tsv

echo "== ldsub plot nancycats.pairs.tsv"
"$bin" plot nancycats.pairs.tsv
if [ -f nancycats.summary.tsv ]; then
    echo "== ldsub plot nancycats.summary.tsv"
    "$bin" plot nancycats.summary.tsv
fi

echo "== written in $work:"
ls -l
