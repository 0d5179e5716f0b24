/*
 * Builds the station graph that the repeat editor plots from the readings of one station.
 * graph_kind turns the graph combo's code and the data type into a kind, and station_graph takes
 * the title and labels from texts_of before calling that kind's builder. Each builder fills one
 * series per reading, and may add a mean series or, for decay graphs, fitted curves and a line
 * reference decay. It then sets the axes from the preference limits or from the data's extremes.
 * Null and non-finite values become NaN, so extremes, means and fits skip them.
 * station_graph_context gathers the line and survey facts once for every build.
 */
#include "qc/repeat_graph.h"

#include "processing/decay.h"
#include "processing/geometry.h"

#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The most intervals nice_axis_limits may divide an axis into.
constexpr int kMaxIntervals = 8;

// Variable indices of the line arrays.
constexpr int kVarChannel = 0;        // time domain: the selected channel; complex: PHI_1
constexpr int kVarSecond = 1;         // total chargeability / decoupled phase
constexpr int kVarAppRes = 2;
constexpr int kVarCurrent = 5;
constexpr int kVarBaseFrequency = 14;
constexpr int kVarPrimaryVoltage = 15;  // time domain
constexpr int kVarMag1 = 19;            // complex: MAG_1, then MAG_3 .. MAG_9 at 20 .. 23
constexpr int kVarPhi1 = 24;            // complex: PHI_1 .. PHI_9 at 24 .. 28
constexpr int kVarRxId = 29;

// kNullValue and non-finite values both become NaN, which every later step treats as a missing
// point.
double value_or_nan(float v) {
    return (static_cast<double>(v) == kNullValue || !std::isfinite(v)) ? kNaN : static_cast<double>(v);
}

bool is_time(const StationGraphContext& c) { return is_time_domain(c.data_type); }

// Ends that are equal leave no range: 5 % of the value either side, or half
// a unit either side of zero.
void widen_equal(double& lower, double& upper) {
    if (lower != upper) return;
    double d = std::fabs(lower) * 0.05;
    if (d == 0) d = 0.5;
    lower -= d;
    upper += d;
}

// Widens equal ends, then lets nice_axis_limits round the ends outward and pick the step.
GraphAxis nice_axis(double lower, double upper) {
    widen_equal(lower, upper);
    GraphAxis a;
    a.lower = lower;
    a.upper = upper;
    a.step = nice_axis_limits(lower, upper, kMaxIntervals, a.lower, a.upper);
    return a;
}

// Smallest and largest finite value of the series' x or y.
struct Extremes {
    // Starts inverted (+inf, -inf), so any() stays false until a finite value arrives.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        if (!std::isfinite(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool any() const { return lo <= hi; }
};

Extremes extremes(const std::vector<GraphSeries>& series, bool of_x) {
    Extremes e;
    for (const GraphSeries& s : series)
        for (double v : of_x ? s.x : s.y) e.add(v);
    return e;
}

// The form's limits when auto-scale is off, else the extremes (-1 .. 1 when
// there is no value).
void range_of(const AxisLimits& limits, const Extremes& e, double& lo, double& hi) {
    // With auto-scale off the form's limits win even when the data fall outside them.
    if (!limits.auto_scale) {
        lo = limits.minimum;
        hi = limits.maximum;
    } else if (e.any()) {
        lo = e.lo;
        hi = e.hi;
    } else {
        lo = -1;
        hi = 1;
    }
}

// The mean of each point over the readings' series (NaN where none holds a value).
GraphSeries mean_series(const std::vector<GraphSeries>& series, bool parametric) {
    GraphSeries m;
    m.parametric = parametric;
    const std::size_t points = series.empty() ? 0 : series.front().x.size();
    for (std::size_t k = 0; k < points; ++k) {
        double sx = 0, sy = 0;
        int count = 0;
        for (const GraphSeries& s : series) {
            if (!std::isfinite(s.y[k]) || !std::isfinite(s.x[k])) continue;
            sx += s.x[k];
            sy += s.y[k];
            ++count;
        }
        m.x.push_back(count ? sx / count : (series.front().x[k]));
        m.y.push_back(count ? sy / count : kNaN);
    }
    return m;
}

