#!/usr/bin/env bash
# The protection count Home shows: 100,000 indexed files in three libraries on two drives, read
# and counted as the background refresh does. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bounded "$1/bench/protection_bench"
