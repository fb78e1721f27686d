#!/usr/bin/env bash
# Builds ldsub and starts it in examples/, where the example data files are.  Answer its
# questions; for instance y, y, 0.05, y, y, then the file names nancycats.txt, ld.txt, freq.txt
# and ohta.txt.  The reports are written into examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd examples
exec ../build/ldsub
