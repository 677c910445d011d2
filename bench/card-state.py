#!/usr/bin/env python3
"""What a card holds after a kill, against the banks it is known to hold (each a tree of files with their
bytes, by its digest):
    card-state.py remember CARD KNOWN   notes the digests of the card's banks in the file KNOWN
    card-state.py check CARD KNOWN      prints "torn lost hidden": the visible bank folders that are no known
                                        bank, the known banks found in no visible folder, and the hidden
                                        staged names left in the card"""
import hashlib
import os
import sys


def digest(folder):
    h = hashlib.sha256()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        rel = os.path.relpath(root, folder)
        h.update(b"D" + rel.encode() + b"\0")
        for name in sorted(files):
            with open(os.path.join(root, name), "rb") as f:
                h.update(b"F" + os.path.join(rel, name).encode() + b"\0" + hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def banks(card):
    return {name: digest(os.path.join(card, name)) for name in os.listdir(card) if name.startswith("Bank ")}


command, card, known_file = sys.argv[1:4]
if command == "remember":
    with open(known_file, "w") as f:
        f.write("\n".join(sorted(set(banks(card).values()))))
else:
    known = set(open(known_file).read().split())
    present = banks(card)
    torn = sum(1 for d in present.values() if d not in known)
    lost = len(known - set(present.values()))
    hidden = sum(1 for name in os.listdir(card) if name.startswith(".kelpo-card-"))
    print(torn, lost, hidden)
