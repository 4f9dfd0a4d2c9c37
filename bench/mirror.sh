#!/usr/bin/env bash
# Mirror benchmark: a library of 100,000 small media files whose backup lacks 1% of them.
# Plan and run go as the backup model makes them: with the digests the index database holds for
# both libraries, and a run records its digests there.
#   plan   MirrorEngine::plan with the digests against rsync -a -n (the same walk and comparison,
#          nothing copied)
#   run    MirrorEngine::run of the missing 1% with the digests, verified and fast, against
#          rsync -a --fsync
#   first  the first run over a backup whose digests the index does not hold yet: it reads every
#          same-size file on both sides once (and copies the 1%), against rsync -a -c --fsync,
#          which reads both sides too
#   peak memory of the plan, and of the first run (its reads ahead held only while in flight)
# $1 is the bench build folder. The library is made in the bench's own work folder (kept between
# runs only under $VESK_BENCH_DIR); MIRROR_BENCH_FILES changes its size (the marker remembers it).
# Timings are wall times of whole commands on a warm cache: ours and rsync's runs alternate,
# $VESK_BENCH_RUNS pairs (default 5), and each goal is the median of the per-pair ratios with
# their range. A second table repeats them with library and backup in memory (tmpfs), where
# fsync costs nothing and the disk cannot blur the figures.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
command -v rsync >/dev/null || { echo "rsync is missing: scripts/install-deps --bench" >&2; exit 1; }

export bench_bin="$1/bench/mirror_bench"
bench_workdir mirror
files="${MIRROR_BENCH_FILES:-100000}"
runs="${VESK_BENCH_RUNS:-5}"
library="$work/library"
backup="$work/backup"
export missing="$work/missing.txt"

if [[ "$(cat "$work/.complete" 2>/dev/null)" != "$files" ]]; then
  echo "making a library of $files files in $library ..." >&2
  rm -rf "$library" "$backup" "$missing"
  bounded "$bench_bin" make "$library" "$files"
  cp -a "$library" "$backup"
  (cd "$library" && find . -type f | sort | awk 'NR % 100 == 0') >"$missing"
  echo "$files" >"$work/.complete"
fi

export base=""
# The backup lacks exactly the listed files again.
reset_backup() { (cd "$base/backup" && xargs -a "$missing" -d '\n' rm -f); sync; }
# The index holding no digest yet, as before the first backup onto this drive.
reset_first() { reset_backup; rm -f "$base/first.db" "$base/first.db-wal" "$base/first.db-shm"; }
vesk_plan() { "$bench_bin" plan "$base/library" "$base/backup" --db "$base/index.db"; }
rsync_plan() { rsync -a -n "$base/library/" "$base/backup/"; }
vesk_run() { "$bench_bin" run "$base/library" "$base/backup" --db "$base/index.db"; }
vesk_run_fast() { "$bench_bin" run "$base/library" "$base/backup" --fast --db "$base/index.db"; }
vesk_run_first() { "$bench_bin" run "$base/library" "$base/backup" --db "$base/first.db"; }
rsync_run() { rsync -a --fsync "$base/library/" "$base/backup/"; }
rsync_run_checksum() { rsync -a -c --fsync "$base/library/" "$base/backup/"; }

declare -A T R
run_table() { # prefix
  local p=$1
  # The index learns the digests of both libraries the way the application's does: a first run
  # reads what it does not know.
  reset_backup
  rm -f "$base/index.db" "$base/index.db-wal" "$base/index.db-shm"
  local first_line
  first_line=$(bounded vesk_run)
  [[ $first_line == *"files=$expected check=$((files - expected))"* ]] ||
    { echo "mirror.sh: the first run disagrees: $first_line (expected $expected copies, $((files - expected)) read)" >&2; exit 1; }
  reset_backup
  # Warm the cache for every reader, and check that the plan sees what is missing and needs no read.
  bounded rsync_plan >/dev/null
  local plan_line
  plan_line=$(bounded vesk_plan)
  [[ $plan_line == *"files=$expected check=0"* ]] || { echo "mirror.sh: plan disagrees: $plan_line (expected $expected, 0 to check)" >&2; exit 1; }
  BENCH_BEFORE_EACH=""
  paired "$runs" vesk_plan rsync_plan
  T[${p}pv]=$(median "${PAIR_OURS[@]}"); T[${p}pr]=$(median "${PAIR_PEER[@]}"); R[${p}plan]="${PAIR_RATIOS[*]}"
  BENCH_BEFORE_EACH=reset_backup
  paired "$runs" vesk_run rsync_run
  T[${p}rv]=$(median "${PAIR_OURS[@]}"); T[${p}rr]=$(median "${PAIR_PEER[@]}"); R[${p}run]="${PAIR_RATIOS[*]}"
  paired "$runs" vesk_run_fast rsync_run
  T[${p}rf]=$(median "${PAIR_OURS[@]}"); R[${p}fast]="${PAIR_RATIOS[*]}"
  BENCH_BEFORE_EACH=reset_first
  paired "$runs" vesk_run_first rsync_run_checksum
  T[${p}fv]=$(median "${PAIR_OURS[@]}"); T[${p}fr]=$(median "${PAIR_PEER[@]}"); R[${p}first]="${PAIR_RATIOS[*]}"
  BENCH_BEFORE_EACH=""
  reset_first
}

