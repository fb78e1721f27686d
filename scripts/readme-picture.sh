#!/usr/bin/env bash
# Makes the README's pictures, rendered by rsvg-convert at 300 dpi from SVGs 180 mm wide:
#   docs/ldsub-summary.png   the summary figure of examples/nancycats.txt
#   docs/ldsub-plot.png      the panels of four nancycats colonies
#   docs/ldsub-plot-40.png   the panels of the 40 populations of bench/panel.py's 40-population set
#   docs/ldsub-plot-map.png  two nancycats colonies, pooled and combined, the loci by the README's
#                            illustrative locus map
# each from `ldsub table` with its defaults in a scratch directory.
#   bash scripts/readme-picture.sh [PREFIX [OUTDIR]]
# With PREFIX given, PREFIX.pairs.tsv and PREFIX.summary.tsv are drawn instead of nancycats, and the
# 40-population and map pictures are left out.  OUTDIR defaults to docs.  LDSUB names the program (default
# build/ldsub, built when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${1:-}"
outdir="${2:-docs}"
ldsub="${LDSUB:-build/ldsub}"
if [ ! -x "$ldsub" ]; then
    bash scripts/build.sh
fi
command -v rsvg-convert >/dev/null || bash scripts/setup.sh

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
forty=0
if [ -z "$prefix" ]; then
    "$ldsub" table examples/nancycats.txt -o "$scratch/nancycats" --quiet
    prefix="$scratch/nancycats"
    forty=1
fi

summary="$prefix.summary.tsv"

mkdir -p "$outdir"
render() {  # SVG PNG
    rsvg-convert --background-color=white -d 300 -p 300 -o "$scratch/picture.png" "$1"
    mv "$scratch/picture.png" "$2"
    echo "wrote $2 ($(stat -c %s "$2") bytes)"
}
"$ldsub" plot "$summary" -o "$scratch/summary.svg" --quiet
render "$scratch/summary.svg" "$outdir/ldsub-summary.png"
"$ldsub" plot "$prefix.pairs.tsv" -o "$scratch/panels.svg" --pops 1-4 --scope subpop --quiet
render "$scratch/panels.svg" "$outdir/ldsub-plot.png"
if [ "$forty" = 1 ]; then
    python3 bench/panel.py "$scratch/p40.txt" --pops 40 --n 962 --loci 20 --min-alleles 20 --max-alleles 33 \
        --max-size 60
    "$ldsub" table "$scratch/p40.txt" -o "$scratch/p40" --quiet
    "$ldsub" plot "$scratch/p40.pairs.tsv" -o "$scratch/p40.svg" --scope subpop --quiet
    render "$scratch/p40.svg" "$outdir/ldsub-plot-40.png"
    # The README's illustrative locus map (made-up places; fca96 left out).
    printf 'locus\tchromosome\tposition\nfca8\t10\t1200000\nfca23\t2\t5300000\nfca43\t2\t1100000\nfca45\tX\t8000000\nfca77\t10\t900000\nfca78\t2\t900000\nfca90\t1\t4000000\nfca37\t1\t100000\n' \
        > "$scratch/cats.loci.tsv"
    "$ldsub" table examples/nancycats.gen -o "$scratch/mapped" --locus-map "$scratch/cats.loci.tsv" --quiet
    "$ldsub" plot "$scratch/mapped.pairs.tsv" --pops 1-2 -o "$scratch/mapped.svg" --quiet
    render "$scratch/mapped.svg" "$outdir/ldsub-plot-map.png"
fi
