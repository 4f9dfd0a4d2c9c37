#!/usr/bin/env bash
# Library indexing and calendar loading in the model: 100k files in ~3.4k folders over 5
# libraries, first and unchanged background runs against find, and the GUI thread's day-window
# loads while a background run writes. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir calendar
bounded "$1/bench/app_calendar_bench" "$work"
