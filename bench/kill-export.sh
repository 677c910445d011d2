#!/usr/bin/env bash
# Kills kelpo-export (SIGKILL) at random moments while it exports eight 2-minute sources over a good bank,
# and counts what each kill left on the "card": slot folders without a sample, samples that are not whole,
# slot folders with more than one sample, and temporary files.
#
#   bench/kill-export.sh [kills] [path to kelpo-export]
set -euo pipefail
kills=${1:-100}
tool=${2:-build/source/kelpo-export}
tool=$(realpath "$tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two sets of sources under other names, so that each export replaces every sample with another file.
for set in a b; do
    offset=$([[ $set == a ]] && echo 0 || echo 50)
    for n in 1 2 3 4 5 6 7 8; do
        sox -D -n -r 48000 -c 2 -b 16 "$work/$set$n.wav" synth 120 sine $((100 * n + offset)) vol 0.5
    done
done

# exec: run in the background, the function's shell becomes the tool, so that the kill reaches the tool itself.
export_set() { exec "$tool" --out "$work/card" --name "Set$1" $(for n in 1 2 3 4 5 6 7 8; do echo "$n=$work/$1$n.wav"; done); }

(export_set a > /dev/null 2>&1)
start=$(date +%s.%N)
(export_set b > /dev/null 2>&1)
full=$(echo "$(date +%s.%N) - $start" | bc)
echo "a whole export takes ${full} s; killing at random moments within it"

# Counts what a kill left: prints "emptied halfwritten doubled temporaries".
inspect() { python3 "$(dirname "$0")/bank-state.py" "$work/card/Bank 1"; }

emptied=0 half=0 doubled=0 kills_with_temps=0 temps=0
for ((i = 1; i <= kills; ++i)); do
    set=$([[ $((i % 2)) == 0 ]] && echo a || echo b)
    delay=$(python3 -c "import random; print(random.uniform(0, $full * 1.1))")
    export_set "$set" > /dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    read -r e h d t < <(inspect)
    emptied=$((emptied + e)) half=$((half + h)) doubled=$((doubled + d))
    if ((t > 0)); then kills_with_temps=$((kills_with_temps + 1)); fi
    temps=$t
done

echo "kills: $kills"
echo "slot folders left without a sample: $emptied"
echo "samples not whole: $half"
echo "slot folders left with two samples: $doubled"
echo "kills after which temporary files were there: $kills_with_temps"
echo "temporary files in the bank folder after the last kill: $temps"
(export_set a > /dev/null 2>&1)
read -r e h d t < <(inspect)
echo "after one complete export: $t temporary files, $e empty and $d doubled slot folders"
