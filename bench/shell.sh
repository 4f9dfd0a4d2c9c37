#!/usr/bin/env bash
# The application shell under Xvfb with trayer as the tray host: cold start to the first painted
# main window (hyperfine, an empty Qt window as the floor) and CPU of one core over 10 s at rest,
# with a verify sweep visible and with the tray icon animating. $1 is the bench build folder.
set -euo pipefail

bin="$1/bench/shell_bench"
for tool in Xvfb hyperfine; do
  command -v "$tool" >/dev/null || { echo "shell: $tool is missing (scripts/install-deps --bench)" >&2; exit 1; }
done

exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&3 || { echo "shell: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
scratch="$(mktemp -d)"
tray_pid=""
cleanup() { [[ -n "$tray_pid" ]] && kill "$tray_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT
if command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype pixel --width 100 --height 24 >/dev/null 2>&1 &
  tray_pid=$!
fi

# A fresh home for every run of the application.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
  XDG_CACHE_HOME="$scratch/home/.cache" XDG_STATE_HOME="$scratch/home/.local/state" \
  XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/vesk-bench-bus" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

json="$scratch/start.json"
hyperfine --warmup 3 --runs 20 --export-json "$json" -n vesk "$bin first-paint" -n "empty Qt window" "$bin empty" >&2
read -r vesk_ms empty_ms < <(python3 -c "
import json,sys
r=json.load(open(sys.argv[1]))['results']
print('%.0f %.0f' % (r[0]['mean']*1000, r[1]['mean']*1000))" "$json")

rest=$("$bin" cpu rest 10)
sweep=$("$bin" cpu sweep 10)
tray=$("$bin" cpu tray 10)

printf '%-44s %10s\n' "measure" "value"
printf '%-44s %8s ms\n' "cold start to first painted window" "$vesk_ms"
printf '%-44s %8s ms\n' "empty Qt window to first paint (floor)" "$empty_ms"
printf '%-44s %8s %%\n' "CPU, main window at rest (10 s)" "$rest"
printf '%-44s %8s %%\n' "CPU, verify sweep visible (10 s)" "$sweep"
printf '%-44s %8s %%\n' "CPU, tray icon animating (10 s)" "$tray"
[[ -n "$tray_pid" ]] || echo "(no trayer: the tray icon was not shown)"

v1=ok; (( vesk_ms <= 400 )) || v1=short
v2=$(python3 -c "import sys; print('ok' if float(sys.argv[1]) <= 2 else 'short')" "$rest")
echo "goal: cold start to first painted window = $vesk_ms ms (goal <= 400 ms) $v1"
echo "goal: idle CPU, main window at rest = $rest % (goal <= 2%) $v2"
