#!/usr/bin/env bash
# Writes the golden reports of the example data sets anew from the built program, and the goldens
# of the command-line modes (tests/golden/modes, through the golden test itself with
# LDSUB_GOLDEN_REGEN=1), then shows what changed: for each file, the first line that differs.  Read
# it before committing: a change of layout or digits must be intended.
#   bash tests/golden/regen.sh [path/to/ldsub [path/to/ldsub_tests]]
# (the test program defaults to tests/ldsub_tests beside the program; it runs the ldsub it was
# built with)
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="$(realpath "${1:-build/ldsub}")"
tests="$(realpath "${2:-$(dirname "$bin")/tests/ldsub_tests}")"
golden="$(pwd)/tests/golden"
# The first differing line of two files, with its number, or nothing when they are equal.
first_difference() {
    cmp -s "$1" "$2" && return 0
    python3 - "$1" "$2" "$3" <<'PY'
import sys
old, new, name = open(sys.argv[1], 'rb').read().split(b'\n'), open(sys.argv[2], 'rb').read().split(b'\n'), sys.argv[3]
for i, (a, b) in enumerate(zip(old, new)):
    if a != b:
        print('%s: first difference at line %d\n  was: %r\n  now: %r' % (name, i + 1, a, b)); break
else:
    print('%s: %d lines before, %d now' % (name, len(old), len(new)))
PY
}
for set in nancycats microbov20; do
    work="$(mktemp -d)"
    cp "examples/$set.txt" "$work/"
    (cd "$work" && printf 'y\ny\n0.05\ny\ny\n%s.txt\nld.txt\nfreq.txt\nohta.txt\n' "$set" | "$bin" >/dev/null)
    gzip -dc "$golden/$set.ld.txt.gz" > "$work/old.ld.txt"
    first_difference "$work/old.ld.txt" "$work/ld.txt" "$set LD report"
    first_difference "$golden/$set.freq.txt" "$work/freq.txt" "$set frequency table"
    first_difference "$golden/$set.ohta.txt" "$work/ohta.txt" "$set Ohta report"
    cmp -s "$work/old.ld.txt" "$work/ld.txt" || gzip -9 -n -c "$work/ld.txt" > "$golden/$set.ld.txt.gz"
    cp "$work/freq.txt" "$golden/$set.freq.txt"
    cp "$work/ohta.txt" "$golden/$set.ohta.txt"
    rm -rf "$work"
done
# The command-line modes: table, convert and plot on the fixtures of tests/golden/modes/fixtures.
log="$(mktemp)"
if ! LDSUB_GOLDEN_REGEN=1 "$tests" --gtest_filter='Cases/GoldenModes.*' --gtest_brief=1 > "$log" 2>&1; then
    cat "$log"; rm -f "$log"; echo "regen.sh: a mode's run failed; no golden of it was written" >&2; exit 1
fi
grep -v '^\[' "$log" || true
rm -f "$log"
git --no-pager diff --stat -- tests/golden
git status --short -- tests/golden
