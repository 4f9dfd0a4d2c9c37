#!/usr/bin/env bash
# Date parsing and formatting (Google Benchmark). $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bounded "$1/bench/dates_bench"
