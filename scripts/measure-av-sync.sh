#!/usr/bin/env bash
# Measures how closely the live picture follows the music as it is heard. A private PulseAudio
# plays the program's sound to one of two sinks (SINK):
#   device  (default) a pipe sink whose FIFO this script empties at the sample rate on its own
#           clock, as a sound card plays: each sample is heard when its turn comes, and the
#           server's clock is the card's
#   null    a null sink whose monitor parec records (see below)
# The program runs the marker module (build's markers/: a click and a flash on the same rows) in
# a pseudo-terminal of 80x50 that answers nothing. Per marker it prints the time the flash frame
# was read from the terminal minus the time the click was heard, then a summary per mode:
#   default     the client's default latency
#   latency200  PULSE_LATENCY_MSEC=200 for the program
#   stop        default latency, SIGTSTP 30 s in, SIGCONT 5 s later
# Prints figures; asserts nothing.
# Usage: scripts/measure-av-sync.sh [BUILD_DIR]
#   MODES="default stop" runs fewer modes; ANSWER_QUERIES=1 makes the terminal answer device
#   attributes and cursor position queries at once, as a local terminal would;
#   DEVICE_BUFFER sets the device's FIFO in bytes (default 8192: 46 ms, a card's buffer);
#   RECORD_LATENCY_MSEC sets parec's latency for the null sink (default 20).
# The null sink's monitor has each sample when the sink renders it, one sink latency before the
# sink counts it played; a device would play it then, so that latency is added to its times.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
modes=${MODES:-default latency200 stop}
sink=${SINK:-device}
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

# A sound server of our own: its sockets and state under the scratch folder, the chosen sink as
# the only and default one. As root it warns that it is meant for users, and runs.
export XDG_RUNTIME_DIR=$scratch/run PULSE_RUNTIME_PATH=$scratch/run/pulse
mkdir -p "$PULSE_RUNTIME_PATH" "$scratch/home"
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
fifo=$PULSE_RUNTIME_PATH/device.fifo
case $sink in
  device) sink_name=velq_device
    sink_module="module-pipe-sink sink_name=$sink_name file=$fifo format=s16le rate=44100 channels=2"
    sound_args=(--device "$fifo" --device-buffer "${DEVICE_BUFFER:-8192}") ;;
  null) sink_name=velq_null
    sink_module="module-null-sink sink_name=$sink_name rate=44100 channels=2"
    sound_args=(--monitor "$sink_name.monitor" --record-latency-msec "${RECORD_LATENCY_MSEC:-20}") ;;
  *) echo "unknown sink $sink (device, null)" >&2; exit 2 ;;
esac
HOME=$scratch/home pulseaudio --daemonize=no -n --system=false --exit-idle-time=-1 --use-pid-file=false \
  --disallow-module-loading=false --log-target=stderr \
  --load="$sink_module" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native" \
  2>"$scratch/pulseaudio.log" &
server_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "pulseaudio did not start:" >&2; cat "$scratch/pulseaudio.log" >&2; exit 1; }
pactl set-default-sink "$sink_name"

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
  echo "== $mode"
  "$python" "$root/scripts/sync_measure.py" av-sync --program "$build/velq13" --data "$build/markers" \
    "${sound_args[@]}" --label "$mode" --stderr "$scratch/stderr-$mode.txt" "${args[@]}" |
    tee "$scratch/out-$mode.txt"
  summaries+=("$(grep '^summary\|^sound' "$scratch/out-$mode.txt" || echo "summary $mode: no result")")
  echo
done
printf '%s\n' "${summaries[@]}"
