#pragma once
// The gradient-array site map: every reading's electrode positions and the
// surveyed points, held in memory once the map opens, placed in local grid
// or map coordinates, with the view (extent, zoom, pan), the look-ups a
// click or a search makes, and the correction of one reading's electrodes.
//
// Nothing here draws: the form turns the placed points and pairs into
// pixels through to_picture.

#include "database/survey_header.h"
#include "processing/map_grid.h"
#include "processing/recalculate.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel {

class Database;
class Interaction;

// One reading as the map needs it. The SINGLE columns are held as floats,
// the electrode positions at their stored (double) precision.
struct SiteReading {
    long long id = 0;
    std::uint32_t line = 0;  // index into SiteData::line_names
    double plot_point = 0, base_line = 0, transmitter_line = 0;
    double c1 = 0, c2 = 0, p1 = 0, p2 = 0;
    float apparent_resistivity = -99999.0f;
    float primary_voltage = -99999.0f;  // time domain
    float magnitude = -99999.0f;        // MAG_1, complex resistivity
    float current = -99999.0f;
};

// A row of the [Locations Table].
struct SiteLocation {
    double local_x = 0, local_y = 0, easting = 0, northing = 0, elevation = 0;
};

struct SiteData {
    std::vector<std::string> line_names;  // distinct SurveyLine texts, trimmed
    std::vector<SiteReading> readings;    // in the readings' stored order
    std::vector<SiteLocation> locations;  // in the order they were added
    bool complex_resistivity = false;     // the survey's data type
};

// Thrown by load_site_data when Esc (selection.stop) is seen at a yield.
struct SiteLoadStopped : std::runtime_error {
    SiteLoadStopped() : std::runtime_error("stopped") {}
};

// Reads the selected readings and every surveyed point in one pass each.
// With ui, reports progress and yields at the selection's rate. Throws
// DbError when the survey lacks the gradient columns.
SiteData load_site_data(Database& db, const SurveyHeader& header,
                        const ReadingSelection& selection = {}, Interaction* ui = nullptr);

enum class SiteCoords { local, transformed };
// Option 0 "Line is Local Y, Station is Local X"; option 1 "Line is Local X,
// Station is Local Y".
using LineDirection = grid::LineAxis;

struct SiteMapOptions {
    SiteCoords coords = SiteCoords::local;
    LineDirection direction = grid::kLineAxis;
    bool use_imported = false;  // "Use Imported Locations"
};

// What a placed point is, which decides its colour and size.
enum class PointKind : std::uint8_t {
    surveyed,             // a [Locations Table] point: black, width 2
    reading,              // a reading station in local coordinates: blue, width 4
    reading_surveyed,     // transformed, at its surveyed position: blue
    reading_transformed,  // transformed by the grid transform: red
};

struct MapPoint {
    double x = 0, y = 0;
    PointKind kind = PointKind::reading;
};

struct Segment {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The four boxes the electrode boxes are read from, as typed.
struct ElectrodeTexts {
    std::string c1, c2, tx_y, p1, p2, rx_y;
};

// What the reading boxes show for one reading.
struct ReadingBoxes {
    std::string line, station, apparent_resistivity;
    ElectrodeTexts electrodes;
};

class SiteMap {
public:
    // keep_alive, when given, is called every few thousand readings while
    // the stations are first placed (a whole survey's take a while).
    SiteMap(SiteData data, const SurveyHeader& header, const std::function<void()>& keep_alive = {});

    const SiteData& data() const { return data_; }
    long long reading_count() const { return static_cast<long long>(data_.readings.size()); }
    const SiteReading& reading(long long index) const { return data_.readings[static_cast<size_t>(index)]; }
    const std::string& line_name(const SiteReading& r) const { return data_.line_names[r.line]; }

    const SiteMapOptions& options() const { return options_; }
    // A change of either option pair or of "Use Imported Locations": the
    // points are placed again and the view starts afresh (initialise).
    void set_options(const SiteMapOptions& options);

    // ------------------------------------------------------------ view
    // The extent of every surveyed point and every reading station as they
    // are drawn (all of them, so a rotated grid is held whole), widened to
    // ±1 where it is empty or flat; the centre and spans from it; the zoom
    // factor back to 0.
    void initialise();
    // The view for a picture of width × height with the zoom bar at
    // zoom_step (−5 … 5): the base span is worked out first when the zoom
    // factor is 0, in which case the result is true and the bar goes to 0.
    // A picture of another shape than the last is fitted again.
    bool layout(double width, double height, int zoom_step);
    // The pan bars: x_bar / 10 of the x span to the right, y_bar / 10 of
    // the y span down (the bars' sense). Lay out again afterwards.
    void pan_by_bars(int x_bar, int y_bar);
    // Moves the centre by a pointer drag of (dx, dy) pixels.
    void pan_by_pixels(double dx, double dy);
    // The zoom bar moved from one step to another with the pointer at
    // (px, py): the centre moves so the point under the pointer stays put.
    void zoom_about(int old_step, int new_step, double px, double py);

