#!/usr/bin/env bash
# Measures the live show's CPU time: the default show in a detached tmux pane of 80x50 cells
# with --mute, the program's user+system time over SECONDS_TO_MEASURE (default 20) seconds
# after a 2-second start, as a share of one core, and the tmux server's beside it. With
# SOUND=1 the show plays its sound instead, to SDL's dummy driver unless SDL_AUDIODRIVER says
# otherwise. Prints the figures; asserts nothing.
# Usage: scripts/measure-live-cpu.sh [BUILD_DIR] [extra velq13 options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
span=${SECONDS_TO_MEASURE:-20}
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
[ -x "$build/velq13" ] && [ -d "$build/data2" ] || { echo "build first: $build/velq13 and data2/" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velq-cpu-XXXXXX")
tmux="tmux -S $scratch/tmux.sock -f /dev/null"
cleanup() { $tmux kill-server 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT

ln -s "$build/data2" "$scratch/data2"
if [ "${SOUND:-0}" = 1 ]; then
    sound="sound (SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy})"
    launch="SDL_AUDIODRIVER='${SDL_AUDIODRIVER:-dummy}' '$build/velq13'"
else
    sound="--mute"
    launch="'$build/velq13' --mute"
fi
cat > "$scratch/run.sh" <<RUN
cd '$scratch'
$launch $* 2>stderr.txt & echo \$! > pid.txt; wait \$!
sleep 60
RUN
$tmux new-session -d -x 80 -y 50 -s show "sh '$scratch/run.sh'"
for _ in $(seq 50); do [ -s "$scratch/pid.txt" ] && break; sleep 0.1; done
pid=$(cat "$scratch/pid.txt")
server=$($tmux display-message -p '#{pid}')

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Each thread's name and ticks: the name may hold spaces, so it is read from comm.
threadTicks() { for t in /proc/"$1"/task/*; do printf '%s\t%s\n' "$(cat "$t/comm") ${t##*/}" "$(ticks "$1/task/${t##*/}")"; done 2>/dev/null; }
sleep 2
threadTicks "$pid" > "$scratch/threads-before"
before=$(ticks "$pid")
serverBefore=$(ticks "$server")
start=$(date +%s.%N)
sleep "$span"
after=$(ticks "$pid")
threadTicks "$pid" > "$scratch/threads-after"
serverAfter=$(ticks "$server")
end=$(date +%s.%N)
hz=$(getconf CLK_TCK)
awk -v t="$((after - before))" -v m="$((serverAfter - serverBefore))" -v hz="$hz" -v s="$start" -v e="$end" -v sound="$sound" \
    'BEGIN { printf "velq13 live, tmux 80x50, %s: %.2f s CPU in %.1f s = %.1f %% of one core; tmux server %.1f %%\n", sound, t / hz, e - s, 100 * t / hz / (e - s), 100 * m / hz / (e - s) }'
# The threads' shares, busiest first (a thread that ended or began meanwhile is left out).
awk -F '\t' -v hz="$hz" -v s="$start" -v e="$end" 'NR == FNR { before[$1] += $2; next } ($1 in before) { after[$1] += $2 }
    END { for (n in after) printf "  thread %-16s %.1f %%\n", n, 100 * (after[n] - before[n]) / hz / (e - s) }' \
    "$scratch/threads-before" "$scratch/threads-after" | sort -t' ' -k2 -rn
