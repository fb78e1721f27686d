#!/usr/bin/env python3
"""Mutation testing: how many small, plausible faults in the sources do the tests catch?

    python3 scripts/mutants.py [--sample K --seed S] [--workers 3] [--jobs 2] [TARGET ...]

Every site of four fixed operators is found in the targets (folders or files; by default
tables/ formats/ plot/ dataset/ textio/numberformat.cpp), or a seeded sample of K of them:

  flip    a comparison outside a for header turned into its opposite (== !=, < >=, > <=)
  bound   a comparison in a for header made strict or non-strict (< <=, > >=): the loop runs
          one step more or one less
  return  an early return dropped: `if (c) return x;` becomes `if (c) {}` (the condition is
          still evaluated)
  const   an integer or floating-point literal changed: n becomes n + 1 (for a floating-point
          literal, its integer part)

Comments, string and character literals and preprocessor lines hold no sites.  Each mutant is
applied to a scratch copy of the tree (the tracked files of --rev, HEAD by default, taken with
`git archive`; the working tree is never written), built in that copy's build directory, which
every mutant of the same worker reuses incrementally, and tested with ctest (stopping at the
first failure, within a time limit).  A mutant is killed when a test fails (and fails again
when run alone: a test that fails now and then kills nothing) or the time limit is hit,
survives when every test passes, and is counted apart when it does not compile.

The report (Markdown; --report, build-mutants/report.md by default) gives killed and survived
mutants per target and the diff of every survivor.  This is a measurement, not a test: it is
not part of ctest, and it takes minutes (100 mutants on 3 workers: about ten).
Python 3 standard library only.
"""

import argparse
import bisect
import difflib
import io
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
from dataclasses import dataclass

DEFAULT_TARGETS = ["tables", "formats", "plot", "dataset", "textio/numberformat.cpp"]
SOURCE_SUFFIXES = (".cpp", ".h")


# ---------------------------------------------------------------------------------------------
# Finding sites


