/*
 * Loads the selected gradient-array readings and every surveyed point into memory, then places
 * them as map points, keeps the view's extent, zoom and pan, answers click and search look-ups,
 * and saves corrected electrodes. load_site_data builds the SiteData that a SiteMap takes over.
 * The constructor indexes surveyed points by local coordinates to a tenth, then calls initialise,
 * which places points through the points() cache and takes the extent. layout must follow
 * initialise and every pan or zoom to set the spans and scales. save_electrodes stores a reading
 * first and only then passes it to replace_reading, which drops the cached points when the station
 * moved.
 */
#include "locations/site_map.h"

#include "database/engine.h"
#include "database/schema.h"
#include "database/transaction.h"
#include "locations/grid_transform.h"
#include "processing/geometry.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace korvel {

namespace {

// Stands for a NULL position column: NaN compares false with everything, so a missing position
// never matches a click, a station or another position.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A click or a surveyed point counts within this many local units.
constexpr double kNearTolerance = 15.0;

// Local coordinates to a tenth, as one key: the surveyed point a reading
// station stands on is the one whose coordinates agree to one decimal.
std::uint64_t tenth_key(double x, double y) {
    // Each coordinate is rounded to a whole number of tenths and cast through int32, so a negative
    // value keeps its two's-complement bits within 32 bits; e.g. (12.34, 5.06) gives tx 123 and ty
    // 51.
    const auto tx = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(x * 10.0)));
    const auto ty = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(y * 10.0)));
    // x goes in the high half and y in the low half, so (12.34, 5.06) gives the key 123 << 32 |
    // 51.
    return (static_cast<std::uint64_t>(tx) << 32) | ty;
}

// The value as the "0.0" text of a find criterion would carry it.
double to_tenth(double v) { return to_double(format_number(v, "0.0")); }

// A NULL position becomes NaN, so the later comparisons treat it as unknown rather than as zero.
double column_or_nan(const Statement& s, int i) { return s.is_null(i) ? kNaN : s.get_double(i); }
// A NULL SINGLE column becomes kNullValue as a float, the same null marker SiteReading uses by
// default.
float single_or_null(const Statement& s, int i) {
    return s.is_null(i) ? static_cast<float>(kNullValue) : static_cast<float>(s.get_double(i));
}

// The shortest text that reads back as exactly the stored value, with at
// least one decimal so it looks like the other positions.
std::string exact_position_text(double v) {
    // An unknown position shows as an empty box.
    if (std::isnan(v)) return "";
    // Tries one decimal first, then 2 to 15 fixed decimals until the text reads back equal: 12.5
    // stops here, while 12.25 fails with one decimal and is returned as "12.25" at d = 2.
    const std::string one = format_number(v, "0.0");
    if (to_double(one) == v) return one;
    for (int d = 2; d <= 15; ++d) {
        std::string t = format_fixed(v, d);
        if (to_double(t) == v) return t;
    }
    // The general format is the last resort for a value no fixed form up to 15 decimals
    // reproduces.
    return format_general(v);
}

}  // namespace

// ---------------------------------------------------------------- loading

