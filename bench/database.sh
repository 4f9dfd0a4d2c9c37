#!/usr/bin/env bash
# The import database's queries and writes at scale (Google Benchmark). $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bounded "$1/bench/database_bench"
