// veltrane_bench: how fast the module filters, side by side with the floor of
// the recursion and a plain implementation, and how its cost grows with the
// events per block. After the usual table it prints a summary in markdown:
// each goal with the measured figures and their ratios. The goals are
// measured, never asserted: the program succeeds whatever the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cases.h"
#include "filter/table/choice.h"

namespace bench {

namespace {

// Reads the first "model name" line of /proc/cpuinfo, so one processor's entry stands for the
// whole machine. Where the file can't be opened, or holds no such line, the loop ends without a
// match and the result is "unknown".
std::string cpu_model()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            // The value starts two characters after the colon, past the space. The length test
            // keeps substr from throwing on a line that ends at its colon: with colon + 2 equal to
            // the size, substr still gives an empty string.
            if (colon != std::string::npos && colon + 2 <= line.size())
                return line.substr(colon + 2);
        }
    }
    return "unknown";
}

// The format gives 20 characters, which fit the 32-byte buffer with their terminator. gmtime
// returns a pointer to storage shared within the process, so the text is formatted from it at
// once.
std::string utc_date()
{
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

// Formats a table cell. A case that did not run reaches here as NaN, directly or through a ratio
// or difference computed from it, and becomes "n/a", so the tables need no test of their own for
// it.
std::string number(double value, int digits = 2)
{
    if (std::isnan(value))
        return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// A comparison with NaN is false, so `met` alone would report a goal as missed when its case was
// filtered out. Testing the figures `a` and `b` first turns that into "n/a".
std::string verdict(bool met, double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return "n/a";
    return met ? "met" : "**missed**";
}

// The console table as usual, and every counter kept (in ns) for the summary:
// the median when repetitions were asked for, else the fastest repetition.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Plain text without colour codes, so that the output can be kept as it is.
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    // Runs after a benchmark finishes, with its repetitions or their aggregates. The base class
    // prints them as usual, then the counters are stored by case name for the summary.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A failed run has no valid counters, and a stored zero would win as the fastest time.
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Of the aggregates only the median is kept; a mean or a standard deviation stored
            // under the same key would pass for a time.
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            for (const auto& counter : run.counters) {
                // run_name carries no aggregate suffix, so a median and its single repetitions
                // share one key, for example "still/economy_plain/64 ns/sample".
                const std::string key = run.run_name.str() + " " + counter.first;
                // The counters hold seconds: 2.5e-9 is stored as 2.5.
                const double ns = counter.second.value * 1e9;
                if (median)
                    m_median[key] = ns;
                else if (m_fastest.count(key) == 0 || ns < m_fastest[key])
                    m_fastest[key] = ns;
            }
        }
    }

    // The library calls this once after the last case. The summary has to wait until then because
    // its ratios combine figures from different cases.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        print_summary(GetOutputStream());
    }

private:
    // Looks up one figure by case name and counter, preferring the median over the fastest
    // repetition. A case that was not run, for example because of a benchmark filter, gives NaN,
    // which carries through the arithmetic of the tables. The name must match the registered one
    // exactly, or the cell reads "n/a".
    double get(const std::string& name, const char* counter) const
    {
        const std::string key = name + " " + counter;
        if (auto it = m_median.find(key); it != m_median.end())
            return it->second;
        if (auto it = m_fastest.find(key); it != m_fastest.end())
            return it->second;
        return NAN;
    }
    double per_sample(const std::string& name) const { return get(name, "ns/sample"); }

    void print_summary(std::ostream& out) const;
    void print_units(std::ostream& out) const;

    // Both are in ns and keyed by case name, a space and the counter's name. With repetitions a
    // case can be in both maps, and get() then takes the median.
    std::map<std::string, double> m_fastest, m_median;
};