SiteData load_site_data(Database& db, const SurveyHeader& header, const ReadingSelection& selection,
                        Interaction* ui) {
    SiteData data;
    data.complex_resistivity = is_complex_resistivity(header.data_type);
    // Both columns are optional, and NULL is selected in their place so the voltage columns stay
    // at indices 11 and 12 either way.
    const bool has_pv = !column_missing(db, "Readings Data Table", "PrimaryVoltage");
    const bool has_mag = !column_missing(db, "Readings Data Table", "MAG_1");
    std::string sql =
        "SELECT ID, SurveyLine, PlotPoint, BaseLine, TransmitterLine, C1, C2, P1, P2, "
        "ApparentResistivity, TransmitterCurrent, ";
    sql += has_pv ? "PrimaryVoltage, " : "NULL, ";
    sql += has_mag ? "MAG_1" : "NULL";
    std::string from = " FROM [Readings Data Table]";
    if (!selection.where.empty()) from += " WHERE " + selection.where;
    // Rows come in stored order, which the line-name grouping below and the repeat check in
    // points() rely on.
    sql += from + " ORDER BY rowid";
    const char* const caption = "Reading the reading locations";
    long long total = 0;
    auto last_yield = std::chrono::steady_clock::now();
    if (ui) {
        // The count uses the same WHERE text and bound values as the select, so the progress total
        // matches the rows stepped.
        total = db.scalar_long("SELECT COUNT(*)" + from, selection.values);
        ui->progress(0, total, caption);
    }
    Statement s = db.prepare(sql);
    s.bind_all(selection.values);
    std::unordered_map<std::string, std::uint32_t> lines;
    std::string last_line;
    std::uint32_t last_index = 0;
    while (s.step()) {
        SiteReading r;
        r.id = s.get_long(0);
        const std::string name = s.is_text(1) ? std::string(trim_view(s.text_view(1))) : trim(s.get_text(1));
        // The map is consulted only when the line name changes from the last reading's. The
        // empty() test makes the first reading register its name even when that name is empty;
        // otherwise it would take index 0 with no line name stored.
        if (data.readings.empty() || name != last_line) {
            // A line met again after other lines finds its existing index, so interleaved lines
            // still share one name entry.
            auto [it, added] = lines.try_emplace(name, static_cast<std::uint32_t>(data.line_names.size()));
            if (added) data.line_names.push_back(name);
            last_line = name;
            last_index = it->second;
        }
        r.line = last_index;
        r.plot_point = column_or_nan(s, 2);
        r.base_line = column_or_nan(s, 3);
        r.transmitter_line = column_or_nan(s, 4);
        r.c1 = column_or_nan(s, 5);
        r.c2 = column_or_nan(s, 6);
        r.p1 = column_or_nan(s, 7);
        r.p2 = column_or_nan(s, 8);
        r.apparent_resistivity = single_or_null(s, 9);
        r.current = single_or_null(s, 10);
        r.primary_voltage = single_or_null(s, 11);
        r.magnitude = single_or_null(s, 12);
        data.readings.push_back(r);
        // The clock is read only every 4096 readings, and progress, yielding and the Esc check
        // happen only when the selection's interval has also passed.
        if (ui && (data.readings.size() & 4095) == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_yield >= selection.yield_interval) {
                last_yield = now;
                ui->progress(static_cast<long long>(data.readings.size()), total, caption);
                ui->yield();
                // Esc is seen only at a yield, and throwing drops the partly built data.
                if (selection.stop && *selection.stop) throw SiteLoadStopped();
            }
        }
    }
    if (ui) ui->progress(total, total, caption);
    Statement l = db.prepare(
        "SELECT LocalX, LocalY, Easting, Northing, Elevation FROM [Locations Table] ORDER BY rowid");
    while (l.step()) {
        // Elevation becomes kNullValue when NULL, while the four coordinates become NaN.
        data.locations.push_back({column_or_nan(l, 0), column_or_nan(l, 1), column_or_nan(l, 2),
                                  column_or_nan(l, 3), l.is_null(4) ? kNullValue : l.get_double(4)});
    }
    return data;
}

// ---------------------------------------------------------------- the map

SiteMap::SiteMap(SiteData data, const SurveyHeader& header, const std::function<void()>& keep_alive)
    : data_(std::move(data)), header_(header) {
    // The window turns only while the map is built: later the map's own
    // form is open, and a turn there could start a second redraw in the first.
    if (keep_alive) keep_alive_ = &keep_alive;
    location_index_.reserve(data_.locations.size());
    for (size_t i = 0; i < data_.locations.size(); ++i) {
        // try_emplace leaves the first row with a given tenth key in place, so later duplicates
        // are never reached through the index.
        if (keep_alive_ && (i & 4095) == 4095) (*keep_alive_)();
        location_index_.try_emplace(tenth_key(data_.locations[i].local_x, data_.locations[i].local_y), i);
    }
    // initialise places every point through points(), which calls keep_alive_ while it is still
    // set.
    initialise();
    keep_alive_ = nullptr;
}

void SiteMap::set_options(const SiteMapOptions& options) {
    options_ = options;
    // The cache is marked stale before initialise so the extent is taken from the points as placed
    // under the new options; initialise also sets the zoom factor to 0, so the next layout fits
    // afresh.
    points_valid_ = false;
    initialise();
}

void SiteMap::local_xy(double station, double line, double& x, double& y) const {
    // local_xy takes the station first, while the grid function takes the line first.
    grid::line_station_to_local(options_.direction, line, station, x, y);
}

