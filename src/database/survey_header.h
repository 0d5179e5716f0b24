#pragma once
// The survey header: what was measured, by whom and when, the map and
// local grid, topography and comments. Held in memory, in the single
// [Survey Header] row (with [Survey Comments] and [Topo Table]) and in the
// survey header file (*.iph) beside the database.

#include <string>
#include <vector>

namespace korvel {

// One topography point; kept as text because a line marker holds the
// word "LINE" as its easting and no elevation.
struct TopoPoint {
    std::string easting;
    std::string northing;
    std::string elevation;
    bool operator==(const TopoPoint&) const = default;
};

struct SurveyHeader {
    std::string data_type;        // "Time Domain", "Complex Resistivity" (or "Frequency Domain")
    std::string array_type;       // 32
    int downhole = 0;             // 0 or 1
    float a_spacing = 0;
    std::string survey_name;      // 64
    std::string contact;          // 64
    std::string report_number;    // 64
    std::string cost_code;        // 16
    std::string survey_lines;     // line names joined by ","
    double start_date = 0;        // day numbers (days since 30/12/1899); 0 = not given
    double finish_date = 0;
    long cost = 0;
    long production_cost = 0;
    long production_rate = 0;
    std::string contractor;       // 64
    std::string operator_name;    // 64
    std::string job_number;       // 10
    long production_days = 0;
    long production_hours = 0;
    std::string generator;        // 16
    std::string tx_model;         // 32
    std::string tx_serial;        // 32
    std::string rx_model;         // 32
    std::string rx_serial;        // 32
    std::string rx_eprom;         // 16, from the first header block
    float base_frequency = 0;     // Hz; time domain: the on-time in milliseconds
    std::string map_sheets;       // 32
    std::string map_projection;   // 20
    std::string hemisphere;       // 20
    std::string datum;            // 20
    std::string spheroid;         // 20
    long map_zone = 0;
    float grid_azimuth = 0;
    double local_x_origin = 0;
    double local_y_origin = 0;
    double map_x_origin = 0;
    double map_y_origin = 0;
    float elevation = 0;
    std::string topo_comment;     // 64
    std::string plot_point_method;  // "Zonge" or "Geosoft"; pole-dipole surveys only
    std::string comments;         // lines separated by CR LF
    std::vector<TopoPoint> topography;
};

// Widths of the in-memory texts; a value taken from a form or a file is
// cut to these.
namespace header_width {
inline constexpr std::size_t array_type = 32, name = 64, cost_code = 16, job_number = 10,
                             generator = 16, model = 32, eprom = 16, map_sheets = 32, map_text = 20,
                             topo_comment = 64;
}

// Cuts every text to its width above: the one place the widths are applied,
// whether the values came from the form, a header file or a store.
void fit_survey_header_widths(SurveyHeader& header);

// Texts blank, numbers and dates 0, no topography points, no comments.
void clear_survey_header_values(SurveyHeader& header);

// Comment text cut into the pieces stored one per [Survey Comments] row:
// 255 characters each, none for an empty text.
std::vector<std::string> comment_rows(const std::string& comments);

}  // namespace korvel
