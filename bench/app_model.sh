#!/usr/bin/env bash
# The application model at scale: start-up to a ready model over 5 libraries as a user has them
# (1M files walked, their rows and folder times stored), 10k sessions and 20k day folders
# (hyperfine, offscreen), with the rows the index still holds after the runs; the launch's walk
# of those unchanged libraries against find over them; and 100 back-to-back sidecar requests for
# 3 libraries with 1,000 events. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

bin="$1/bench/app_model_bench"
bench_workdir app-model

rows=1000000
if [[ ! -f "$work/startup/.complete-walked" ]]; then
  echo "preparing the start-up data in $work/startup ..." >&2
  rm -rf "$work/startup"; mkdir -p "$work/startup"
  bounded "$bin" prepare "$work/startup"
  touch "$work/startup/.complete-walked"
fi
before=$(bounded "$bin" rows "$work/startup")
json="$work/startup.json"
# hyperfine has no timeout of its own: each start runs under one.
bounded hyperfine --warmup 2 --runs 10 --export-json "$json" -n startup "timeout -k 5 120 $bin startup $work/startup" >&2
read -r ms lo hi < <(python3 -c "
import json,sys
r=json.load(open(sys.argv[1]))['results'][0]
print('%.0f %.0f %.0f' % (r['median']*1000, r['min']*1000, r['max']*1000))" "$json")
after=$(bounded "$bin" rows "$work/startup")
echo "index rows before the start-up runs $before, after them $after"

# The launch's walk of the unchanged libraries, and find listing the same folders.
libs=("$work"/startup/library-*)
walks=(); finds=(); writes=0
for i in 1 2 3 4 5; do
  read -r launch walk n w again < <(bounded "$bin" launchwalk "$work/startup")
  walks+=("$walk"); writes=$((writes + w + again))
  s=$(date +%s.%N); find "${libs[@]}" >/dev/null; e=$(date +%s.%N)
  finds+=("$(calc "($e - $s) * 1000")")
  echo "launch: model and walk of $n libraries in $launch ms, walk alone $walk ms, find $(calc "($e - $s) * 1000") ms" >&2
done
wm=$(median "${walks[@]}"); fm=$(printf "%.1f" "$(median "${finds[@]}")")
echo "launch walk of 5 unchanged libraries (1M rows): $wm ms [median of 5, range $(minimum "${walks[@]}")-$(maximum "${walks[@]}")], find over them $fm ms, walks that wrote: $writes"

rm -rf "$work/sidecars"; mkdir -p "$work/sidecars"
bounded "$bin" prepare-sidecars "$work/sidecars"
bounded "$bin" sidecars "$work/sidecars"

goal "start-up to model ready (ms) [median of 10, range $lo-$hi]" "$ms" "<=" 500
goal "start-up range maximum / median" "$(calc "$hi / $ms")" "<=" 2
goal "index rows kept after the start-up runs" "$after" ">=" "$rows"
goal "launch walk of the unchanged libraries / find over them [walk $wm ms, find $fm ms]" "$(calc "$wm / $fm")" "<=" 0.1
