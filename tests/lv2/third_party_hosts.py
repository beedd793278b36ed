#!/usr/bin/env python3
"""The bundle in the LV2 hosts of Debian, as a user runs them.

    third_party_hosts.py HOST --bundle DIR --veltrane TOOL --lv2info LV2INFO
                         [--lv2apply LV2APPLY] --work DIR --flavour "URI KIND MODULE"...

HOST is one of:

  ecasound  renders float WAVs through every flavour with -elv2: and the
            controls as its parameters; each must equal `veltrane render`'s
            sample for sample (mono flavours on mono files, stereo on stereo).
  lv2file   the same through lv2file and its -p SYMBOL:VALUE.
  jalv      JACK dummy servers of its own, one rate at a time; jalv loads
            every flavour, its JACK ports are the flavour's (a CV flavour's
            CV ports among them), and ecasound plays a file through jalv and
            records it: the recording, past the silence before the file
            reached jalv, equals `veltrane render`'s, at 44.1, 48 and 96 kHz.
  ardour    Ardour's Lua session tool (ardour7-lua) on a JACK dummy server of
            its own, in a new session: every DAW flavour (mono, stereo) is in
            Ardour's plug-in list with its audio inputs and outputs and
            instantiates through new_plugin, in a track of its channels that
            runs it as one instance. Ardour 7 leaves out plug-ins with CV
            ports: the line for a CV flavour says whether it was listed, and
            is no failure; without a DAW flavour to test the test skips.
  gstreamer gst-launch-1.0 renders a float WAV through every DAW flavour's
            element (urn-quorvik-veltrane-mono, ...; wavparse, wavenc), the
            controls as properties by symbol and enabled=true (a toggled
            port is a GStreamer Boolean whose default is false); the element
            has the flavour's channels, sink and source, and the output
            equals lv2apply's with the same controls, bit for bit.
  ffmpeg    the same through ffmpeg's lv2 filter (-af lv2=p=URI:c=...,
            the URI's colons escaped twice).
  pipewire  a private PipeWire daemon (no devices, no session manager, a
            dummy driver) at each rate, the flavour in a filter-chain of its
            own (pipewire -c), pw-cat playing the file into it and recording
            its output: the recording, past the silence before the file, equals
            lv2apply's render of the file.

  These three run the DAW flavours (mono, stereo) at 44.1 and 96 kHz, each
  with the controls of LV2APPLY_CASES that it has (the others at their
  defaults in both programs); without a DAW flavour the test skips.

A flavour is "URI KIND MODULE": KIND cv (mono, with CV ports), mono or stereo
(no CV ports), MODULE Veltrane or VeltraneExact (which module file
`veltrane render` runs). A flavour that the bundle does not describe fails
the test. A host program that is not installed skips the test (exit 77) with
one line that says so.

Every process started here is ended here, also when a check fails; the JACK
servers have names of their own, so tests in parallel do not meet.
"""
import argparse
import concurrent.futures
import ctypes
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import time

SKIP = 77

# The settings: the file's rate, the control ports' values by symbol (every
# other control keeps its default), and the same for `veltrane render`.
# Every value is exact in float. The Notch reads no gain: its port's 5 must
# change nothing. CASES are the CV flavours' (the module's pins); DAW_CASES
# the DAW flavours' (Mono, Stereo: filter type, frequency, Q, gain), whose
# glide is at its default: the first run takes every value at once. A gain
# beyond -30 dB, the plug-ins' range before; none that takes the noise past
# 1.0, which ecasound and lv2file clip in a float file.
CASES = [
    (44100, {"filter_type": 0, "freq": 800, "bandwidth": 1},
     ["--type", "LP", "--freq", "800", "--bandwidth", "1"]),
    (48000, {"filter_type": 1, "freq": 120, "bandwidth": 0.5, "quality": 1},
     ["--type", "HP", "--freq", "120", "--bandwidth", "0.5", "--quality", "fast"]),
    (96000, {"filter_type": 4, "freq": 2500, "bandwidth": 2, "gain": 9},
     ["--type", "EQ Peak", "--freq", "2500", "--bandwidth", "2", "--gain", "9"]),
    (44100, {"filter_type": 5, "freq": 300, "gain": -12},
     ["--type", "Low Shelf", "--freq", "300", "--gain=-12"]),
    (48000, {"filter_type": 3, "input_mode": 1, "freq": 6.5, "bandwidth": 4, "gain": 5},
     ["--type", "Notch", "--mode", "volts", "--freq", "6.5", "--bandwidth", "4"]),
    (96000, {"filter_type": 6, "freq": 6000, "gain": 4.5, "quality": 1},
     ["--type", "High Shelf", "--freq", "6000", "--gain", "4.5", "--quality", "fast"]),
    (48000, {"filter_type": 2, "input_mode": 1, "quality": 1, "freq": 3.25, "bandwidth": 2.5},
     ["--type", "BP", "--mode", "volts", "--quality", "fast", "--freq", "3.25", "--bandwidth", "2.5"]),
    (44100, {"filter_type": 7, "a0": 0.25, "a1": 0.5, "a2": 0.25, "b1": -0.5, "b2": 0.25},
     ["--type", "Custom", "--a0", "0.25", "--a1", "0.5", "--a2", "0.25", "--b1=-0.5", "--b2", "0.25"]),
]
DAW_CASES = [
    (44100, {"filter_type": 0, "freq": 800, "q": 0.75},
     ["--type", "LP", "--freq", "800", "--q", "0.75"]),
    (48000, {"filter_type": 1, "freq": 120, "q": 2},
     ["--type", "HP", "--freq", "120", "--q", "2"]),
    (96000, {"filter_type": 4, "freq": 2500, "q": 1.5, "gain": 9},
     ["--type", "EQ Peak", "--freq", "2500", "--q", "1.5", "--gain", "9"]),
    (44100, {"filter_type": 5, "freq": 300, "gain": -12},
     ["--type", "Low Shelf", "--freq", "300", "--gain=-12"]),
    (48000, {"filter_type": 3, "freq": 60, "q": 8, "gain": 5},
     ["--type", "Notch", "--freq", "60", "--q", "8"]),
    (96000, {"filter_type": 6, "freq": 6000, "gain": -35},
     ["--type", "High Shelf", "--freq", "6000", "--gain=-35"]),
    (48000, {"filter_type": 2, "freq": 1000, "q": 4},
     ["--type", "BP", "--freq", "1000", "--q", "4"]),
]


