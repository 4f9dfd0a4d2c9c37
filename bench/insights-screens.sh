#!/usr/bin/env bash
# The Privacy screen's log box and the diagnostics panel over full stores (offscreen): one refresh
# reads the store afresh, rebuilds the rows and paints. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir insights-screens
export TMPDIR="$work" # the program makes its folders in the temporary folder
bounded "$1/bench/app_insights_bench"
