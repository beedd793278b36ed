#!/usr/bin/env python3
"""Writes uniform noise in [-0.4, 0.4) as a mono 32-bit float WAV, the same
for the same seed: the input of the shell tests that render through the tool
and the plug-ins.

    noise_wav.py OUT RATE FRAMES SEED
"""
import random
import struct
import sys

out, rate, frames, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(seed)
data = struct.pack("<%df" % frames, *[random.uniform(-0.4, 0.4) for _ in range(frames)])
fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)  # IEEE float, mono
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
with open(out, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
