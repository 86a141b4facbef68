#!/usr/bin/env bash
# Measures how far the picture falls behind the music over a slow, deep-buffered link to a far
# terminal. The program runs with --mute in a pseudo-terminal owned by a relay: what it writes
# waits in a buffer of up to 2 MB, leaves it at 50 kB/s and reaches an emulated terminal 50 ms
# later; that terminal answers queries (device attributes, cursor position, status) and its
# answers reach the program 50 ms later. The module is the build's markers-tunnel/ (a flash
# over the tunnel every 1 to 2 s: about 3 kB a frame, so the link is saturated as by the
# default show); LINK_MARKERS=black takes markers/ (a flash over black: light traffic).
# With --mute the music runs on the wall clock from the start, so marker k is due at the time
# the program wrote its first frame plus its song time; per marker the script prints when the
# program wrote its flash frame and when the far end showed it, both after that due time,
# then the median, 90th percentile and maximum of the latter. Prints figures; asserts nothing.
# Usage: scripts/measure-slow-link.sh [BUILD_DIR]
#   LINK_RATE (bytes/s, 50000), LINK_DELAY_MS (one way, 50), LINK_BUFFER (bytes, 2000000),
#   LINK_SECONDS (longest run, 120: the music lasts 64 s, then the link may still deliver)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
python=/usr/bin/python3
case ${LINK_MARKERS:-tunnel} in
  tunnel) data=$build/markers-tunnel ;;
  black) data=$build/markers ;;
  *) echo "LINK_MARKERS is tunnel or black" >&2; exit 2 ;;
esac
[ -x "$build/velq13" ] && [ -f "$data/velq4.xm" ] ||
  { echo "build first: $build/velq13 and $(basename "$data")/ (target marker_data)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velq-link-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
delay_ms=${LINK_DELAY_MS:-50}
"$python" "$root/scripts/sync_measure.py" slow-link --program "$build/velq13" --data "$data" \
  --module "$data/velq4.xm" --rate "${LINK_RATE:-50000}" --delay "$(awk -v d="$delay_ms" 'BEGIN { print d / 1000 }')" \
  --buffer "${LINK_BUFFER:-2000000}" --seconds "${LINK_SECONDS:-120}" --stderr "$scratch/stderr.txt" \
  --label "slow link, $(basename "$data")"
