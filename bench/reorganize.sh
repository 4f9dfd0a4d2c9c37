#!/usr/bin/env bash
# Re-organise benchmark: 10,000 JPEGs with EXIF capture dates over fifteen years, moved from a
# card-like folder into year/date folders of a library on the same drive, against exiftool's
# re-filing by capture date (exiftool '-Directory<DateTimeOriginal' -d LIBRARY/%Y/%m-%d).
# $1 is the bench build folder. The pristine folder is made once under $VESK_BENCH_DIR (default
# /var/tmp/vesk-bench) and kept; each run works on a hard-linked copy of it, so neither mover
# copies data. Wall times of whole commands, the median of $VESK_BENCH_RUNS (default 3) runs.
set -euo pipefail
command -v exiftool >/dev/null || { echo "exiftool is missing: scripts/install-deps --bench" >&2; exit 1; }

bench_bin="$1/bench/reorganize_bench"
work="${VESK_BENCH_DIR:-/var/tmp/vesk-bench}/reorganize"
files="${REORGANIZE_BENCH_FILES:-10000}"
runs="${VESK_BENCH_RUNS:-3}"
pristine="$work/pristine"

if [[ "$(cat "$work/.complete" 2>/dev/null)" != "$files" ]]; then
  echo "making $files JPEGs in $pristine ..." >&2
  rm -rf "$work"
  mkdir -p "$work"
  "$bench_bin" make "$pristine" "$files"
  echo "$files" >"$work/.complete"
fi

calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fresh() { rm -rf "$work/card" "$work/library"; cp -al "$pristine" "$work/card"; mkdir -p "$work/library"; sync; }
timed() { # command... ; prints seconds
  local start end
  fresh
  start=$(date +%s.%N)
  "$@" >/dev/null || { echo "reorganize.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  [[ -z $(find "$work/card" -type f -print -quit) ]] || { echo "reorganize.sh: files left behind by $*" >&2; exit 1; }
  calc "$end - $start"
}

vesk_move() { "$bench_bin" move "$work/card" "$work/library"; }
exiftool_move() { exiftool -q -r '-Directory<DateTimeOriginal' -d "$work/library/%Y/%m-%d" "$work/card"; }

# Warm the cache once for both.
fresh; cat "$pristine"/*/* >/dev/null
v=(); e=()
for _ in $(seq "$runs"); do
  v+=("$(timed vesk_move)")
  e+=("$(timed exiftool_move)")
done
rm -rf "$work/card" "$work/library"
T_v=$(median "${v[@]}"); T_e=$(median "${e[@]}")

echo
printf 'folder: %d JPEGs with EXIF, dates over 15 years; move on one drive (%s); warm cache; median of %d\n' \
  "$files" "$work" "$runs"
echo
printf '| %-48s | %8s |\n' "measure" "seconds"
printf '|%s|%s|\n' "$(printf -- '-%.0s' {1..50})" "----------"
printf '| %-48s | %8.3f |\n' "Vesk re-organise, move (scan included)" "$T_v"
printf '| %-48s | %8.3f |\n' "exiftool -Directory<DateTimeOriginal" "$T_e"
echo
goal() { # text measured op target
  local ok
  ok=$(awk "BEGIN { print ($2 $3 $4) ? 1 : 0 }")
  printf 'goal: %s = %.2f (goal %s %s) %s\n' "$1" "$2" "$3" "$4" "$([[ $ok == 1 ]] && echo ok || echo short)"
}
goal "exiftool re-filing time / re-organise move time" "$(calc "$T_e / $T_v")" ">=" 20
