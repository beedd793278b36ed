#!/usr/bin/env python3
"""jalv.gtk3 shows the DAW plug-ins' own UI, as a user runs it.

    jalv_ui_test.py --bundle DIR --grab SCREEN_GRAB --ui UI_URI --work DIR PLUGIN_URI...

For each plug-in: an Xvfb display and a JACK dummy server of the test's own,
jalv.gtk3 on them with a peak at 2 kHz; its "UI:" line must name the bundle's
UI (not jalv's generic controls), and a grab of the screen (written to
WORK/jalv_<n>.png) must show the curve in its colour. Exits 77 when jalv.gtk3,
jackd or Xvfb is not installed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lv2"))
from third_party_hosts import Failure, JackServer, _die_with_parent, stop  # noqa: E402

SKIP = 77
# Pixels in the curve's colour a drawn curve has at least (a 640-pixel wide
# plot, a line two pixels thick).
CURVE_PIXELS = 600


def xvfb(work):
    """An Xvfb server on a display number it picks itself; (process, DISPLAY)."""
    read, write = os.pipe()
    log = open(os.path.join(work, "xvfb.log"), "w")
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                "-noreset"],
                               pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               preexec_fn=_die_with_parent)
    os.close(write)
    with os.fdopen(read) as number:
        display = number.readline().strip()
    if not display:
        stop(process, "Xvfb")
        raise Failure("Xvfb named no display")
    return process, f":{display}"


def one(args, env, n, uri):
    jack = JackServer(env, args.work, 48000)
    try:
        log_path = os.path.join(args.work, f"jalv_{n}.log")
        with open(log_path, "w") as log:
            jalv = subprocess.Popen(["jalv.gtk3", "-n", f"vt_ui_{os.getpid()}_{n}", "-c", "filter_type=4",
                                     "-c", "freq=2000", "-c", "gain=12", "-c", "q=2", uri],
                                    env=jack.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=_die_with_parent)
            try:
                deadline = time.monotonic() + 30
                ui_line = None
                while ui_line is None:
                    if jalv.poll() is not None:
                        raise Failure(f"jalv.gtk3 {uri} ended (exit status {jalv.returncode}): "
                                      f"{open(log_path).read()[-2000:]}")
                    if time.monotonic() > deadline:
                        raise Failure(f"jalv.gtk3 {uri}: no UI line within 30 s: {open(log_path).read()[-2000:]}")
                    ui_line = next((line for line in open(log_path) if line.startswith("UI:")), None)
                    time.sleep(0.2)
                if ui_line.split()[-1] != args.ui:
                    raise Failure(f"jalv.gtk3 {uri}: {ui_line.strip()}, expected {args.ui}")
                # The window mapped and the curve drawn: a few of jalv's idle calls.
                png = os.path.join(args.work, f"jalv_{n}.png")
                pixels = 0
                while pixels < CURVE_PIXELS and time.monotonic() < deadline:
                    time.sleep(0.5)
                    grabbed = subprocess.run([args.grab, png], env=jack.env, capture_output=True, text=True,
                                             timeout=30)
                    if grabbed.returncode != 0:
                        raise Failure(f"screen grab: {grabbed.stderr.strip()}")
                    pixels = int(grabbed.stdout)
                if pixels < CURVE_PIXELS:
                    raise Failure(f"jalv.gtk3 {uri}: {pixels} pixels of the curve on screen ({png}), "
                                  f"expected at least {CURVE_PIXELS}")
                print(f"{uri} in jalv.gtk3: {ui_line.strip()}; {pixels} pixels of the curve ({png})")
            finally:
                stop(jalv, "jalv.gtk3")
    finally:
        jack.close()


def main():
    parser = argparse.ArgumentParser(description="jalv.gtk3 shows the plug-ins' own UI.")
    parser.add_argument("--bundle", required=True)
    parser.add_argument("--grab", required=True)
    parser.add_argument("--ui", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("uris", nargs="+")
    args = parser.parse_args()
    for program in ("jalv.gtk3", "jackd", "Xvfb"):
        if not shutil.which(program):
            print(f"skipped: {program} not installed (bash scripts/setup.sh all installs it)")
            return SKIP
    os.makedirs(args.work, exist_ok=True)
    server, display = xvfb(args.work)
    env = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(args.bundle)), HOME=args.work, DISPLAY=display)
    try:
        for n, uri in enumerate(args.uris, 1):
            one(args, env, n, uri)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        stop(server, "Xvfb")
    return 0


if __name__ == "__main__":
    sys.exit(main())
