#!/usr/bin/env bash
# Measures how closely the live picture follows the music as it is heard. A private PulseAudio
# with a null sink plays the program's sound while parec records the sink's monitor; the
# program runs the marker module (build's markers/: a click and a flash on the same rows) in a
# pseudo-terminal of 80x50 that answers nothing. Per marker it prints the time the flash frame
# was read from the terminal minus the time the click was heard, then a summary per mode:
#   default     the client's default latency
#   latency200  PULSE_LATENCY_MSEC=200 for the program
#   stop        default latency, SIGTSTP 30 s in, SIGCONT 5 s later
# Prints figures; asserts nothing.
# Usage: scripts/measure-av-sync.sh [BUILD_DIR]
#   MODES="default stop" runs fewer modes; ANSWER_QUERIES=1 makes the terminal answer device
#   attributes and cursor position queries at once, as a local terminal would;
#   RECORD_LATENCY_MSEC sets parec's latency (default 20).
# The monitor has each sample when the null sink renders it, one sink latency before the sink
# counts it played; a device would play it then, so that latency is added to the heard times.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
modes=${MODES:-default latency200 stop}
python=/usr/bin/python3 # the Debian packages' numpy
for tool in pulseaudio parec pactl "$python"; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh)" >&2; exit 1; }
done
"$python" -c 'import numpy' 2>/dev/null || { echo "python3-numpy is needed (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$build/velq13" ] && [ -f "$build/markers/velq4.xm" ] ||
  { echo "build first: $build/velq13 and markers/ (target marker_data)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velq-avsync-XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A sound server of our own: its sockets and state under the scratch folder, a null sink as
# the only and default sink. As root it warns that it is meant for users, and runs.
export XDG_RUNTIME_DIR=$scratch/run PULSE_RUNTIME_PATH=$scratch/run/pulse
mkdir -p "$PULSE_RUNTIME_PATH" "$scratch/home"
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
HOME=$scratch/home pulseaudio --daemonize=no -n --system=false --exit-idle-time=-1 --use-pid-file=false \
  --disallow-module-loading=false --log-target=stderr \
  --load="module-null-sink sink_name=velq_null rate=44100 channels=2" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native" \
  2>"$scratch/pulseaudio.log" &
server_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "pulseaudio did not start:" >&2; cat "$scratch/pulseaudio.log" >&2; exit 1; }
pactl set-default-sink velq_null

summaries=()
for mode in $modes; do
  args=()
  case $mode in
    default) ;;
    latency200) args=(--latency-msec 200) ;;
    stop) args=(--stop-at 30 --stop-for 5) ;;
    *) echo "unknown mode $mode (default, latency200, stop)" >&2; exit 2 ;;
  esac
  [ "${ANSWER_QUERIES:-0}" = 1 ] && args+=(--answer)
  args+=(--record-latency-msec "${RECORD_LATENCY_MSEC:-20}")
  echo "== $mode"
  "$python" "$root/scripts/sync_measure.py" av-sync --program "$build/velq13" --data "$build/markers" \
    --monitor velq_null.monitor --label "$mode" --stderr "$scratch/stderr-$mode.txt" "${args[@]}" |
    tee "$scratch/out-$mode.txt"
  summaries+=("$(grep '^summary\|^sound' "$scratch/out-$mode.txt" || echo "summary $mode: no result")")
  echo
done
printf '%s\n' "${summaries[@]}"
