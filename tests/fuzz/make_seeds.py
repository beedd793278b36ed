#!/usr/bin/env python3
"""Writes the seed corpus of the two fuzz targets: short action lists that
reach every action and the edges a fuzzer would take long to find alone.
Run it from anywhere; it rewrites tests/fuzz/corpus/<target>/seed_*."""
import math
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
NAN = float("nan")
INF = float("inf")


def f(value):
    """A raw float: tag 0xF0, then the four bytes."""
    return bytes([0xF0]) + struct.pack("<f", value)


def i(value):
    """A raw 32-bit integer: tag 0xF0, then the four bytes."""
    return bytes([0xF0]) + struct.pack("<i", value)


def u16(value):
    return struct.pack("<H", value)


# ---- host actions ----
SET_RATE, SET_BLOCK, OPEN, PIN_UPDATE, DATA, DEFERRED, OTHER_KIND, RESUME, PROCESS, OPCODE, CLOSE = range(11)
INPUT_PINS = 9  # audio pins other than the output: 0-3 and 5-9


def rate(value):
    return bytes([SET_RATE]) + f(value)


def block(value):
    return bytes([SET_BLOCK]) + i(value)


NEAREST, UPWARD, DOWNWARD, TOWARD_ZERO = range(4)  # the host's rounding mode


def open_(pins=0, clock=0, rounding=NEAREST):
    # pin count as a signed byte; clock raw (tag 2); the host's rounding mode
    return bytes([OPEN, pins & 0xFF, 2]) + struct.pack("<I", clock) + bytes([rounding])


def delay(frames):
    return bytes([0xF0]) + struct.pack("<I", frames)


def pin_update(at, pin, status, value):
    if 0 <= pin < 20:
        target = bytes([pin])
    else:
        target = bytes([0xF8]) + struct.pack("<q", pin)
    return bytes([PIN_UPDATE]) + delay(at) + target + i(status) + i(value)


def data(at, word, tag):
    return bytes([DATA]) + delay(at) + i(word) + i(tag) + struct.pack("<I", 0)


def deferred(at, flavour=0):
    return bytes([DEFERRED]) + delay(at) + bytes([flavour])


def other_kind(at, kind):
    return bytes([OTHER_KIND]) + delay(at) + i(kind) + i(0) + i(0) + struct.pack("<Q", 0)


def resume(clock):
    return bytes([RESUME, 2]) + struct.pack("<I", clock)


def constant(value):
    return bytes([0]) + f(value)


def pattern(*values):
    return bytes([2, len(values) - 1]) + b"".join(f(v) for v in values)


def process(offset, frames, fills, in_place=False):
    """fills: one fill per input pin, in pin order 0-3, 5-9."""
    assert len(fills) == INPUT_PINS
    return (bytes([PROCESS]) + u16(offset) + u16(frames - 1) + bytes([0 if in_place else 1]) +
            b"".join(fills))


def controls(inp, freq, bw, gain, coeffs=(0.0, 0.0, 0.0, 0.0, 0.0)):
    return [inp, constant(freq), constant(bw), constant(gain)] + [constant(c) for c in coeffs]


def describe_pin(index):
    return bytes([OPCODE, 0]) + i(index) + bytes([1])


def opcode(op):
    return bytes([OPCODE, 4]) + i(op) + struct.pack("<Q", 0) + i(0) + i(0) + f(0.0)


sine = pattern(0.0, 0.5, 0.7, 0.5, 0.0, -0.5, -0.7, -0.5)
edges = pattern(NAN, INF, -INF, 1.0e-45, -0.0, 3.4e38, -3.4e38, 0.25)

