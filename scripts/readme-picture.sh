#!/usr/bin/env bash
# Makes the README's picture, docs/ldsub-plot.png: `ldsub table` on examples/nancycats.txt in a
# scratch directory, `ldsub plot` of four colonies with the pooled and combined panels, and a PNG
# rendered by rsvg-convert.
#   bash scripts/readme-picture.sh [PAIRS.tsv [OUT.png]]
# With a pairs table given, it is plotted instead of running `ldsub table`.  LDSUB names the
# program (default build/ldsub, built when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
pairs="${1:-}"
png="${2:-docs/ldsub-plot.png}"
ldsub="${LDSUB:-build/ldsub}"
if [ ! -x "$ldsub" ]; then
    bash scripts/build.sh
fi
command -v rsvg-convert >/dev/null || bash scripts/setup.sh

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
if [ -z "$pairs" ]; then
    "$ldsub" table examples/nancycats.txt -o "$scratch/nancycats" --quiet
    pairs="$scratch/nancycats.pairs.tsv"
fi
"$ldsub" plot "$pairs" -o "$scratch/nancycats.svg" --pops 1-4 --quiet
mkdir -p "$(dirname "$png")"
rsvg-convert --background-color=white -o "$scratch/picture.png" "$scratch/nancycats.svg"
mv "$scratch/picture.png" "$png"
echo "wrote $png ($(stat -c %s "$png") bytes)"
