#!/usr/bin/env bash
# The calendar screen: heat map paint, cold day-window loads in a 100k-file index of 3 libraries,
# and the day grid's reset and first paint. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir calendar-screen
bounded "$1/bench/app_calendar_screen_bench" "$work"