host_seeds = {
    "plain_lp": (bytes([1]) + rate(44100.0) + block(1024) + open_(0, 100) +
                 process(0, 256, controls(sine, 100.0, 0.3, 0.0)) +
                 process(256, 256, controls(sine, 200.0, 0.1, 0.0)) + bytes([CLOSE])),
    "events": (bytes([1]) + rate(48000.0) + block(256) + open_(0, 0) +
               pin_update(10, 4, 1, 4) + pin_update(10, 3, 2, 0) + deferred(10) + data(12, 7, 3) +
               other_kind(20, 1) + pin_update(30, 11, 1, 1) + pin_update(40, 12, 1, 1) +
               deferred(64, 6) + deferred(70, 7) + pin_update(100, 4, 1, 7) +
               process(0, 64, controls(sine, 0.5, 0.1, 0.6)) +
               process(64, 64, controls(sine, 0.5, 0.2, 0.7)) +
               pin_update(600, 1, 2, 0) + deferred(700) + deferred(720, 6) + resume(300) +
               process(0, 32, controls(sine, 0.6, 0.2, 0.7)) + resume(800) +
               process(0, 32, controls(sine, 0.6, 0.2, 0.7)) + resume(50) +
               process(0, 512, controls(sine, 0.6, 0.2, 0.7))),  # destroyed, events queued
    "edges": (bytes([1]) + rate(NAN) + block(0) + open_(15, 0xFFFFFF00) +
              pin_update(0, 13, 2, 3) + pin_update(1, 14, 1, 0) + pin_update(2, 20, 1, 0) +
              pin_update(3, -1, 1, 0) + pin_update(4, 2**62, 1, 0) + pin_update(5, 4, 1, 65536 + 7) +
              process(4000, 300, [edges] * INPUT_PINS) +
              pin_update(0, 4, 2, 6) + pin_update(0, 12, 2, 1) +
              process(0, 4096, controls(edges, 2204.9, 20.0, 39.9)) +
              pin_update(0, 4, 1, 8) + process(1, 3, [edges] * INPUT_PINS, in_place=True) +
              rate(0.0) + open_(-5, 7) + rate(INF) + open_(0, 7) +
              process(5, 100, controls(edges, 1.0e30, -1.0, NAN)) + bytes([CLOSE])),
    "custom_in_place": (bytes([1]) + rate(44100.0) + open_(0, 0, DOWNWARD) + pin_update(0, 4, 2, 7) +
                        process(0, 128, controls(sine, 0, 0, 0, (0.1, 0, 0, -0.05, 0)), in_place=True) +
                        pin_update(0, 12, 1, 1) +
                        process(7, 128, controls(sine, 0, 0, 0, (NAN, INF, 0.1, 1.0e-45, -0.0))) +
                        pin_update(0, 4, 1, 0) +
                        process(0, 128, controls(sine, 100.0, 0.3, 0.0), in_place=True) + bytes([CLOSE])),
    "sleep": (bytes([1]) + rate(8000.0) + block(1024) + open_(0, 0, UPWARD) + pin_update(0, 3, 1, 0) +
              b"".join(process(0, 256, controls(sine, 100.0, 0.3, 0.5)) for _ in range(5)) +
              pin_update(0, 4, 1, 2) + pin_update(300, 1, 1, 0) +
              b"".join(process(0, 256, controls(sine, 100.0, 0.3, 0.5)) for _ in range(3)) +
              block(-1) + pin_update(0, 2, 1, 0) + process(0, 1, controls(sine, 1, 1, 1)) +
              block(-2**31) + pin_update(0, 2, 1, 0) + process(0, 4096, controls(sine, 1, 1, 1)) +
              bytes([CLOSE])),
    # The clock a block before its wrap at 2^32: events before, at and after it,
    # queued out of order, delivered across it; resumes on both sides of it.
    "wrap": (bytes([1]) + rate(44100.0) + block(512) + open_(0, 0xFFFFF800) +
             data(0x900, 1, 0) + pin_update(0x7FF, 3, 2, 0) + pin_update(0x800, 4, 1, 2) +
             deferred(0x800) + data(0x801, 2, 0) + pin_update(0x7FF, 1, 1, 0) + deferred(0x1000, 6) +
             b"".join(process(0, 1024, controls(sine, 100.0, 0.3, 0.0)) for _ in range(3)) +
             pin_update(0x10, 4, 1, 4) + resume(0xFFFFFFF0) + data(0x20, 3, 0) + resume(0x8) +
             process(0, 64, controls(sine, 100.0, 0.3, 0.0)) + open_(0, 0xFFFFFFFF) +
             pin_update(0, 12, 1, 1) + pin_update(1, 1, 2, 0) +
             process(0, 16, controls(sine, 100.0, 0.3, 0.0)) + bytes([CLOSE])),
    "opcodes": (bytes([0]) + describe_pin(0) + describe_pin(12) + describe_pin(13) + describe_pin(-1) +
                bytes([OPCODE, 1, 1, OPCODE, 1, 0, OPCODE, 2, 1]) + struct.pack("<Q", 0) + i(0) + i(0) + f(0.0) +
                bytes([OPCODE, 3]) + opcode(11) + opcode(-1) + opcode(2**31 - 1) + bytes([OPCODE, 5]) +
                process(0, 16, controls(sine, 100, 0.3, 0)) + rate(-44100.0) + open_(40, 123) + data(0, 1, 2) +
                bytes([OPCODE, 3]) + process(0, 16, controls(sine, 100, 0.3, 0)) + resume(99) +
                deferred(0) + deferred(0) + deferred(1)),  # no callback: clock 0 at open
}

# ---- design actions ----
TYPE, DESIGN, ECONOMY_VOLTS, FAST_VOLTS, ECONOMY_PLAIN, FAST_PLAIN, REOPEN = range(7)


def d_type(t):
    return bytes([TYPE]) + i(t)


def d_design(freq, bw, gain):
    return bytes([DESIGN, 0]) + f(freq) + f(bw) + f(gain)


def d_design_near_nyquist(steps, bw, gain):
    """A frequency `steps` floats above (below, if negative) the Nyquist frequency."""
    return bytes([DESIGN, 0xC0, steps & 0xFF]) + f(bw) + f(gain)


def d_routine(which, x, freq, bw, gain):
    plain = which in (ECONOMY_PLAIN, FAST_PLAIN)
    return bytes([which]) + f(x) + (bytes([0]) if plain else b"") + f(freq) + f(bw) + f(gain)