def mask(text):
    """The text with comments, string and character literals and preprocessor lines blanked
    (replaced by spaces, newlines kept), so that offsets stay those of the original."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if line_start and c == "#":
            j = i
            while j < n and text[j] != "\n":
                j = j + 2 if text[j] == "\\" and j + 1 < n else j + 1
            blank(i, j)
            i = j
            continue
        if c == "\n":
            line_start = True
            i += 1
            continue
        if c in " \t":
            i += 1
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('"', i + 1) and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i + m.end())
                j = n if end < 0 else end + len(m.group(1)) + 2
                blank(i, j)
                i = j
            else:
                i += 1
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            blank(i, j)
            i = j
        else:
            i += 1
    return "".join(out)


def balanced(masked, open_at):
    """The offset just past the parenthesis that closes the one at open_at (-1 when none)."""
    depth = 0
    for k in range(open_at, len(masked)):
        if masked[k] == "(":
            depth += 1
        elif masked[k] == ")":
            depth -= 1
            if depth == 0:
                return k + 1
    return -1


@dataclass
class Site:
    path: str  # relative to the tree's root
    target: str  # the target (folder or file) it was found under
    operator: str
    start: int  # the replaced span of the original text
    end: int
    replacement: str
    line: int = 0

    def key(self):
        return (self.path, self.start, self.end, self.operator, self.replacement)

    def describe(self, text):
        before = " ".join(text[self.start : self.end].split())
        if len(before) > 60:
            before = before[:57] + "..."
        return f"{self.path}:{self.line} {self.operator}: '{before}' -> '{self.replacement}'"


FLIP = {"==": "!=", "!=": "==", "<": ">=", ">=": "<", ">": "<=", "<=": ">"}
BOUND = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}
COMPARISON = re.compile(r"(?<= )(==|!=|<=|>=|<|>)(?= )")
INTEGER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|0[bB][01]+|[0-9]+)([uUlLzZ]*)(?![\w.])")
FLOATING = re.compile(r"(?<![\w.])([0-9]+)(\.[0-9]*(?:[eE][+-]?[0-9]+)?|[eE][+-]?[0-9]+)([fFlL]?)(?![\w.])")
IF = re.compile(r"\bif\s*(?:constexpr\s*)?\(")
FOR = re.compile(r"\bfor\s*\(")


def for_conditions(masked):
    """The spans of the conditions of the for headers (between their two semicolons)."""
    spans = []
    for m in FOR.finditer(masked):
        open_at = m.end() - 1
        close = balanced(masked, open_at)
        if close < 0:
            continue
        depth, semis = 0, []
        for k in range(open_at + 1, close - 1):
            ch = masked[k]
            if ch in "([{":
                depth += 1
            elif ch in ")]}":
                depth -= 1
            elif ch == ";" and depth == 0:
                semis.append(k)
        if len(semis) == 2:
            spans.append((semis[0] + 1, semis[1]))
    return spans


def statement_end(masked, at):
    """The offset just past the semicolon ending the statement that starts at `at`."""
    depth = 0
    for k in range(at, len(masked)):
        ch = masked[k]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
            if depth < 0:
                return -1
        elif ch == ";" and depth == 0:
            return k + 1
    return -1


def find_sites(path, target, text):
    masked = mask(text)
    sites = []
    in_for = for_conditions(masked)

    def inside_for(pos):
        return any(a <= pos < b for a, b in in_for)

    for m in COMPARISON.finditer(masked):
        op = m.group(1)
        if inside_for(m.start()):
            if op in BOUND:
                sites.append(Site(path, target, "bound", m.start(), m.end(), BOUND[op]))
        else:
            sites.append(Site(path, target, "flip", m.start(), m.end(), FLIP[op]))

    for m in IF.finditer(masked):
        close = balanced(masked, m.end() - 1)
        if close < 0:
            continue
        k = close
        while k < len(masked) and masked[k].isspace():
            k += 1
        if masked.startswith("return", k) and not (masked[k + 6 : k + 7].isalnum() or masked[k + 6 : k + 7] == "_"):
            end = statement_end(masked, k)
            if end > 0:
                sites.append(Site(path, target, "return", k, end, "{}"))
        elif masked.startswith("{", k):
            j = k + 1
            while j < len(masked) and masked[j].isspace():
                j += 1
            if masked.startswith("return", j) and not (masked[j + 6 : j + 7].isalnum() or masked[j + 6 : j + 7] == "_"):
                end = statement_end(masked, j)
                if end > 0:
                    e = end
                    while e < len(masked) and masked[e].isspace():
                        e += 1
                    if masked.startswith("}", e):
                        sites.append(Site(path, target, "return", k, e + 1, "{}"))

    floats = []
    for m in FLOATING.finditer(masked):
        floats.append((m.start(), m.end()))
        sites.append(Site(path, target, "const", m.start(1), m.end(1), str(int(m.group(1)) + 1)))
    for m in INTEGER.finditer(masked):
        if any(a <= m.start() < b for a, b in floats):
            continue
        digits = m.group(1)
        if digits[:2] in ("0x", "0X"):
            value = hex(int(digits, 16) + 1)
        elif digits[:2] in ("0b", "0B"):
            value = bin(int(digits, 2) + 1)
        elif len(digits) > 1 and digits.startswith("0"):
            value = "0" + oct(int(digits, 8) + 1)[2:]
        else:
            value = str(int(digits) + 1)
        sites.append(Site(path, target, "const", m.start(1), m.end(1), value))

    line_starts = [0] + [i + 1 for i, ch in enumerate(text) if ch == "\n"]
    for s in sites:
        s.line = bisect.bisect_right(line_starts, s.start)
    return sites


def source_files(root, target):
    full = os.path.join(root, target)
    if os.path.isfile(full):
        return [target]
    found = []
    for dirpath, _, files in os.walk(full):
        for f in files:
            if f.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(dirpath, f), root))
    return sorted(found)


def all_sites(root, targets):
    sites = []
    for target in targets:
        files = source_files(root, target)
        if not files:
            sys.exit(f"mutants.py: no C++ sources under '{target}'")
        for path in files:
            with open(os.path.join(root, path), encoding="utf-8") as f:
                sites.extend(find_sites(path, target, f.read()))
    sites.sort(key=Site.key)
    return sites


def mutated(text, site):
    return text[: site.start] + site.replacement + text[site.end :]


def diff_of(text, site):
    new = mutated(text, site)
    lines = difflib.unified_diff(
        text.splitlines(keepends=True), new.splitlines(keepends=True), f"a/{site.path}", f"b/{site.path}", n=1
    )
    return "".join(lines)


# ---------------------------------------------------------------------------------------------
# Running


LIVE = set()  # the process groups running now, ended when the run is interrupted
LIVE_LOCK = threading.Lock()
STOP = threading.Event()  # set when the run ends early: no new process starts


class Stopped(Exception):
    pass


def run(cmd, cwd, timeout, log, env=None):
    """Runs cmd in its own process group; returns (status, seconds), status None on timeout."""
    start = time.monotonic()
    with open(log, "wb") as out:
        with LIVE_LOCK:
            if STOP.is_set():
                raise Stopped()
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                    start_new_session=True)
            LIVE.add(proc.pid)
        try:
            status = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            status = None
        finally:
            with LIVE_LOCK:
                LIVE.discard(proc.pid)
    return status, time.monotonic() - start


def end_live():
    with LIVE_LOCK:
        STOP.set()
        for pid in LIVE:
            try:
                os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Worker:
    def __init__(self, index, scratch, archive, args):
        self.index = index
        self.dir = os.path.join(scratch, f"w{index}")
        self.src = os.path.join(self.dir, "src")
        self.build = os.path.join(self.dir, "build")
        self.log = os.path.join(self.dir, "log")
        self.args = args
        os.makedirs(self.src)
        with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
            tar.extractall(self.src)

    def configure_and_build(self):
        cmd = ["cmake", "-S", self.src, "-B", self.build, f"-DCMAKE_BUILD_TYPE={self.args.build_type}",
               "-DLDSUB_BENCH=OFF"]
        if shutil.which("ninja"):
            cmd += ["-G", "Ninja"]
        if self.args.sanitize:
            cmd.append("-DLDSUB_SANITIZE=ON")
        if self.args.build_type == "RelWithDebInfo":
            cmd.append("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")  # the same code, without debug information
        status, _ = run(cmd, self.dir, 600, self.log)
        if status != 0:
            return False
        status, _ = self.build_tree()
        return status == 0

    def log_tail(self, lines=30):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])

    def build_tree(self):
        return run(["cmake", "--build", self.build, f"-j{self.args.jobs}"], self.dir, self.args.build_timeout, self.log)

    def test(self, timeout, only=None):
        cmd = ["ctest", "--test-dir", self.build, f"-j{self.args.jobs}", "--stop-on-failure", "--timeout",
               str(int(timeout)), "--output-on-failure"]
        if only:
            cmd += ["-R", "^(" + "|".join(re.escape(name) for name in only) + ")$"]
        elif self.args.tests:
            cmd += ["-R", self.args.tests]
        env = dict(os.environ)
        if self.args.sanitize:
            env["ASAN_OPTIONS"] = "detect_leaks=1:handle_sigfpe=0"
            env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        status, seconds = run(cmd, self.dir, timeout, self.log, env)
        failed = []
        if status not in (0, None):
            with open(self.log, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = re.search(r"Test\s+#\d+: (\S+) \.+\**(Failed|Exception|Timeout|Subprocess)", line)
                    if m:
                        failed.append(m.group(1))
        return status, seconds, failed

    def try_mutant(self, site, text, timeout):
        path = os.path.join(self.src, site.path)
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(mutated(text, site))
            status, build_seconds = self.build_tree()
            if status != 0:
                return {"outcome": "uncompilable" if status is not None else "build timeout",
                        "build_s": round(build_seconds, 1)}
            status, test_seconds, failed = self.test(timeout)
            flaky = []
            if status not in (0, None) and failed:
                # A test that fails only now and then must not kill a mutant: the failing tests run
                # again alone, and when they pass, the whole suite once more.
                again, seconds, _ = self.test(timeout, only=failed)
                test_seconds += seconds
                if again == 0:
                    flaky = failed
                    status, seconds, failed = self.test(timeout)
                    test_seconds += seconds
            outcome = "survived" if status == 0 else "killed (timeout)" if status is None else "killed"
            return {"outcome": outcome, "build_s": round(build_seconds, 1), "test_s": round(test_seconds, 1),
                    "failed": failed[:5], "passed_again": flaky}
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


def summarize(results, targets):
    rows = []
    for target in targets + ["all"]:
        rs = [r for r in results if target == "all" or r["target"] == target]
        killed = sum(r["outcome"].startswith("killed") for r in rs)
        survived = sum(r["outcome"] == "survived" for r in rs)
        other = len(rs) - killed - survived
        score = f"{100 * killed / (killed + survived):.0f} %" if killed + survived else "-"
        rows.append((target, len(rs), killed, survived, other, score))
    return rows


def write_report(path, args, rev, sites_total, by_operator, results, seconds):
    rows = summarize(results, args.targets)
    out = io.StringIO()
    out.write("# Mutation run\n\n")
    sample = f"a sample of {args.sample} (seed {args.seed})" if args.sample else "every site"
    if args.match:
        sample += f" matching '{args.match}'"
    if args.again:
        sample += f" that survived in {args.again}"
    out.write(f"Revision {rev}; targets {' '.join(args.targets)}; {sites_total} sites "
              f"({', '.join(f'{k} {v}' for k, v in sorted(by_operator.items()))}); {sample}; "
              f"{args.workers} workers at -j{args.jobs}, {args.build_type}; {seconds / 60:.1f} min.\n\n")
    out.write("| target | mutants | killed | survived | did not compile | killed of compiled |\n")
    out.write("|---|---:|---:|---:|---:|---:|\n")
    for target, n, killed, survived, other, score in rows:
        out.write(f"| {target} | {n} | {killed} | {survived} | {other} | {score} |\n")
    ops = sorted({r["operator"] for r in results})
    out.write("\n| operator | mutants | killed | survived | did not compile |\n|---|---:|---:|---:|---:|\n")
    for op in ops:
        rs = [r for r in results if r["operator"] == op]
        killed = sum(r["outcome"].startswith("killed") for r in rs)
        survived = sum(r["outcome"] == "survived" for r in rs)
        out.write(f"| {op} | {len(rs)} | {killed} | {survived} | {len(rs) - killed - survived} |\n")
    survivors = [r for r in results if r["outcome"] == "survived"]
    out.write(f"\n## Surviving mutants ({len(survivors)})\n")
    for r in sorted(survivors, key=lambda r: (r["path"], r["line"])):
        out.write(f"\n### {r['site']}\n\n```diff\n{r['diff']}```\n")
    flaky = sorted({name for r in results for name in r.get("passed_again", [])})
    if flaky:
        out.write(f"\nTests that failed once and passed when run again: {' '.join(flaky)}.\n")
    out.write("\n## Every mutant\n\n| mutant | outcome | first failing tests |\n|---|---|---|\n")
    for r in sorted(results, key=lambda r: (r["path"], r["line"], r["site"])):
        out.write(f"| `{r['site']}` | {r['outcome']} | {' '.join(r.get('failed', []))} |\n")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(out.getvalue())
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("targets", nargs="*", default=DEFAULT_TARGETS, help="folders or files (default: %(default)s)")
    parser.add_argument("--rev", default="HEAD", help="the revision to mutate (default: HEAD)")
    parser.add_argument("--sample", type=int, default=0, help="mutate K sites drawn with --seed (default: every site)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the sample (default: 1)")
    parser.add_argument("--match", default="", help="only the sites whose description (as --list prints it) matches")
    parser.add_argument("--again", default="",
                        help="only the sites that survived in this earlier run (its .jsonl file)")
    parser.add_argument("--operators", default="flip,bound,return,const", help="operators to use (default: all)")
    parser.add_argument("--workers", type=int, default=3, help="scratch trees built and tested at once (default: 3)")
    parser.add_argument("--jobs", type=int, default=2, help="-j of each build and ctest (default: 2)")
    parser.add_argument("--build-type", default="",
                        help="CMAKE_BUILD_TYPE (default: RelWithDebInfo, Debug with --sanitize)")
    parser.add_argument("--sanitize", action="store_true",
                        help="build with AddressSanitizer and UndefinedBehaviorSanitizer (slower; sees bad reads)")
    parser.add_argument("--timeout", type=float, default=0,
                        help="seconds for the tests of one mutant (default: 5 times the unmutated run, at least 60)")
    parser.add_argument("--build-timeout", type=float, default=900, help="seconds for one build (default: 900)")
    parser.add_argument("--tests", default="", help="ctest -R regex: run only these tests")
    parser.add_argument("--report", default="build-mutants/report.md",
                        help="the Markdown report (default: %(default)s)")
    parser.add_argument("--list", action="store_true", help="print the chosen sites and stop")
    parser.add_argument("--keep", action="store_true", help="keep the scratch trees")
    args = parser.parse_args()
    args.targets = [t.rstrip("/") for t in args.targets]
    args.build_type = args.build_type or ("Debug" if args.sanitize else "RelWithDebInfo")

    def git(*words):
        return subprocess.run(["git", *words], capture_output=True, text=True, check=True).stdout.strip()

    os.chdir(git("rev-parse", "--show-toplevel"))
    rev = git("rev-parse", "--short", args.rev)
    archive = subprocess.run(["git", "archive", "--format=tar", rev], capture_output=True, check=True).stdout

    scratch = tempfile.mkdtemp(prefix="ldsub-mutants-")
    threads = []
    try:
        pristine = os.path.join(scratch, "pristine")
        os.makedirs(pristine)
        with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
            tar.extractall(pristine)
        operators = set(args.operators.split(","))
        sites = [s for s in all_sites(pristine, args.targets) if s.operator in operators]
        if args.match or args.again:
            texts = {}
            for s in sites:
                if s.path not in texts:
                    with open(os.path.join(pristine, s.path), encoding="utf-8") as f:
                        texts[s.path] = f.read()
            if args.match:
                sites = [s for s in sites if re.search(args.match, s.describe(texts[s.path]))]
            if args.again:
                # A site is known by its description and offset (a site whose file changed since is
                # not taken), or in a record without an offset by its description alone (two equal
                # changes on one line are then both taken).
                with open(args.again, encoding="utf-8") as f:
                    records = [r for r in map(json.loads, filter(str.strip, f)) if r["outcome"] == "survived"]
                known = {(r["site"], r["start"]) for r in records if "start" in r}
                described = {r["site"] for r in records if "start" not in r}
                sites = [s for s in sites if (s.describe(texts[s.path]), s.start) in known
                         or s.describe(texts[s.path]) in described]
        by_operator = {}
        for s in sites:
            by_operator[s.operator] = by_operator.get(s.operator, 0) + 1
        chosen = sites
        if args.sample and args.sample < len(sites):
            chosen = sorted(random.Random(args.seed).sample(sites, args.sample), key=Site.key)
        texts = {}
        for s in chosen:
            if s.path not in texts:
                with open(os.path.join(pristine, s.path), encoding="utf-8") as f:
                    texts[s.path] = f.read()
        if args.list:
            for s in chosen:
                print(s.describe(texts[s.path]))
            print(f"{len(chosen)} of {len(sites)} sites", file=sys.stderr)
            return 0

        started = time.monotonic()
        print(f"mutants.py: {len(chosen)} of {len(sites)} sites at {rev}; scratch trees in {scratch}", file=sys.stderr)
        workers = [Worker(i, scratch, archive, args) for i in range(max(1, args.workers))]
        ready = [False] * len(workers)

        def prepare(w):
            try:
                ready[w.index] = w.configure_and_build()
            except Stopped:
                pass

        threads = [threading.Thread(target=prepare, args=(w,), daemon=True) for w in workers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if not all(ready):
            sys.exit("mutants.py: the unmutated tree does not build:\n" + workers[ready.index(False)].log_tail())
        status, baseline, failed = workers[0].test(args.timeout or 3600)
        if status != 0:
            sys.exit(f"mutants.py: the unmutated tree fails its tests ({' '.join(failed)}):\n" + workers[0].log_tail())
        timeout = args.timeout or max(60.0, 5 * baseline)
        print(f"mutants.py: built; the tests take {baseline:.1f} s unmutated; {timeout:.0f} s per mutant",
              file=sys.stderr)

        results, lock, queue = [], threading.Lock(), list(reversed(chosen))
        log_path = os.path.splitext(args.report)[0] + ".jsonl"
        os.makedirs(os.path.dirname(os.path.abspath(log_path)), exist_ok=True)
        log = open(log_path, "w", encoding="utf-8")

        def work(w):
            while True:
                with lock:
                    if not queue:
                        return
                    site = queue.pop()
                text = texts[site.path]
                try:
                    r = w.try_mutant(site, text, timeout)
                except Stopped:
                    return
                r.update(site=site.describe(text), path=site.path, line=site.line, start=site.start,
                         target=site.target, operator=site.operator, diff=diff_of(text, site))
                with lock:
                    results.append(r)
                    log.write(json.dumps(r) + "\n")
                    log.flush()
                    print(f"[{len(results)}/{len(chosen)}] {r['outcome']:16} {r['site']}", file=sys.stderr)

        threads = [threading.Thread(target=work, args=(w,), daemon=True) for w in workers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        log.close()
        rows = write_report(args.report, args, rev, len(sites), by_operator, results, time.monotonic() - started)
        print(f"\n{'target':28} mutants killed survived uncompiled score")
        for target, n, killed, survived, other, score in rows:
            print(f"{target:28} {n:7} {killed:6} {survived:8} {other:10} {score:>5}")
        print(f"\nreport: {args.report}")
        return 0
    finally:
        end_live()
        for t in threads:
            t.join(timeout=30)
        if args.keep:
            print(f"mutants.py: scratch trees kept in {scratch}", file=sys.stderr)
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        print("mutants.py: interrupted", file=sys.stderr)
        sys.exit(130)
