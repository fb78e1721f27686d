#!/usr/bin/env python3
"""A multi-allelic VCF of short tandem repeats, as a caller writes one, with its population map.

Each record is a repeat locus: REF a run of the motif, ALT up to `--max-alleles - 1` other repeat
counts, diploid unphased GT with a few missing calls, from a fixed seed.  Samples s1..sN belong to
`--pops` populations in turn (sample i to population i mod pops).

    python3 bench/gen_vcf.py OUT.vcf [--loci 5000] [--samples 2000] [--pops 50] [--max-alleles 12]

writes OUT.vcf and OUT.vcf.popmap.tsv.
"""
import argparse
import random

p = argparse.ArgumentParser()
p.add_argument("out")
p.add_argument("--loci", type=int, default=5000)
p.add_argument("--samples", type=int, default=2000)
p.add_argument("--pops", type=int, default=50)
p.add_argument("--max-alleles", type=int, default=12)
p.add_argument("--seed", type=int, default=19)
a = p.parse_args()
rng = random.Random(a.seed)

with open(a.out + ".popmap.tsv", "w") as m:
    m.write("sample\tpopulation\n")
    for s in range(a.samples):
        m.write(f"s{s + 1}\tpop{s % a.pops + 1}\n")

with open(a.out, "w") as f:
    f.write("##fileformat=VCFv4.2\n##source=bench/gen_vcf.py\n")
    for c in range(1, 23):
        f.write(f"##contig=<ID=chr{c}>\n")
    f.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n')
    f.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t")
    f.write("\t".join(f"s{s + 1}" for s in range(a.samples)) + "\n")
    per_chrom = (a.loci + 21) // 22
    for l in range(a.loci):
        chrom, pos = l // per_chrom + 1, (l % per_chrom + 1) * 10000
        motif = rng.choice(["AC", "AG", "ATT", "GATA", "AAAG"])
        k = rng.randint(2, a.max_alleles)
        counts = rng.sample(range(4, 40), k)
        alleles = [motif * n for n in counts]
        # A skewed spectrum: allele j drawn with weight 1/(j+1).
        weights = [1.0 / (j + 1) for j in range(k)]
        cum, t = [], 0.0
        for w in weights:
            t += w
            cum.append(t)
        draws = rng.choices(range(k), cum_weights=cum, k=2 * a.samples)
        gts = []
        for s in range(a.samples):
            if rng.random() < 0.02:
                gts.append("./.")
            else:
                gts.append(f"{draws[2 * s]}/{draws[2 * s + 1]}")
        f.write(f"chr{chrom}\t{pos}\tSTR{l + 1}\t{alleles[0]}\t{','.join(alleles[1:])}\t.\tPASS\t.\tGT\t")
        f.write("\t".join(gts) + "\n")
