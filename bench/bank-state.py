#!/usr/bin/env python3
"""What a bank folder holds after a kill: prints "empty torn doubled temporaries", the slot folders without
a sample, the samples that are not whole, the slot folders with more than one sample, and the hidden files
in the bank folder."""
import os
import struct
import sys

bank = sys.argv[1]
empty = torn = doubled = 0
for n in range(1, 9):
    folder = os.path.join(bank, str(n))
    samples = [f for f in os.listdir(folder) if f.endswith(".wav") and not f.startswith(".")] if os.path.isdir(folder) else []
    empty += not samples
    doubled += len(samples) > 1
    for name in samples:
        data = open(os.path.join(folder, name), "rb").read()
        torn += not (len(data) >= 44 and data[:4] == b"RIFF" and struct.unpack("<I", data[4:8])[0] + 8 == len(data))
temporaries = sum(1 for f in os.listdir(bank) if f.startswith("."))
print(empty, torn, doubled, temporaries)
