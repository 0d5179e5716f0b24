#pragma once
// The graphs of a station in the repeat editor: what each graph type draws
// from the station's readings, its axis limits and its texts. The view
// (qc/ui/repeat_graph_view.h) only draws what this gives.
//
//   StationGraphContext context = station_graph_context(arrays, editor, survey, windows);
//   RepeatGraph g = station_graph(editor, context, prefs, code);
//   if (g.empty()) ...  // no reading left to plot: the graph is cleared
//
// A value that is missing (-99999) is NaN in a series, so the line breaks
// there instead of diving to the null value.

#include "processing/chargeability.h"
#include "qc/repeat_editor.h"
#include "shell/preferences.h"
#include "shell/value_utils.h"

#include <string>
#include <vector>

namespace korvel {

// Graph codes, the item data of the repeat-type list.
inline constexpr int kGraphAppRes = 0;
inline constexpr int kGraphChannel = 1;             // time domain
inline constexpr int kGraphTotalChargeability = 2;  // time domain
inline constexpr int kGraphVp = 3;                  // time domain
inline constexpr int kGraphTimeAppResCurrent = 4;   // time domain
inline constexpr int kGraphDecay = 5;               // time domain
inline constexpr int kGraphRawPhase = 1;            // complex resistivity
inline constexpr int kGraphDecoupledPhase = 2;      // complex resistivity
inline constexpr int kGraphComplexAppResCurrent = 3;
inline constexpr int kGraphSpectral = 4;            // complex resistivity
inline constexpr int kGraphPhase = 5;               // complex resistivity

enum class GraphKind {
    value,    // one point per reading against its number in the station
    current,  // apparent resistivity against the transmitter current
    decay,    // chargeability of each window against its centre time
    spectral, // normalised harmonics, real against imaginary
    phase,    // phase of each harmonic against its frequency
};

// What a graph that could not be drawn shows, followed by the error's text.
inline constexpr const char* kGraphFailureText = "An error occurred while displaying the graph: ";

// The kind of a graph code; false when the code names no graph.
bool graph_kind(int code, bool time_domain, GraphKind& kind);

struct GraphAxis {
    double lower = 0;
    double upper = 1;
    double step = 1;
    std::string label;
    bool reversed = false;     // larger values toward the origin
    bool logarithmic = false;  // a logarithmic axis, fitted to the values
};

// What a series of a graph stands for.
enum class SeriesRole {
    reading,    // a reading's values (reading -1: the mean of the readings)
    fit,        // decay graph: the power-law decay fitted to a reading
    reference,  // decay graph: the line's reference decay at the readings' mean total
};

struct GraphSeries {
    int reading = -1;          // the reading (from 0) it draws; -1 the mean of the readings
    std::vector<double> x, y;  // NaN: no value there
    bool parametric = false;   // x is not ordered: drawn through the points in their order
    SeriesRole role = SeriesRole::reading;
};

struct RepeatGraph {
    int code = 0;
    GraphKind kind = GraphKind::value;
    std::string title;    // the graph's title as the program words it
    std::string caption;  // "Reading vs App Res(Ohm.m)", ...
    GraphAxis x, y;
    bool points_only = false;  // value and current graphs: markers, no lines
    std::vector<GraphSeries> series;
    // Nothing to draw: no reading is left to plot.
    bool empty() const { return series.empty(); }
};

// What a graph needs of the survey and station besides the readings.
struct StationGraphContext {
    std::string data_type;      // "Time Domain" or "Complex Resistivity"
    std::string array_type;
    std::string channel_label;  // time domain: the selected channel's name ("Mx", "M12", ...)
    std::string line;           // the loaded line's name
    double plot_point = 0;
    int n_level = 0;
    double receiver_line = 0;   // gradient: the level's receiver line value
    double receiver_id = 0;     // RIP: the station's receiver ID
    std::string transmitter;    // RIP: the chosen transmitter and channel
    std::string channel;
    WindowRange windows;        // time domain: the survey's windows
    WindowTable window_table;   // their widths and first delay
    double base_frequency = 0;  // Hz, used when a reading holds none
    // Time domain: the loaded line's reference decay by window number (each
    // window the median of the line's decays divided by their totals;
    // -99999 where no reading gave one), and the decay graph on log-log axes.
    std::vector<double> reference_decay;
    bool log_log = false;
};

// The reference decay of the loaded line's readings (time domain): what
// the decay-curve checks compare each reading with. Empty when the survey
// is not time domain or no reading of the line can be fitted.
std::vector<double> line_reference_decay(const LineArrays& arrays, const WindowRange& windows,
                                         const WindowTable& table);

// The context of the editor's open station. channel_label, transmitter and
// channel come from the working form's choices.
StationGraphContext station_graph_context(const LineArrays& arrays, const RepeatEditor& editor,
                                          const RepeatSurvey& survey, const WindowTable& windows,
                                          const std::string& channel_label, const std::string& transmitter = "",
                                          const std::string& channel = "");

// The station text of the complex-resistivity titles.
std::string station_graph_text(const StationGraphContext& context);

// The graph of a code for the editor's station under the plot settings.
RepeatGraph station_graph(const RepeatEditor& editor, const StationGraphContext& context,
                          const Preferences& prefs, int code);

// The value graphs' y range from the values' extremes (or the form's
// limits): ends on multiples of 5, then nice limits of at most 8 intervals.
GraphAxis value_axis(double minimum, double maximum, bool time_domain);
// The decay graph's y range: ends on multiples of 0.5, then nice limits.
GraphAxis decay_axis(double minimum, double maximum);

// Series colours: one per reading, repeating after twelve; the toggle
// boxes of the readings take the same colours. Without coloured lines every
// reading is drawn in black.
Rgb series_colour(int reading, bool coloured_lines = true);
Rgb mean_series_colour();

}  // namespace korvel
