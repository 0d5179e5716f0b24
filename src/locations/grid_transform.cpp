#include "locations/grid_transform.h"

#include "database/engine.h"
#include "database/transaction.h"
#include "shell/interaction.h"
#include "shell/number_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel {

namespace {

constexpr double kHalfTurn = std::numbers::pi;

// Running sums for a mean and a population standard deviation.
struct Spread {
    double sum = 0, sum_sq = 0;
    int count = 0;
    void add(double v) {
        sum += v;
        sum_sq += v * v;
        ++count;
    }
    double mean() const { return count ? sum / count : 0.0; }
    // Rounding can leave the variance of identical values a hair below zero.
    double sd() const {
        if (!count) return 0.0;
        return std::sqrt(std::max(0.0, (sum_sq - sum * sum / count) / count));
    }
};

// The local origin along one axis: the smallest coordinate, or 0 when the
// points lie on both sides of 0 (the grid's own origin is among them).
double local_origin(double lo, double hi) { return (lo < 0 && hi > 0) ? 0.0 : lo; }

}  // namespace

std::optional<MapPointText> local_to_map_text(const SurveyHeader& h, const std::string& x, const std::string& y) {
    double lx, ly, e, n;
    if (!parse_number(x, lx) || !parse_number(y, ly)) return std::nullopt;
    grid::local_to_map(h, lx, ly, e, n);
    return MapPointText{format_number(e, "0.0"), format_number(n, "0.0")};
}

std::optional<LocalPointText> map_to_local_text(const SurveyHeader& h, const std::string& easting,
                                                const std::string& northing) {
    double e, n, x, y;
    if (!parse_number(easting, e) || !parse_number(northing, n)) return std::nullopt;
    grid::map_to_local(h, e, n, x, y);
    return LocalPointText{format_number(x, "0.0"), format_number(y, "0.0")};
}

TransformEstimate estimate_transform(const std::vector<SurveyedPoint>& p) {
    TransformEstimate r;
    const std::size_t n = p.size();
    if (n == 0) return r;

    // For a pair, t = k·cos a and h = k·sin a of the transform above, so the
    // angle is atan2(h, t): defined for an unrotated grid (h = 0) and in the
    // right quadrant whatever the rotation.
    Spread scale, angle;
    double first_angle = 0;
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t step = 1; k + step < n; step *= 2) {
            const SurveyedPoint& a = p[k];
            const SurveyedPoint& b = p[k + step];
            const double dx = b.local_x - a.local_x, dy = b.local_y - a.local_y;
            const double de = b.easting - a.easting, dn = b.northing - a.northing;
            const double l = dx * dx + dy * dy;
            if (!(l > 10.0) || !(de * de + dn * dn > 10.0)) continue;
            const double t = (dx * de + dy * dn) / l;
            const double h = (dy * de - dx * dn) / l;
            double ang = std::atan2(h, t);
            // Angles near ±180° are one direction: keep them beside the first.
            if (angle.count == 0) first_angle = ang;
            while (ang - first_angle > kHalfTurn) ang -= 2 * kHalfTurn;
            while (ang - first_angle < -kHalfTurn) ang += 2 * kHalfTurn;
            scale.add(std::hypot(t, h));
            angle.add(ang);
        }
    }
    r.pairs = scale.count;
    if (r.pairs == 0) return r;
    r.scale = scale.mean();
    r.scale_sd = scale.sd();
    r.azimuth = angle.mean() * 180.0 / kHalfTurn;
    r.azimuth_sd = angle.sd() * 180.0 / kHalfTurn;

    auto [xlo, xhi] = std::minmax_element(p.begin(), p.end(), [](auto& a, auto& b) { return a.local_x < b.local_x; });
    auto [ylo, yhi] = std::minmax_element(p.begin(), p.end(), [](auto& a, auto& b) { return a.local_y < b.local_y; });
    r.local_x0 = local_origin(xlo->local_x, xhi->local_x);
    r.local_y0 = local_origin(ylo->local_y, yhi->local_y);

    // The header transform has no scale, so the origin is fitted for the
    // estimated rotation at scale 1.
    const double a = angle.mean();
    Spread ex, ny;
    for (const SurveyedPoint& q : p) {
        const double dx = q.local_x - r.local_x0, dy = q.local_y - r.local_y0;
        ex.add(q.easting - (dx * std::cos(a) + dy * std::sin(a)));
        ny.add(q.northing + dx * std::sin(a) - dy * std::cos(a));
    }
    r.map_x0 = ex.mean();
    r.map_x0_sd = ex.sd();
    r.map_y0 = ny.mean();
    r.map_y0_sd = ny.sd();
    return r;
}