void SiteMap::to_drawn(double& x, double& y) const {
    // In local coordinates the drawn position is the local one.
    if (options_.coords != SiteCoords::transformed) return;
    double e, n;
    grid::local_to_map(header_, x, y, e, n);
    x = e;
    y = n;
}

void SiteMap::drawn_to_local(double x, double y, double& lx, double& ly) const {
    if (options_.coords == SiteCoords::transformed) {
        grid::map_to_local(header_, x, y, lx, ly);
    } else {
        lx = x;
        ly = y;
    }
}

MapPoint SiteMap::place_station(double base_line, double plot_point) const {
    MapPoint p;
    local_xy(plot_point, base_line, p.x, p.y);
    if (options_.coords == SiteCoords::local) {
        p.kind = PointKind::reading;
        return p;
    }
    // The surveyed point is looked up by the local position before any transform, and its easting
    // and northing replace the grid transform's result.
    if (options_.use_imported) {
        auto it = location_index_.find(tenth_key(p.x, p.y));
        if (it != location_index_.end()) {
            const SiteLocation& l = data_.locations[it->second];
            return {l.easting, l.northing, PointKind::reading_surveyed};
        }
    }
    to_drawn(p.x, p.y);
    p.kind = PointKind::reading_transformed;
    return p;
}

const std::vector<MapPoint>& SiteMap::points() {
    if (points_valid_) return points_;
    points_.clear();
    // Surveyed points come first in points_, ahead of the stations.
    const bool local = options_.coords == SiteCoords::local;
    for (const SiteLocation& l : data_.locations)
        points_.push_back({local ? l.local_x : l.easting, local ? l.local_y : l.northing, PointKind::surveyed});
    // Each station once, in the order first met: many readings share one.
    // Sorted vectors rather than a hash set, which a whole survey's third of
    // a million stations would take long to free.
    struct Met {
        double base_line, plot_point;
        std::size_t first;
    };
    std::vector<Met> met, alone;
    const SiteReading* previous = nullptr;
    const auto keep_alive = [this](std::size_t i) {
        if (keep_alive_ && (i & 4095) == 4095) (*keep_alive_)();
    };
    for (std::size_t i = 0; i < data_.readings.size(); ++i) {
        keep_alive(i);
        const SiteReading& r = data_.readings[i];
        // The repeats of a station are read one after another: those need no look-up.
        const bool repeat = previous && previous->base_line == r.base_line && previous->plot_point == r.plot_point;
        previous = &r;
        if (repeat) continue;
        // A position not known is never the same as another: each such reading stands alone.
        (std::isnan(r.base_line) || std::isnan(r.plot_point) ? alone : met).push_back({r.base_line, r.plot_point, i});
    }
    // A station keeps its first reading; then the stations go back into reading order.
    const auto same = [](const Met& a, const Met& b) { return a.base_line == b.base_line && a.plot_point == b.plot_point; };
    // The stable sort keeps equal stations in reading order, so unique keeps the first reading.
    // E.g. readings 0 at (100,50), 1 at (100,60) and 2 at (100,50) sort to 0, 2, 1; unique leaves
    // 0 and 1.
    std::stable_sort(met.begin(), met.end(), [](const Met& a, const Met& b) {
        return a.base_line < b.base_line || (a.base_line == b.base_line && a.plot_point < b.plot_point);
    });
    if (keep_alive_) (*keep_alive_)();
    met.erase(std::unique(met.begin(), met.end(), same), met.end());
    met.insert(met.end(), alone.begin(), alone.end());
    // Every first index is distinct, so a plain sort restores reading order exactly.
    std::sort(met.begin(), met.end(), [](const Met& a, const Met& b) { return a.first < b.first; });
    if (keep_alive_) (*keep_alive_)();
    points_.reserve(points_.size() + met.size());
    for (std::size_t i = 0; i < met.size(); ++i) {
        keep_alive(i);
        points_.push_back(place_station(met[i].base_line, met[i].plot_point));
    }
    points_valid_ = true;
    return points_;
}

