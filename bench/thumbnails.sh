#!/usr/bin/env bash
# Thumbnail benchmark: cold, disk-hit and memory-hit thumbnails per format against vipsthumbnail,
# exiftool and ffmpegthumbnailer on the same files. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir thumbnails
export TMPDIR="$work" # the program makes its folders in the temporary folder
for tool in vipsthumbnail exiftool ffmpegthumbnailer; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install-deps --bench" >&2; exit 1; }
done
bounded "$1/bench/thumbnails_bench" "${THUMBNAILS_BENCH_FILES:-12}"