def cases_of(flavour):
    return CASES if flavour.kind == "cv" else DAW_CASES


INPUT_SECONDS = 0.25  # of noise per file
# The cases jalv runs, one at each rate (by number, from 1, in CASES and
# DAW_CASES alike): a JACK server runs one rate, and a render through it lasts
# a second of real time.
JALV_CASES = (1, 5, 6)

INSTALL_HINT = "bash scripts/setup.sh all installs it"
# Ardour is opt-in: its Debian package brings Ardour's own plug-ins along.
ARDOUR_INSTALL_HINT = "bash scripts/setup.sh ardour installs it"


class Failure(Exception):
    pass


class NoClient(Failure):
    """A host could not join its JACK server."""


class Skipped(Exception):
    """The whole line to print when the test cannot run here."""


def note(line):
    print(line, flush=True)


# --- WAV files ----------------------------------------------------------------

def write_noise(path, rate, channels, seed):
    """Uniform noise in [-0.4, 0.4), 32-bit float WAV, the same for the same seed."""
    frames = int(rate * INPUT_SECONDS)
    rng = random.Random(seed)
    data = struct.pack("<%df" % (frames * channels), *[rng.uniform(-0.4, 0.4) for _ in range(frames * channels)])
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


FLOAT_GUID_TAIL = b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"


