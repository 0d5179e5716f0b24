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
    if (n < 2) return r;
    const double count = static_cast<double>(n);

    // Centred on the centroids, the transform E = Ē + p·u + q·v,
    // N = N̄ − q·u + p·v (p = k·cos a, q = k·sin a) is linear in p and q.
    double xm = 0, ym = 0, em = 0, nm = 0;
    for (const SurveyedPoint& q : p) {
        xm += q.local_x, ym += q.local_y, em += q.easting, nm += q.northing;
    }
    xm /= count, ym /= count, em /= count, nm /= count;
    double suu = 0, sp = 0, sq = 0;
    for (const SurveyedPoint& q : p) {
        const double u = q.local_x - xm, v = q.local_y - ym, e = q.easting - em, d = q.northing - nm;
        suu += u * u + v * v;
        sp += u * e + v * d;
        sq += v * e - u * d;
    }
    // All points at one local place, or all on one map point: no rotation.
    if (!(suu > 0)) return r;
    const double pc = sp / suu, ps = sq / suu;
    const double k = std::hypot(pc, ps);
    if (!(k > 0) || !std::isfinite(k)) return r;
    const double a = std::atan2(ps, pc);

    double misfit = 0;
    for (const SurveyedPoint& q : p) {
        const double u = q.local_x - xm, v = q.local_y - ym, e = q.easting - em, d = q.northing - nm;
        const double de = e - (pc * u + ps * v), dn = d - (-ps * u + pc * v);
        misfit += de * de + dn * dn;
    }
    // Four parameters from 2n coordinates; three points or more leave a spread.
    const double variance = n > 2 ? misfit / (2 * count - 4) : 0.0;
    const double spread = std::sqrt(std::max(0.0, variance) / suu);
    r.points = static_cast<int>(n);
    r.scale = k;
    r.scale_sd = spread;
    r.azimuth = a * 180.0 / kHalfTurn;
    r.azimuth_sd = spread / k * 180.0 / kHalfTurn;

    auto [xlo, xhi] = std::minmax_element(p.begin(), p.end(), [](auto& a, auto& b) { return a.local_x < b.local_x; });
    auto [ylo, yhi] = std::minmax_element(p.begin(), p.end(), [](auto& a, auto& b) { return a.local_y < b.local_y; });
    r.local_x0 = local_origin(xlo->local_x, xhi->local_x);
    r.local_y0 = local_origin(ylo->local_y, yhi->local_y);

    // The header's transform has no scale: at scale 1 the best map origin
    // puts the centroids on each other.
    const double c = std::cos(a), s = std::sin(a);
    const double dxm = xm - r.local_x0, dym = ym - r.local_y0;
    r.map_x0 = em - (dxm * c + dym * s);
    r.map_y0 = nm - (-dxm * s + dym * c);
    Spread ex, ny;
    double squares = 0;
    for (const SurveyedPoint& q : p) {
        const double dx = q.local_x - r.local_x0, dy = q.local_y - r.local_y0;
        const double oe = q.easting - (dx * c + dy * s), on = q.northing - (-dx * s + dy * c);
        ex.add(oe - r.map_x0);
        ny.add(on - r.map_y0);
        squares += (oe - r.map_x0) * (oe - r.map_x0) + (on - r.map_y0) * (on - r.map_y0);
    }
    r.map_x0_sd = ex.sd();
    r.map_y0_sd = ny.sd();
    r.residual = std::sqrt(squares / count);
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
    if (e.points == 0) return false;
    ui.message("Scale = " + format_number(e.scale, "0.0000") + " SD= " + format_number(e.scale_sd, "0.0000") +
               "\rRotation = " + format_number(e.azimuth, "0.0000") + " SD= " +
               format_number(e.azimuth_sd, "0.0000"));
    ui.message("X origin = " + format_number(e.map_x0, "0.00") + " SD= " + format_number(e.map_x0_sd, "0.0000") +
               "\rY origin = " + format_number(e.map_y0, "0.00") + " SD= " + format_number(e.map_y0_sd, "0.0000"));
    // The question says how well the transform to be copied fits, and Enter keeps the header as it is.
    if (ui.ask_yes_no_default_no("RMS residual = " + format_number(e.residual, "0.00") + " over " +
                                 std::to_string(e.points) + " points\rCopy the transform definitions?") != Answer::yes)
        return false;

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