void SiteMap::initialise() {
    // The ±10,000,000 starting values give lo > hi when no point is finite, which settle then
    // catches.
    double lo_x = 10000000, hi_x = -10000000, lo_y = 10000000, hi_y = -10000000;
    for (const MapPoint& p : points()) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        lo_x = std::min(lo_x, p.x);
        hi_x = std::max(hi_x, p.x);
        lo_y = std::min(lo_y, p.y);
        hi_y = std::max(hi_y, p.y);
    }
    // With no finite point the extent becomes −1 … 1; a flat extent is widened by 1 each side, so
    // stations all at y = 5 give 4 … 6.
    auto settle = [](double& lo, double& hi) {
        if (lo > hi) {
            lo = -1;
            hi = 1;
        } else if (lo == hi) {
            lo -= 1;
            hi += 1;
        }
    };
    settle(lo_x, hi_x);
    settle(lo_y, hi_y);
    min_x_ = lo_x;
    max_x_ = hi_x;
    min_y_ = lo_y;
    max_y_ = hi_y;
    x_span_ = max_x_ - min_x_;
    y_span_ = max_y_ - min_y_;
    // The data spans are kept apart because layout overwrites x_span_ and y_span_ at every zoom,
    // while the picture fit needs the extent itself.
    data_x_span_ = x_span_;
    data_y_span_ = y_span_;
    centre_x_ = (max_x_ + min_x_) / 2;
    centre_y_ = (max_y_ + min_y_) / 2;
    // A zoom factor of 0 marks the view as fresh for the next layout.
    zoom_factor_ = 0;
}

// Step 0 is exactly 1; each step up divides the span by 1.585, so step 2 gives about 0.398, and
// negative steps widen it.
double zoom_factor_of(int step) { return step == 0 ? 1.0 : std::pow(1.585, -step); }

bool SiteMap::layout(double width, double height, int zoom_step) {
    const bool fresh = zoom_factor_ <= 0;
    // The span in y that shows the whole extent in this picture's shape,
    // with a tenth to spare; a picture of a new shape is fitted again at
    // the same zoom.
    if ((fresh || width != width_ || height != height_) && data_x_span_ > 0 && data_y_span_ > 0 && width > 0 &&
        height > 0)
        base_span_ = static_cast<float>(1.1 * std::max(data_y_span_, data_x_span_ * height / width));
    // A fresh view always starts at step 0, and the true result tells the caller to put the zoom
    // bar back to 0.
    if (fresh) zoom_step = 0;
    width_ = width;
    height_ = height;
    zoom_factor_ = zoom_factor_of(zoom_step);
    y_span_ = base_span_ * zoom_factor_;
    min_y_ = centre_y_ - y_span_ / 2;
    max_y_ = centre_y_ + y_span_ / 2;
    y_scale_ = height / y_span_;
    // The x span follows from the picture's shape, so x_scale_ equals y_scale_ and a local unit is
    // as wide as it is high.
    x_span_ = y_span_ / height * width;
    min_x_ = centre_x_ - x_span_ / 2;
    max_x_ = centre_x_ + x_span_ / 2;
    x_scale_ = width / x_span_;
    return fresh;
}

void SiteMap::pan_by_bars(int x_bar, int y_bar) {
    centre_x_ += x_bar / 10.0 * x_span_;
    // Picture y grows downward, so a positive y_bar lowers the centre.
    centre_y_ -= y_bar / 10.0 * y_span_;
}

void SiteMap::pan_by_pixels(double dx, double dy) {
    // Before the first layout the scales are 0 and a drag is ignored.
    if (!(x_scale_ > 0) || !(y_scale_ > 0)) return;
    // Dragging right moves the centre left, so the map follows the pointer; dy's sign is flipped
    // because picture y runs down.
    centre_x_ -= dx / x_scale_;
    centre_y_ += dy / y_scale_;
}

void SiteMap::zoom_about(int old_step, int new_step, double px, double py) {
    if (!(x_scale_ > 0) || !(y_scale_ > 0) || !(width_ > 0) || !(height_ > 0)) return;
    double x, y;
    // The pointer's map position is taken with the view at the old step.
    from_picture(px, py, x, y);
    // The pointer's fraction of the picture stays on the same coordinate.
    const double ratio = zoom_factor_of(new_step) / zoom_factor_of(old_step);
    const double fx = px / width_ - 0.5, fy = 0.5 - py / height_;
    // fx runs from −0.5 to 0.5 across the picture, and the spans are scaled to what layout will
    // give at the new step. E.g. x = 100 at the right edge (fx 0.5), span 40, ratio 0.5: the
    // centre becomes 90, and the new span of 20 keeps 100 at the edge. layout must follow with
    // new_step.
    centre_x_ = x - fx * x_span_ * ratio;
    centre_y_ = y - fy * y_span_ * ratio;
}

