#!/usr/bin/env bash
# The media viewer benchmark over generated 24 MP files. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir viewer
bounded "$1/bench/viewer_bench" "$work"