expected=$(wc -l <"$missing")
base="$work"
run_table disk_
peak_kib=$(bounded vesk_plan | sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/')
reset_first
first_kib=$(bounded vesk_run_first | sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/')
reset_first

mem=""
lib_kib=$(du -sk "$library" | cut -f1)
if [[ -d /dev/shm ]] && (($(awk '/MemAvailable/ {print $2}' /proc/meminfo) > 4 * lib_kib)); then
  mem=$(mktemp -d /dev/shm/vesk-bench-XXXXXX)
  bench_cleanup_dirs+=("$mem")
  cp -a "$library" "$backup" "$mem/"
  base="$mem"
  run_table mem_
  rm -rf "$mem"
fi
peak_mb=$(calc "$peak_kib * 1024 / 1000000")
first_mb=$(calc "$first_kib * 1024 / 1000000")

row() { printf '| %-48s | %8.3f |\n' "$1" "$2"; }
table() { # prefix title
  local p=$1
  echo
  echo "$2"
  echo
  printf '| %-48s | %8s |\n' "measure (median of $runs runs)" "seconds"
  printf '|%s|%s|\n' "$(printf -- '-%.0s' {1..50})" "----------"
  row "Vesk mirror plan, with the index's digests" "${T[${p}pv]}"
  row "rsync -a -n" "${T[${p}pr]}"
  row "Vesk mirror run, verified (copies the 1%)" "${T[${p}rv]}"
  row "Vesk mirror run, fast copy (copies the 1%)" "${T[${p}rf]}"
  row "rsync -a --fsync (copies the 1%)" "${T[${p}rr]}"
  row "Vesk first run, digests unknown (reads all)" "${T[${p}fv]}"
  row "rsync -a -c --fsync (reads all, copies the 1%)" "${T[${p}fr]}"
}
echo
printf 'library: %d files, backup lacks %d (1%%); warm cache\n' "$files" "$expected"
table disk_ "Library and backup on the disk ($work):"
if [[ -n $mem ]]; then table mem_ "Library and backup in memory (tmpfs; fsync and cache dropping do nothing there):"; fi
echo
printf 'peak memory of the mirror plan: %.1f MB\n' "$peak_mb"
printf 'peak memory of the first mirror run, digests unknown: %.1f MB\n' "$first_mb"
echo

for p in disk_ mem_; do
  [[ -n ${T[${p}pv]:-} ]] || continue
  where=${p%_}
  goal_pairs "[$where] mirror plan time, with the index's digests / rsync -a -n time" "<=" 0.35 ${R[${p}plan]}
  goal_pairs "[$where] mirror run time, verified, with the index's digests / rsync -a --fsync time" "<=" 0.6 ${R[${p}run]}
  goal_pairs "[$where] mirror run time, fast copy, with the index's digests / rsync -a --fsync time" "<=" 1.0 ${R[${p}fast]}
  goal_pairs "[$where] first mirror run time, verified, digests unknown / rsync -a -c --fsync time" "<=" 1.0 ${R[${p}first]}
done
goal "peak memory of the mirror plan, $files files (MB)" "$peak_mb" "<=" 40
goal "peak memory of the first mirror run, digests unknown, $files files (MB)" "$first_mb" "<=" 64
