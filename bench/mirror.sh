#!/usr/bin/env bash
# Mirror benchmark: a library of 100,000 small media files whose backup lacks 1% of them.
#   plan  MirrorEngine::plan against rsync -a -n (the same walk and comparison, nothing copied)
#   run   MirrorEngine::run of the missing 1%, verified and fast, against rsync -a --fsync
#   peak memory of the plan
# $1 is the bench build folder. The library is made once under $VESK_BENCH_DIR (default
# /var/tmp/vesk-bench) and kept; MIRROR_BENCH_FILES changes its size (the marker remembers it).
# Timings are wall times of whole commands on a warm cache, the median of $VESK_BENCH_RUNS
# (default 5) runs taken in turn.
set -euo pipefail
command -v rsync >/dev/null || { echo "rsync is missing: scripts/install-deps --bench" >&2; exit 1; }

bench_bin="$1/bench/mirror_bench"
work="${VESK_BENCH_DIR:-/var/tmp/vesk-bench}/mirror"
files="${MIRROR_BENCH_FILES:-100000}"
runs="${VESK_BENCH_RUNS:-5}"
library="$work/library"
backup="$work/backup"
missing="$work/missing.txt"

if [[ "$(cat "$work/.complete" 2>/dev/null)" != "$files" ]]; then
  echo "making a library of $files files in $library ..." >&2
  rm -rf "$work"
  mkdir -p "$work"
  "$bench_bin" make "$library" "$files"
  cp -a "$library" "$backup"
  (cd "$library" && find . -type f | sort | awk 'NR % 100 == 0') >"$missing"
  echo "$files" >"$work/.complete"
fi

# The backup lacks exactly the listed files again.
reset_backup() { (cd "$backup" && xargs -a "$missing" -d '\n' rm -f); sync; }
reset_backup

calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
timed() { # command... ; prints seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null || { echo "mirror.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  calc "$end - $start"
}

vesk_plan() { "$bench_bin" plan "$library" "$backup"; }
rsync_plan() { rsync -a -n "$library/" "$backup/"; }
vesk_run() { "$bench_bin" run "$library" "$backup"; }
vesk_run_fast() { "$bench_bin" run "$library" "$backup" --fast; }
rsync_run() { rsync -a --fsync "$library/" "$backup/"; }

# Warm the cache for every reader, and check that the plan sees what is missing.
rsync_plan >/dev/null
expected=$(wc -l <"$missing")
plan_line=$(vesk_plan)
[[ $plan_line == *"files=$expected"* ]] || { echo "mirror.sh: plan disagrees: $plan_line (expected $expected)" >&2; exit 1; }

p_vesk=(); p_rsync=(); r_vesk=(); r_fast=(); r_rsync=()
for _ in $(seq "$runs"); do
  p_vesk+=("$(timed vesk_plan)")
  p_rsync+=("$(timed rsync_plan)")
  reset_backup; r_vesk+=("$(timed vesk_run)")
  reset_backup; r_fast+=("$(timed vesk_run_fast)")
  reset_backup; r_rsync+=("$(timed rsync_run)")
done
reset_backup
peak_kib=$(vesk_plan | sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/')

T_pv=$(median "${p_vesk[@]}"); T_pr=$(median "${p_rsync[@]}")
T_rv=$(median "${r_vesk[@]}"); T_rf=$(median "${r_fast[@]}"); T_rr=$(median "${r_rsync[@]}")
peak_mb=$(calc "$peak_kib * 1024 / 1000000")

echo
printf 'library: %d files in %s; backup lacks %d (1%%); warm cache; median of %d\n' "$files" "$work" "$expected" "$runs"
echo
printf '| %-48s | %8s |\n' "measure" "seconds"
printf '|%s|%s|\n' "$(printf -- '-%.0s' {1..50})" "----------"
row() { printf '| %-48s | %8.3f |\n' "$1" "$2"; }
row "Vesk mirror plan" "$T_pv"
row "rsync -a -n" "$T_pr"
row "Vesk mirror run, verified (copies the 1%)" "$T_rv"
row "Vesk mirror run, fast copy (copies the 1%)" "$T_rf"
row "rsync -a --fsync (copies the 1%)" "$T_rr"
printf 'peak memory of the mirror plan: %.1f MB\n' "$peak_mb"
echo

goal() { # text measured op target
  local ok
  ok=$(awk "BEGIN { print ($2 $3 $4) ? 1 : 0 }")
  printf 'goal: %s = %.2f (goal %s %s) %s\n' "$1" "$2" "$3" "$4" "$([[ $ok == 1 ]] && echo ok || echo short)"
}
goal "mirror plan time / rsync -a -n time" "$(calc "$T_pv / $T_pr")" "<=" 1.0
goal "mirror run time, verified / rsync -a --fsync time" "$(calc "$T_rv / $T_rr")" "<=" 1.0
goal "mirror run time, fast copy / rsync -a --fsync time" "$(calc "$T_rf / $T_rr")" "<=" 1.0
goal "peak memory of the mirror plan, $files files (MB)" "$peak_mb" "<=" 40
