#!/usr/bin/env bash
# Kills the window program (SIGKILL) at random moments while a bank with unsaved changes is being edited (its
# name typed over and over), and checks what each kill left as the recovery file: absent, or a whole project
# file that reads back (never torn, never unreadable). Run under a display:
#
#   xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bench/kill-recovery.sh [kills]
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-50}
app=$(realpath "build/source/KelpoBankMaker_artefacts/Release/Vesk Kelpo Bank Maker")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
kept="$home/.config/vesk-kelpo-bank-maker/Recovery.kelpo"
mkdir -p "$home"

python3 -c "
import ctypes
x = ctypes.cdll.LoadLibrary('libX11.so.6'); x.XOpenDisplay.restype = ctypes.c_void_p
d = x.XOpenDisplay(None)
for atom in (b'WM_PROTOCOLS', b'WM_DELETE_WINDOW'): x.XInternAtom(ctypes.c_void_p(d), atom, 0)
x.XFlush(ctypes.c_void_p(d))"

files=()
for n in 1 2 3 4 5 6 7 8; do
    sox -D -n -r 44100 -c 1 -b 16 "$work/s$n.wav" synth 0.5 sine $((100 * n))
    files+=("$work/s$n.wav")
done

# Prints "absent", "whole" or why the file can't be read back.
inspect() {
    python3 - "$kept" << 'PY'
import json, os, sys
path = sys.argv[1]
if not os.path.exists(path):
    print("absent"); sys.exit()
try:
    with open(path, encoding="utf-8") as f:
        project = json.load(f)
    ok = project.get("format") == "vesk-kelpo-bank" and project.get("version") == 1 and len(project.get("slots", [])) == 8
    print("whole " + str(project.get("bankName")) if ok else "not a project: " + str(project)[:80])
except Exception as error:
    print("unreadable: " + str(error)[:80])
PY
}

whole=0 edited=0 absent=0 bad=0 temps=0
for ((i = 1; i <= kills; ++i)); do
    rm -f "$kept"
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" ALSA_CONFIG_PATH="$PWD/tests/no-audio-devices.conf" \
        "$app" "${files[@]}" > /dev/null 2>&1 &
    pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name "Vesk Kelpo Bank Maker" | head -1)
    delay=$(python3 -c "import random; print(random.uniform(0.5, 7.0))")
    end=$(python3 -c "import time; print(time.time() + $delay)")

    # The bank's name typed over and over: each change is a new bank for the next write.
    while python3 -c "import sys, time; sys.exit(0 if time.time() < $end else 1)"; do
        xdotool mousemove --window "$window" 250 693 click 1 key ctrl+a type --delay 5 "k$RANDOM" 2> /dev/null || true
        xdotool key Return 2> /dev/null || true
    done

    kill -KILL "$pid"
    wait "$pid" 2> /dev/null || true
    state=$(inspect)
    case $state in
        "whole BankName") whole=$((whole + 1)) ;;
        whole*) whole=$((whole + 1)) edited=$((edited + 1)) ;;
        absent) absent=$((absent + 1)) ;;
        *) bad=$((bad + 1)); echo "kill $i after ${delay} s: $state" ;;
    esac
    ls -a "$(dirname "$kept")" 2> /dev/null | grep -q '^\.Recovery\.kelpo\.saving$' && temps=$((temps + 1))
    rm -f "$(dirname "$kept")/.Recovery.kelpo.saving"
done

echo "$kills kills while editing: $whole left a whole recovery file ($edited with a typed name), $absent none yet," \
     "$bad torn or unreadable;" \
     "$temps left a half-written temporary beside it (never read)"
