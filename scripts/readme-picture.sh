#!/usr/bin/env bash
# Makes the README's pictures, rendered by rsvg-convert at 300 dpi from SVGs 180 mm wide:
#   docs/ldsub-summary.png   the summary figure of examples/nancycats.txt
#   docs/ldsub-plot.png      the panels of four nancycats colonies
#   docs/ldsub-plot-40.png   the panels of the 40 populations of bench/panel.py's 40-population set
#   docs/ldsub-plot-map.png  two nancycats colonies, pooled and combined, the loci by the README's
#                            illustrative locus map
# each from `ldsub table --permutations 999` in a scratch directory.
#   bash scripts/readme-picture.sh [PREFIX [OUTDIR]]
# With PREFIX given, PREFIX.pairs.tsv and PREFIX.summary.tsv are drawn instead of nancycats, and the
# 40-population and map pictures are left out.  OUTDIR defaults to docs.  LDSUB names the program (default
# build/ldsub, built when missing).
#
# A table made before `ldsub table` wrote PREFIX.summary.tsv has none: the summary is then put
# together here from PREFIX.pairs.tsv and PREFIX.ohta.tsv with the same columns (the populations'
# p_perm and q_bh_perm counted at 0.05, the combined and pooled rows' p_perm, the mean r_common of
# the tested populations, within_share = d2p_is / d2_it).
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
    "$ldsub" table examples/nancycats.txt -o "$scratch/nancycats" --permutations 999 --quiet
    prefix="$scratch/nancycats"
    forty=1
fi

if [ ! -f "$prefix.summary.tsv" ]; then
    python3 - "$prefix" "$scratch/stand-in.summary.tsv" <<'PY'
import csv, sys
prefix, out = sys.argv[1], sys.argv[2]
rows = {}
order = []
def na(v): return v in ('NA', '')
with open(prefix + '.pairs.tsv', newline='') as f:
    for r in csv.DictReader(f, delimiter='\t'):
        key = (r['locus_a'], r['locus_b'])
        if key not in rows:
            rows[key] = {'pops': 0, 'ld': 0, 'ldq': 0, 'r': [], 'comb': ('NA', 'NA'), 'pooled': 'NA'}
            order.append(key)
        e = rows[key]
        if r['scope'] == 'subpop' and r['status'] == 'ok' and not na(r['p_perm']):
            e['pops'] += 1
            e['ld'] += float(r['p_perm']) <= 0.05
            e['ldq'] += float(r['q_bh_perm']) <= 0.05
            e['r'].append(float(r['r_common']))
        elif r['scope'] == 'combined':
            e['comb'] = (r['p_perm'], r['q_bh_perm'])
        elif r['scope'] == 'pooled':
            e['pooled'] = r['p_perm']
ohta = {}
with open(prefix + '.ohta.tsv', newline='') as f:
    for r in csv.DictReader(f, delimiter='\t'):
        it = float(r['d2_it'])
        ohta[(r['locus_a'], r['locus_b'])] = (r['d2_is'], r['d2_st'],
                                              'NA' if it == 0 else '%.6g' % (float(r['d2p_is']) / it))
with open(out, 'w') as f:
    f.write('locus_a\tlocus_b\tpopulations\tpopulations_ld\tpopulations_ld_q\tcombined_p_perm\t'
            'combined_q_bh_perm\tpooled_p_perm\tmean_r_common\td2_is\td2_st\twithin_share\n')
    for key in order:
        e = rows[key]
        d = ohta.get(key, ('NA', 'NA', 'NA'))
        mean = '%.6g' % (sum(e['r']) / len(e['r'])) if e['r'] else 'NA'
        f.write('\t'.join([key[0], key[1], str(e['pops']), str(e['ld']), str(e['ldq']), e['comb'][0], e['comb'][1],
                           e['pooled'], mean, d[0], d[1], d[2]]) + '\n')
PY
    summary="$scratch/stand-in.summary.tsv"
else
    summary="$prefix.summary.tsv"
fi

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
    "$ldsub" table "$scratch/p40.txt" -o "$scratch/p40" --permutations 999 --quiet
    "$ldsub" plot "$scratch/p40.pairs.tsv" -o "$scratch/p40.svg" --scope subpop --quiet
    render "$scratch/p40.svg" "$outdir/ldsub-plot-40.png"
    # The README's illustrative locus map (made-up places; fca96 left out).
    printf 'locus\tchromosome\tposition\nfca8\t10\t1200000\nfca23\t2\t5300000\nfca43\t2\t1100000\nfca45\tX\t8000000\nfca77\t10\t900000\nfca78\t2\t900000\nfca90\t1\t4000000\nfca37\t1\t100000\n' \
        > "$scratch/cats.loci.tsv"
    "$ldsub" table examples/nancycats.gen -o "$scratch/mapped" --locus-map "$scratch/cats.loci.tsv" \
        --permutations 999 --quiet
    "$ldsub" plot "$scratch/mapped.pairs.tsv" --pops 1-2 -o "$scratch/mapped.svg" --quiet
    render "$scratch/mapped.svg" "$outdir/ldsub-plot-map.png"
fi
