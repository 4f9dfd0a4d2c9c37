#!/usr/bin/env bash
# The organise screen at scale (offscreen): one refresh of the plan layout with 100,000 scanned
# files in 20 folders, after a new file list and after an unrelated change. $1 is the bench build
# folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir organize-screen
export TMPDIR="$work" # the program makes its folders in the temporary folder
bounded "$1/bench/app_organize_bench"