// True only when two or more series have a finite y at the same point; one reading alone never
// gets a mean.
bool some_point_holds_several(const std::vector<GraphSeries>& series) {
    if (series.size() < 2) return false;
    for (std::size_t k = 0; k < series.front().y.size(); ++k) {
        int count = 0;
        for (const GraphSeries& s : series)
            if (std::isfinite(s.y[k])) ++count;
        if (count > 1) return true;
    }
    return false;
}

// The readings the decay, spectral and phase graphs draw.
std::vector<int> plotted_readings(const RepeatEditor& editor, bool include_skipped, bool raw_only) {
    std::vector<int> out;
    for (int i = 0; i < editor.reading_count(); ++i) {
        // include_skipped keeps every reading; otherwise raw_only keeps the readings whose data
        // type is "RAW", and the rest keep the ticked ones.
        const bool keep = include_skipped || (raw_only ? editor.codes(i).data_type == "RAW" : editor.ticked(i));
        if (keep) out.push_back(i);
    }
    return out;
}

struct GraphTexts {
    // Null for the channel graph, whose title is the channel label.
    const char* name;     // the title's name part, with its trailing blank
    std::string caption;
    std::string x_label, y_label;
};

GraphTexts texts_of(int code, GraphKind kind, const StationGraphContext& c) {
    const bool time = is_time(c);
    switch (kind) {
    case GraphKind::current:
        return time ? GraphTexts{"App Resistivity vs Tx Current ", "App Res(ohm.m) vs Tx I (mA)", "Tx I (mA)", "App Res(ohm.m)"}
                    : GraphTexts{"App Resistivity vs Tx Current ", "App Res(ohm.m) vs Tx I (A)", "Tx I (A)", "App Res(ohm.m)"};
    case GraphKind::decay:
        // The windows hold chargeabilities (mV/V), not signals.
        return {"Time Decay Plot ", "Time(ms) vs Chargeability(mV/V)", "Time(ms)", "Chargeability(mV/V)"};
    case GraphKind::spectral:
        return {"Spectral Plot ", "Real(uV) vs Imag(uV) (NB Imag -ve up , add 1000 to Real)", "Real(uV) - 1000",
                "Imag(uV)"};
    case GraphKind::phase:
        return {"Phase Plot ", "Frequency(Hz) vs Phase(mrad)", "Frequency(Hz)", "Phase(mrad)"};
    case GraphKind::value:
        break;
    }
    // Value graphs: apparent resistivity by code; time domain then channel, total chargeability,
    // else Vp; complex then raw phase, else decoupled phase.
    if (code == kGraphAppRes) return {"Apparent Resistivity ", "Reading vs App Res(Ohm.m)", "Reading", "App Res(Ohm.m)"};
    if (time) {
        if (code == kGraphChannel)
            return {nullptr, "Reading vs " + c.channel_label + "(mV/V)", "Reading", c.channel_label + " (mV/V)"};
        if (code == kGraphTotalChargeability)
            return {"Total Chargeability ", "Reading vs Total Chargeability(mV/V)", "Reading", "Total Chargeability(mV/V)"};
        return {"Vp ", "Reading vs Vp (mV)", "Reading", "Vp (mV)"};
    }
    if (code == kGraphRawPhase) return {"Raw Phase ", "Reading vs Raw Phase(mrad)", "Reading", "Raw Phase(mrad)"};
    return {"Decoupled Phase ", "Reading vs Decoupled Phase(mrad)", "Reading", "Decoupled Phase(mrad)"};
}