def read_float_wav(path):
    """(channels, rate, samples as a tuple of floats, interleaved) of a 32-bit float WAV."""
    try:
        blob = open(path, "rb").read()
    except OSError as error:
        raise Failure(f"{path}: {error.strerror}")
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise Failure(f"{path}: not a WAV file")
    pos, channels, rate = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            tag_format, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag_format == 0xFFFE:
                tag_format = struct.unpack("<H", body[24:26])[0] if body[26:40] == FLOAT_GUID_TAIL else 0
            if tag_format != 3 or bits != 32:
                raise Failure(f"{path}: not 32-bit float samples")
        elif tag == b"data":
            if channels is None:
                raise Failure(f"{path}: data before fmt")
            return channels, rate, struct.unpack("<%df" % (len(body) // 4), body[:len(body) // 4 * 4])
        pos += 8 + size + (size & 1)
    raise Failure(f"{path}: no data chunk")


def first_difference(a, b, channels):
    for i, (x, y) in enumerate(zip(a, b)):
        if struct.pack("<f", x) != struct.pack("<f", y):
            return f"frame {i // channels} channel {i % channels}: {x!r} against {y!r}"
    return None


def compare(host_wav, tool_wav, what):
    """The host's file has the tool's channels, rate and samples, bit for bit."""
    hc, hr, hs = read_float_wav(host_wav)
    tc, tr, ts = read_float_wav(tool_wav)
    if (hc, hr) != (tc, tr):
        raise Failure(f"{what}: {hc} channels at {hr} Hz, veltrane render {tc} at {tr} Hz")
    if len(hs) != len(ts):
        raise Failure(f"{what}: {len(hs) // hc} frames, veltrane render {len(ts) // tc}")
    where = first_difference(hs, ts, hc)
    if where:
        raise Failure(f"{what}: differs from veltrane render at {where}")


def compare_after_silence(host_wav, tool_wav, what):
    """The host's recording is silence, then the tool's whole output bit for
    bit, then anything (the recording goes on after the file ends)."""
    hc, hr, hs = read_float_wav(host_wav)
    tc, tr, ts = read_float_wav(tool_wav)
    if (hc, hr) != (tc, tr):
        raise Failure(f"{what}: {hc} channels at {hr} Hz, veltrane render {tc} at {tr} Hz")
    lead_host = next((i for i, x in enumerate(hs) if x != 0.0), None)
    lead_tool = next((i for i, x in enumerate(ts) if x != 0.0), None)
    if lead_tool is None:
        raise Failure(f"{what}: veltrane render is silent: no case to find in a recording")
    if lead_host is None:
        raise Failure(f"{what}: the recording is silent")
    start = (lead_host - lead_tool) // hc * hc
    if start < 0:
        raise Failure(f"{what}: the recording starts with sound before the file")
    if len(hs) - start < len(ts):
        raise Failure(f"{what}: the recording ends {(len(ts) - len(hs) + start) // hc} frames before the file")
    where = first_difference(hs[start:start + len(ts)], ts, hc)
    if where:
        raise Failure(f"{what}: differs from veltrane render {start // hc} frames in, at {where}")
    return start // hc


# --- The bundle as lilv describes it -------------------------------------------

class Port:
    def __init__(self, index):
        self.index, self.symbol, self.types, self.default = index, None, set(), None


def ports_of(lv2info, uri, env):
    """The plug-in's ports in index order, as lv2info shows them."""
    result = subprocess.run([lv2info, uri], env=env, capture_output=True, text=True, timeout=30)
    if result.returncode != 0 or "Port 0:" not in result.stdout:
        raise Failure(f"{uri} is not in the bundle under test (lv2info: {result.stdout.strip() or result.stderr.strip()})")
    ports, port, in_types = [], None, False
    for line in result.stdout.splitlines():
        text = line.strip()
        if line.startswith("\tPort ") and text.endswith(":"):
            port = Port(int(text[5:-1]))
            ports.append(port)
            in_types = False
        elif port is None:
            continue
        elif text.startswith("Type:"):
            port.types.add(text.split()[1].rsplit("#", 1)[1])
            in_types = True
        elif in_types and text.startswith("http://lv2plug.in/ns/lv2core#"):
            port.types.add(text.rsplit("#", 1)[1])
        else:
            in_types = False
            if text.startswith("Symbol:"):
                port.symbol = text.split()[1]
            elif text.startswith("Default:"):
                port.default = float(text.split()[1])
    return ports


def of_kind(ports, *types):
    return [p for p in ports if all(t in p.types for t in types)]


# The audio ports by channels (inputs, outputs) and a CV flavour's CV ports, by symbol.
AUDIO_PORTS = {1: (["in"], ["out"]), 2: (["in_l", "in_r"], ["out_l", "out_r"])}
CV_PORTS = ["freq_cv", "bandwidth_cv", "gain_cv"]


class Flavour:
    def __init__(self, row, lv2info, env):
        fields = row.split()
        if len(fields) != 3 or fields[1] not in ("cv", "mono", "stereo") or fields[2] not in ("Veltrane", "VeltraneExact"):
            raise Failure(f"flavour '{row}': not 'URI cv|mono|stereo Veltrane|VeltraneExact'")
        self.uri, self.kind, self.module = fields
        self.channels = 2 if self.kind == "stereo" else 1
        self.ports = ports_of(lv2info, self.uri, env)
        self.audio_in = [p.symbol for p in of_kind(self.ports, "AudioPort", "InputPort")]
        self.audio_out = [p.symbol for p in of_kind(self.ports, "AudioPort", "OutputPort")]
        self.cv_in = [p.symbol for p in of_kind(self.ports, "CVPort", "InputPort")]
        self.controls = of_kind(self.ports, "ControlPort", "InputPort")
        wanted = (AUDIO_PORTS[self.channels][0], AUDIO_PORTS[self.channels][1], CV_PORTS if self.kind == "cv" else [])
        if (self.audio_in, self.audio_out, self.cv_in) != wanted:
            raise Failure(f"{self.uri}: audio {self.audio_in} -> {self.audio_out}, CV {self.cv_in}; a {self.kind} "
                          f"flavour has audio {wanted[0]} -> {wanted[1]}, CV {wanted[2]}")

    def values(self, settings):
        """Every control input's value in index order: the case's, else the port's default."""
        unknown = set(settings) - {p.symbol for p in self.controls}
        if unknown:
            raise Failure(f"{self.uri}: no control ports {sorted(unknown)}")
        return [(p.symbol, settings.get(p.symbol, p.default)) for p in self.controls]


def number(value):
    return repr(float(value))


# --- Processes -----------------------------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # A server or host outlives no test, even one killed by ctest's timeout.
    _libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def run(command, env, timeout=60, what=None):
    try:
        result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout,
                                stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
    except subprocess.TimeoutExpired as expired:
        said = "".join(x.decode(errors="replace") if isinstance(x, bytes) else x
                       for x in (expired.stdout or "", expired.stderr or ""))
        raise Failure(f"{what or command[0]} did not end within {timeout} s: {said.strip()[-3000:]}")
    if result.returncode != 0:
        raise Failure(f"{what or command[0]} exited with {result.returncode}: {(result.stderr or result.stdout).strip()[-2000:]}")
    return result


def stop(process, name):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            note(f"{name} did not end on SIGTERM: killed")
            process.kill()
            process.wait()


class JackServer:
    """A JACK server on the dummy driver (no audio device), under a name of
    its own, that gives a client 10 s to answer before it drops it (a busy
    machine). Synchronous, for audio compared sample by sample: the driver
    waits for every client's cycle, so a busy machine makes the server slow,
    never the audio wrong. Ardour, whose audio is not compared, gets JACK's
    usual asynchronous server."""

    def __init__(self, env, work, rate, synchronous=True):
        self.name = f"veltrane_test_{os.getpid()}_{rate}"
        self.env = dict(env, JACK_DEFAULT_SERVER=self.name, JACK_NO_START_SERVER="1",
                        JACK_NO_AUDIO_RESERVATION="1")
        self.log = open(os.path.join(work, f"jackd_{rate}.log"), "w")
        # JACK runs at most 8 servers on a machine: while others' tests
        # hold them all, try again for a while. A server that a loaded
        # machine keeps from answering at once is asked again meanwhile.
        deadline = time.monotonic() + 60
        while True:
            self.log.seek(0)
            self.log.truncate()
            self.process = subprocess.Popen(
                ["jackd", "--no-realtime", *(["--sync"] if synchronous else []), "--timeout", "10000",
                 "-n", self.name, "-d", "dummy", "-r", str(rate), "-p", "256"],
                env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                preexec_fn=_die_with_parent)
            while self.process.poll() is None and time.monotonic() < deadline:
                if self.lsp() is not None:
                    if self.process.poll() is None:  # not another server of that name
                        return
                    break
                time.sleep(0.1)
            stop(self.process, "jackd")
            said = open(self.log.name).read()
            if "Too many servers" not in said or time.monotonic() > deadline:
                self.log.close()
                raise Failure(f"jackd -d dummy did not start: {said.strip()[-1000:]}")
            time.sleep(0.5)

    def lsp(self):
        """The server's ports, one a line, or None while it does not answer
        (a jack_lsp that hangs for 10 s, as one can on a loaded machine,
        included: the callers ask again until their own deadlines)."""
        try:
            listed = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True, timeout=10)
        except subprocess.TimeoutExpired:
            return None
        return listed.stdout if listed.returncode == 0 else None

    def ports(self, client):
        """`client`'s ports; none while the server does not answer (a loaded
        machine can keep it from answering for seconds)."""
        return [line.split(":", 1)[1] for line in (self.lsp() or "").splitlines()
                if line.startswith(client + ":")]

    def close(self):
        stop(self.process, "jackd")
        self.log.close()


# --- The hosts -----------------------------------------------------------------

def tool_render(args, flavour, wav_in, wav_out, options, env):
    exact = ["--exact"] if flavour.module == "VeltraneExact" else []
    run([args.veltrane, "render", wav_in, wav_out, *options, *exact, "--force", "-q"], env, what="veltrane render")


def renders(args, env, host, render):
    """Every case through every flavour, the host against the tool. The
    renders run side by side: a host spends most of a short render starting
    and stopping (ecasound half a second), not computing."""
    def one(job):
        flavour, n, (rate, settings, options) = job
        stem = os.path.join(args.work, f"{host}_{flavour.uri.rsplit(':', 1)[1]}_{n}")
        wav_in = f"{stem}_in.wav"
        write_noise(wav_in, rate, flavour.channels, seed=n)
        render(flavour, flavour.values(settings), rate, wav_in, f"{stem}_host.wav")
        tool_render(args, flavour, wav_in, f"{stem}_tool.wav", options, env)
        compare(f"{stem}_host.wav", f"{stem}_tool.wav", f"{host} {flavour.uri} case {n} ({' '.join(options)} at {rate} Hz)")

    jobs = [(flavour, n, case) for flavour in args.flavours for n, case in enumerate(cases_of(flavour), 1)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        for future in [pool.submit(one, job) for job in jobs]:
            future.result()
    for flavour in args.flavours:
        note(f"{flavour.uri} ({flavour.kind}): {len(cases_of(flavour))} renders equal to veltrane render")
    return f"{len(jobs)} renders equal, {len(args.flavours)} flavours"


def test_ecasound(args, env):
    def render(flavour, values, rate, wav_in, wav_out):
        parameters = ",".join(number(v) for _, v in values)
        run(["ecasound", "-q", f"-f:f32_le,{flavour.channels},{rate}", "-i", wav_in, "-o", wav_out,
             f"-elv2:{flavour.uri},{parameters}"], env, what="ecasound")
    return renders(args, env, "ecasound", render)


def test_lv2file(args, env):
    def render(flavour, values, rate, wav_in, wav_out):
        controls = [f"--parameters={symbol}:{number(v)}" for symbol, v in values]
        connections = [f"--connect={i + 1}:{symbol}" for i, symbol in enumerate(flavour.audio_in)]
        run(["lv2file", "-i", wav_in, "-o", wav_out, *controls, *connections, flavour.uri], env, what="lv2file")
    return renders(args, env, "lv2file", render)


def wait_for_ports(jack, client, process, wanted):
    deadline = time.monotonic() + 30
    while True:
        ports = jack.ports(client)
        if set(wanted) <= set(ports):
            return ports
        if process.poll() is not None:
            raise NoClient(f"jalv {client} ended before its JACK ports were there (exit status {process.returncode})")
        if time.monotonic() > deadline:
            if not ports:  # never seen: the client did not join (tried again)
                raise NoClient(f"jalv {client}: no JACK ports within 30 s")
            raise Failure(f"jalv {client}: JACK ports {ports}, expected {wanted}")
        time.sleep(0.1)


def test_jalv(args, env):
    if not shutil.which("jackd"):
        raise Skipped(f"skipped: jackd (jackd2) not installed ({INSTALL_HINT})")

    def through_jalv(jack, flavour, client, controls, stem, rate):
        """jalv's JACK ports, after ecasound has played the file through it."""
        with open(f"{stem}_jalv.log", "w") as log:
            jalv = subprocess.Popen(["jalv", "-i", "-x", "-n", client, *controls, flavour.uri], env=jack.env,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=_die_with_parent)
            try:
                wanted = flavour.audio_in + flavour.audio_out + flavour.cv_in
                ports = wait_for_ports(jack, client, jalv, wanted)
                if set(ports) != set(wanted):
                    raise Failure(f"jalv {flavour.uri}: JACK ports {sorted(ports)}, expected {sorted(wanted)}")
                # ecasound plays the file into jalv and records what jalv
                # sends back, in one JACK client: the loop through jalv makes
                # the recording one period late, silence before it.
                to_jalv = ",".join(f"{client}:{p}" for p in flavour.audio_in)
                from_jalv = ",".join(f"{client}:{p}" for p in flavour.audio_out)
                try:
                    run(["ecasound", "-q", f"-G:jack,{client}_eca,notransport", f"-f:f32_le,{flavour.channels},{rate}",
                         "-a:play", "-i", f"{stem}_in.wav", "-o", f"jack_multi,{to_jalv}",
                         "-a:record", "-i", f"jack_multi,{from_jalv}", "-o", f"{stem}_host.wav",
                         f"-t:{INPUT_SECONDS + 0.25}"], jack.env, timeout=30, what="ecasound through jalv")
                except Failure as failure:
                    raise NoClient(str(failure))
                return ports
            finally:
                stop(jalv, "jalv")

    def one(job):
        jack, k, flavour, n, (rate, settings, options) = job
        controls = [a for symbol, v in flavour.values(settings) for a in ("-c", f"{symbol}={number(v)}")]
        stem = os.path.join(args.work, f"jalv_{k}_{n}")
        write_noise(f"{stem}_in.wav", rate, flavour.channels, seed=n)
        # On a busy machine a JACK server now and then refuses a new client
        # while it has not yet seen an old one go; a refused client tries again.
        for attempt in range(1, 4):
            try:
                ports = through_jalv(jack, flavour, f"vt_jalv_{k}_{n}_{attempt}", controls, stem, rate)
                break
            except NoClient as refused:
                if attempt == 3:
                    raise
                note(f"{flavour.uri} case {n}: trying again: {refused}")
        tool_render(args, flavour, f"{stem}_in.wav", f"{stem}_tool.wav", options, env)
        lead = compare_after_silence(f"{stem}_host.wav", f"{stem}_tool.wav",
                                     f"jalv {flavour.uri} case {n} ({' '.join(options)})")
        return f"{flavour.uri} ({flavour.kind}) in jalv: ports {' '.join(sorted(ports))}; case {n} equal to " \
               f"veltrane render after {lead} frames of silence"

    # One server at a time, a rate each, three renders at a time on it: a JACK
    # server on a busy machine is slow to take in new clients while others
    # run, and a machine runs at most 8 servers.
    lines = []
    for rate in sorted({CASES[n - 1][0] for n in JALV_CASES}):
        jack = JackServer(env, args.work, rate)
        try:
            jobs = [(jack, k, flavour, n, cases_of(flavour)[n - 1]) for k, flavour in enumerate(args.flavours)
                    for n in JALV_CASES if cases_of(flavour)[n - 1][0] == rate]
            with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
                lines += [future.result() for future in [pool.submit(one, job) for job in jobs]]
        finally:
            jack.close()
    for line in lines:
        note(line)
    return f"{len(args.flavours)} flavours loaded, {len(lines)} renders equal"


ARDOUR_SCRIPT = r"""
-- Written by third_party_hosts.py: what Ardour lists, and an instance of each
-- flavour it lists, in a track of the flavour's channels while the engine runs.
local flavours = { %s }
io.stdout:setvbuf("line")  -- where it got to, should it hang
assert(AudioEngine:set_backend("JACK", "", ""), "no JACK backend")
assert(AudioEngine:start(false) == 0, "the engine did not start on JACK")
local session = create_session("%s", "hosts", 48000)
assert(session, "no session")
local listed = {}
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.type == ARDOUR.PluginType.LV2 then
    listed[p.unique_id] = p
  end
end
for _, f in ipairs(flavours) do
  local uri, channels = f[1], f[2]
  local p = listed[uri]
  if p then
    print(string.format("LISTED %%s %%d %%d %%s", uri, p.n_inputs:n_audio(), p.n_outputs:n_audio(), p.name))
    local processor = ARDOUR.LuaAPI.new_plugin(session, uri, ARDOUR.PluginType.LV2, "")
    if not processor:isnil() then
      local track = session:new_audio_track(channels, channels, nil, 1, uri, ARDOUR.PresentationInfo.max_order,
                                            ARDOUR.TrackMode.Normal, true):front()
      local added = track:add_processor_by_index(processor, 0, nil, true) == 0
      local insert = processor:to_insert()
      print(string.format("INSTANTIATED %%s %%s %%d %%s %%s %%d", uri, insert:plugin(0):unique_id(),
                          insert:plugin(0):parameter_count(), tostring(added), tostring(processor:active()),
                          insert:get_count()))
    end
  end
end
ARDOUR.LuaAPI.usleep(200000)  -- a few hundred engine cycles through every instance
close_session()
print("DONE")
"""


def test_ardour(args, env):
    if not shutil.which("jackd"):
        raise Skipped(f"skipped: jackd (jackd2) not installed ({INSTALL_HINT})")
    home = os.path.join(args.work, "home")  # Ardour's configuration and caches, not the user's
    os.makedirs(home, exist_ok=True)
    ardour_env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_CACHE_HOME=os.path.join(home, ".cache"))
    # On a busy machine a JACK server now and then drops Ardour as it
    # starts; Ardour then stops or waits for ever. Once more with a new
    # server and session, then that is the failure.
    for attempt in (1, 2):
        script = os.path.join(args.work, f"ardour_{attempt}.lua")
        with open(script, "w") as f:
            f.write(ARDOUR_SCRIPT % (", ".join(f'{{"{fl.uri}", {fl.channels}}}' for fl in args.flavours),
                                     os.path.join(args.work, f"session_{attempt}")))
        jack = JackServer(ardour_env, args.work, 48000, synchronous=False)
        try:
            out = run(["ardour7-lua", script], jack.env, timeout=45, what="ardour7-lua").stdout
            break
        except Failure as failure:
            if attempt == 2:
                raise
            note(f"trying Ardour again: {str(failure)[-300:]}")
        finally:
            jack.close()
    with open(os.path.join(args.work, "ardour.out"), "w") as f:
        f.write(out)
    if "DONE" not in out.splitlines():
        raise Failure(f"ardour7-lua did not finish its script: {out.strip()[-2000:]}")
    listed = {f[1]: f for f in (line.split(None, 4) for line in out.splitlines() if line.startswith("LISTED "))}
    made = {f[1]: f for f in (line.split() for line in out.splitlines() if line.startswith("INSTANTIATED "))}
    daw = [flavour for flavour in args.flavours if flavour.kind != "cv"]
    for flavour in args.flavours:
        if flavour.kind == "cv":
            note(f"{flavour.uri} (cv): " + ("listed by Ardour" if flavour.uri in listed else
                                            "not listed: Ardour 7 leaves out plug-ins with CV ports (the known limit)"))
    if not daw:
        raise Skipped("skipped: no DAW flavour (mono, stereo) among the plug-ins to test")
    for flavour in daw:
        if flavour.uri not in listed:
            raise Failure(f"{flavour.uri} ({flavour.kind}) is not in Ardour's plug-in list (ardour.out in {args.work})")
        ins, outs = int(listed[flavour.uri][2]), int(listed[flavour.uri][3])
        if (ins, outs) != (flavour.channels, flavour.channels):
            raise Failure(f"{flavour.uri}: Ardour lists {ins} audio inputs and {outs} outputs, expected {flavour.channels}")
        if flavour.uri not in made or made[flavour.uri][2] != flavour.uri:
            raise Failure(f"{flavour.uri}: Ardour's new_plugin made no instance of it")
        _, _, _, parameters, added, active, count = made[flavour.uri]
        if int(parameters) != len(flavour.ports):
            raise Failure(f"{flavour.uri}: Ardour's instance has {parameters} ports, the Turtle {len(flavour.ports)}")
        if (added, active) != ("true", "true"):
            raise Failure(f"{flavour.uri}: in a track of {flavour.channels} channels: added {added}, active {active}")
        # One instance for the track's channels: Ardour runs a mono plug-in once a
        # channel only where it has fewer inputs than the track.
        if int(count) != 1:
            raise Failure(f"{flavour.uri}: Ardour runs {count} instances of it in a track of {flavour.channels} channels")
        note(f"{flavour.uri} ({flavour.kind}): listed as '{listed[flavour.uri][4]}', {ins} in, {outs} out, "
             f"instantiated and run in a {flavour.kind} track")
    return f"{len(daw)} DAW flavours listed and instantiated"


# --- Hosts checked against lv2apply --------------------------------------------
#
# GStreamer, ffmpeg and PipeWire render through the DAW flavours (mono,
# stereo) and are compared with lv2apply given the same control values. The
# settings name controls by symbol; a flavour takes those of its controls that
# it has and leaves the others at their defaults in both hosts, so the test
# holds whatever controls the flavour has. One case at each of two rates.
LV2APPLY_CASES = [
    (44100, {"filter_type": 1, "freq": 800, "q": 1.5}),
    (96000, {"filter_type": 4, "freq": 2500, "q": 2, "gain": 9}),
]
# Silence after the noise: pw-cat leaves out the last part of a period
# (the frames after the last whole one), which then reads as silence.
PADDING_FRAMES = 2048


def write_padded_noise(path, rate, channels, seed):
    write_noise(path, rate, channels, seed)
    _, _, samples = read_float_wav(path)
    samples = samples + (0.0,) * (PADDING_FRAMES * channels)
    data = struct.pack("<%df" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def daw_settings(flavour, settings):
    """The case's controls that the flavour has, in port order."""
    have = {p.symbol for p in flavour.controls}
    return [(symbol, value) for symbol, value in settings.items() if symbol in have]


def lv2apply_render(args, flavour, controls, wav_in, wav_out, env):
    run([args.lv2apply, "-i", wav_in, "-o", wav_out,
         *[a for symbol, v in controls for a in ("-c", symbol, number(v))], flavour.uri], env, what="lv2apply")


def filters(host_wav, wav_in, what):
    """The host's output is not its input: the filter ran (not bypassed)."""
    _, _, out = read_float_wav(host_wav)
    _, _, dry = read_float_wav(wav_in)
    if first_difference(out, dry, 1) is None and len(out) == len(dry):
        raise Failure(f"{what}: the output is the input: the filter did not run")


def daw_flavours(args):
    daw = [flavour for flavour in args.flavours if flavour.kind != "cv"]
    if not daw:
        raise Skipped("skipped: no DAW flavour (mono, stereo) among the plug-ins to test")
    return daw


def against_lv2apply(args, env, host, render, pad=False):
    """Every case through every DAW flavour, the host against lv2apply, bit
    for bit (`compare`, or past the silence before the file for a host that
    records a stream)."""
    if not shutil.which(args.lv2apply):
        raise Skipped(f"skipped: lv2apply (lilv-utils) not installed ({INSTALL_HINT})")
    lines = []
    for flavour in daw_flavours(args):
        for n, (rate, settings) in enumerate(LV2APPLY_CASES, 1):
            stem = os.path.join(args.work, f"{host}_{flavour.uri.rsplit(':', 1)[1]}_{n}")
            (write_padded_noise if pad else write_noise)(f"{stem}_in.wav", rate, flavour.channels, seed=n)
            controls = daw_settings(flavour, settings)
            what = f"{host} {flavour.uri} case {n} ({' '.join(f'{k}={number(v)}' for k, v in controls)} at {rate} Hz)"
            if "filter_type" not in dict(controls) or "freq" not in dict(controls):
                raise Failure(f"{flavour.uri}: no filter_type or freq control")
            lv2apply_render(args, flavour, controls, f"{stem}_in.wav", f"{stem}_lv2apply.wav", env)
            compared = render(flavour, controls, rate, f"{stem}_in.wav", f"{stem}_host.wav")
            if pad:
                # A stream host on a real-time driver may miss a period on a
                # loaded machine: once more, then that is the failure.
                try:
                    lead = compare_after_silence(f"{stem}_host.wav", f"{stem}_lv2apply.wav", what)
                except Failure as failure:
                    note(f"trying again: {failure}")
                    compared = render(flavour, controls, rate, f"{stem}_in.wav", f"{stem}_host.wav")
                    lead = compare_after_silence(f"{stem}_host.wav", f"{stem}_lv2apply.wav", what)
                lines.append(f"{what}: equal to lv2apply after {lead} frames of silence{compared or ''}")
            else:
                compare(f"{stem}_host.wav", f"{stem}_lv2apply.wav", what)
                filters(f"{stem}_host.wav", f"{stem}_in.wav", what)
                lines.append(f"{what}: equal to lv2apply{compared or ''}")
    for line in lines:
        note(line)
    return f"{len(lines)} renders equal to lv2apply"


def gst_element(uri):
    """GStreamer's element for a plug-in: its URI with '-' for ':'."""
    return uri.replace(":", "-")


def test_gstreamer(args, env):
    # The element registry in the work folder: the plug-ins as this bundle
    # describes them now, not as an earlier scan saw them.
    gst_env = dict(env, GST_REGISTRY=os.path.join(args.work, "gst-registry.bin"))
    if subprocess.run(["gst-inspect-1.0", "lv2"], env=gst_env, capture_output=True).returncode != 0:
        raise Skipped(f"skipped: GStreamer's lv2 element (gstreamer1.0-plugins-bad) not installed ({INSTALL_HINT})")

    def render(flavour, controls, rate, wav_in, wav_out):
        element = gst_element(flavour.uri)
        inspected = run(["gst-inspect-1.0", element], gst_env, what=f"gst-inspect-1.0 {element}").stdout
        channels = [int(line.split(":")[1]) for line in inspected.splitlines() if line.strip().startswith("channels:")]
        if channels != [flavour.channels, flavour.channels]:
            raise Failure(f"GStreamer's {element} has {channels} channels (sink, source), the flavour "
                          f"{flavour.channels}: GStreamer takes every port in a pg:group for an audio channel")
        # A toggled port is a GStreamer Boolean whose default is false: the
        # bypass is set, as the guide says.
        # An enumeration is a GStreamer enum, which takes an item's number
        # (or label), not "1.0".
        properties = [f"{symbol}={int(v) if float(v).is_integer() else number(v)}" for symbol, v in controls]
        properties.append("enabled=true")
        run(["gst-launch-1.0", "-q", "filesrc", f"location={wav_in}", "!", "wavparse", "!", element, *properties,
             "!", "wavenc", "!", "filesink", f"location={wav_out}"], gst_env, what="gst-launch-1.0")
        return None
    return against_lv2apply(args, gst_env, "gstreamer", render)


def ffmpeg_escaped(uri):
    """A URI in ffmpeg's -af option value: each ':' as '\\:' (the option
    parser's escape) escaped once more for the filter graph's parser."""
    return uri.replace(":", "\\\\:")


def test_ffmpeg(args, env):
    filters_listed = run(["ffmpeg", "-hide_banner", "-filters"], env, what="ffmpeg -filters").stdout
    if not any(line.split()[1:2] == ["lv2"] for line in filters_listed.splitlines() if line.split()):
        raise Failure("ffmpeg has no lv2 filter (-filters)")

    def render(flavour, controls, rate, wav_in, wav_out):
        graph = f"lv2=p={ffmpeg_escaped(flavour.uri)}"
        if controls:
            graph += ":c=" + "|".join(f"{symbol}={number(v)}" for symbol, v in controls)
        run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", wav_in, "-af", graph,
             "-c:a", "pcm_f32le", wav_out], env, what="ffmpeg")
        return None
    return against_lv2apply(args, env, "ffmpeg", render)


