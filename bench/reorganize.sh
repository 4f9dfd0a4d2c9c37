#!/usr/bin/env bash
# Re-organise benchmark: 10,000 JPEGs with EXIF capture dates over fifteen years, moved from a
# card-like folder into year/date folders of a library on the same drive, against exiftool's
# re-filing by capture date (exiftool '-Directory<DateTimeOriginal' -d LIBRARY/%Y/%m-%d).
# $1 is the bench build folder. The pristine folder is made in the bench's own work folder (kept
# between runs only under $VESK_BENCH_DIR); each run works on a hard-linked copy of it, so neither
# mover copies data. Wall times of whole commands; ours and exiftool's runs alternate,
# $VESK_BENCH_RUNS pairs (default 5), and the goal is the median of the per-pair ratios.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
command -v exiftool >/dev/null || { echo "exiftool is missing: scripts/install-deps --bench" >&2; exit 1; }

export bench_bin="$1/bench/reorganize_bench"
bench_workdir reorganize
export work
files="${REORGANIZE_BENCH_FILES:-10000}"
runs="${VESK_BENCH_RUNS:-5}"
pristine="$work/pristine"

if [[ "$(cat "$work/.complete" 2>/dev/null)" != "$files" ]]; then
  echo "making $files JPEGs in $pristine ..." >&2
  rm -rf "$pristine"
  bounded "$bench_bin" make "$pristine" "$files"
  echo "$files" >"$work/.complete"
fi

fresh() { rm -rf "$work/card" "$work/library"; cp -al "$pristine" "$work/card"; mkdir -p "$work/library"; sync; }
# Each mover must leave the card empty.
emptied() { [[ -z $(find "$work/card" -type f -print -quit) ]] || { echo "reorganize.sh: files left behind" >&2; exit 1; }; }

vesk_move() { "$bench_bin" move "$work/card" "$work/library"; }
exiftool_move() { exiftool -q -r '-Directory<DateTimeOriginal' -d "$work/library/%Y/%m-%d" "$work/card"; }

vesk_checked() { vesk_move && emptied; }
exiftool_checked() { exiftool_move && emptied; }

# Warm the cache once for both.
fresh; cat "$pristine"/*/* >/dev/null
BENCH_BEFORE_EACH=fresh
paired "$runs" vesk_checked exiftool_checked
rm -rf "$work/card" "$work/library"
T_v=$(median "${PAIR_OURS[@]}"); T_e=$(median "${PAIR_PEER[@]}")
inverse=()
for r in "${PAIR_RATIOS[@]}"; do inverse+=("$(calc "1 / $r")"); done

echo
printf 'folder: %d JPEGs with EXIF, dates over 15 years; move on one drive (%s); warm cache; median of %d alternating pairs\n' \
  "$files" "$work" "$runs"
echo
printf '| %-48s | %8s |\n' "measure" "seconds"
printf '|%s|%s|\n' "$(printf -- '-%.0s' {1..50})" "----------"
printf '| %-48s | %8.3f |\n' "Vesk re-organise, move (scan included)" "$T_v"
printf '| %-48s | %8.3f |\n' "exiftool -Directory<DateTimeOriginal" "$T_e"
echo
goal_pairs "exiftool re-filing time / re-organise move time" ">=" 50 "${inverse[@]}"
