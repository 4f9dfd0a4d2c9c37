#!/usr/bin/env bash
# Import speed against the shell's verified copy (cp + sha256sum), rsync and rclone; hashing
# against openssl; peak memory on a 4 GiB file. $1 is the bench build folder.
#
# Our copies are durable when the import returns (fsynced), so the goals compare with peers made
# durable too: "rsync -a + sync" and "rclone copy + sync". Bare rsync and rclone, whose writes are
# still in memory when they exit, are listed for reference only.
#
# The synthetic card (200 x 8 MiB + 4 x 256 MiB of random data) is made once under
# $VESK_BENCH_DIR (default /var/tmp/vesk-bench) and kept. Every timed run starts after a sync and,
# where the machine allows it, with the page cache dropped; each figure is the median of
# $VESK_BENCH_RUNS runs (default 3). A second table repeats the imports with card and libraries
# in memory (tmpfs), where the disk cannot blur the figures.
set -euo pipefail

bench_bin="$1/bench/import_bench"
work="${VESK_BENCH_DIR:-/var/tmp/vesk-bench}"
runs="${VESK_BENCH_RUNS:-3}"
mkdir -p "$work"

make_random() { # path bytes
  head -c "$2" /dev/urandom >"$1"
}

card="$work/card"
if [[ ! -f "$card/.complete" ]]; then
  echo "making the synthetic card in $card ..." >&2
  rm -rf "$card"
  mkdir -p "$card/DCIM/100TEST"
  for i in $(seq -w 1 200); do make_random "$card/DCIM/100TEST/IMG_0$i.JPG" $((8 * 1024 * 1024)); done
  for i in 1 2 3 4; do make_random "$card/DCIM/100TEST/MVI_000$i.MP4" $((256 * 1024 * 1024)); done
  touch "$card/.complete"
fi
card_bytes=$(du -sb --exclude=.complete "$card" | cut -f1)

can_drop=no
if sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then can_drop=yes; fi

