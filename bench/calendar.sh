#!/usr/bin/env bash
# Library indexing and calendar loading in the model: 100k files in ~3.4k folders over 5
# libraries, first and unchanged background runs against find, and the GUI thread's day-window
# loads while a background run writes. $1 is the bench build folder.
set -euo pipefail
work="${VESK_BENCH_DIR:-/var/tmp/vesk-bench}/calendar"
mkdir -p "$work"
"$1/bench/app_calendar_bench" "$work"