std::vector<SurveyedPoint> load_surveyed_points(Database& db) {
    std::vector<SurveyedPoint> out;
    Statement s = db.prepare("SELECT LocalX, LocalY, Easting, Northing FROM [Locations Table] ORDER BY ID");
    while (s.step()) {
        out.push_back({s.get_double(0), s.get_double(1), s.get_double(2),
                       s.get_double(3)});
    }
    return out;
}

long long transform_locations(Database& db, const SurveyHeader& header, bool to_map) {
    Transaction tx(db);
    std::vector<std::pair<long long, SurveyedPoint>> rows;
    {
        Statement s = db.prepare("SELECT ID, LocalX, LocalY, Easting, Northing FROM [Locations Table] ORDER BY ID");
        while (s.step())
            rows.push_back({s.get_long(0), {s.get_double(1), s.get_double(2), s.get_double(3), s.get_double(4)}});
    }
    Statement update = db.prepare(to_map ? "UPDATE [Locations Table] SET Easting = ?, Northing = ? WHERE ID = ?"
                                         : "UPDATE [Locations Table] SET LocalX = ?, LocalY = ? WHERE ID = ?");
    for (const auto& [id, p] : rows) {
        double a, b;
        if (to_map) grid::local_to_map(header, p.local_x, p.local_y, a, b);
        else grid::map_to_local(header, p.easting, p.northing, a, b);
        update.bind_all({a, b, id});
        update.execute();
        update.reset();
    }
    tx.commit();
    return static_cast<long long>(rows.size());
}

bool can_estimate_transform(Database& db) {
    try {
        return db.scalar_long("SELECT COUNT(*) FROM [Locations Table]") > 2;
    } catch (const DbError&) {
        return false;
    }
}

bool calculate_transform_from_locations(Database& db, SurveyHeader& header, Interaction& ui) {
    TransformEstimate e;
    try {
        e = estimate_transform(load_surveyed_points(db));
    } catch (const DbError&) {
        return false;
    }
    if (e.pairs == 0) return false;
    ui.message("Scale = " + format_number(e.scale, "0.0000") + " SD= " + format_number(e.scale_sd, "0.0000") +
               "\rRotation = " + format_number(e.azimuth, "0.0000") + " SD= " +
               format_number(e.azimuth_sd, "0.0000"));
    ui.message("X origin = " + format_number(e.map_x0, "0.00") + " SD= " + format_number(e.map_x0_sd, "0.0000") +
               "\rY origin = " + format_number(e.map_y0, "0.00") + " SD= " + format_number(e.map_y0_sd, "0.0000"));
    if (ui.ask_yes_no("Copy the transform definitions?") != Answer::yes) return false;

    // The transform's columns live in the survey header row.
    try {
        Transaction tx(db);
        db.execute("UPDATE [Survey Header] SET LocalXorigin = ?, LocalYorigin = ?, GridAzimuth = ?, "
                   "MapXorigin = ?, MapYorigin = ?",
                   {e.local_x0, e.local_y0, e.azimuth, e.map_x0, e.map_y0});
        if (db.changes() == 0) {
            ui.message("The transform could not be stored: the survey has no header record");
            return false;
        }
        tx.commit();
    } catch (const DbError& err) {
        ui.message(std::string("The transform could not be stored: ") + err.what());
        return false;
    }
    header.local_x_origin = e.local_x0;
    header.local_y_origin = e.local_y0;
    header.grid_azimuth = static_cast<float>(e.azimuth);
    header.map_x_origin = e.map_x0;
    header.map_y_origin = e.map_y0;
    return true;
}

}  // namespace korvel
