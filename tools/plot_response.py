#!/usr/bin/env python3
"""Draws response CSVs written by `veltrane response` into one PNG.

For every CSV: the module's measured magnitude (solid) over the exact cookbook
magnitude (dashed), the phase, and the deviation of the module from the
cookbook in dB, drawn bold where the exact response is within 40 dB of its
peak (the band the accuracy table covers) and faint elsewhere.

    plot_response.py --out responses.png [--title T] [--labels LP,HP] a.csv b.csv ...

Exit status 3 means it could not plot and has said why on standard error.
"""
import argparse
import csv
import math
import os
import sys


def read(path):
    columns = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            for key, value in row.items():
                columns.setdefault(key, []).append(float(value))
    if "freq_hz" not in columns:
        raise ValueError(f"{path} is not a response CSV (no freq_hz column)")
    return columns


def finite(values, fallback):
    return [v if math.isfinite(v) else fallback for v in values]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="PNG file to write")
    parser.add_argument("--title", default="")
    parser.add_argument("--labels", default="", help="comma-separated labels, one per CSV")
    parser.add_argument("csv", nargs="+")
    args = parser.parse_args()

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("veltrane: cannot plot: matplotlib is missing (apt-get install python3-matplotlib)",
              file=sys.stderr)
        return 3

    labels = args.labels.split(",") if args.labels else []
    try:
        data = [read(path) for path in args.csv]
    except (OSError, ValueError, KeyError) as error:
        print(f"veltrane: cannot plot: {error}", file=sys.stderr)
        return 3

    fig, (mag, phase, dev) = plt.subplots(3, 1, figsize=(11, 10), sharex=True,
                                          gridspec_kw={"height_ratios": [3, 1.6, 1.6]})
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    top = -1e9
    worst = 0.1
    for i, (path, d) in enumerate(zip(args.csv, data)):
        label = labels[i] if i < len(labels) else os.path.splitext(os.path.basename(path))[0]
        colour = colours[i % len(colours)]
        f = d["freq_hz"]
        peak = max(v for v in d["cookbook_db"] if math.isfinite(v))
        top = max(top, peak)
        mag.semilogx(f, finite(d["module_db"], -200.0), color=colour, lw=1.6, label=f"{label} (module)")
        mag.semilogx(f, d["cookbook_db"], color=colour, lw=1.0, ls="--")
        # Where the response has all but vanished its phase means nothing.
        audible = [m > peak - 80.0 for m in finite(d["module_db"], -400.0)]
        phase.semilogx(f, [p if k else math.nan for p, k in zip(d["module_deg"], audible)], color=colour, lw=1.4)
        phase.semilogx(f, [p if c > peak - 80.0 else math.nan for p, c in zip(d["cookbook_deg"], d["cookbook_db"])],
                       color=colour, lw=0.8, ls="--")
        inside = [c >= peak - 40.0 for c in d["cookbook_db"]]
        deviation = finite(d["deviation_db"], 0.0)
        dev.semilogx(f, [v if k else math.nan for v, k in zip(deviation, inside)], color=colour, lw=1.6)
        dev.semilogx(f, [v if not k else math.nan for v, k in zip(deviation, inside)], color=colour,
                     lw=0.6, alpha=0.35)
        worst = max([worst] + [abs(v) for v, k in zip(deviation, inside) if k])

    mag.set_ylim(max(top - 60.0, -80.0), top + 6.0)
    mag.set_ylabel("magnitude, dB")
    mag.plot([], [], color="grey", ls="--", lw=1.0, label="exact cookbook")
    mag.legend(loc="lower left", fontsize=8, ncol=2)
    phase.set_ylabel("phase, degrees")
    phase.set_ylim(-190, 190)
    phase.set_yticks([-180, -90, 0, 90, 180])
    limit = min(max(worst * 1.2, 0.1), 24.0)
    dev.set_ylim(-limit, limit)
    dev.set_ylabel("module − cookbook, dB")
    dev.set_xlabel("frequency, Hz")
    for axis in (mag, phase, dev):
        axis.grid(True, which="both", alpha=0.3)
    dev.set_xlim(10.0, max(max(d["freq_hz"]) for d in data))
    if args.title:
        fig.suptitle(args.title)
    fig.tight_layout()
    fig.savefig(args.out, format="png", dpi=110)
    return 0


if __name__ == "__main__":
    sys.exit(main())
