#!/usr/bin/env bash
# The application shell under Xvfb with trayer as the tray host: cold start to the first painted
# main window with a fresh home (the welcome) and with a home that has a library (hyperfine, an
# empty Qt window as the floor), and CPU of one core over 10 s at rest, with a verify sweep
# visible and with the tray icon animating. $1 is the bench build folder.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

bin="$1/bench/shell_bench"
for tool in Xvfb hyperfine; do
  command -v "$tool" >/dev/null || { echo "shell: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done

exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&3 || { echo "shell: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
bench_workdir shell
scratch="$work"
tray_pid=""
cleanup() { [[ -n "$tray_pid" ]] && kill "$tray_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; bench_cleanup; }
trap cleanup EXIT
if command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype pixel --width 100 --height 24 >/dev/null 2>&1 &
  tray_pid=$!
fi

# The home of the runs: emptied before every start for the fresh-home runs; for the others it
# keeps one library (and what the application wrote at its warm-up starts).
use_home() { # folder
  export HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" \
    XDG_CACHE_HOME="$1/.cache" XDG_STATE_HOME="$1/.local/state"
  mkdir -p "$HOME"
}
export XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/vesk-bench-bus" QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"
use_home "$scratch/library-home"
bounded "$bin" add-library "$scratch/library"

# hyperfine has no timeout of its own: every command runs under timeout, and a start that never
# paints fails inside the program after 30 s.
t="timeout -k 5 60"
json="$scratch/start.json"
bounded hyperfine --warmup 3 --runs 15 --export-json "$json" \
  -n "fresh home" --prepare "rm -rf '$scratch/fresh-home'" \
  "env HOME='$scratch/fresh-home' XDG_CONFIG_HOME='$scratch/fresh-home/.config' XDG_DATA_HOME='$scratch/fresh-home/.local/share' XDG_CACHE_HOME='$scratch/fresh-home/.cache' XDG_STATE_HOME='$scratch/fresh-home/.local/state' $t $bin first-paint" \
  -n "home with a library" "$t $bin first-paint" \
  -n "empty Qt window" "$t $bin empty" >&2
read -r fresh_ms library_ms empty_ms < <(python3 -c "
import json,sys
r=json.load(open(sys.argv[1]))['results']
print(' '.join('%.0f' % (x['median']*1000) for x in r))" "$json")

rest=$(bounded "$bin" cpu rest 10)
sweep=$(bounded "$bin" cpu sweep 10)
tray=$(bounded "$bin" cpu tray 10)
for v in "$rest" "$sweep" "$tray"; do
  [[ -n $v ]] || { echo "shell: a CPU probe printed nothing" >&2; exit 1; }
done

printf '%-52s %10s\n' "measure (start-ups: median of 15)" "value"
printf '%-52s %8s ms\n' "cold start to first painted window, fresh home" "$fresh_ms"
printf '%-52s %8s ms\n' "cold start to first painted window, with a library" "$library_ms"
printf '%-52s %8s ms\n' "empty Qt window to first paint (floor)" "$empty_ms"
printf '%-52s %8s %%\n' "CPU, main window at rest (10 s)" "$rest"
printf '%-52s %8s %%\n' "CPU, verify sweep visible (10 s)" "$sweep"
printf '%-52s %8s %%\n' "CPU, tray icon animating (10 s)" "$tray"
[[ -n "$tray_pid" ]] || echo "(no trayer: the tray icon was not shown)"

goal "cold start to first painted window, fresh home (ms, median of 15)" "$fresh_ms" "<=" 400
goal "cold start to first painted window, home with a library (ms, median of 15)" "$library_ms" "<=" 400
goal "idle CPU, main window at rest (% of one core)" "$rest" "<=" 2