Segment SiteMap::electrode_pair(double station1, double station2, double line) const {
    Segment s;
    local_xy(station1, line, s.x1, s.y1);
    local_xy(station2, line, s.x2, s.y2);
    // Electrodes go through the grid transform only, even with use_imported on.
    to_drawn(s.x1, s.y1);
    to_drawn(s.x2, s.y2);
    return s;
}

// The transmitter pair lies on the transmitter line.
Segment SiteMap::transmitter_pair(const SiteReading& r) const { return electrode_pair(r.c1, r.c2, r.transmitter_line); }

// The receiver pair lies on the base line.
Segment SiteMap::receiver_pair(const SiteReading& r) const { return electrode_pair(r.p1, r.p2, r.base_line); }

// ---------------------------------------------------------------- look-ups

long long SiteMap::reading_near(double x, double y) const {
    double lx, ly;
    drawn_to_local(x, y, lx, ly);
    lx = to_tenth(lx);
    // The click is rounded to a tenth as a typed find criterion would be, so a click and a search
    // match alike.
    ly = to_tenth(ly);
    const bool line_is_y = options_.direction == LineDirection::line_is_local_y;
    // Which local axis is the station depends on the line direction option.
    const double station = line_is_y ? lx : ly, line = line_is_y ? ly : lx;
    // The first match in reading order wins, not the nearest one; readings with a NaN position
    // never match.
    for (size_t i = 0; i < data_.readings.size(); ++i) {
        const SiteReading& r = data_.readings[i];
        if (std::fabs(r.plot_point - station) < kNearTolerance && std::fabs(r.base_line - line) < kNearTolerance)
            return static_cast<long long>(i);
    }
    return -1;
}

long long SiteMap::location_near(double x, double y) const {
    double lx, ly;
    drawn_to_local(x, y, lx, ly);
    lx = to_tenth(lx);
    ly = to_tenth(ly);
    // The first match in stored order wins.
    for (size_t i = 0; i < data_.locations.size(); ++i) {
        const SiteLocation& l = data_.locations[i];
        if (std::fabs(l.local_x - lx) < kNearTolerance && std::fabs(l.local_y - ly) < kNearTolerance)
            return static_cast<long long>(i);
    }
    return -1;
}

long long SiteMap::next_bad_location(long long from) const {
    // A from of −1, or any negative value, starts the search at reading 0.
    for (size_t i = static_cast<size_t>(std::max(from + 1, 0LL)); i < data_.readings.size(); ++i) {
        const SiteReading& r = data_.readings[i];
        // A missing position compares false, as it does in SQL.
        const bool bad = r.p1 >= r.c2 || r.p2 <= r.c1 || r.p1 == r.p2 || r.c1 == r.c2 ||
                         (r.transmitter_line == r.base_line &&
                          (r.p1 == r.c1 || r.p1 == r.c2 || r.p2 == r.c1 || r.p2 == r.c2));
        if (bad) return static_cast<long long>(i);
    }
    return -1;
}

ReadingBoxes SiteMap::boxes(long long index) const {
    const SiteReading& r = reading(index);
    ReadingBoxes b;
    const std::string& line = line_name(r);
    // A numeric line name is shown as a whole number and any other is shown as stored.
    b.line = is_numeric(line) ? format_number(to_double(line), "0") : line;
    // An unknown station shows as an empty box.
    b.station = std::isnan(r.plot_point) ? "" : format_number(r.plot_point, "0.0");
    b.apparent_resistivity = format_number(r.apparent_resistivity, "0.0");
    b.electrodes = {exact_position_text(r.c1), exact_position_text(r.c2), exact_position_text(r.transmitter_line),
                    exact_position_text(r.p1), exact_position_text(r.p2), exact_position_text(r.base_line)};
    return b;
}

void SiteMap::replace_reading(long long index, const SiteReading& r) {
    SiteReading& old = data_.readings[static_cast<size_t>(index)];
    const bool moved = old.base_line != r.base_line || old.plot_point != r.plot_point;
    old = r;
    // Only a moved station makes points() place again. The extent is left as it was until
    // initialise runs.
    if (moved) points_valid_ = false;
}

// ---------------------------------------------------------------- editing