PIPEWIRE_DAEMON = """# Written by third_party_hosts.py: a PipeWire daemon with no devices, on
# a dummy driver, one rate and period, reached at its own socket.
context.properties = {
    core.daemon = true
    core.name = %(name)s
    support.dbus = false
    default.clock.rate = %(rate)d
    default.clock.allowed-rates = [ %(rate)d ]
    default.clock.quantum = 1024
    default.clock.min-quantum = 1024
    default.clock.max-quantum = 1024
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-access }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver priority.driver = 20000 } }
]
"""

PIPEWIRE_FILTER_CHAIN = """# Written by third_party_hosts.py: the plug-in in a filter-chain, a sink
# node (its input) and a source node (its output), as in the guide.
context.properties = {
    core.daemon = false
    core.name = %(node)s-chain
    support.dbus = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Veltrane"
            media.name       = "Veltrane"
            filter.graph = {
                nodes = [
                    { type = lv2 name = veltrane plugin = "%(uri)s"
                      control = { %(controls)s } }
                ]
                inputs  = [ %(inputs)s ]
                outputs = [ %(outputs)s ]
            }
            audio.channels = %(channels)d
            audio.position = [ %(positions)s ]
            capture.props  = { node.name = "%(node)s_in"  media.class = Audio/Sink }
            playback.props = { node.name = "%(node)s_out" media.class = Audio/Source }
        }
    }
]
"""


