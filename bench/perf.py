#!/usr/bin/env python3
"""perf.py LDSUB INPUT [ANSWERS] [--runs 3]: times the interactive program on INPUT against its I/O floor.

The floor is what the run must move at the least, done by the cheapest means from one process:
reading the input file 1 + L(L-1)/2 times (once for the frequencies and once per locus pair) and
writing as many bytes as the run's outputs hold (the LD report, the scratch file and the other
reports).  The run and the floor are each timed RUNS times in a fresh directory; the medians and
the ratio run/floor (the last line) are printed.  ANSWERS are the dialogue's answers, lines
separated by a literal \\n; by default every analysis is asked for."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ap = argparse.ArgumentParser()
ap.add_argument('ldsub')
ap.add_argument('input')
ap.add_argument('answers', nargs='?', default='y\\ny\\n0.05\\ny\\ny\\nin.txt\\nld.out\\nfreq.out\\nohta.out\\n')
ap.add_argument('--runs', type=int, default=3)
a = ap.parse_args()
binary, inp = os.path.abspath(a.ldsub), os.path.abspath(a.input)
answers = a.answers.replace('\\n', '\n').encode()
loci = int(open(inp, 'rb').read().split()[1])
work = tempfile.mkdtemp(prefix='ldsub-perf-')
try:
    shutil.copy(inp, os.path.join(work, 'in.txt'))
    runs = []
    for _ in range(a.runs):
        t = time.perf_counter()
        p = subprocess.run([binary], cwd=work, input=answers, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        runs.append(time.perf_counter() - t)
        if p.returncode != 0:
            print('run failed: exit %d %s' % (p.returncode, p.stderr[:200]))
            sys.exit(1)
    sizes = {f: os.path.getsize(os.path.join(work, f)) for f in os.listdir(work) if f != 'in.txt'}
    out_bytes = sum(sizes.values())
    passes = 1 + loci * (loci - 1) // 2
    chunk = b'x' * (1 << 20)
    floors = []
    for _ in range(a.runs):
        t = time.perf_counter()
        for _ in range(passes):
            with open(os.path.join(work, 'in.txt'), 'rb') as f:
                f.read()
        left = out_bytes
        with open(os.path.join(work, 'floor.out'), 'wb') as f:
            while left > 0:
                f.write(chunk[:min(left, len(chunk))])
                left -= len(chunk)
        floors.append(time.perf_counter() - t)
        os.remove(os.path.join(work, 'floor.out'))
    run, floor = statistics.median(runs), statistics.median(floors)
    print('outputs: %s' % ', '.join('%s %.1f MB' % (k, v / 1e6) for k, v in sorted(sizes.items())))
    print('input %d bytes x %d passes; run %.3f s; floor %.3f s' % (os.path.getsize(inp), passes, run, floor))
    print('ratio run/floor %.2f' % (run / floor))
finally:
    shutil.rmtree(work, ignore_errors=True)