std::string title_of(const GraphTexts& t, int code, GraphKind kind, const StationGraphContext& c) {
    // Time-domain titles carry no station text. Otherwise the current and apparent resistivity
    // titles keep only the first 46 characters of the station text.
    std::string name = t.name ? t.name : c.channel_label + " ";
    if (is_time(c)) return name;
    const std::string station = station_graph_text(c);
    const bool cut = kind == GraphKind::current || code == kGraphAppRes;
    return name + (cut ? station.substr(0, 46) : station);
}

// The value graph's variable and the form's limits for it.
int value_variable(int code, bool time) {
    // Code 1 reads variable 0 and code 2 variable 1; any other code reads Vp in time domain and
    // apparent resistivity otherwise.
    if (code == kGraphAppRes) return kVarAppRes;
    if (code == 1) return kVarChannel;
    if (code == 2) return kVarSecond;
    return time ? kVarPrimaryVoltage : kVarAppRes;
}

const AxisLimits* value_limits(int code, bool time, const Preferences& p) {
    if (code == kGraphAppRes) return &p.resistivity;
    if (code == 1) return time ? &p.mask_channel : &p.raw_phase;
    if (code == 2) return time ? &p.total_chargeability : &p.decoupled_phase;
    // With no limits the caller passes a default-constructed AxisLimits.
    return nullptr;  // Vp: always its own extremes
}

void build_value_graph(RepeatGraph& g, const RepeatEditor& editor, const StationGraphContext& c,
                       const Preferences& prefs) {
    const bool time = is_time(c);
    const int variable = value_variable(g.code, time);
    Extremes e;
    // One single-point series per reading at x = reading number from 1, whatever its code, so
    // skipped readings show too.
    for (int i = 0; i < editor.reading_count(); ++i) {
        GraphSeries s;
        s.reading = i;
        s.x = {static_cast<double>(i + 1)};
        s.y = {value_or_nan(editor.reading(i).values[variable])};
        e.add(s.y[0]);
        g.series.push_back(std::move(s));
    }
    double lo = 0, hi = 0;
    const AxisLimits automatic{};
    const AxisLimits* limits = value_limits(g.code, time, prefs);
    range_of(limits ? *limits : automatic, e, lo, hi);
    g.y = value_axis(lo, hi, time);
    // The x axis runs from 0 to count + 1 so no point sits on the frame; 4 readings give 0 to 5
    // with step 1.
    g.x.lower = 0;
    g.x.upper = editor.reading_count() + 1;
    g.x.step = 1;
    g.points_only = true;
}

void build_current_graph(RepeatGraph& g, const RepeatEditor& editor, const StationGraphContext& c,
                         const Preferences& prefs) {
    const bool time = is_time(c);
    // The caption names milliamperes for time-domain surveys; the column holds amperes.
    const double scale = time ? 1000.0 : 1.0;
    for (int i = 0; i < editor.reading_count(); ++i) {
        GraphSeries s;
        s.reading = i;
        s.x = {value_or_nan(editor.reading(i).values[kVarCurrent]) * scale};
        s.y = {value_or_nan(editor.reading(i).values[kVarAppRes])};
        // A missing current leaves no x, so the resistivity is dropped too.
        if (!std::isfinite(s.x[0])) s.y[0] = kNaN;  // a point needs both values
        g.series.push_back(std::move(s));
    }
    const Extremes ex = extremes(g.series, true), ey = extremes(g.series, false);
    double lo = 0, hi = 0;
    // The resistivity preference sets y; x always fits the currents' extremes.
    range_of(prefs.resistivity, ey, lo, hi);
    g.y = value_axis(lo, hi, time);
    range_of(AxisLimits{}, ex, lo, hi);
    g.x = nice_axis(lo, hi);
    g.points_only = true;
}

double window_centre(const WindowTable& table, int w) {
    // Example: a window starting at 10 with width 4 is centred at 12; outside the table the window
    // number itself is used.
    if (w < 0 || w >= table.count()) return w;  // no table: the window number stands in
    return table.window_start(w) + table.width(w) / 2.0;
}

