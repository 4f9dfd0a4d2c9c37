#!/usr/bin/env bash
# Scanner benchmark: 10,000 small JPEGs with EXIF in a DCIM tree, against exiftool and find, and
# what listing the files that stay on the card adds to a scan.
# $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
command -v exiftool >/dev/null || { echo "exiftool is missing: scripts/install-deps --bench" >&2; exit 1; }
bounded "$1/bench/scan_bench" "${SCAN_BENCH_FILES:-10000}"
