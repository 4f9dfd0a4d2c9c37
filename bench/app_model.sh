#!/usr/bin/env bash
# The application model at scale: start-up to a ready model over 5 libraries, 10k sessions,
# 1M indexed files and 20k day rows (hyperfine, offscreen), and 100 back-to-back sidecar
# requests for 3 libraries with 1,000 events. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

bin="$1/bench/app_model_bench"
bench_workdir app-model

if [[ ! -f "$work/startup/.complete" ]]; then
  echo "preparing the start-up data in $work/startup ..." >&2
  rm -rf "$work/startup"; mkdir -p "$work/startup"
  bounded "$bin" prepare "$work/startup"
  touch "$work/startup/.complete"
fi
json="$work/startup.json"
# hyperfine has no timeout of its own: each start runs under one.
bounded hyperfine --warmup 2 --runs 10 --export-json "$json" -n startup "timeout -k 5 120 $bin startup $work/startup" >&2
read -r ms lo hi < <(python3 -c "
import json,sys
r=json.load(open(sys.argv[1]))['results'][0]
print('%.0f %.0f %.0f' % (r['median']*1000, r['min']*1000, r['max']*1000))" "$json")

rm -rf "$work/sidecars"; mkdir -p "$work/sidecars"
bounded "$bin" prepare-sidecars "$work/sidecars"
bounded "$bin" sidecars "$work/sidecars"

goal "start-up to model ready (ms) [median of 10, range $lo-$hi]" "$ms" "<=" 500
