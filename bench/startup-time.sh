#!/usr/bin/env bash
# Time from starting the program to its window being mapped, over several runs. Run under Xvfb:
#   xvfb-run -a bench/startup-time.sh [runs]
set -euo pipefail
app="${KELPO_APP:-$(dirname "$0")/../build/source/KelpoBankMaker_artefacts/Release/Vesk Kelpo Bank Maker}"
runs=${1:-5}
times=()
for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$app" & pid=$!
    # Polled here: xdotool's own --sync waits in steps of half a second.
    until xdotool search --onlyvisible --name "Vesk Kelpo Bank Maker" > /dev/null 2>&1; do sleep 0.005; done
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
    kill "$pid"; wait "$pid" 2> /dev/null || true
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "start to window shown: median %.3f s, min %.3f s, max %.3f s over %d runs\n", a[int((NR + 1) / 2)], a[1], a[NR], NR }'
