#!/usr/bin/env bash
# The import review at scale (offscreen, window 1190×672): first paint for 10k and 100k files,
# one selection change on a 5,000 RAW + XMP card, scroll frames with placeholders and with 200 cached thumbnails, and GUI lateness under the
# progress load of a run. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir review
export TMPDIR="$work" # the program makes its folders in the temporary folder
bounded "$1/bench/app_review_bench"
