# Shared by the bench/*.sh scripts (sourced, not run).
#   bench_workdir NAME        sets $work: $VESK_BENCH_DIR/NAME when a folder is given (kept, so
#                             data made once is reused), else a fresh mktemp folder removed at exit
#   bounded CMD...            runs CMD with the bench timeout ($VESK_BENCH_TIMEOUT seconds, default
#                             900); a run that overstays is killed and counts as failed
#   paired N OURS PEER        runs OURS and PEER (shell functions or commands without arguments)
#                             in turn N times and keeps the per-pair seconds in PAIR_OURS,
#                             PAIR_PEER and their ratios OURS/PEER in PAIR_RATIOS
#   goal WHAT VALUE OP TARGET prints the goal line; goal_pairs does it for PAIR_RATIOS with their
#                             median and range
# Helper output goes to stderr; stdout carries the tables and goal lines.

bench_timeout="${VESK_BENCH_TIMEOUT:-900}"

bench_cleanup_dirs=()
bench_cleanup() {
  local d
  for d in "${bench_cleanup_dirs[@]}"; do rm -rf "$d"; done
}
trap bench_cleanup EXIT

bench_workdir() { # name
  if [[ -n ${VESK_BENCH_DIR:-} ]]; then
    work="$VESK_BENCH_DIR/$1"
    mkdir -p "$work"
  else
    work=$(mktemp -d "${TMPDIR:-/var/tmp}/vesk-bench-$1-XXXXXX")
    bench_cleanup_dirs+=("$work")
  fi
}

bounded() {
  if declare -F "$1" >/dev/null; then
    # A shell function runs in a child shell that knows this script's functions; the variables
    # it reads must be exported.
    timeout -k 10 "$bench_timeout" bash -c "$(declare -f); set -euo pipefail; \"\$@\"" bench "$@"
  else
    timeout -k 10 "$bench_timeout" "$@"
  fi
}

calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
minimum() { printf '%s\n' "$@" | sort -g | head -1; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }

# Seconds one bounded run of "$@" takes (its stdout is dropped); fails the script when it fails.
timed() {
  local start end
  start=$(date +%s.%N)
  bounded "$@" >/dev/null || { echo "$(basename "$0"): failed or timed out: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  calc "$end - $start"
}

# Alternates ours and the peer's runs so a busy spell of the machine weighs on both alike.
# BENCH_BEFORE_EACH, when set, names a command run (untimed) before every timed run.
PAIR_OURS=(); PAIR_PEER=(); PAIR_RATIOS=()
paired() { # pairs ours peer
  local n=$1 ours=$2 peer=$3 a b
  PAIR_OURS=(); PAIR_PEER=(); PAIR_RATIOS=()
  for ((i = 0; i < n; i++)); do
    if (( i % 2 == 0 )); then
      [[ -z ${BENCH_BEFORE_EACH:-} ]] || $BENCH_BEFORE_EACH
      a=$(timed "$ours")
      [[ -z ${BENCH_BEFORE_EACH:-} ]] || $BENCH_BEFORE_EACH
      b=$(timed "$peer")
    else # every other pair starts with the peer, so neither always runs on the other's cache
      [[ -z ${BENCH_BEFORE_EACH:-} ]] || $BENCH_BEFORE_EACH
      b=$(timed "$peer")
      [[ -z ${BENCH_BEFORE_EACH:-} ]] || $BENCH_BEFORE_EACH
      a=$(timed "$ours")
    fi
    PAIR_OURS+=("$a"); PAIR_PEER+=("$b"); PAIR_RATIOS+=("$(calc "$a / $b")")
  done
}

goal() { # what value op target
  local ok
  ok=$(awk "BEGIN { print ($2 $3 $4) ? 1 : 0 }")
  printf 'goal: %s = %.3f (goal %s %s) %s\n' "$1" "$2" "$3" "$4" "$([[ $ok == 1 ]] && echo ok || echo short)"
}

# The goal on the median of ratios (a list, default PAIR_RATIOS), quoting their range.
goal_pairs() { # what op target [ratio...]
  local what=$1 op=$2 target=$3; shift 3
  local r=("$@")
  ((${#r[@]})) || r=("${PAIR_RATIOS[@]}")
  goal "$what [median of ${#r[@]} pairs, range $(printf '%.3f' "$(minimum "${r[@]}")")–$(printf '%.3f' "$(maximum "${r[@]}")")]" \
    "$(median "${r[@]}")" "$op" "$target"
}
