#!/usr/bin/env bash
# Kills kelpo-export (SIGKILL) while it puts a bank in place, with every rename slowed by a shim so that the
# kills land inside the commit, and after each kill reopens the bank and exports it back into itself, as a
# user would. Counts slots that a kill left without a sample or with two, and slots lost after the export back.
#
#   bench/kill-commit.sh [kills] [path to kelpo-export] [milliseconds per rename]
set -euo pipefail
kills=${1:-60}
tool=$(realpath "${2:-build/source/kelpo-export}")
slow_ms=${3:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -shared -fPIC -o "$work/slow-rename.so" "$(dirname "$(realpath "$0")")/slow-rename.c" -ldl

# Two sets of sources under other names, so that each export replaces every sample with one of another name.
for set in a b; do
    offset=$([[ $set == a ]] && echo 0 || echo 50)
    for n in 1 2 3 4 5 6 7 8; do
        sox -D -n -r 48000 -c 2 -b 16 "$work/$set$n.wav" synth 2 sine $((100 * n + offset)) vol 0.5
    done
done

bank="$work/card/Bank 1"
# exec: run in the background, the function's shell becomes the tool, so that the kill reaches the tool itself.
export_set() { exec "$tool" --out "$work/card" --name "Set$1" $(for n in 1 2 3 4 5 6 7 8; do echo "$n=$work/$1$n.wav"; done); }
(export_set a > /dev/null 2>&1)

# Slots without a sample, samples not whole, slots with two samples, hidden files: see bank-state.py.
inspect() { python3 "$(dirname "$0")/bank-state.py" "$bank"; }

empty=0 doubled=0 torn=0 in_commit=0 lost=0 back_failed=0 left_doubled=0
for ((i = 1; i <= kills; ++i)); do
    set=$([[ $((i % 2)) == 0 ]] && echo a || echo b)
    delay=$(python3 -c "import random; print(random.uniform(0, 17 * $slow_ms / 1000))")
    SLOW_RENAME_MS=$slow_ms LD_PRELOAD="$work/slow-rename.so" export_set "$set" > /dev/null 2>&1 &
    pid=$!

    # The commit's note is in place just before its first sample's rename; 17 renames follow.
    while kill -0 "$pid" 2> /dev/null && ! compgen -G "$bank/.kelpo-export-*-commit.tmp" > /dev/null; do sleep 0.002; done
    sleep "$delay"
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true

    # The note goes once the commit is done: a kill that leaves it landed inside.
    if compgen -G "$bank/.kelpo-export-*-commit.tmp" > /dev/null; then in_commit=$((in_commit + 1)); fi

    read -r e t d _ < <(inspect)
    empty=$((empty + e)) doubled=$((doubled + d)) torn=$((torn + t))

    # What a user does next: reopen the bank and export it back where it came from.
    "$tool" --out "$work/card" --from "$bank" > /dev/null 2> "$work/back.err" || { back_failed=$((back_failed + 1)); sed "s/^/  export back: /" "$work/back.err"; }
    read -r e t d _ < <(inspect)
    lost=$((lost + e)) left_doubled=$((left_doubled + d))
done

echo "kills: $kills, of which inside the commit: $in_commit (renames slowed to $slow_ms ms)"
echo "after the kills: slots without a sample $empty, with two samples $doubled, samples not whole $torn"
echo "after each reopen and export back: failed exports $back_failed, slots lost $lost, slots still with two samples $left_doubled"
echo "temporary files left after the last export back: $(find "$bank" -maxdepth 1 -name '.kelpo-export-*' | wc -l)"
