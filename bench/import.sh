#!/usr/bin/env bash
# Import speed against the shell's verified copy (cp + sha256sum), rsync and rclone; re-importing
# an imported card against sha256sum of its files and copies; hashing against openssl; peak
# memory on a 4 GiB file. $1 is the bench build folder.
#
# Our copies are durable when the import returns (fsynced), so the goals compare with peers made
# durable too: "rsync -a + sync" and "rclone copy + sync". Bare rsync and rclone, whose writes are
# still in memory when they exit, are listed for reference only.
#
# The synthetic card ($IMPORT_BENCH_PHOTOS x 8 MiB, default 100, and $IMPORT_BENCH_VIDEOS x
# 256 MiB, default 2, of random data; 200 and 4 for the big run) is made in the bench's own work
# folder (kept between runs only under $VESK_BENCH_DIR). Every timed run starts after a sync and,
# where the machine allows it, with the page cache dropped. The commands run in rounds of one run
# each, $VESK_BENCH_RUNS rounds (default 5), the order rotating from round to round; every goal
# is the median of the per-round ratios, with their range. A second table repeats the imports
# with card and libraries in memory (tmpfs), where the disk cannot blur the figures.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

export bench_bin="$1/bench/import_bench"
runs="${VESK_BENCH_RUNS:-5}"
photos="${IMPORT_BENCH_PHOTOS:-100}"
videos="${IMPORT_BENCH_VIDEOS:-2}"
bench_workdir import

make_random() { # path bytes
  head -c "$2" /dev/urandom >"$1"
}

card="$work/card"
if [[ "$(cat "$card/.complete" 2>/dev/null)" != "$photos $videos" ]]; then
  echo "making the synthetic card in $card ..." >&2
  rm -rf "$card"
  mkdir -p "$card/DCIM/100TEST"
  for i in $(seq -w 1 "$photos"); do make_random "$card/DCIM/100TEST/IMG_0$i.JPG" $((8 * 1024 * 1024)); done
  for i in $(seq 1 "$videos"); do make_random "$card/DCIM/100TEST/MVI_000$i.MP4" $((256 * 1024 * 1024)); done
  echo "$photos $videos" >"$card/.complete"
fi
card_bytes=$(du -sb --exclude=.complete "$card" | cut -f1)

can_drop=no
if sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then can_drop=yes; fi

# Empties the destinations and the cache before a timed run.
export base=""
fresh_destination() {
  rm -rf "$base/lib1" "$base/lib2" "$base/db" "$base/sums"
  mkdir -p "$base/lib1" "$base/lib2" "$base/db"
  sync
  if [[ $can_drop == yes ]]; then echo 3 >/proc/sys/vm/drop_caches; fi
}

vesk_verified() { "$bench_bin" import "$base/card" "$base/db/imports.db" "$base/lib1"; }
vesk_fast() { "$bench_bin" import "$base/card" "$base/db/imports.db" "$base/lib1" --fast; }
vesk_two() { "$bench_bin" import "$base/card" "$base/db/imports.db" "$base/lib1" "$base/lib2"; }
shell_verified() { # cp, then sha256sum of the sources and check of the copies
  cp -r "$base/card/." "$base/lib1/"
  (cd "$base/card" && find . -type f ! -name .complete -exec sha256sum {} + >"$base/sums")
  (cd "$base/lib1" && sha256sum --quiet -c "$base/sums")
}
rsync_copy() { rsync -a "$base/card/" "$base/lib1/"; }
rsync_synced() { rsync -a "$base/card/" "$base/lib1/" && sync; }
rclone_copy() { rclone copy -q "$base/card" "$base/lib1"; }
rclone_synced() { rclone copy -q "$base/card" "$base/lib1" && sync; }