class PipeWire:
    """A private PipeWire daemon (pipewire -c, a runtime folder and socket
    of its own, no session manager, no device): the test links the nodes
    itself and sets their ports to DSP mode, as a session manager would."""

    def __init__(self, env, work, rate):
        self.name = f"veltrane-test-{os.getpid()}-{rate}"
        runtime = os.path.join(work, f"pipewire_{rate}")
        os.makedirs(runtime, mode=0o700)
        self.work, self.rate = work, rate
        self.env = dict(env, XDG_RUNTIME_DIR=runtime, PIPEWIRE_RUNTIME_DIR=runtime, PIPEWIRE_REMOTE=self.name)
        self.env.pop("PIPEWIRE_CONFIG_DIR", None)
        self.processes = []
        self.chains = 0  # filter-chains started: each one's nodes have names of their own
        config = os.path.join(work, f"pipewire_{rate}.conf")
        with open(config, "w") as f:
            f.write(PIPEWIRE_DAEMON % {"name": self.name, "rate": rate})
        daemon = self.start(["pipewire", "-c", config], f"pipewire_{rate}")
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(runtime, self.name)):
            if daemon.poll() is not None or time.monotonic() > deadline:
                raise Failure(f"pipewire -c {config} did not start: {open(daemon.log_name).read().strip()[-1000:]}")
            time.sleep(0.1)

    def start(self, command, log):
        log_name = os.path.join(self.work, f"{log}.log")
        with open(log_name, "w") as out:
            process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        process.log_name = log_name
        self.processes.append(process)
        return process

    def node(self, name, process):
        """The id of the node of that name, once it is there."""
        deadline = time.monotonic() + 20
        while True:
            dumped = run(["pw-dump"], self.env, timeout=20, what="pw-dump").stdout
            for item in json.loads(dumped or "[]"):
                if item.get("type") == "PipeWire:Interface:Node" and \
                        (item.get("info") or {}).get("props", {}).get("node.name") == name:
                    return item["id"]
            if process.poll() is not None:
                raise Failure(f"{name}: its process ended (status {process.returncode}): "
                              f"{open(process.log_name).read().strip()[-1000:]}")
            if time.monotonic() > deadline:
                raise Failure(f"no node {name} within 20 s")
            time.sleep(0.1)

    def dsp_ports(self, node, direction, channels, positions):
        """A port a channel, 32-bit float, as a session manager configures a
        stream's node."""
        run(["pw-cli", "set-param", str(node), "PortConfig",
             f"{{ direction: {direction}, mode: dsp, monitor: false, control: false, format: {{ mediaType: audio, "
             f"mediaSubtype: raw, format: F32P, rate: {self.rate}, channels: {channels}, "
             f"position: [ {' '.join(positions)} ] }} }}"], self.env, timeout=20, what="pw-cli set-param PortConfig")

    def link(self, output, input):
        run(["pw-link", output, input], self.env, timeout=20, what=f"pw-link {output} {input}")

    def close(self, process=None):
        for p in ([process] if process else reversed(self.processes)):
            stop(p, p.args[0])
            if p in self.processes:
                self.processes.remove(p)