def d_plain_near_nyquist(which, x, steps, bw, gain):
    return bytes([which]) + f(x) + bytes([0xC0, steps & 0xFF]) + f(bw) + f(gain)


def d_open(rate_, rounding=NEAREST):
    return f(rate_) + bytes([rounding])


def d_other(rate_, rounding=NEAREST):
    return bytes([REOPEN, 1]) + d_open(rate_, rounding)


def d_reopen(rate_, rounding=NEAREST):
    return bytes([REOPEN, 0]) + d_open(rate_, rounding)


odd = [0.0, -0.0, NAN, INF, -INF, 3.4e38, -3.4e38, 1.0e-45, 1.0e30, -1.0e30, 2147483648.0]

design_seeds = {
    "types": d_open(44100.0) + b"".join(
        d_type(t) + d_design(1000.0, 3.0, 0.0) + d_design(1000.0, 1.0, 12.0) + d_design(22049.0, 0.1, -12.0)
        for t in range(9)),
    "design_edges": d_open(44100.0) + b"".join(
        d_type(t) + b"".join(d_design(a, b, c) for a, b, c in
                             [(0.0, 0.0, 0.0), (22050.0, 25.0, 40.0), (NAN, NAN, NAN), (INF, INF, INF),
                              (-INF, -INF, -INF), (22049.9, 20.0, 39.9), (1.0e-7, 1.0e-7, -40.1),
                              (3.4e38, 1.0e-45, -3.4e38), (11000.0, 3.0, 39.89)])
        for t in (0, 4, 5, 6, -1, 2**31 - 1)),
    "volts": d_open(48000.0) + b"".join(
        d_type(t) + b"".join(d_routine(r, 0.5, fr, bw, g) for r in (ECONOMY_VOLTS, FAST_VOLTS)
                             for fr, bw, g in [(-1.0, 0.0, 0.0), (1.2, 1.0, 1.0), (-1.5, -0.05, 0.9999),
                                               (-0.5, -0.2, 0.5), (1.19999, -0.0999, 0.99999),
                                               (NAN, NAN, NAN), (3.4e38, INF, -INF), (-INF, -1.0e30, 1.0e30)])
        for t in (0, 2, 4, 5, 6)),
    "shared_tables": d_open(44100.0) + d_other(192000.0) + d_type(0) + b"".join(
        d_routine(r, 0.5, fr, 0.1, 0.5) for r in (ECONOMY_VOLTS, FAST_VOLTS) for fr in (1.2, 1.1, 1.19)) +
        d_other(1.0e6) + d_type(4) + d_routine(FAST_VOLTS, 0.5, 1.2, 0.1, 0.5) +
        d_reopen(100.0) + d_routine(ECONOMY_VOLTS, 0.5, 1.2, 0.1, 0.5) +
        d_reopen(NAN) + d_reopen(-1.0) + d_reopen(0.0) + d_routine(FAST_VOLTS, 0.5, 1.2, 0.1, 0.5),
    "plain": d_open(96000.0) + b"".join(
        d_type(t) + b"".join(d_routine(r, x, a, b, c) for r in (ECONOMY_PLAIN, FAST_PLAIN)
                             for x, a, b, c in [(0.5, 100.0, 0.3, 0.0), (NAN, 4799.9, 2.0, 3.99),
                                                (INF, 4800.0, 0.0, -4.01), (0.1, -1.0, -1.0, 1.0e30),
                                                (1.0e-45, 3.4e38, 3.4e38, NAN)])
        for t in (0, 1, 3, 4, 5, 6, 7)),
    # A host that opens rounding upward (or down) at a low rate: the largest
    # frequency below Nyquist reads the sine near its zero crossing.
    "host_rounding": d_open(8000.0, UPWARD) + b"".join(
        d_type(t) + d_design(3999.0, 3.0, 0.0) + d_design(4000.0, 20.0, 12.0) +
        d_design_near_nyquist(-1, 3.0, 6.0) + d_design_near_nyquist(-3, 0.1, -6.0) +
        d_plain_near_nyquist(FAST_PLAIN, 0.5, -1, 0.3, 1.2) +
        d_routine(FAST_PLAIN, 0.5, 399.9, 0.3, 1.2) + d_routine(ECONOMY_VOLTS, 0.5, 1.2, 0.0, 1.0)
        for t in range(7)) +
        d_reopen(16000.0, DOWNWARD) + d_type(2) + d_design(7999.0, 1.0, 0.0) +
        d_reopen(32000.0, TOWARD_ZERO) + d_type(3) + d_design(15999.0, 1.0, 0.0) +
        d_other(11025.0, UPWARD) + d_routine(FAST_VOLTS, 0.5, 1.2, 0.1, 0.5),
}


def main():
    for target, seeds in (("host", host_seeds), ("design", design_seeds)):
        folder = HERE / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed_*"):
            old.unlink()
        for name, content in seeds.items():
            (folder / f"seed_{name}").write_bytes(content)


if __name__ == "__main__":
    main()
