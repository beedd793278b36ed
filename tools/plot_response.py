#!/usr/bin/env python3
"""Draws response CSVs written by `veltrane response` into one plot (PNG, SVG or PDF).

For every CSV: the module's measured magnitude (solid) over the exact
magnitude (dashed: the exact cookbook, or for Custom the exact response of the
coefficients, as --exact-label says), the phase, and the deviation of the
module from it in dB, drawn bold where the exact response is within 40 dB of
its peak (the band the accuracy table covers) and faint elsewhere. The legend
sits beside the panels, never over a curve; the magnitude axis spans the
curves' own range (at most 60 dB below their peak).

    plot_response.py --out responses.png [--format png|svg|pdf] [--title T]
                     [--labels LP,HP] [--exact-label TEXT] a.csv b.csv ...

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
    parser.add_argument("--out", required=True, help="plot file to write")
    parser.add_argument("--format", choices=["png", "svg", "pdf"], default=None,
                        help="file format (default: from the name of --out, else png)")
    parser.add_argument("--title", default="")
    parser.add_argument("--exact-label", default="exact cookbook", help="what the dashed curves are")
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

    fmt = args.format
    if fmt is None:
        extension = os.path.splitext(args.out)[1].lower().lstrip(".")
        fmt = extension if extension in ("png", "svg", "pdf") else "png"

    fig, (mag, phase, dev) = plt.subplots(3, 1, figsize=(13, 10), sharex=True,
                                          gridspec_kw={"height_ratios": [3, 1.6, 1.6]})
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    top = -1e9
    bottom = 1e9
    worst = 0.1
    handles = []
    for i, (path, d) in enumerate(zip(args.csv, data)):
        label = labels[i] if i < len(labels) else os.path.splitext(os.path.basename(path))[0]
        colour = colours[i % len(colours)]
        f = d["freq_hz"]
        exact_db = d["cookbook_db"]
        peak = max((v for v in exact_db if math.isfinite(v)), default=0.0)
        top = max(top, peak, max((v for v in d["module_db"] if math.isfinite(v)), default=peak))
        bottom = min(bottom, min((v for v in exact_db + d["module_db"] if math.isfinite(v)), default=peak))
        line, = mag.semilogx(f, finite(d["module_db"], -400.0), color=colour, lw=1.6, label=label)
        handles.append(line)
        mag.semilogx(f, finite(exact_db, -400.0), color=colour, lw=1.0, ls="--")
        # Where the response has all but vanished its phase means nothing.
        audible = [m > peak - 80.0 for m in finite(d["module_db"], -400.0)]
        phase.semilogx(f, [p if k else math.nan for p, k in zip(d["module_deg"], audible)], color=colour, lw=1.4)
        phase.semilogx(f, [p if c > peak - 80.0 else math.nan for p, c in zip(d["cookbook_deg"], exact_db)],
                       color=colour, lw=0.8, ls="--")
        inside = [c >= peak - 40.0 for c in exact_db]
        deviation = finite(d["deviation_db"], 0.0)
        dev.semilogx(f, [v if k else math.nan for v, k in zip(deviation, inside)], color=colour, lw=1.6)
        dev.semilogx(f, [v if not k else math.nan for v, k in zip(deviation, inside)], color=colour,
                     lw=0.6, alpha=0.35)
        worst = max([worst] + [abs(v) for v, k in zip(deviation, inside) if k])

    # The magnitude axis fits the curves: a 6 dB peak over a flat 0 dB is not
    # squashed by room for a deep floor, and a deep stop band is cut at 60 dB
    # below the peak.
    low = max(bottom, top - 60.0)
    span = max(top - low, 12.0)
    mag.set_ylim(top - span - 0.08 * span, top + 0.12 * span)
    mag.set_ylabel("magnitude, dB")
    style = [plt.Line2D([], [], color="grey", lw=1.6, label="module (measured)"),
             plt.Line2D([], [], color="grey", lw=1.0, ls="--", label=args.exact_label)]
    mag.legend(handles=handles + style, loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8,
               borderaxespad=0.0)
    phase.set_ylabel("phase, degrees")
    phase.set_ylim(-190, 190)
    phase.set_yticks([-180, -90, 0, 90, 180])
    limit = min(max(worst * 1.2, 0.1), 24.0)
    dev.set_ylim(-limit, limit)
    dev.set_ylabel("module − exact, dB")
    dev.set_xlabel("frequency, Hz")
    shading = [plt.Line2D([], [], color="grey", lw=1.6, label="where the exact response is\nwithin 40 dB of its peak"),
               plt.Line2D([], [], color="grey", lw=0.6, alpha=0.35, label="elsewhere")]
    dev.legend(handles=shading, loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8, borderaxespad=0.0)
    for axis in (mag, phase, dev):
        axis.grid(True, which="both", alpha=0.3)
    dev.set_xlim(10.0, max(max(d["freq_hz"]) for d in data))
    if args.title:
        fig.suptitle(args.title)
    fig.tight_layout()
    fig.savefig(args.out, format=fmt, dpi=110)
    return 0


if __name__ == "__main__":
    sys.exit(main())
