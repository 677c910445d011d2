#!/usr/bin/env bash
# kelpo-export against sox on the same eight conversions (first channel, peak gain, 44100 Hz, 16-bit).
# Usage: bench/sox-race.sh [runs] [seconds per source]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${KELPO_EXPORT:-$root/build/source/kelpo-export}
runs=${1:-5}
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in 1 2 3 4 5 6 7 8; do
    sox -n -r 48000 -c 2 -b 24 "$work/src$n.wav" synth "$seconds" sine $((100 * n)) sine $((150 * n)) vol 0.$((n + 1))
done

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Prints "seconds maxrss_kB" for one run of the command.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1
    cat "$work/time"
}

sox_bank() {
    local out=$1
    mkdir -p "$out"
    for n in 1 2 3 4 5 6 7 8; do
        # sox needs a pass of its own to find the peak, as the tool does when it loads a file.
        peak=$(sox "$work/src$n.wav" -n remix 1,2 stat 2>&1 | awk '/Maximum amplitude/ { max = $3 } /Minimum amplitude/ { min = -$3 } END { print (max > min ? max : min) }')
        sox "$work/src$n.wav" -b 16 "$out/$n.wav" remix 1 vol "$(echo "0.67 / $peak" | bc -l)" rate -q 44100
    done
}
export -f sox_bank
export work

args=(--bank 1 --name Race)
for n in 1 2 3 4 5 6 7 8; do args+=("$n=$work/src$n.wav"); done

tool_times=(); tool_mem=(); sox_times=(); sox_mem=()
for ((i = 0; i < runs; i++)); do
    read -r t m < <(measure "$tool" --out "$work/tool$i" "${args[@]}")
    tool_times+=("$t"); tool_mem+=("$m")
    read -r t m < <(measure bash -c "sox_bank $work/sox$i")
    sox_times+=("$t"); sox_mem+=("$m")
done

tool_median=$(printf '%s\n' "${tool_times[@]}" | median)
sox_median=$(printf '%s\n' "${sox_times[@]}" | median)
printf 'eight %s s sources, 48 kHz stereo 24-bit, %d runs each\n' "$seconds" "$runs"
printf 'kelpo-export: median %.2f s, peak memory %d MB\n' "$tool_median" "$(( $(printf '%s\n' "${tool_mem[@]}" | median) / 1024 ))"
printf 'sox:          median %.2f s, peak memory %d MB (largest single sox process)\n' "$sox_median" "$(( $(printf '%s\n' "${sox_mem[@]}" | median) / 1024 ))"
printf 'ratio tool / sox: %.2f\n' "$(echo "$tool_median / $sox_median" | bc -l)"
