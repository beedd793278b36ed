#!/usr/bin/env python3
"""Measures how far the module departs from the exact cookbook, with `veltrane response`.

For each designed type at cutoffs 20, 50, 100, 200, 1000 and 5000 Hz and at
44100 and 96000 Hz: the worst magnitude deviation, in dB, over 20 Hz to
0.45 x the rate where the exact response is within 40 dB of its peak.
Bandwidth 1 octave; gain +12 dB for EQ Peak and the shelves. Prints markdown.
With --exact each row gains a last column: the worst deviation of Veltrane
Exact (the tool's --exact) over the same six cutoffs.

    accuracy_table.py [--veltrane build/release/bin/veltrane] [--exact]
"""
import argparse
import csv
import math
import os
import subprocess
import sys
import tempfile

TYPES = ["LP", "HP", "BP", "Notch", "EQ Peak", "Low Shelf", "High Shelf"]
CUTOFFS = [20, 50, 100, 200, 1000, 5000]
RATES = [44100, 96000]


def worst_deviation(veltrane, folder, kind, cutoff, rate, exact=False):
    path = os.path.join(folder, "r.csv")
    shaping = {"EQ Peak": ["--bandwidth", "1", "--gain", "12"], "Low Shelf": ["--gain", "12"],
               "High Shelf": ["--gain", "12"]}.get(kind, ["--bandwidth", "1"])
    args = [veltrane, "response", *(["--exact"] if exact else []), "--type", kind, "--freq", str(cutoff), *shaping,
            "--rate", str(rate), "--points", "1000", "--csv", path, "--force"]
    run = subprocess.run(args, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"accuracy_table: {' '.join(args)} failed: {run.stderr.strip()}")
    with open(path, newline="") as f:
        rows = [{k: float(v) for k, v in row.items()} for row in csv.DictReader(f)]
    peak = max(r["cookbook_db"] for r in rows if math.isfinite(r["cookbook_db"]))
    worst = 0.0
    for r in rows:
        if 20.0 <= r["freq_hz"] <= 0.45 * rate and r["cookbook_db"] >= peak - 40.0:
            d = r["deviation_db"]
            worst = math.inf if not math.isfinite(d) else max(worst, abs(d))
    # Unstable, or not settled within the measured length (the design warnings
    # are what the table shows).
    note = " (!)" if "not died away" in run.stderr or "without bound" in run.stderr else ""
    return worst, note


def cell(value, note):
    if not math.isfinite(value):
        return "unstable"
    return (f"{value:.3f}" if value < 10 else f"{value:.1f}") + note


def exact_cell(results):
    worst = max(value for value, _ in results)
    if not math.isfinite(worst):
        return "unstable"
    return f"{worst:.6f}" + ("".join(sorted({note for _, note in results})))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--veltrane", default="build/release/bin/veltrane")
    parser.add_argument("--exact", action="store_true", help="add the column of Veltrane Exact")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        for rate in RATES:
            print(f"\nWorst deviation from the exact cookbook, dB, at {rate} Hz\n")
            extra = ["Exact, 20–5000 Hz"] if args.exact else []
            print("| type | " + " | ".join([f"{c} Hz" for c in CUTOFFS] + extra) + " |")
            print("|---|" + "---:|" * (len(CUTOFFS) + len(extra)))
            for kind in TYPES:
                cells = [cell(*worst_deviation(args.veltrane, folder, kind, c, rate)) for c in CUTOFFS]
                if args.exact:
                    cells.append(exact_cell([worst_deviation(args.veltrane, folder, kind, c, rate, exact=True)
                                             for c in CUTOFFS]))
                print(f"| {kind} | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