// A reading's windows by window number, as the decay fit takes them, into
// m (sized to the table's window count), so one buffer serves a whole line.
void reading_windows(const LineRow& r, const WindowRange& windows, std::vector<double>& m) {
    const std::size_t count = m.size();
    // m is indexed by absolute window number, so windows absent from the row stay kNullValue.
    std::fill(m.begin(), m.end(), kNullValue);
    // Window w sits at slot kFirstWindowSlot + (w - first), so the last window is clipped to the
    // slots the row holds.
    const int last = std::min(windows.last, windows.first + (kWindowSlotEnd - 1 - kFirstWindowSlot));
    for (int w = std::max(windows.first, 0); w <= last && w < static_cast<int>(count); ++w) {
        const float v = r.values[static_cast<std::size_t>(kFirstWindowSlot + (w - windows.first))];
        if (std::isfinite(v)) m[static_cast<std::size_t>(w)] = v;
    }
}

// Points of a curve over [lo, hi]: evenly spaced on the axis it is drawn on.
std::vector<double> curve_times(double lo, double hi, bool log_axis) {
    constexpr int kPoints = 48;
    std::vector<double> t;
    // Empty unless 0 < lo < hi, since a log spacing needs positive ends.
    if (!(lo > 0) || !(hi > lo)) return t;
    for (int i = 0; i < kPoints; ++i) {
        const double f = static_cast<double>(i) / (kPoints - 1);
        // A log axis spaces points geometrically: from 1 to 100 the middle point is 10.
        t.push_back(log_axis ? lo * std::pow(hi / lo, f) : lo + (hi - lo) * f);
    }
    return t;
}

// A logarithmic axis fitted to the positive values of the series (x or y),
// with a small margin in decades on each side so that no point sits on the
// frame; false when there is none.
bool log_axis(const std::vector<GraphSeries>& series, bool x, const AxisLimits* limits, GraphAxis& axis) {
    double lo = std::numeric_limits<double>::infinity(), hi = 0;
    // Preference limits are used only when auto-scale is off and both ends are positive and
    // ordered; otherwise the positive finite values decide.
    if (limits && !limits->auto_scale && limits->minimum > 0 && limits->maximum > limits->minimum) {
        lo = limits->minimum;
        hi = limits->maximum;
    } else {
        for (const GraphSeries& s : series)
            for (double v : x ? s.x : s.y)
                if (std::isfinite(v) && v > 0) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
    }
    if (!(hi > 0)) return false;
    const double decades = std::log10(hi) - std::log10(lo);
    // At least 0.05 of a decade either side. Example: 1 to 1000 spans 3 decades, so the margin is
    // 0.15 and the axis runs from about 0.708 to about 1413.
    const double margin = std::max(0.05 * decades, 0.05);
    axis.lower = std::pow(10.0, std::log10(lo) - margin);
    axis.upper = std::pow(10.0, std::log10(hi) + margin);
    axis.step = 10;
    axis.logarithmic = true;
    return true;
}