std::string check_electrodes(const ElectrodeTexts& t, double (&v)[6]) {
    static const char* const names[6] = {"Tx C1", "Tx C2", "Tx Y", "Rx P1", "Rx P2", "Rx Y"};
    const std::string* texts[6] = {&t.c1, &t.c2, &t.tx_y, &t.p1, &t.p2, &t.rx_y};
    for (int i = 0; i < 6; ++i) {
        // Boxes are checked in the form's order, and the first unreadable one is reported; v is
        // filled only up to that box.
        if (!parse_number(*texts[i], v[i])) return std::string("The ") + names[i] + " location is invalid";
    }
    const double c1 = v[0], c2 = v[1], tx_y = v[2], p1 = v[3], p2 = v[4], rx_y = v[5];
    if (c1 == c2) return "The Tx C1 location cannot be the same as the C2 location";
    if (p1 == p2) return "The Rx P1 location cannot be the same as the P2 location";
    const double dy = rx_y - tx_y;
    // Includes the distance between the two lines, so a zero distance needs the same station on
    // the same line. E.g. both lines at 0 with P1 = C1 = 100 gives 0.
    auto r = [dy](double p, double c) { return std::sqrt((p - c) * (p - c) + dy * dy); };
    if (r(p1, c1) == 0) return "The Rx P1 location cannot be the same as the Tx C1 location";
    if (r(p2, c1) == 0) return "The Rx P2 location cannot be the same as the Tx C1 location";
    if (r(p1, c2) == 0) return "The Rx P1 location cannot be the same as the Tx C2 location";
    if (r(p2, c2) == 0) return "The Rx P2 location cannot be the same as the Tx C2 location";
    return {};
}

float site_apparent_resistivity(const SiteReading& r, bool complex_resistivity) {
    const double g = surface_gradient_factor(r.c1, r.c2, r.p1, r.p2, r.base_line, r.transmitter_line);
    // Electrodes whose potentials cancel give no resistivity, not a division by zero.
    if (!(g > 0) || !std::isfinite(g)) return static_cast<float>(kNullValue);
    // The voltage used depends on the survey's data type.
    const double voltage = complex_resistivity ? r.magnitude : r.primary_voltage;
    return static_cast<float>(apparent_resistivity_from_factor(kTwoPi / g, voltage, r.current, complex_resistivity,
                                                               VoltageRatio::absolute_voltage));
}

bool save_electrodes(Database& db, SiteMap& map, long long index, const ElectrodeTexts& texts, Interaction& ui) {
    double v[6];
    const std::string refusal = check_electrodes(texts, v);
    if (!refusal.empty()) {
        ui.message(refusal);
        return false;
    }
    SiteReading r = map.reading(index);
    r.c1 = v[0];
    r.c2 = v[1];
    r.transmitter_line = v[2];
    r.p1 = v[3];
    r.p2 = v[4];
    r.base_line = v[5];
    // The plot point is the receivers' midpoint, so P1 400 and P2 450 give 425; the base line
    // takes the Rx Y box.
    r.plot_point = (r.p1 + r.p2) / 2;
    r.apparent_resistivity = site_apparent_resistivity(r, map.data().complex_resistivity);
    try {
        // Both updates are made inside one transaction, which is committed only after both have
        // run.
        Transaction t(db);
        db.execute(
            "UPDATE [Readings Data Table] SET C1 = ?, C2 = ?, TransmitterLine = ?, P1 = ?, P2 = ?, BaseLine = ?, "
            "PlotPoint = ?, ApparentResistivity = ? WHERE ID = ?",
            {r.c1, r.c2, r.transmitter_line, r.p1, r.p2, r.base_line, r.plot_point,
             static_cast<double>(r.apparent_resistivity), r.id});
        // The mask flags carry the reading's plot point beside its ID.
        db.execute("UPDATE [Mask Flag Table] SET PlotPoint = ? WHERE ID = ?", {r.plot_point, r.id});
        t.commit();
    } catch (const std::exception& e) {
        ui.message("The changes to the reading could not be saved\r\n" + std::string(e.what()), "",
                   MessageIcon::exclamation);
        return false;
    }
    // The map is changed only after the commit succeeds, so a failed store leaves the in-memory
    // reading as it was.
    map.replace_reading(index, r);
    return true;
}

}  // namespace korvel