// Fast Modulation on each batch unit this CPU runs (the unit/ cases, 1024-frame
// blocks): moving against still and against the plain implementation, and
// each unit against the fastest.
void SummaryReporter::print_units(std::ostream& out) const
{
    out << "\n### Fast Modulation on each batch unit (goals: a control moving every sample "
           "<= 2.5x still and >= 6x faster than the plain implementation in plain units, "
           "<= 3x still in 0-10 V; SSE2 within 1.6x of the fastest unit)\n\n"
        << "Each row's unit chosen for its cases (unit/<unit>/...). \"x Economy still\": the "
           "moving case against Economy's still filter in the same input mode (no unit: it "
           "designs once), the floor a Fast still filter can reach (no goal).\n\n"
        << "| unit | routine | response | batch design ns/design | still | moving | x still "
           "| Economy still | x Economy still | x faster than plain | x fastest unit | goals |\n"
        << "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const char* r : {"fast_plain", "fast_volts"}) {
        // Selects both the Economy baseline in the same input mode and the goals that apply to the
        // row.
        const bool volts = std::string(r) == "fast_volts";
        for (const char* response : {"lp", "shelf"}) {
            const std::string tail = std::string("/moving/") + r + "/" + response + "/every_sample/1024";
            // The fastest unit must be known before the first row is printed, hence two loops over
            // the units. It starts as NaN, meaning nothing measured yet. Units without a figure
            // are passed over, since a NaN handed to std::min could stick as the result.
            double fastest = NAN;
            for (const veltrane::batch::UnitRow& u : veltrane::batch::units) {
                const double t = per_sample(std::string("unit/") + u.name + tail);
                if (!std::isnan(t))
                    fastest = std::isnan(fastest) ? t : std::min(fastest, t);
            }
            const double plain = per_sample(std::string("plain_impl/") + response + "/every_sample/1024");
            for (const veltrane::batch::UnitRow& u : veltrane::batch::units) {
                const std::string prefix = std::string("unit/") + u.name;
                const double moving = per_sample(prefix + tail);
                // No moving figure for this unit, so it gets no row at all instead of a row of
                // "n/a".
                if (std::isnan(moving))
                    continue;
                const double still = per_sample(prefix + "/still/" + r + "/1024");
                // The batch design cases are named by filter type, so the response "shelf" is
                // looked up as "low_shelf".
                const double design = get(prefix + "/batch_design/" +
                                              (std::string(response) == "lp" ? "lp" : "low_shelf"),
                                          "ns/design");
                const double economy = per_sample(std::string(volts ? "still/economy_volts/1024"
                                                                    : "still/economy_plain/1024"));
                const double x_still = moving / still;
                const double x_plain = plain / moving;
                const double x_fastest = moving / fastest;
                const bool sse2 = std::string(u.name) == "sse2";
                // The volts rows need only x_still <= 3; the plain rows need both x_still <= 2.5
                // and x_plain >= 6. SSE2 must also stay within 1.6 of the fastest unit. With still
                // 2.0, moving 4.8 and plain 30 ns, the ratios are 2.4 and 6.25, so the goal is
                // met; for SSE2 with a fastest unit at 2.9 ns, 4.8 / 2.9 is 1.66 and it is missed.
                const bool met = (volts ? x_still <= 3.0 : x_still <= 2.5 && x_plain >= 6.0) &&
                                 (!sse2 || x_fastest <= 1.6);
                out << "| " << u.name << " | " << r << " | " << response << " | " << number(design)
                    << " | " << number(still) << " | " << number(moving) << " | " << number(x_still)
                    << " | " << number(economy) << " | " << number(moving / economy)
                    << " | " << number(x_plain) << " | " << number(x_fastest) << " | "
                    << (std::string(u.name) == "one_lane" ? std::string("(no goal)")
                                                          : verdict(met, moving, still))
                    << " |\n";
            }
        }
    }
}