void build_decay_graph(RepeatGraph& g, const RepeatEditor& editor, const StationGraphContext& c,
                       const Preferences& prefs) {
    // l is clipped to the window slots a row holds; a range with no window draws nothing.
    const int f = c.windows.first, l = std::min(c.windows.last, f + (kWindowSlotEnd - 1 - kFirstWindowSlot));
    if (l < f) return;
    int first = f, last = l;
    // A last_window at or below the first window means no upper limit. Example: windows 1..20 with
    // the preference 3..10 draw 3..10, and with last_window 0 they draw 3..20.
    if (prefs.limit_windows) {
        first = std::max(prefs.first_window, f);
        last = prefs.last_window <= f ? l : std::min(prefs.last_window, l);
        first = std::min(first, last);
    }
    std::vector<double> centres;
    for (int w = first; w <= last; ++w) centres.push_back(window_centre(c.window_table, w));

    const std::vector<int> readings = plotted_readings(editor, prefs.plot_skipped, false);
    for (int i : readings) {
        GraphSeries s;
        s.reading = i;
        s.x = centres;
        for (int w = first; w <= last; ++w)
            s.y.push_back(value_or_nan(editor.reading(i).values[kFirstWindowSlot + (w - f)]));
        g.series.push_back(std::move(s));
    }
    if (g.series.empty()) return;
    if (some_point_holds_several(g.series)) g.series.push_back(mean_series(g.series, false));

    // Each reading's fitted decay, over the plotted windows' span, and the
    // line's reference decay at the mean total of the readings drawn.
    const std::vector<double> table_centres = window_centres(c.window_table);
    // Only positive centres set the curve span; with none, curve_times is empty and no fitted
    // curve is drawn.
    double span_lo = std::numeric_limits<double>::infinity(), span_hi = 0;
    for (double t : centres)
        if (t > 0) {
            span_lo = std::min(span_lo, t);
            span_hi = std::max(span_hi, t);
        }
    const std::vector<double> times = curve_times(span_lo, span_hi, c.log_log);
    double total_sum = 0;
    int total_count = 0;
    std::vector<GraphSeries> curves;
    std::vector<double> m(table_centres.size());
    for (int i : readings) {
        const LineRow& r = editor.reading(i);
        reading_windows(r, c.windows, m);
        const DecayFit fit = fit_decay(table_centres, m.data(), m.size());
        if (fit.fitted() && !times.empty()) {
            GraphSeries s;
            s.reading = i;
            s.role = SeriesRole::fit;
            s.x = times;
            // The fit is a power law: amplitude * t^-exponent.
            for (double t : times) s.y.push_back(fit.amplitude * std::pow(t, -fit.exponent));
            curves.push_back(std::move(s));
        }
        // Only positive totals feed the mean that scales the reference decay.
        const double total = value_or_nan(r.values[kVarSecond]);
        if (std::isfinite(total) && total > 0) {
            total_sum += total;
            ++total_count;
        }
    }
    if (total_count > 0 && !c.reference_decay.empty()) {
        GraphSeries s;
        s.role = SeriesRole::reference;
        const double scale = total_sum / total_count;
        for (int w = first; w <= last; ++w) {
            const double shape = w >= 0 && w < static_cast<int>(c.reference_decay.size())
                                     ? c.reference_decay[static_cast<std::size_t>(w)] : kNullValue;
            s.x.push_back(window_centre(c.window_table, w));
            // Windows with no positive reference shape get NaN; the curve is kept only when some
            // window holds a value.
            s.y.push_back(shape > 0 ? shape * scale : kNaN);
        }
        if (std::any_of(s.y.begin(), s.y.end(), [](double v) { return std::isfinite(v); }))
            curves.push_back(std::move(s));
    }
    for (GraphSeries& s : curves) g.series.push_back(std::move(s));

    // Both axes must go logarithmic or neither does; g.x is reset because the first call may
    // already have changed it.
    if (c.log_log && log_axis(g.series, true, nullptr, g.x) && log_axis(g.series, false, &prefs.decay, g.y)) return;
    g.x = GraphAxis{};
    double lo = centres.front(), hi = centres.back();
    // A single window would give equal ends, so the axis spans that window's width.
    if (lo == hi && first < c.window_table.count()) {
        lo -= c.window_table.width(first) / 2.0;
        hi += c.window_table.width(first) / 2.0;
    }
    g.x = nice_axis(lo, hi);
    range_of(prefs.decay, extremes(g.series, false), lo, hi);
    g.y = decay_axis(lo, hi);
}

