#!/usr/bin/env bash
# How fast kelpo-export reads, side by side with sox doing the same conversions (first channel, a gain,
# 44100 Hz, 16-bit) and nothing else:
#   - eight 60 s 48 kHz stereo 24-bit sources: kelpo-export against sox's eight conversions;
#   - one 10-minute source: kelpo-export against sox's conversion, and a load (open and peak scan) against
#     `sox FILE -n stat`;
#   - an MP3: an export of the loaded file against one full decode of the stream by the reader, and a
#     slot's load with the waveform's reader opened from the load's decode, and decoding again;
#   - a peak scan of the 10-minute source through read windows and through memory-mapped ones;
#   - peak resident memory of kelpo-export on eight 10-minute sources, next to eight 60 s ones.
# Run it alone on the machine (under the shared lock). Usage: bench/read-race.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${KELPO_EXPORT:-$root/build/source/kelpo-export}
bench=${KELPO_READ_BENCH:-$root/build/bench/ReadBench}
runs=${1:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { echo "$1 / $2" | bc -l; }

# Prints "seconds maxrss_kB" for one run of the command; the clock is the shell's, finer than time's.
measure() {
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$work/rss" "$@" > /dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$(echo "$end - $start" | bc -l) $(cat "$work/rss")"
}

# Seconds of one run of a shell function, into a fresh "$work/out".
clock() {
    local start end
    rm -rf "$work/out" && mkdir "$work/out"
    start=$EPOCHREALTIME
    "$1" > /dev/null 2>&1
    end=$EPOCHREALTIME
    echo "$end - $start" | bc -l
}

# Median seconds and median peak memory (kB) of `runs` runs of the command. Each run writes into
# "$work/out" afresh, as a first export does: removing the last run's files is not timed.
race() {
    local times=() mems=() t m
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/out" && mkdir "$work/out"
        read -r t m < <(measure "$@")
        times+=("$t"); mems+=("$m")
    done
    echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${mems[@]}" | median)"
}

# Two commands, given as the names of functions, run in turns `runs` times, so that the machine's speed
# drifting over the run (other guests, the clock) weighs on both alike. Prints the median seconds of each
# and the median of the ratios of the pairs.
race_pair() {
    local firsts=() seconds=() ratios=() a b
    # The export waits for its files to reach the disk; start with nothing else on the way there.
    sync
    for ((i = 0; i < runs; i++)); do
        a=$(clock "$1")
        b=$(clock "$2")
        firsts+=("$a"); seconds+=("$b"); ratios+=("$(ratio "$a" "$b")")
    done
    echo "$(printf '%s\n' "${firsts[@]}" | median) $(printf '%s\n' "${seconds[@]}" | median)" \
        "$(printf '%s\n' "${ratios[@]}" | median)"
}

make_source() { # file seconds n
    sox -n -r 48000 -c 2 -b 24 "$1" synth "$2" sine $((100 * $3)) sine $((150 * $3)) vol 0.$(($3 + 1))
}

# sox's gain for the same peak target as the tool; found once, outside the clock.
gain_for() {
    local peak
    peak=$(sox "$1" -n remix 1,2 stat 2>&1 | awk '/Maximum amplitude/ { max = $3 } /Minimum amplitude/ { min = -$3 } END { print (max > min ? max : min) }')
    echo "0.67 / $peak" | bc -l
}

sox_conversions() { # out-folder then pairs of source and gain
    local out=$1
    shift
    mkdir -p "$out"
    local n=0
    while (($#)); do
        n=$((n + 1))
        sox "$1" -b 16 "$out/$n.wav" remix 1 vol "$2" rate -q 44100
        shift 2
    done
}

mkdir -p "$work/short" "$work/long"
short_args=(--bank 1 --name Race)
short_sox=()
long_args=(--bank 1 --name Race)
for n in 1 2 3 4 5 6 7 8; do
    make_source "$work/short/$n.wav" 60 "$n"
    make_source "$work/long/$n.wav" 600 "$n"
    short_args+=("$n=$work/short/$n.wav")
    long_args+=("$n=$work/long/$n.wav")
    short_sox+=("$work/short/$n.wav" "$(gain_for "$work/short/$n.wav")")
done
long_gain=$(gain_for "$work/long/1.wav")

sox -n -r 44100 -c 2 -b 16 "$work/music.wav" synth 240 sine 220 pinknoise vol 0.4
lame --quiet -V 2 "$work/music.wav" "$work/music.mp3"

printf 'read race, %d runs each, medians\n\n' "$runs"

tool_short() { "$tool" --out "$work/out" "${short_args[@]}"; }
sox_short() { sox_conversions "$work/out" "${short_sox[@]}"; }
read -r tool_short sox_short short_ratio < <(race_pair tool_short sox_short)
printf 'eight 60 s 48 kHz stereo 24-bit sources\n'
printf '  kelpo-export                 %6.3f s\n' "$tool_short"
printf '  sox, the conversions only    %6.3f s\n' "$sox_short"
printf '  ratio %.2f (goal <= 0.45)\n\n' "$short_ratio"

tool_long() { "$tool" --out "$work/out" --bank 1 --name Race "1=$work/long/1.wav"; }
sox_long() { sox "$work/long/1.wav" -b 16 "$work/out/1.wav" remix 1 vol "$long_gain" rate -q 44100; }
load_long() { "$bench" load "$work/long/1.wav" 1; }
sox_stat() { sox "$work/long/1.wav" -n stat; }
read -r tool_long sox_long long_ratio < <(race_pair tool_long sox_long)
read -r load_long sox_stat load_ratio < <(race_pair load_long sox_stat)
read -r scan_read scan_mapped < <("$bench" scan "$work/long/1.wav" "$runs" 2> /dev/null \
    | awk '/^scan-read/ { r = $2 } /^scan-mapped/ { m = $2 } END { print (r == "" ? "-" : r), (m == "" ? "-" : m) }')
printf 'one 10-minute source\n'
printf '  kelpo-export                 %6.3f s\n' "$tool_long"
printf '  sox, the conversion only     %6.3f s\n' "$sox_long"
printf '  ratio %.2f (goal <= 0.6)\n' "$long_ratio"
printf '  load, open and peak scan     %6.3f s (a process of its own, start included)\n' "$load_long"
printf '  sox FILE -n stat             %6.3f s\n' "$sox_stat"
printf '  ratio %.2f (goal <= 0.3)\n' "$load_ratio"
printf '  one peak scan, read windows  %6s s; mapped windows %s s\n\n' "$scan_read" "$scan_mapped"

sync
read -r decode export < <("$bench" mp3 "$work/music.mp3" "$runs" | awk '/^decode/ { d = $2 } /^export/ { e = $2 } END { print d, e }')
printf 'a 4-minute 44.1 kHz stereo MP3 (VBR -V 2)\n'
printf '  export of the loaded file    %6.3f s\n' "$export"
printf '  one full decode by the reader %5.3f s\n' "$decode"
printf '  ratio %.2f (goal <= 1.2)\n' "$(ratio "$export" "$decode")"
read -r slot_shared slot_separate < <("$bench" slot "$work/music.mp3" "$runs" 2> /dev/null \
    | awk '/^slot / { s = $2 } /^slot-without-index/ { w = $2 } END { print (s == "" ? "-" : s), (w == "" ? "-" : w) }')
printf "  a slot's load, its waveform's reader from the load's decode %s s; decoding again %s s\n\n" \
    "$slot_shared" "$slot_separate"

read -r _ tool_short_mem < <(race "$tool" --out "$work/out" "${short_args[@]}")
read -r tool_long_all tool_long_mem < <(race "$tool" --out "$work/out" "${long_args[@]}")
printf 'peak resident memory of kelpo-export, mapped pages included\n'
printf '  eight 60 s sources           %6.1f MB\n' "$(echo "$tool_short_mem / 1024" | bc -l)"
printf '  eight 10-minute sources      %6.1f MB (%.2f s) (goal < 64 MB, flat)\n' "$(echo "$tool_long_mem / 1024" | bc -l)" "$tool_long_all"