# T[prefix+key] holds the runs' seconds, one per round, space-separated and in round order.
declare -A T
# Ours and the peers take turns.
keys=(verified cpsha fast rsyncsync two rclonesync rsync rclone)
commands=(vesk_verified shell_verified vesk_fast rsync_synced vesk_two rclone_synced rsync_copy rclone_copy)
run_table() { # prefix
  local p=$1 n=${#keys[@]} round k j v
  for k in "${keys[@]}"; do T[$p$k]=""; done
  for ((round = 0; round < runs; round++)); do
    for ((k = 0; k < n; k++)); do
      j=$(((k + round * 2) % n)) # each round starts elsewhere, so no command always runs first
      fresh_destination
      v=$(timed "${commands[$j]}")
      T[$p${keys[$j]}]+="$v "
    done
  done
}
med() { median ${T[$1]}; }
# The per-round ratios of two keys' runs.
ratios() { # key-a key-b
  local a=(${T[$1]}) b=(${T[$2]}) i
  for i in "${!a[@]}"; do calc "${a[$i]} / ${b[$i]}"; echo; done
}

base="$work"
run_table disk_

mem=""
if [[ -d /dev/shm ]] && (($(awk '/MemAvailable/ {print $2}' /proc/meminfo) > 4 * card_bytes / 1024)); then
  mem=$(mktemp -d /dev/shm/vesk-bench-XXXXXX)
  bench_cleanup_dirs+=("$mem")
  cp -r "$card" "$mem/card"
  base="$mem"
  run_table mem_
  rm -rf "$mem"
fi

# Re-importing an already imported card ($IMPORT_BENCH_REIMPORT_FILES files of
# $IMPORT_BENCH_REIMPORT_KIB KiB, default 10,000 of 256 KiB) into two libraries that hold it all:
# the run proves every file there by content, reading the card file and both libraries' copies.
# The peer is sha256sum over those same files. Ours and the peer take turns, $runs pairs.
re_files="${IMPORT_BENCH_REIMPORT_FILES:-10000}"
re_kib="${IMPORT_BENCH_REIMPORT_KIB:-256}"
re="$work/reimport"
if [[ "$(cat "$re/.complete" 2>/dev/null)" != "$re_files $re_kib" ]]; then
  echo "making the re-import card and its two libraries in $re ..." >&2
  rm -rf "$re"
  mkdir -p "$re/card/DCIM/100TEST" "$re/lib1" "$re/lib2"
  head -c $((re_files * re_kib * 1024)) /dev/urandom |
    split -b "${re_kib}K" -d -a 5 --additional-suffix=.JPG - "$re/card/DCIM/100TEST/IMG_"
  "$bench_bin" import "$re/card" "$re/imports.db" "$re/lib1" "$re/lib2" >/dev/null
  echo "$re_files $re_kib" >"$re/.complete"
fi
export re
vesk_reimport() { "$bench_bin" import "$re/card" "$re/imports.db" "$re/lib1" "$re/lib2" --expect-skipped; }
sha_reimport() { find "$re/card" "$re/lib1" "$re/lib2" -type f -exec sha256sum {} + >/dev/null; }
drop_cache() { sync; echo 3 >/proc/sys/vm/drop_caches; }
if [[ $can_drop == yes ]]; then BENCH_BEFORE_EACH=drop_cache; fi
paired "$runs" vesk_reimport sha_reimport
unset BENCH_BEFORE_EACH
re_ours=$(median "${PAIR_OURS[@]}")
re_peer=$(median "${PAIR_PEER[@]}")
re_ratios=("${PAIR_RATIOS[@]}")

# Hashing against openssl on a 1 GiB file (in the page cache: best of three each).
big="$work/hash-1g.bin"
[[ -f $big ]] || make_random "$big" $((1024 * 1024 * 1024))
hash_s=$(bounded "$bench_bin" hash "$big" | sed -E 's/.*seconds=([0-9.]+).*/\1/')
ossl=()
for _ in 1 2 3; do
  ossl+=("$(timed openssl dgst -sha256 "$big")")
done
ossl_s=$(printf '%s\n' "${ossl[@]}" | sort -g | head -1)

# Peak memory of a verified import of one 4 GiB file.
huge="$work/huge/DCIM/100TEST"
mkdir -p "$huge"
[[ -f $huge/MVI_9999.MP4 ]] || make_random "$huge/MVI_9999.MP4" $((4 * 1024 * 1024 * 1024))
rm -rf "$work/huge-lib" "$work/huge-db"; mkdir -p "$work/huge-lib" "$work/huge-db"
peak_kib=$(bounded "$bench_bin" import "$work/huge" "$work/huge-db/imports.db" "$work/huge-lib" |
  sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/')
rm -rf "$work/huge-lib" "$work/huge-db" "$work/lib1" "$work/lib2" "$work/db" "$work/sums"

# ---- Report
gib=$(calc "$card_bytes / 1073741824")
row() { printf '| %-44s | %8.2f | %8.0f |\n' "$1" "$2" "$(calc "$card_bytes / $2 / 1048576")"; }
table() { # prefix title
  local p=$1
  echo
  echo "$2"
  echo
  printf '| %-44s | %8s | %8s |\n' "run (median of $runs rounds)" "seconds" "MiB/s"
  printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "----------" "----------"
  row "Vesk import, verified, one library" "$(med "${p}verified")"
  row "Vesk import, fast copy, one library" "$(med "${p}fast")"
  row "Vesk import, verified, two libraries" "$(med "${p}two")"
  row "cp -r + sha256sum of sources and copies" "$(med "${p}cpsha")"
  row "rsync -a" "$(med "${p}rsync")"
  row "rsync -a + sync" "$(med "${p}rsyncsync")"
  row "rclone copy" "$(med "${p}rclone")"
  row "rclone copy + sync" "$(med "${p}rclonesync")"
}
printf 'card: %d files, %.2f GiB; page cache dropped before each run: %s\n' "$((photos + videos))" "$gib" "$can_drop"
table disk_ "Card and libraries on the disk ($work):"
if [[ -n $mem ]]; then table mem_ "Card and libraries in memory (tmpfs; fsync and cache dropping do nothing there):"; fi
echo
printf 'Hashing::sha256 of 1 GiB: %.3f s; openssl dgst -sha256: %.3f s\n' "$hash_s" "$ossl_s"
printf 're-importing an already imported card (%d files of %d KiB, two libraries): %.2f s; sha256sum of card and copies: %.2f s (medians of %d)\n' \
  "$re_files" "$re_kib" "$re_ours" "$re_peer" "$runs"
printf 'peak memory of a verified import of one 4 GiB file: %.1f MiB\n' "$(calc "$peak_kib / 1024")"
echo

for p in disk_ mem_; do
  [[ -n ${T[${p}verified]:-} ]] || continue
  where=${p%_}
  goal_pairs "[$where] cp+sha256sum time / verified import time" ">=" 2 $(ratios ${p}cpsha ${p}verified)
  goal_pairs "[$where] verified import time / fast copy time" "<=" 1.15 $(ratios ${p}verified ${p}fast)
  goal_pairs "[$where] fast copy time / rclone copy + sync time" "<=" 1.0 $(ratios ${p}fast ${p}rclonesync)
  goal_pairs "[$where] fast copy time / rsync -a + sync time" "<=" 1.1 $(ratios ${p}fast ${p}rsyncsync)
  goal_pairs "[$where] verified import time / rsync -a + sync time" "<=" 1.0 $(ratios ${p}verified ${p}rsyncsync)
  goal_pairs "[$where] verified import time / rclone copy + sync time" "<" 1 $(ratios ${p}verified ${p}rclonesync)
  goal_pairs "[$where] two libraries time / one library time" "<=" 1.6 $(ratios ${p}two ${p}verified)
done
goal_pairs "re-importing an already imported card ($re_files files, two libraries) time / sha256sum of the card's and the libraries' copies time" "<=" 1.1 "${re_ratios[@]}"
goal "Hashing::sha256 speed / openssl dgst speed (best of 3 each)" "$(calc "$ossl_s / $hash_s")" ">=" 0.95
goal "peak memory of the engine, 4 GiB file (MiB)" "$(calc "$peak_kib / 1024")" "<" 64
