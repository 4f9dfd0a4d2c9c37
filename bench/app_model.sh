#!/usr/bin/env bash
# The application model at scale: start-up to a ready model over 5 libraries, 10k sessions,
# 1M indexed files and 20k day rows (hyperfine, offscreen), and 100 back-to-back sidecar
# requests for 3 libraries with 1,000 events. $1 is the bench build folder.
set -euo pipefail

bin="$1/bench/app_model_bench"
work="${VESK_BENCH_DIR:-/var/tmp/vesk-bench}/app-model"
mkdir -p "$work"

if [[ ! -f "$work/startup/.complete" ]]; then
  echo "preparing the start-up data in $work/startup ..." >&2
  rm -rf "$work/startup"; mkdir -p "$work/startup"
  "$bin" prepare "$work/startup"
  touch "$work/startup/.complete"
fi
json="$work/startup.json"
hyperfine --warmup 2 --runs 10 --export-json "$json" "$bin startup $work/startup" >&2
ms=$(python3 -c "import json,sys; print('%.0f' % (json.load(open(sys.argv[1]))['results'][0]['mean']*1000))" "$json")

rm -rf "$work/sidecars"; mkdir -p "$work/sidecars"
"$bin" prepare-sidecars "$work/sidecars"
"$bin" sidecars "$work/sidecars"

verdict=ok; (( ms <= 500 )) || verdict=short
echo "goal: start-up to model ready = $ms ms (goal <= 500 ms) $verdict"