// A reading's five harmonics normalised to the fundamental's real part:
// the fundamental at 1000 on the real axis.
GraphSeries spectral_series(const LineRow& r) {
    // Phases are stored in milliradians and are turned into radians here.
    double mag[5], phi[5];
    bool has[5];
    for (int h = 0; h < 5; ++h) {
        mag[h] = value_or_nan(r.values[kVarMag1 + h]);
        phi[h] = value_or_nan(r.values[kVarPhi1 + h]) / 1000.0;
        has[h] = std::isfinite(mag[h]) && std::isfinite(phi[h]);
    }
    auto re = [&](int h) { return has[h] ? mag[h] * std::cos(phi[h]) : 0.0; };
    double n = re(0);
    // The fundamental's real part is the divisor; when it is near zero the harmonics' real parts
    // are combined instead, and 1 is used if that is near zero too.
    if (std::fabs(n) < 0.000001) {
        n = (n + re(1) + re(2) + re(3) + re(4)) / 4;
        if (std::fabs(n) < 0.000001) n = 1;
    }
    GraphSeries s;
    s.parametric = true;
    for (int h = 0; h < 5; ++h) {
        if (!has[h]) {
            s.x.push_back(kNaN);
            s.y.push_back(kNaN);
            continue;
        }
        // Example: a fundamental of magnitude 2 at phase 0 gives divisor 2; a harmonic of
        // magnitude 1 at phase 0 then plots at real 500, so x = -500 and y = 0.
        const double real = h == 0 ? 1000.0 : 1000.0 * mag[h] * std::cos(phi[h]) / n;
        s.x.push_back(real - 1000.0);
        s.y.push_back(1000.0 * mag[h] * std::sin(phi[h]) / n);
    }
    return s;
}

void build_spectral_graph(RepeatGraph& g, const RepeatEditor& editor, const Preferences& prefs) {
    for (int i : plotted_readings(editor, prefs.plot_skipped, false)) {
        GraphSeries s = spectral_series(editor.reading(i));
        s.reading = i;
        g.series.push_back(std::move(s));
    }
    if (g.series.empty()) return;
    // Every spectral graph with two or more readings gets a mean, whether or not their points
    // overlap.
    if (g.series.size() > 1) g.series.push_back(mean_series(g.series, true));
    AxisLimits real = prefs.spectral_real, imag = prefs.spectral_imag;
    imag.auto_scale = real.auto_scale;  // one switch for the spectral plot
    double lo = 0, hi = 0;
    range_of(real, extremes(g.series, true), lo, hi);
    g.x = nice_axis(lo, hi);
    range_of(imag, extremes(g.series, false), lo, hi);
    g.y = nice_axis(lo, hi);
    g.y.reversed = true;  // the caption's "Imag -ve up"
}

void build_phase_graph(RepeatGraph& g, const RepeatEditor& editor, const StationGraphContext& c,
                       const Preferences& prefs) {
    double top = 0;
    bool one_frequency = true;
    // Unless skipped readings are plotted, only readings whose data type is "RAW" are drawn.
    for (int i : plotted_readings(editor, prefs.plot_skipped, true)) {
        const LineRow& r = editor.reading(i);
        double f = value_or_nan(r.values[kVarBaseFrequency]);
        // The frequency comes from the reading, then the line, then 1.
        if (!(f > 0)) f = c.base_frequency;
        if (!(f > 0)) f = 1;  // no frequency known: the harmonic numbers
        GraphSeries s;
        s.reading = i;
        // Variable 1 sits at 0 Hz, then PHI_1 onwards at the fundamental and its odd harmonics: f
        // = 4 gives 0, 4, 12, 20, 28, 36.
        s.x = {0, f, 3 * f, 5 * f, 7 * f, 9 * f};
        s.y.push_back(value_or_nan(r.values[kVarSecond]));
        for (int h = 0; h < 5; ++h) s.y.push_back(value_or_nan(r.values[kVarPhi1 + h]));
        top = std::max(top, 9 * f);
        // Each reading is compared with the first series' fundamental.
        if (!g.series.empty() && g.series.front().x[1] != f) one_frequency = false;
        g.series.push_back(std::move(s));
    }
    if (g.series.empty()) return;
    // Readings taken at other base frequencies have their harmonics elsewhere:
    // a mean across them would belong to no frequency.
    if (g.series.size() > 1 && one_frequency) g.series.push_back(mean_series(g.series, false));
    g.x = nice_axis(0, top);
    double lo = 0, hi = 0;
    range_of(prefs.phase, extremes(g.series, false), lo, hi);
    g.y = nice_axis(lo, hi);
}

}  // namespace