def test_pipewire(args, env):
    for program in ("pw-cat", "pw-cli", "pw-link", "pw-dump"):
        if not shutil.which(program):
            raise Skipped(f"skipped: {program} (pipewire-bin) not installed ({INSTALL_HINT})")
    daemons = {}

    def render(flavour, controls, rate, wav_in, wav_out):
        if rate not in daemons:
            daemons[rate] = PipeWire(env, args.work, rate)
        pw = daemons[rate]
        pw.chains += 1
        node = f"vt{pw.chains}"
        positions = ["MONO"] if flavour.channels == 1 else ["FL", "FR"]
        config = os.path.join(args.work, f"{node}_{rate}_filter_chain.conf")
        with open(config, "w") as f:
            f.write(PIPEWIRE_FILTER_CHAIN % {
                "uri": flavour.uri, "node": node, "channels": flavour.channels, "positions": " ".join(positions),
                "controls": " ".join(f'"{symbol}" = {number(v)}' for symbol, v in controls),
                "inputs": " ".join(f'"veltrane:{p}"' for p in flavour.audio_in),
                "outputs": " ".join(f'"veltrane:{p}"' for p in flavour.audio_out)})
        chain = pw.start(["pipewire", "-c", config], f"{node}_{rate}_filter_chain")
        try:
            pw.dsp_ports(pw.node(f"{node}_in", chain), "Input", flavour.channels, positions)
            pw.dsp_ports(pw.node(f"{node}_out", chain), "Output", flavour.channels, positions)
            # The recorder first, then the player: the recording is silence
            # until the file reaches the filter.
            record = pw.start(["pw-cat", "--record", "--format", "f32", "--rate", str(rate), "--channels",
                               str(flavour.channels), "-P", f"{{ node.name = {node}_record }}", wav_out],
                              f"{node}_{rate}_record")
            pw.dsp_ports(pw.node(f"{node}_record", record), "Input", flavour.channels, positions)
            for p in positions:
                pw.link(f"{node}_out:capture_{p}", f"{node}_record:input_{p}")
            play = pw.start(["pw-cat", "--playback", "--format", "f32", "-P", f"{{ node.name = {node}_play }}",
                             wav_in], f"{node}_{rate}_play")
            pw.dsp_ports(pw.node(f"{node}_play", play), "Output", flavour.channels, positions)
            for p in positions:
                pw.link(f"{node}_play:output_{p}", f"{node}_in:playback_{p}")
            try:
                play.wait(timeout=30)
            except subprocess.TimeoutExpired:
                raise Failure(f"pw-cat --playback {wav_in} did not end within 30 s")
            time.sleep(0.3)
            record.send_signal(signal.SIGINT)  # pw-cat closes its file
            try:
                record.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise Failure("pw-cat --record did not end on SIGINT")
        finally:
            for p in pw.processes[1:]:  # all but the daemon
                pw.close(p)
        return f" (filter-chain {os.path.basename(config)})"

    try:
        return against_lv2apply(args, env, "pipewire", render, pad=True)
    finally:
        for pw in daemons.values():
            pw.close()