# Runs "$@" with an empty destination and a cold cache; prints the seconds it took.
base=""
timed() {
  rm -rf "$base/lib1" "$base/lib2" "$base/db" "$base/sums"
  mkdir -p "$base/lib1" "$base/lib2" "$base/db"
  sync
  if [[ $can_drop == yes ]]; then echo 3 >/proc/sys/vm/drop_caches; fi
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null || { echo "import.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  calc "$end - $start"
}

calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A T
measure() { # key command...
  local key=$1; shift
  local values=()
  local v
  for _ in $(seq "$runs"); do
    v=$(timed "$@")
    values+=("$v")
  done
  T[$key]=$(median "${values[@]}")
}

vesk_import() { "$bench_bin" import "$base/card" "$base/db/imports.db" "$@"; }
shell_verified() { # cp, then sha256sum of the sources and check of the copies
  cp -r "$base/card/." "$base/lib1/"
  (cd "$base/card" && find . -type f ! -name .complete -exec sha256sum {} + >"$base/sums")
  (cd "$base/lib1" && sha256sum --quiet -c "$base/sums")
}
rsync_copy() { rsync -a "$base/card/" "$base/lib1/"; }
rsync_synced() { rsync -a "$base/card/" "$base/lib1/" && sync; }
rclone_copy() { rclone copy -q "$base/card" "$base/lib1"; }
rclone_synced() { rclone copy -q "$base/card" "$base/lib1" && sync; }

run_table() { # prefix
  local p=$1
  measure "${p}verified" vesk_import "$base/lib1"
  measure "${p}fast" vesk_import "$base/lib1" --fast
  measure "${p}two" vesk_import "$base/lib1" "$base/lib2"
  measure "${p}cpsha" shell_verified
  measure "${p}rsync" rsync_copy
  measure "${p}rsyncsync" rsync_synced
  measure "${p}rclone" rclone_copy
  measure "${p}rclonesync" rclone_synced
}

base="$work"
run_table disk_

mem=""
if [[ -d /dev/shm ]] && (($(awk '/MemAvailable/ {print $2}' /proc/meminfo) > 4 * card_bytes / 1024)); then
  mem=$(mktemp -d /dev/shm/vesk-bench-XXXXXX)
  cp -r "$card" "$mem/card"
  base="$mem"
  run_table mem_
  rm -rf "$mem"
fi

# Hashing against openssl on a 1 GiB file (in the page cache: best of three each).
big="$work/hash-1g.bin"
[[ -f $big ]] || make_random "$big" $((1024 * 1024 * 1024))
hash_s=$("$bench_bin" hash "$big" | sed -E 's/.*seconds=([0-9.]+).*/\1/')
ossl=()
for _ in 1 2 3; do
  s=$(date +%s.%N); openssl dgst -sha256 "$big" >/dev/null; e=$(date +%s.%N)
  ossl+=("$(calc "$e - $s")")
done
ossl_s=$(printf '%s\n' "${ossl[@]}" | sort -g | head -1)

# Peak memory of a verified import of one 4 GiB file.
huge="$work/huge/DCIM/100TEST"
mkdir -p "$huge"
[[ -f $huge/MVI_9999.MP4 ]] || make_random "$huge/MVI_9999.MP4" $((4 * 1024 * 1024 * 1024))
rm -rf "$work/huge-lib" "$work/huge-db"; mkdir -p "$work/huge-lib" "$work/huge-db"
peak_kib=$("$bench_bin" import "$work/huge" "$work/huge-db/imports.db" "$work/huge-lib" |
  sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/')
rm -rf "$work/huge-lib" "$work/huge-db"
rm -rf "$work/lib1" "$work/lib2" "$work/db" "$work/sums"

# ---- Report
gib=$(calc "$card_bytes / 1073741824")
row() { printf '| %-44s | %8.2f | %8.0f |\n' "$1" "$2" "$(calc "$card_bytes / $2 / 1048576")"; }
table() { # prefix title
  local p=$1
  echo
  echo "$2"
  echo
  printf '| %-44s | %8s | %8s |\n' "run (${runs}x, median)" "seconds" "MiB/s"
  printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "----------" "----------"
  row "Vesk import, verified, one library" "${T[${p}verified]}"
  row "Vesk import, fast copy, one library" "${T[${p}fast]}"
  row "Vesk import, verified, two libraries" "${T[${p}two]}"
  row "cp -r + sha256sum of sources and copies" "${T[${p}cpsha]}"
  row "rsync -a" "${T[${p}rsync]}"
  row "rsync -a + sync" "${T[${p}rsyncsync]}"
  row "rclone copy" "${T[${p}rclone]}"
  row "rclone copy + sync" "${T[${p}rclonesync]}"
}
printf 'card: 204 files, %.2f GiB; page cache dropped before each run: %s\n' "$gib" "$can_drop"
table disk_ "Card and libraries on the disk ($work):"
if [[ -n $mem ]]; then table mem_ "Card and libraries in memory (tmpfs; fsync and cache dropping do nothing there):"; fi
echo
printf 'Hashing::sha256 of 1 GiB: %.3f s; openssl dgst -sha256: %.3f s\n' "$hash_s" "$ossl_s"
printf 'peak memory of a verified import of one 4 GiB file: %.1f MiB\n' "$(calc "$peak_kib / 1024")"
echo

goal() { # text measured op target
  local ok
  ok=$(awk "BEGIN { print ($2 $3 $4) ? 1 : 0 }")
  printf 'goal: %s = %.2f (goal %s %s) %s\n' "$1" "$2" "$3" "$4" "$([[ $ok == 1 ]] && echo ok || echo short)"
}
ratio() { calc "$1 / $2"; }
for p in disk_ mem_; do
  [[ -n ${T[${p}verified]:-} ]] || continue
  where=${p%_}
  goal "[$where] cp+sha256sum time / verified import time" "$(ratio "${T[${p}cpsha]}" "${T[${p}verified]}")" ">=" 2
  goal "[$where] verified import time / fast copy time" "$(ratio "${T[${p}verified]}" "${T[${p}fast]}")" "<=" 1.15
  goal "[$where] fast copy time / rclone copy + sync time" "$(ratio "${T[${p}fast]}" "${T[${p}rclonesync]}")" "<=" 1.0
  goal "[$where] fast copy time / rsync -a + sync time" "$(ratio "${T[${p}fast]}" "${T[${p}rsyncsync]}")" "<=" 1.1
  goal "[$where] verified import time / rsync -a + sync time" "$(ratio "${T[${p}verified]}" "${T[${p}rsyncsync]}")" "<=" 1.5
  goal "[$where] verified import time / rclone copy + sync time" "$(ratio "${T[${p}verified]}" "${T[${p}rclonesync]}")" "<" 1
  goal "[$where] two libraries time / one library time" "$(ratio "${T[${p}two]}" "${T[${p}verified]}")" "<=" 1.6
done
goal "Hashing::sha256 speed / openssl dgst speed" "$(ratio "$ossl_s" "$hash_s")" ">=" 0.95
goal "peak memory of the engine, 4 GiB file (MiB)" "$(calc "$peak_kib / 1024")" "<" 64