// Writes the tables from the stored figures alone and runs nothing. The case names are assembled
// here from their parts, so renaming a registered case means changing the matching string here
// too, or its cells turn into "n/a".
void SummaryReporter::print_summary(std::ostream& out) const
{
    const char* blocks[] = {"64", "1024"};
    out << "\n## Summary\n\n"
        << "CPU: " << cpu_model() << ", " << utc_date() << ". Times in ns. Batch unit of the "
        << "cases not named by unit: " << veltrane::batch::chosen().name << ".\n\n";

    out << "### Still controls against the floor (goal: Economy and Custom <= 1.25x)\n\n"
        << "| routine | block | ns/sample | floor ns/sample | x floor | goal |\n"
        << "|---|---:|---:|---:|---:|---|\n";
    const char* still_routines[] = {"economy_plain", "economy_volts", "economy_custom",
                                    "fast_custom",   "fast_plain",    "fast_volts"};
    for (const char* r : still_routines) {
        // rfind with position 0 tests for a prefix. The Economy routines and fast_custom have the
        // goal; fast_plain and fast_volts are listed for comparison only.
        const bool has_goal = std::string(r).rfind("fast_", 0) != 0 || std::string(r) == "fast_custom";
        for (const char* b : blocks) {
            const double t = per_sample(std::string("still/") + r + "/" + b);
            const double f = per_sample(std::string("floor/") + b);
            const double ratio = t / f;
            out << "| " << r << " | " << b << " | " << number(t) << " | " << number(f) << " | "
                << number(ratio) << " | "
                << (has_goal ? verdict(ratio <= 1.25, t, f) : std::string("(no goal)")) << " |\n";
        }
    }

    out << "\n### A control changing every sample: Fast against the plain implementation "
           "(goal: >= 5x faster)\n\n"
        << "Batch unit: " << veltrane::batch::chosen().name << ".\n\n"
        << "| routine | response | block | ns/sample | plain ns/sample | speed-up | goal |\n"
        << "|---|---|---:|---:|---:|---:|---|\n";
    for (const char* r : {"fast_plain", "fast_volts"})
        for (const char* response : {"lp", "shelf"})
            for (const char* b : blocks) {
                const double t = per_sample(std::string("moving/") + r + "/" + response +
                                            "/every_sample/" + b);
                const double p = per_sample(std::string("plain_impl/") + response +
                                            "/every_sample/" + b);
                // Plain time over Fast time, so larger is better, unlike the other ratios: 30 ns
                // against 5 ns is a speed-up of 6.
                const double speedup = p / t;
                out << "| " << r << " | " << response << " | " << b << " | " << number(t)
                    << " | " << number(p) << " | " << number(speedup) << " | "
                    << verdict(speedup >= 5.0, t, p) << " |\n";
            }

    print_units(out);

    out << "\n### A control changing every block: Economy (goal: <= 1.3x still in 64-frame blocks)\n\n"
        << "The cost of a redesign is the block's time less the still block's.\n\n"
        << "| routine | response | block | ns/sample | x floor | x still | ns per redesign | goal |\n"
        << "|---|---|---:|---:|---:|---:|---:|---|\n";
    for (const char* r : {"economy_plain", "economy_volts"})
        for (const char* response : {"lp", "shelf"})
            for (const char* b : blocks) {
                const double t = per_sample(std::string("moving/") + r + "/" + response +
                                            "/every_block/" + b);
                const double still = per_sample(std::string("still/") + r + "/" + b);
                // One redesign is spread over the block, so its cost is the difference per sample
                // times the frames. At 3.0 ns moving and 2.5 ns still, 64 frames give 0.5 * 64 =
                // 32 ns, and 3.0 / 2.5 = 1.2 meets the goal. Over 1024 frames the same 32 ns adds
                // only about 0.03 ns per sample, too little to measure well, so that cell stays
                // empty.
                const bool has_goal = std::string(b) == "64";
                out << "| " << r << " | " << response << " | " << b << " | " << number(t)
                    << " | " << number(t / per_sample(std::string("floor/") + b)) << " | "
                    << number(t / still) << " | "
                    << (has_goal ? number((t - still) * std::stod(b)) : std::string("")) << " | "
                    << (has_goal ? verdict(t / still <= 1.3, t, still) : std::string("(no goal)"))
                    << " |\n";
            }

    out << "\n### Fast Modulation still against Economy still (goal: <= 1.05x)\n\n"
        << "| routine | unit | block | ns/sample | Economy ns/sample | x Economy | goal |\n"
        << "|---|---|---:|---:|---:|---:|---|\n";
    for (const char* r : {"plain", "volts"}) {
        for (const char* b : blocks) {
            const double t = per_sample(std::string("still/fast_") + r + "/" + b);
            const double e = per_sample(std::string("still/economy_") + r + "/" + b);
            out << "| fast_" << r << " | " << veltrane::batch::chosen().name << " | " << b << " | "
                << number(t) << " | " << number(e) << " | " << number(t / e) << " | "
                << verdict(t / e <= 1.05, t, e) << " |\n";
        }
        // The unit cases run 1024-frame blocks.
        for (const auto& u : veltrane::batch::units) {
            const double t = per_sample(std::string("unit/") + u.name + "/still/fast_" + r + "/1024");
            // Written as a negated comparison so that it also catches NaN, for which t <= 0.0
            // would be false.
            if (!(t > 0.0))
                continue;  // not run on this CPU
            const double e = per_sample(std::string("still/economy_") + r + "/1024");
            out << "| fast_" << r << " | " << u.name << " | 1024 | " << number(t) << " | "
                << number(e) << " | " << number(t / e) << " | " << verdict(t / e <= 1.05, t, e)
                << " |\n";
        }
    }

    out << "\n### design_coefficients alone (goal: < 25 ns per call)\n\n"
        << "The design of one frame, plain scalar code: no batch unit runs it.\n\n"
        << "| type | ns/call | goal |\n|---|---:|---|\n";
    for (veltrane::FilterType type : veltrane::designed_types) {
        const char* key = veltrane::row_of(type).key;
        // The type's table key doubles as the last part of the case name. The goal is an absolute
        // time, not a ratio, so the one figure is passed to verdict() twice.
        const double t = get(std::string("design/") + key, "ns/call");
        out << "| " << key << " | " << number(t) << " | " << verdict(t < 25.0, t, t) << " |\n";
    }

    out << "\n### Other calls (no goal)\n\n"
        << "The updates inside fast_volts and fast_plain on the batch unit "
        << veltrane::batch::chosen().name << "; the rest design one frame or none.\n\n"
        << "| case | ns |\n|---|---:|\n";
    for (const char* response : {"lp", "shelf"})
        out << "| one 0-10 V update, " << response << " (one-frame Economy call), per call | "
            << number(get(std::string("volts_update/") + response, "ns/call")) << " |\n";
    // With a control changing at every sample there is one update per sample, so the difference of
    // two per-sample times is already the cost per update: 6.0 moving less 2.0 still is 4.0 ns.
    for (const char* response : {"lp", "shelf"})
        out << "| one 0-10 V update inside fast_volts, " << response
            << " (every sample less still), per update | "
            << number(per_sample(std::string("moving/fast_volts/") + response +
                                 "/every_sample/1024") -
                      per_sample("still/fast_volts/1024"))
            << " |\n";
    for (const char* response : {"lp", "shelf"})
        out << "| one plain-unit update inside fast_plain, " << response
            << " (every sample less still), per update | "
            << number(per_sample(std::string("moving/fast_plain/") + response +
                                 "/every_sample/1024") -
                      per_sample("still/fast_plain/1024"))
            << " |\n";
    for (const char* b : blocks)
        out << "| process_with_sleep, block " << b << ", per sample | "
            << number(per_sample(std::string("sleep/") + b)) << " |\n";
    out << "| plain implementation, lp, still, block 1024, per sample | "
        << number(per_sample("plain_impl/lp/still/1024")) << " |\n";

    out << "\n### Events per block (goal: flat cost per event in time order)\n\n"
        << "One event every two frames; ns/event is the block's time less that of a "
           "block of the same size without events, divided by the events.\n\n"
        << "| order | events | frames | ns/block | ns/event |\n|---|---:|---:|---:|---:|\n";
    // The cost per event is tracked across the counts of one order. These four start as NaN, so an
    // order whose cases were not run ends in "n/a" rows.
    for (const char* order : {"time_order", "reverse_order", "shuffled"}) {
        double lowest = NAN, highest = NAN, first = NAN, last = NAN;
        for (int32_t count : event_counts) {
            // The block without events is the baseline, not a row, and would divide by zero below.
            if (count == 0)
                continue;
            const std::string frames = std::to_string(event_block_frames(count));
            const double block =
                get(std::string("events/") + order + "/" + std::to_string(count), "ns/block");
            // The baseline has the same number of frames, so the filtering itself cancels out:
            // 1500 ns with 8 events against 300 ns without gives 1200 / 8 = 150 ns per event.
            const double empty = get("events/none/" + frames, "ns/block");
            const double each = (block - empty) / count;
            // With a list that starts at 0 this picks the one-event row, the "1" in the label
            // "over 1" below. If no count matches, `first` stays NaN and the ratio prints as
            // "n/a".
            if (count == event_counts.front() + 1)
                first = each;
            // Overwritten on each pass, so after the loop it belongs to the last nonzero count in
            // the list. The label below names event_counts.back(), so the list has to end with its
            // largest count for the ratio to show growth.
            last = each;
            if (!std::isnan(each)) {
                lowest = std::isnan(lowest) ? each : std::min(lowest, each);
                highest = std::isnan(highest) ? each : std::max(highest, each);
            }
            out << "| " << order << " | " << count << " | " << frames << " | " << number(block)
                << " | " << number(each) << " |\n";
        }
        // Both ratios are near 1 when the cost per event is flat. The first compares the two ends
        // of the list; the second also shows a bump in between.
        out << "| " << order << " | per event, " << event_counts.back() << " over 1 | | | "
            << number(last / first) << " |\n"
            << "| " << order << " | per event, highest over lowest | | | "
            << number(highest / lowest) << " |\n";
    }
    out << std::flush;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, so whatever is left afterwards is unknown and
    // ends the program with status 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The cases must be registered before the run starts, since the library runs only what it
    // knows by then. The summary finds figures by name, so the order of these calls does not
    // affect its tables.
    bench::register_baseline_cases();
    bench::register_module_cases();
    bench::register_event_cases();
    bench::register_scope_cases();
    bench::SummaryReporter reporter;
    // Passing a reporter replaces the default console one. It stays owned here and must outlive
    // the run, which calls its ReportRuns as cases finish and its Finalize, and so the summary, at
    // the end.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
