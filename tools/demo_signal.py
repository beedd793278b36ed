#!/usr/bin/env python3
"""Writes the demo's test signal: a stereo 24-bit WAV at 44100 Hz (or RATE).

0-3 s white noise, 3-6 s a sawtooth chord (110, 165 and 220 Hz) over quiet
noise, 6-10 s an exponential sine sweep from 20 Hz to 20 kHz. Peaks stay near
-6 dBFS so that boosting filters have room. Standard library only.

    demo_signal.py OUT.wav [RATE]
"""
import math
import random
import struct
import sys
import wave

RATE = 44100


def sample(t, rng):
    if t < 3.0:
        return 0.35 * rng.uniform(-1.0, 1.0)
    if t < 6.0:
        saw = sum(2.0 * ((f * t) % 1.0) - 1.0 for f in (110.0, 165.0, 220.0)) / 3.0
        return 0.4 * saw + 0.03 * rng.uniform(-1.0, 1.0)
    # Exponential sweep over 4 s: phase = 2 pi f0 T / ln(f1/f0) (e^(t ln(f1/f0) / T) - 1).
    f0, f1, length = 20.0, 20000.0, 4.0
    k = math.log(f1 / f0)
    phase = 2.0 * math.pi * f0 * length / k * (math.exp((t - 6.0) * k / length) - 1.0)
    return 0.45 * math.sin(phase)


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    rate = int(sys.argv[2]) if len(sys.argv) == 3 else RATE
    left, right = random.Random(1), random.Random(2)
    frames = bytearray()
    for n in range(10 * rate):
        t = n / rate
        for value in (sample(t, left), sample(t, right)):
            code = max(-(1 << 23), min((1 << 23) - 1, int(round(value * (1 << 23)))))
            frames += struct.pack("<i", code)[:3]
    with wave.open(sys.argv[1], "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(3)
        out.setframerate(rate)
        out.writeframes(bytes(frames))
    return 0


if __name__ == "__main__":
    sys.exit(main())