bool graph_kind(int code, bool time_domain, GraphKind& kind) {
    switch (code) {
    // Codes 0 to 2 are value graphs for both data types; from 3 on the kind depends on the data
    // type, and unknown codes return false.
    case 0: case 1: case 2: kind = GraphKind::value; return true;
    case 3: kind = time_domain ? GraphKind::value : GraphKind::current; return true;
    case 4: kind = time_domain ? GraphKind::current : GraphKind::spectral; return true;
    case 5: kind = time_domain ? GraphKind::decay : GraphKind::phase; return true;
    default: return false;
    }
}

StationGraphContext station_graph_context(const LineArrays& arrays, const RepeatEditor& editor,
                                          const RepeatSurvey& survey, const WindowTable& windows,
                                          const std::string& channel_label, const std::string& transmitter,
                                          const std::string& channel) {
    StationGraphContext c;
    c.data_type = survey.survey.data_type;
    c.array_type = survey.survey.array_type;
    c.channel_label = channel_label;
    c.line = arrays.current.line;
    c.windows = survey.survey.windows;
    c.window_table = windows;
    c.base_frequency = arrays.current.base_frequency;
    c.transmitter = transmitter;
    c.channel = channel;
    const int n = editor.level(), p = editor.plot_point_index();
    // plot_point and receiver_line are set only for indices inside their arrays; receiver_id comes
    // from the first reading.
    if (p >= 1 && p < static_cast<int>(arrays.plot_points.size())) c.plot_point = arrays.plot_point(p);
    c.n_level = n;
    if (n >= 1 && n < static_cast<int>(arrays.level_values.size()))
        c.receiver_line = arrays.level_values[static_cast<std::size_t>(n)];
    if (editor.reading_count() > 0) c.receiver_id = editor.reading(0).values[kVarRxId];
    // Only time-domain graphs draw a reference decay, built over the whole loaded line.
    if (is_time(c)) c.reference_decay = line_reference_decay(arrays, c.windows, windows);
    return c;
}

std::vector<double> line_reference_decay(const LineArrays& arrays, const WindowRange& windows,
                                         const WindowTable& table) {
    const std::vector<double> centres = window_centres(table);
    if (centres.empty() || windows.last < windows.first) return {};
    DecayReference reference(centres.size());
    std::vector<double> m(centres.size());
    // Every row of the line with a finite total feeds the reference; rows are numbered from 1.
    for (int i = 1; i <= arrays.num_rows(); ++i) {
        const LineRow& r = arrays.row(i);
        reading_windows(r, windows, m);
        const double total = value_or_nan(r.values[kVarSecond]);
        if (std::isfinite(total)) reference.add(centres, m.data(), m.size(), total);
    }
    // Empty when no row fed the reference, so the decay graph draws no reference curve.
    if (reference.size() == 0) return {};
    return reference.shape();
}

std::string station_graph_text(const StationGraphContext& c) {
    const std::string array = trim(c.array_type);
    if (array == "Gradient Array")
        return " Line : " + format_signed(c.receiver_line) + " Station : " + format_number(c.plot_point, "0.0");
    if (is_rip(array))
        return "Station : " + format_number(c.receiver_id, "0") + " Transmitter ID : " + c.transmitter +
               " Channel : " + c.channel;
    const std::string where = " Line : " + c.line + " Plot Point : " + format_number(c.plot_point, "0.0");
    // A stated level names the quadripole's shape as the section's row does.
    if (array == kStatedPositionsArray && c.n_level >= kShapeLevelBase)
        return where + " Level : " + stated_level_label(c.n_level);
    return where + " n : " + format_signed_int(c.n_level);
}

