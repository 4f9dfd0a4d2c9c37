#!/usr/bin/env bash
# The cost of a cold CI run as a small CI machine meets it: clones this checkout's commit into a
# scratch folder and runs .ci/run there (the release suite, then the sanitizer suite), pinned to
# two cores (taskset) with the compiler cache off, and reports the CPU-seconds (user + system of
# every process it started) against CI's 90 minutes on two cores, and the wall time.
# It takes over half an hour, more on a busy machine, so `scripts/bench` runs it only when named:
#   scripts/bench ci
# VESK_CI_CPUS picks the cores (default 0,1); VESK_CI_TIMEOUT bounds the run (seconds, default
# 10800). The CPU-seconds hardly depend on the machine's load; the wall time does.
# only-when-named
set -euo pipefail
source "$(dirname "$0")/lib.sh"

top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$top" rev-parse HEAD)
cpus="${VESK_CI_CPUS:-0,1}"
bench_workdir ci
rm -rf "$work/vesk"
git clone -q --no-checkout "$top" "$work/vesk"
git -C "$work/vesk" checkout -q "$commit"
echo "cold CI of $(git -C "$top" log -1 --format='%h %s' "$commit" | cut -c1-80) on cores $cpus" >&2

log="$work/ci.log"
times="$work/ci.time"
rc=0
(cd "$work/vesk" && CI=true CCACHE_DISABLE=1 timeout -k 10 "${VESK_CI_TIMEOUT:-10800}" \
  taskset -c "$cpus" /usr/bin/time -f '%U %S %e' -o "$times" bash .ci/run </dev/null >"$log" 2>&1) || rc=$?
if ((rc != 0)); then
  tail -n 40 "$log" >&2
  echo "$(basename "$0"): .ci/run failed (exit $rc); its log: $log" >&2
  [[ -n ${VESK_BENCH_DIR:-} ]] || cp "$log" "${TMPDIR:-/var/tmp}/vesk-bench-ci-failed.log"
  exit 1
fi

read -r user sys wall <"$times"
# The two test runs' own lines, as ctest prints them.
grep -E 'tests passed|Total Test time' "$log" | sed 's/^/  /' || true
cpu=$(calc "$user + $sys")
printf '%-34s %10s\n' "user CPU-seconds" "$(printf '%.0f' "$user")" "system CPU-seconds" \
  "$(printf '%.0f' "$sys")" "wall seconds (two cores)" "$(printf '%.0f' "$wall")"
ok=$(awk "BEGIN { print ($cpu <= 5400) ? \"ok\" : \"short\" }")
printf 'goal: cold CI on two cores (CPU-seconds) = %.0f (goal <= 5400) %s\n' "$cpu" "$ok"
printf 'wall time: %.0f s (%.1f min; CI allows 90 min)\n' "$wall" "$(calc "$wall / 60")"