    double min_x() const { return min_x_; }
    double max_x() const { return max_x_; }
    double min_y() const { return min_y_; }
    double max_y() const { return max_y_; }
    double centre_x() const { return centre_x_; }
    double centre_y() const { return centre_y_; }
    double x_span() const { return x_span_; }
    double y_span() const { return y_span_; }
    double x_scale() const { return x_scale_; }
    double y_scale() const { return y_scale_; }
    double base_span() const { return base_span_; }
    double zoom_factor() const { return zoom_factor_; }

    // Strictly inside the view in both directions.
    bool inside(double x, double y) const {
        return x > min_x_ && x < max_x_ && y > min_y_ && y < max_y_;
    }
    void to_picture(double x, double y, double& px, double& py) const {
        px = (x - min_x_) * x_scale_;
        py = height_ - (y - min_y_) * y_scale_;
    }
    void from_picture(double px, double py, double& x, double& y) const {
        x = px / x_scale_ + min_x_;
        y = (height_ - py) / y_scale_ + min_y_;
    }

    // ------------------------------------------------------------ drawing
    // The surveyed points, then the distinct reading stations, placed in the
    // drawn coordinates. Placed once per options or data change.
    const std::vector<MapPoint>& points();
    // The selected reading's transmitter (C1, C2 on TransmitterLine) and
    // receiver (P1, P2 on BaseLine) pairs in the drawn coordinates.
    Segment transmitter_pair(const SiteReading& r) const;
    Segment receiver_pair(const SiteReading& r) const;

    // ------------------------------------------------------------ look-ups
    // (x, y) in the drawn coordinates, as a click gives them.
    // The first reading whose station lies within 15 local units of the
    // point in both directions; -1 when none.
    long long reading_near(double x, double y) const;
    // The first surveyed point within 15 local units in both directions; -1.
    long long location_near(double x, double y) const;
    // The next reading after `from` whose electrodes are impossible (the
    // receiver not between the current electrodes, a pair on one station,
    // an electrode on another on the same line); -1 when none.
    long long next_bad_location(long long from) const;

    // The reading boxes of one reading. The electrode boxes show the stored
    // value whole (at least one decimal), so saving them back loses nothing.
    ReadingBoxes boxes(long long index) const;

    // Writes the reading's new electrodes into memory (after a save).
    void replace_reading(long long index, const SiteReading& r);

    // The point where a reading station is placed, in drawn coordinates.
    MapPoint place_station(double base_line, double plot_point) const;

private:
    void local_xy(double station, double line, double& x, double& y) const;
    Segment electrode_pair(double station1, double station2, double line) const;
    void to_drawn(double& x, double& y) const;
    void drawn_to_local(double x, double y, double& lx, double& ly) const;

    SiteData data_;
    SurveyHeader header_;
    SiteMapOptions options_;
    // Surveyed points by local coordinates to a tenth: the first row wins.
    std::unordered_map<std::uint64_t, std::size_t> location_index_;

    std::vector<MapPoint> points_;
    bool points_valid_ = false;
    const std::function<void()>* keep_alive_ = nullptr;  // only while the map is first built

    double min_x_ = -1, max_x_ = 1, min_y_ = -1, max_y_ = 1;
    double centre_x_ = 0, centre_y_ = 0, x_span_ = 2, y_span_ = 2;
    double data_x_span_ = 2, data_y_span_ = 2;  // of the extent found by initialise
    double x_scale_ = 0, y_scale_ = 0;
    double width_ = 0, height_ = 0;
    float base_span_ = 0;
    double zoom_factor_ = 0;
};

// The zoom factor of a zoom bar value: 1.585 to the power −step.
double zoom_factor_of(int step);

// Checks the six electrode boxes in the order the form lists them and the
// geometry they describe; the first failing check's message, or empty when
// they are usable (values then holds them: c1, c2, tx_y, p1, p2, rx_y).
std::string check_electrodes(const ElectrodeTexts& texts, double (&values)[6]);

// The apparent resistivity of a reading with the given electrodes
// (single precision), or −99999 when the reading has no voltage or current.
float site_apparent_resistivity(const SiteReading& r, bool complex_resistivity);

// "Save Changes": checks the boxes, recomputes the apparent resistivity
// and plot point, and stores the reading in one transaction (its mask-flag
// row's plot point with it). A refused check shows its message; a failed
// store shows why and leaves the survey and the map as they were. True
// when stored.
bool save_electrodes(Database& db, SiteMap& map, long long index, const ElectrodeTexts& texts,
                     Interaction& ui);

}  // namespace korvel
