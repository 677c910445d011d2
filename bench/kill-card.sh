#!/usr/bin/env bash
# Kills card operations (SIGKILL) at random moments: a copy of a bank, a renumbering move, a swap and a
# restore of the whole card from its backup, in turn, with every rename slowed by a shim so that kills land
# inside the commits too. After each kill it looks at the card (bank folders that are no whole bank: torn),
# then runs one more operation, which finishes or removes what the kill left, and looks again (banks found
# nowhere: lost; hidden staged names left).
#
#   bench/kill-card.sh [kills] [path to CardOperationsRun] [milliseconds per rename]
set -euo pipefail
kills=${1:-120}
tool=$(realpath "${2:-build/bench/CardOperationsRun}")
slow_ms=${3:-20}
state="$(dirname "$(realpath "$0")")/card-state.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -shared -fPIC -o "$work/slow-rename.so" "$(dirname "$(realpath "$0")")/slow-rename.c" -ldl

# Ten banks of eight 1 MB samples, each bank's bytes its own.
card="$work/card"
for b in $(seq 1 10); do
    for s in 1 2 3 4 5 6 7 8; do
        mkdir -p "$card/Bank $b/$s"
        head -c 1048576 /dev/urandom > "$card/Bank $b/$s/sample$s.wav"
    done
    echo "Bank $b" > "$card/Bank $b/info.txt"
done
"$tool" backup "$card" "$work/card.zip"
python3 "$state" remember "$card" "$work/known"

operation() {
    case $1 in
        copy) rm -rf "$card/Bank 50"; echo copy "$card" 1 50 ;;
        move) if [[ -d "$card/Bank 60" && ! -d "$card/Bank 3" ]]; then echo move "$card" 60 3; else rm -rf "$card/Bank 60"; echo move "$card" 3 60; fi ;;
        swap) echo move "$card" 1 2 swap ;;
        restore) echo restore "$work/card.zip" "$card" ;;
    esac
}

# How long each takes unkilled (the least of three runs), to spread the kills over it.
declare -A took
for op in copy move swap restore; do
    for run in 1 2 3; do
        read -ra args < <(operation $op)
        start=$(date +%s.%N)
        SLOW_RENAME_MS=$slow_ms LD_PRELOAD="$work/slow-rename.so" "$tool" "${args[@]}" > /dev/null 2>&1 || true
        took[$op]=$(python3 -c "print('%.3f' % min($(date +%s.%N) - $start, ${took[$op]:-1e9}))")
    done
done

declare -A killed_in
torn_now=0 torn_later=0 lost=0 hidden=0 done_before_kill=0 in_commit=0
ops=(copy move swap restore)
for ((i = 0; i < kills; ++i)); do
    op=${ops[$((i % 4))]}
    read -ra args < <(operation $op)
    delay=$(python3 -c "import random; print(random.uniform(0, 1.2 * ${took[$op]}))")
    SLOW_RENAME_MS=$slow_ms LD_PRELOAD="$work/slow-rename.so" "$tool" "${args[@]}" > /dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    if kill -KILL "$pid" 2> /dev/null; then killed_in[$op]=$((${killed_in[$op]:-0} + 1)); else done_before_kill=$((done_before_kill + 1)); fi
    wait "$pid" 2> /dev/null || true

    read -r t _ _ < <(python3 "$state" check "$card" "$work/known")
    torn_now=$((torn_now + t))

    # A commit of several renames leaves its note until it is done: a kill that leaves it landed inside.
    if compgen -G "$card/.kelpo-card-*-commit.tmp" > /dev/null; then in_commit=$((in_commit + 1)); fi

    # The next operation on the card: a move of a bank that isn't there, refused, after its clean-up.
    "$tool" move "$card" 77 78 > /dev/null 2>&1 || true
    read -r t l h < <(python3 "$state" check "$card" "$work/known")
    torn_later=$((torn_later + t)) lost=$((lost + l)) hidden=$((hidden + h))
done

echo "operations: ${kills}, each unkilled taking: copy ${took[copy]} s, move ${took[move]} s, swap ${took[swap]} s, restore ${took[restore]} s (renames slowed to $slow_ms ms)"
echo "killed while running: copy ${killed_in[copy]:-0}, move ${killed_in[move]:-0}, swap ${killed_in[swap]:-0}, restore ${killed_in[restore]:-0}; finished before the kill: $done_before_kill"
echo "right after the kills: torn bank folders $torn_now; kills inside a commit of several renames (swap, restore): $in_commit"
echo "after the next operation: torn bank folders $torn_later, banks lost $lost, hidden staged names left $hidden"