RepeatGraph station_graph(const RepeatEditor& editor, const StationGraphContext& context,
                          const Preferences& prefs, int code) {
    RepeatGraph g;
    g.code = code;
    // An unknown code returns a graph with only its code set.
    if (!graph_kind(code, is_time(context), g.kind)) return g;
    const GraphTexts t = texts_of(code, g.kind, context);
    g.title = title_of(t, code, g.kind, context);
    g.caption = t.caption;
    switch (g.kind) {
    case GraphKind::value: build_value_graph(g, editor, context, prefs); break;
    case GraphKind::current: build_current_graph(g, editor, context, prefs); break;
    case GraphKind::decay: build_decay_graph(g, editor, context, prefs); break;
    case GraphKind::spectral: build_spectral_graph(g, editor, prefs); break;
    case GraphKind::phase: build_phase_graph(g, editor, context, prefs); break;
    }
    // Labels are set after the builders because they assign whole GraphAxis values, which would
    // drop labels set earlier.
    g.x.label = t.x_label;
    g.y.label = t.y_label;
    return g;
}

GraphAxis value_axis(double minimum, double maximum, bool time_domain) {
    double lo = minimum, hi = maximum;
    if (lo == hi) {
        // Both data types move 5 % of the value's size, so a negative value
        // keeps its ends in order (0.95 and 1.05 times would swap them).
        (void)time_domain;
        // Example: -20 and -20 give -21 and -19, still in order.
        lo -= std::fabs(minimum) * 0.05;
        hi += std::fabs(maximum) * 0.05;
    }
    // The ends move outward to whole numbers, then to multiples of 5. Example: 12.3 and 47.8 give
    // 12 and 48, then 10 and 50.
    const long long lower = round_half_even(lo - 0.5);
    const long long upper = round_half_even(hi + 0.5);
    long long l5 = lower - (lower % 5);
    while (l5 > lower) l5 -= 5;
    // An upper end already on a multiple of 5 still gains 5: 50 gives 55.
    long long u5 = upper + 5 - (upper % 5);
    while (u5 < upper) u5 += 5;
    GraphAxis a;
    a.lower = static_cast<double>(l5);
    a.upper = static_cast<double>(u5);
    a.step = nice_axis_limits(a.lower, a.upper, kMaxIntervals, a.lower, a.upper);
    return a;
}

GraphAxis decay_axis(double minimum, double maximum) {
    double lo = minimum, hi = maximum;
    widen_equal(lo, hi);  // all values equal (all zero included) would leave no axis
    // Ends go outward to half units. Example: 1.23 and 4.61 give 1.0 and 4.5, and 4.5 < 4.61 lifts
    // the upper end to 5.0.
    double lower = static_cast<double>(round_half_even(2 * lo - 0.1)) / 2;
    if (lower > lo) lower -= 0.5;
    double upper = static_cast<double>(round_half_even(2 * hi + 0.1)) / 2;
    if (upper < hi) upper += 0.5;
    GraphAxis a;
    a.lower = lower;
    a.upper = upper;
    a.step = nice_axis_limits(lower, upper, kMaxIntervals, a.lower, a.upper);
    return a;
}

Rgb series_colour(int reading, bool coloured_lines) {
    // Distinct on a white background and from one another; no yellow or cyan
    // that would vanish on white.
    static constexpr Rgb kPalette[] = {
        {31, 119, 180}, {214, 39, 40},  {44, 160, 44},  {255, 127, 14}, {148, 103, 189}, {140, 86, 75},
        {227, 119, 194}, {23, 190, 207}, {188, 189, 34}, {127, 127, 127}, {0, 0, 128},    {128, 0, 0}};
    // Black for every series when coloured lines are off.
    if (!coloured_lines) return {0, 0, 0};
    const int n = static_cast<int>(std::size(kPalette));
    // Readings cycle through the 12 colours; negative indices wrap too, so -1 gives the last
    // colour.
    return kPalette[((reading % n) + n) % n];
}

// One fixed dark grey for every mean series.
Rgb mean_series_colour() { return {20, 20, 20}; }

}  // namespace korvel
