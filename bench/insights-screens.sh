#!/usr/bin/env bash
# The Privacy screen's log box and the diagnostics panel over full stores (offscreen): one refresh
# reads the store afresh, rebuilds the rows and paints. $1 is the bench build folder.
set -euo pipefail
"$1/bench/app_insights_bench"
