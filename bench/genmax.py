#!/usr/bin/env python3
"""genmax.py OUT [--pops 40] [--loci 20] [--alleles 99] [--n 409] [--seed 1]: a deterministic
synthetic data set at the limits of the interactive program (default 40 x 409 = 16360 individuals,
20 loci, 99 alleles per locus with a skewed frequency spectrum, 2% missing genotypes, CR LF)."""
import argparse
import random

ap = argparse.ArgumentParser()
ap.add_argument('out')
ap.add_argument('--pops', type=int, default=40)
ap.add_argument('--loci', type=int, default=20)
ap.add_argument('--alleles', type=int, default=99)
ap.add_argument('--n', type=int, default=409)
ap.add_argument('--seed', type=int, default=1)
a = ap.parse_args()
rng = random.Random(a.seed)
weights = [1.0 / (k + 1) for k in range(a.alleles)]
lines = ['%d %d' % (a.pops, a.loci)]
for p in range(a.pops):
    lines += ['POP%02d' % (p + 1), str(a.n)]
for l in range(a.loci):
    lines.append('L%-4d %d' % (l + 1, a.alleles))
for p in range(a.pops):
    # each population shifts the spectrum, so allele frequencies differ between populations
    w = weights[p % a.alleles:] + weights[:p % a.alleles]
    alleles = list(range(1, a.alleles + 1))
    for _ in range(a.n):
        rec = []
        prev = None
        for l in range(a.loci):
            if rng.random() < 0.02:
                rec += [0, 0]
                prev = None
                continue
            x = rng.choices(alleles, w)[0]
            # linkage with the previous locus: its first allele is sometimes copied
            y = prev if prev is not None and rng.random() < 0.3 else rng.choices(alleles, w)[0]
            rec += [x, y]
            prev = x
        lines.append(' '.join(map(str, rec)))
open(a.out, 'w', newline='').write('\r\n'.join(lines) + '\r\n')
