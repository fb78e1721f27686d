#!/usr/bin/env bash
# Writes the golden reports of the example data sets anew from the built program, then shows what
# changed.  Read the diff before committing it: a change of layout or digits must be intended.
#   bash tests/golden/regen.sh [path/to/ldsub]
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="$(realpath "${1:-build/ldsub}")"
golden="$(pwd)/tests/golden"
for set in nancycats microbov20; do
    work="$(mktemp -d)"
    cp "examples/$set.txt" "$work/"
    (cd "$work" && printf 'y\ny\n0.05\ny\ny\n%s.txt\nld.txt\nfreq.txt\nohta.txt\n' "$set" | "$bin" >/dev/null)
    gzip -9 -n -c "$work/ld.txt" > "$golden/$set.ld.txt.gz"
    cp "$work/freq.txt" "$golden/$set.freq.txt"
    cp "$work/ohta.txt" "$golden/$set.ohta.txt"
    rm -rf "$work"
done
git --no-pager diff --stat -- tests/golden
git --no-pager diff -- 'tests/golden/*.txt' | head -n 200