HOSTS = {
    "ecasound": (test_ecasound, "ecasound"),
    "lv2file": (test_lv2file, "lv2file"),
    "jalv": (test_jalv, "jalv"),
    "ardour": (test_ardour, "ardour7-lua"),
    "gstreamer": (test_gstreamer, "gst-launch-1.0"),
    "ffmpeg": (test_ffmpeg, "ffmpeg"),
    "pipewire": (test_pipewire, "pipewire"),
}


def main():
    parser = argparse.ArgumentParser(description="The bundle in third-party LV2 hosts.")
    parser.add_argument("host", choices=sorted(HOSTS))
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--veltrane", required=True)
    parser.add_argument("--lv2info", required=True)
    parser.add_argument("--lv2apply", default="lv2apply")
    parser.add_argument("--work", required=True)
    parser.add_argument("--flavour", action="append", default=[], dest="rows")
    args = parser.parse_args()
    test, program = HOSTS[args.host]
    if not shutil.which(program):
        hint = ARDOUR_INSTALL_HINT if args.host == "ardour" else INSTALL_HINT
        note(f"skipped: {program} not installed ({hint})")
        return SKIP
    if args.host in ("jalv",) and not shutil.which("ecasound"):
        note(f"skipped: ecasound (which plays the file through jalv) not installed ({INSTALL_HINT})")
        return SKIP
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    # Only the bundle under test: LV2_PATH is its folder; the hosts' own
    # settings live in the work folder.
    env = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(args.bundle)), HOME=args.work)
    started = time.monotonic()
    try:
        if not args.rows:
            raise Failure("no flavours to test")
        args.flavours = [Flavour(row, args.lv2info, env) for row in args.rows]
        what = test(args, env)
    except Skipped as skipped:
        note(str(skipped))
        return SKIP
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAIL: {args.host}: {failure}", file=sys.stderr, flush=True)
        return 1
    note(f"{args.host}: {what} ({time.monotonic() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
