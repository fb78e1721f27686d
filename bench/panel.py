#!/usr/bin/env python3
"""panel.py OUT [--loci 678] [--pops 79] [--n 1350] [--seed 7] [--min-alleles 5] [--max-alleles 35]
              [--max-size 50] [--biallelic] [--plink PREFIX]

A deterministic data set shaped like a large human microsatellite panel, in the program's own
input format (LF line ends): --pops populations of 3 to 50 individuals (--n in all), --loci loci
with 5 to 35 alleles and a skewed frequency spectrum that differs between populations, about 5 %
missing genotypes.  --biallelic makes every locus its most frequent allele against the rest.
--plink PREFIX also writes PREFIX.ped and PREFIX.map for PLINK 1.9 (biallelic data only)."""
import argparse, random

ap = argparse.ArgumentParser()
ap.add_argument('out')
ap.add_argument('--loci', type=int, default=678)
ap.add_argument('--pops', type=int, default=79)
ap.add_argument('--n', type=int, default=1350)
ap.add_argument('--seed', type=int, default=7)
ap.add_argument('--min-alleles', type=int, default=5)
ap.add_argument('--max-alleles', type=int, default=35)
ap.add_argument('--max-size', type=int, default=50)
ap.add_argument('--biallelic', action='store_true')
ap.add_argument('--plink')
a = ap.parse_args()
rng = random.Random(a.seed)

# Population sizes between 3 and 50 summing to n.
sizes = [3] * a.pops
left = a.n - 3 * a.pops
while left > 0:
    p = rng.randrange(a.pops)
    if sizes[p] < a.max_size:
        sizes[p] += 1
        left -= 1
alleles = [rng.randint(a.min_alleles, a.max_alleles) for _ in range(a.loci)]
weights = []
for l in range(a.loci):
    base = [1.0 / (k + 1) ** 1.1 for k in range(alleles[l])]
    rng.shuffle(base)
    weights.append(base)

records = []  # per population, per individual: list of (a, b) per locus, 0 0 missing
for p in range(a.pops):
    shift = [[w * rng.uniform(0.5, 1.5) for w in weights[l]] for l in range(a.loci)]
    pop = []
    for _ in range(sizes[p]):
        ind = []
        for l in range(a.loci):
            if rng.random() < 0.05:
                ind.append((0, 0))
                continue
            x, y = rng.choices(range(1, alleles[l] + 1), shift[l], k=2)
            ind.append((x, y))
        pop.append(ind)
    records.append(pop)

if a.biallelic:
    # The most frequent allele of each locus over the whole data set becomes allele 1, the rest 2.
    top = []
    for l in range(a.loci):
        counts = [0] * (alleles[l] + 1)
        for pop in records:
            for ind in pop:
                x, y = ind[l]
                if x:
                    counts[x] += 1
                    counts[y] += 1
        top.append(max(range(1, alleles[l] + 1), key=lambda c: (counts[c], -c)))
    for pop in records:
        for ind in pop:
            for l in range(a.loci):
                x, y = ind[l]
                if x:
                    ind[l] = (1 if x == top[l] else 2, 1 if y == top[l] else 2)
    alleles = [2] * a.loci

with open(a.out, 'w') as f:
    f.write('%d %d\n' % (a.pops, a.loci))
    for p in range(a.pops):
        f.write('POP%03d\n%d\n' % (p + 1, sizes[p]))
    for l in range(a.loci):
        f.write('L%04d %d\n' % (l + 1, alleles[l]))
    for pop in records:
        for ind in pop:
            f.write(' '.join('%d %d' % g for g in ind) + '\n')

if a.plink:
    # PLINK codes the two alleles as A and C; 0 is missing.  One chromosome, loci 1 kb apart.
    with open(a.plink + '.map', 'w') as f:
        for l in range(a.loci):
            f.write('1 L%04d 0 %d\n' % (l + 1, 1000 * (l + 1)))
    with open(a.plink + '.ped', 'w') as f:
        i = 0
        for p, pop in enumerate(records):
            for ind in pop:
                i += 1
                cells = []
                for x, y in ind:
                    cells.append('0 0' if x == 0 else '%s %s' % ('AC'[x - 1], 'AC'[y - 1]))
                f.write('POP%03d I%05d 0 0 0 -9 %s\n' % (p + 1, i, ' '.join(cells)))
