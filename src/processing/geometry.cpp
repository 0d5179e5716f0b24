#include "processing/geometry.h"

#include "database/line_list.h"
#include "shell/number_text.h"
#include "shell/interaction.h"
#include "shell/null_value.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>
#include <stdexcept>

namespace korvel {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

struct Point3 {
    double e, n, z;
};

double distance(const Point3& a, const Point3& b) {
    const double de = a.e - b.e, dn = a.n - b.n, dz = a.z - b.z;
    return std::sqrt(de * de + dn * dn + dz * dz);
}

double or_zero(double v) { return is_null_value(v) ? 0.0 : v; }

// |1/r11 - 1/r12 - 1/r21 + 1/r22|
double gradient_sum(double r11, double r12, double r21, double r22) {
    return std::fabs(1.0 / r11 - 1.0 / r12 - 1.0 / r21 + 1.0 / r22);
}

}  // namespace

ArrayType array_type_from_text(std::string_view text) {
    const std::string_view t = trimmed(text);
    if (t == "Dipole-Dipole") return ArrayType::dipole_dipole;
    if (t == "Pole-Dipole") return ArrayType::pole_dipole;
    if (t == "Pole-Pole") return ArrayType::pole_pole;
    if (t == "Gradient Array") return ArrayType::gradient;
    if (t == "RIP") return ArrayType::rip;
    if (t == "DH Dipole-Dipole") return ArrayType::dh_dipole_dipole;
    if (t == "DH Pole-Dipole") return ArrayType::dh_pole_dipole;
    if (t == kStatedPositionsArray) return ArrayType::stated_positions;
    return ArrayType::other;
}

bool is_complex_resistivity(std::string_view data_type) {
    return trimmed(data_type) == "Complex Resistivity";
}

PlotPointConvention plot_point_convention_from_text(std::string_view text) {
    return trimmed(text) == "Zonge" ? PlotPointConvention::zonge : PlotPointConvention::geosoft;
}

const char* plot_point_convention_text(PlotPointConvention convention) {
    return convention == PlotPointConvention::zonge ? "Zonge" : "Geosoft";
}

double pole_dipole_plot_point(PlotPointConvention convention, double c1, double p1, double p2) {
    if (convention == PlotPointConvention::zonge) return (c1 + (p1 + p2) / 2.0) / 2.0;
    return (c1 + nearer_potential_electrode(c1, p1, p2)) / 2.0;
}

long pole_dipole_n_level(double c1, double p1, double p2, double a_spacing) {
    const double n = std::fabs(c1 - nearer_potential_electrode(c1, p1, p2)) / a_spacing;
    return static_cast<long>(long_field(n).value_or(kNullLong));
}

HoleGeometry hole_geometry_of(const LineHeader& line) {
    HoleGeometry h;
    h.dip = line.hole_dip;
    h.azimuth = line.hole_azimuth;
    h.collar_x = line.collar_x;
    h.collar_y = line.collar_y;
    h.collar_z = line.collar_z;
    h.fixed_tx_x = line.fixed_tx_x;
    h.fixed_tx_y = line.fixed_tx_y;
    h.fixed_tx_z = line.fixed_tx_z;
    h.fixed_tx_x2 = line.fixed_tx_x2;
    h.fixed_tx_y2 = line.fixed_tx_y2;
    h.fixed_tx_z2 = line.fixed_tx_z2;
    return h;
}

double surface_gradient_factor(double c1, double c2, double p1, double p2,
                               double receiver_line, double transmitter_line) {
    const double dy = transmitter_line - receiver_line;
    auto r = [dy](double c, double p) { return std::sqrt(dy * dy + (c - p) * (c - p)); };
    return gradient_sum(r(c1, p1), r(c1, p2), r(c2, p1), r(c2, p2));
}

double downhole_gradient_factor(const HoleGeometry& hole, double p1, double p2) {
    Point3 direction{0.0, 0.0, -1.0};
    if (!is_null_value(hole.dip)) {
        const double dip = hole.dip * kDegreesToRadians;
        const double azimuth = or_zero(hole.azimuth) * kDegreesToRadians;
        direction = {std::sin(dip) * std::sin(azimuth), std::sin(dip) * std::cos(azimuth),
                     -std::cos(dip)};
    }
    Point3 collar{0.0, 0.0, 0.0};
    if (!is_null_value(hole.collar_x))
        collar = {hole.collar_x, or_zero(hole.collar_y), or_zero(hole.collar_z)};
    auto down_hole = [&](double d) {
        return Point3{collar.e + direction.e * d, collar.n + direction.n * d,
                      collar.z + direction.z * d};
    };
    const Point3 m = down_hole(p1), n = down_hole(p2);
    const Point3 a{hole.fixed_tx_x, hole.fixed_tx_y, or_zero(hole.fixed_tx_z)};
    const Point3 b{hole.fixed_tx_x2,
                   is_null_value(hole.fixed_tx_y2) ? hole.fixed_tx_y : hole.fixed_tx_y2,
                   or_zero(hole.fixed_tx_z2)};
    return gradient_sum(distance(a, m), distance(a, n), distance(b, m), distance(b, n));
}

double rip_field_factor(const RipTransmitter& tx, double c1, double c2, double p1, double p2) {
    const double length = std::sqrt((tx.north1 - tx.north2) * (tx.north1 - tx.north2) +
                                    (tx.east1 - tx.east2) * (tx.east1 - tx.east2));
    const double h = length / 2.0;
    const double de = p1 - c1, dn = p2 - c2;
    double x = de, y = dn;
    if (tx.east1 != tx.east2) {
        // Turn the offsets into the wire's own frame: y along the wire.
        const double theta = std::atan((tx.north2 - tx.north1) / (tx.east2 - tx.east1));
        x = de * std::sin(theta) - dn * std::cos(theta);
        y = de * std::cos(theta) + dn * std::sin(theta);
    }
    const double r1 = std::pow(x * x + (y - h) * (y - h), 1.5);
    const double r2 = std::pow(x * x + (y + h) * (y + h), 1.5);
    const double bx = x * (1.0 / r1 - 1.0 / r2);
    const double by = (y - h) / r1 - (y + h) / r2;
    return std::sqrt(bx * bx + by * by);
}

double dipole_geometric_factor(ArrayType type, double a_spacing, long n_level) {
    const double n = static_cast<double>(n_level);
    if (type == ArrayType::dipole_dipole) return kPi * a_spacing * n * (n + 1.0) * (n + 2.0);
    return kTwoPi * a_spacing * n * (n + 1.0);
}

double apparent_resistivity_from_factor(double k, double voltage, double current,
                                        bool complex_resistivity, VoltageRatio ratio) {
    if (current == 0.0 || !(current > kNullValue) || !(voltage > kNullValue)) return kNullValue;
    const double quotient = ratio == VoltageRatio::absolute_quotient
                                ? std::fabs(voltage / 1000.0 / current)
                                : std::fabs(voltage) / 1000.0 / current;
    const double factor = complex_resistivity ? kPi / 4.0 * k : k;
    return factor * quotient;
}

double recalculated_apparent_resistivity(const ResistivitySurvey& survey,
                                         const ResistivityReading& reading,
                                         const HoleGeometry* hole, const RipTransmitter* tx) {
    const double voltage =
        survey.complex_resistivity ? reading.magnitude : reading.primary_voltage;
    double k = 0.0;
    switch (survey.array) {
        case ArrayType::stated_positions:
            // The factor comes from the positions, stored with the reading;
            // the sign of V / I is kept (negative values are real data).
            if (survey.complex_resistivity) return kNullValue;
            return stated_apparent_resistivity(reading.geometric_factor, voltage, reading.current);
        case ArrayType::gradient: {
            double g = 0.0;
            if (survey.downhole) {
                if (!hole) return kNullValue;
                g = downhole_gradient_factor(*hole, reading.p1, reading.p2);
            } else {
                g = surface_gradient_factor(reading.c1, reading.c2, reading.p1, reading.p2,
                                            reading.base_line, reading.transmitter_line);
            }
            if (!(g > 0.0) || !std::isfinite(g)) return kNullValue;
            k = kTwoPi / g;
            break;
        }
        case ArrayType::rip: {
            if (!tx) return kNullValue;
            const double b = rip_field_factor(*tx, reading.c1, reading.c2, reading.p1, reading.p2);
            k = kTwoPi / (survey.a_spacing * b);
            break;
        }
        default:
            k = dipole_geometric_factor(survey.array, survey.a_spacing, reading.n_level);
            break;
    }
    // A reading with no usable geometry (n = 0, a = 0, electrodes on top of
    // each other) has no apparent resistivity: null, not a made-up 0.
    if (!std::isfinite(k) || !(k > 0.0)) return kNullValue;
    return apparent_resistivity_from_factor(k, voltage, reading.current,
                                            survey.complex_resistivity,
                                            VoltageRatio::absolute_quotient);
}

namespace {

double distance(const StatedElectrode& p, const StatedElectrode& q) {
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

double stated_geometric_factor(const StatedElectrodes& e) {
    double sum = 0;
    // A current electrode on a potential one has no finite factor.
    for (const auto& [c, p, sign] : {std::tuple{&e.a, &e.m, 1.0}, std::tuple{&e.a, &e.n, -1.0},
                                     std::tuple{&e.b, &e.m, -1.0}, std::tuple{&e.b, &e.n, 1.0}}) {
        if (c->remote || p->remote) continue;
        const double r = distance(*c, *p);
        if (!(r > 0)) return kNullValue;
        sum += sign / r;
    }
    const double k = kTwoPi / sum;
    if (sum == 0 || !std::isfinite(k)) return kNullValue;
    return k;
}

double stated_apparent_resistivity(double k, double voltage_mv, double current_a) {
    // Only the mark itself is missing: a signed K or V may lie below -99999.
    if (k == kNullValue || voltage_mv == kNullValue || current_a == kNullValue || current_a == 0) return kNullValue;
    const double rho = k * (voltage_mv / 1000.0 / current_a);
    return std::isfinite(rho) ? rho : kNullValue;
}

namespace {

// Positions closer than this (0.1 mm) are one position.
constexpr double kSamePlace = 1e-4;

// A quadripole plotted by the gradient rule (see geometry.h): its current
// electrodes' line and spread, its potential dipole's midpoint and offset.
struct GradientShape {
    double spread = 0;   // |B - A| along the line
    double midpoint = 0; // of M N along the line
    double offset = 0;   // M N midpoint less A B centre, along the line
    double across = 0;   // from the A B line to the M N line
};

// The outer pair spans the inner one along the line.
std::optional<GradientShape> gradient_shape(const StatedElectrode& a, const StatedElectrode& b,
                                            const StatedElectrode& m, const StatedElectrode& n) {
    const double lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
    if (!(hi - lo > kSamePlace)) return std::nullopt;
    auto within = [&](double x) { return x >= lo - kSamePlace && x <= hi + kSamePlace; };
    if (!within(m.x) || !within(n.x)) return std::nullopt;
    GradientShape g;
    g.spread = hi - lo;
    g.midpoint = (m.x + n.x) / 2;
    g.offset = g.midpoint - (a.x + b.x) / 2;
    g.across = std::fabs((m.y + n.y) / 2 - (a.y + b.y) / 2);
    // A centred inner pair on the outer pair's line is a Schlumberger or
    // Wenner measurement (or its reciprocal): it keeps the spread rule.
    if (std::fabs(g.offset) <= kSamePlace && g.across <= kSamePlace) return std::nullopt;
    return g;
}

// M N within A B, or A B within M N: a measurement and its reciprocal (the
// current and potential electrodes exchanged) take one station.
std::optional<GradientShape> gradient_shape(const StatedElectrodes& e) {
    if (e.a.remote || e.b.remote || e.m.remote || e.n.remote) return std::nullopt;
    if (auto g = gradient_shape(e.a, e.b, e.m, e.n)) return g;
    return gradient_shape(e.m, e.n, e.a, e.b);
}

}  // namespace

double stated_median_depth(const StatedElectrodes& e) {
    // The part of a current-potential pair's signal arising below depth z,
    // for electrodes r apart on a half-space, is r / sqrt(r^2 + 4 z^2); the
    // quadripole's is the sum of its pairs' weighted by +-1/r.
    struct Pair {
        double r, sign;
    };
    std::vector<Pair> pairs;
    for (const auto& [c, p, sign] : {std::tuple{&e.a, &e.m, 1.0}, std::tuple{&e.a, &e.n, -1.0},
                                     std::tuple{&e.b, &e.m, -1.0}, std::tuple{&e.b, &e.n, 1.0}}) {
        if (c->remote || p->remote) continue;
        const double r = std::hypot(c->x - p->x, c->y - p->y);
        if (!(r > 0) || !std::isfinite(r)) return kNullValue;
        pairs.push_back({r, sign});
    }
    double whole = 0, longest = 0;
    for (const Pair& q : pairs) {
        whole += q.sign / q.r;
        longest = std::max(longest, q.r);
    }
    if (pairs.empty() || std::fabs(whole) < 1e-12 / longest) return kNullValue;
    auto below = [&](double z) {
        double sum = 0;
        for (const Pair& q : pairs) sum += q.sign / std::sqrt(q.r * q.r + 4 * z * z);
        return sum / whole;
    };
    // Half the signal arises above the median depth: bisect between the
    // surface (all of it below) and a depth well beyond the spread.
    double low = 0, high = 10 * longest;
    if (below(high) > 0.5) return kNullValue;
    for (int i = 0; i < 100 && high - low > 1e-9 * longest; ++i) {
        const double mid = (low + high) / 2;
        (below(mid) > 0.5 ? low : high) = mid;
    }
    return (low + high) / 2;
}

namespace {

// Shapes of one span are numbered in this order: two electrodes (a pole
// from each pair, or one pair with the other remote: 2), three (a pole
// before, within or after a dipole, by the first gap: 3 (span + 1)), four
// (dipoles side by side, one within the other, across each other, by the
// first and last gaps: 3 (span + 1) (span + 2) / 2).

// The shapes of every span below this one.
long long shapes_below_span(long long span) {
    return 2 * span + 3 * span * (span + 1) / 2 + span * (span + 1) * (span + 2) / 2;
}

// The place of the gaps (first, last) among the four-electrode shapes of
// one layout and span: first gap by first gap, then by the last.
long long gaps_place(long long span, long long first, long long last) {
    return first * (span + 1) - first * (first - 1) / 2 + last;
}

// A quadripole's shape as its level numbers it.
struct Shape {
    int placed = 0;   // electrodes not remote
    int layout = 0;   // in the order above
    long long gaps[3] = {0, 0, 0};  // along the line, in spacings, in order
    long long across = 0;           // between the pairs' lines, in spacings
};

Shape shape_of(const StatedElectrodes& e, double spacing) {
    Shape s;
    struct Placed {
        double x, y;
        int pair;
    };
    Placed at[4];
    const StatedElectrode* all[4] = {&e.a, &e.b, &e.m, &e.n};
    for (int i = 0; i < 4; ++i)
        if (!all[i]->remote) at[s.placed++] = {all[i]->x, all[i]->y, i / 2};
    // Along the line, then across it: an order the electrodes' roles play no part in.
    for (int i = 1; i < s.placed; ++i)
        for (int j = i; j > 0 && std::tie(at[j].x, at[j].y) < std::tie(at[j - 1].x, at[j - 1].y); --j)
            std::swap(at[j], at[j - 1]);
    auto steps = [&](double d) {
        const double r = std::round(d / spacing);
        return std::isfinite(r) ? static_cast<long long>(std::clamp(r, 0.0, static_cast<double>(kShapeLevelSpan))) : 0LL;
    };
    // Gaps from positions rounded as a whole, so that they add up to the span.
    long long from_first[4] = {0, 0, 0, 0};
    for (int i = 1; i < s.placed; ++i) from_first[i] = steps(at[i].x - at[0].x);
    for (int i = 1; i < s.placed; ++i) s.gaps[i - 1] = from_first[i] - from_first[i - 1];
    if (s.placed == 2) {
        s.layout = at[0].pair == at[1].pair ? 1 : 0;
    } else if (s.placed == 3) {
        // The pole is the electrode whose partner is remote.
        for (int i = 0; i < 3; ++i) {
            int partners = 0;
            for (int j = 0; j < 3; ++j) partners += at[j].pair == at[i].pair;
            if (partners == 1) s.layout = i;
        }
    } else if (s.placed == 4) {
        s.layout = at[0].pair == at[1].pair ? 0 : at[0].pair == at[3].pair ? 1 : 2;
    }
    // A remote electrode stands on its partner's line. The distance is
    // signed from the other pair's line to the line of the pair holding the
    // first electrode along the line, so that current electrodes on either
    // side of the potential ones are told apart, while exchanging the
    // pairs' roles changes nothing.
    auto line_of = [](const StatedElectrode& u, const StatedElectrode& v) {
        if (u.remote && v.remote) return std::optional<double>();
        if (u.remote) return std::optional<double>(v.y);
        if (v.remote) return std::optional<double>(u.y);
        return std::optional<double>((u.y + v.y) / 2);
    };
    auto first = line_of(e.a, e.b), other = line_of(e.m, e.n);
    if (s.placed > 0 && at[0].pair == 1) std::swap(first, other);
    if (first && other) {
        const double c = std::round((*first - *other) / spacing);
        if (std::isfinite(c))
            s.across = static_cast<long long>(std::clamp(c, -static_cast<double>(kShapeLevelAcross),
                                                         static_cast<double>(kShapeLevelAcross)));
    }
    return s;
}

long long shape_number(const Shape& s) {
    const long long span = s.gaps[0] + s.gaps[1] + s.gaps[2];
    long long within = 0;
    if (s.placed == 2) within = s.layout;
    else if (s.placed == 3) within = 2 + s.layout * (span + 1) + s.gaps[0];
    else if (s.placed == 4)
        within = 2 + 3 * (span + 1) + s.layout * ((span + 1) * (span + 2) / 2) + gaps_place(span, s.gaps[0], s.gaps[2]);
    return shapes_below_span(span) + within;
}

// The block of levels of a distance between the pairs' lines: 0, 1, -1, 2, -2 ...
long across_block(long long across) { return static_cast<long>(across > 0 ? 2 * across - 1 : -2 * across); }
long long across_of_block(long long block) { return block % 2 ? (block + 1) / 2 : -block / 2; }

// A number with its half spacings: "1", "1.5", "0.25".
std::string spacings_text(double v) { return format_general(std::round(v * 1000) / 1000); }

}  // namespace

long shape_level_block() { return static_cast<long>(shapes_below_span(kShapeLevelSpan + 1)); }

StatedPlacement stated_placement(const StatedElectrodes& e, double spacing) {
    StatedPlacement p;
    const StatedElectrode* all[4] = {&e.a, &e.b, &e.m, &e.n};
    double sum = 0, spread = 0;
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        if (all[i]->remote) continue;
        sum += all[i]->x;
        ++used;
        for (int j = i + 1; j < 4; ++j)
            if (!all[j]->remote) spread = std::max(spread, distance(*all[i], *all[j]));
    }
    // On a 0.1 mm grid: measurements at one place share a station exactly,
    // whatever rounding their means took.
    auto on_grid = [](double x) { return std::round(x * 1e4) / 1e4; };
    if (used > 0) p.plot_point = on_grid(sum / used);
    p.pseudo_depth = 0.19 * spread;
    auto mean_x = [](const StatedElectrode& u, const StatedElectrode& v) {
        if (u.remote && v.remote) return 0.0;
        if (u.remote) return v.x;
        if (v.remote) return u.x;
        return (u.x + v.x) / 2.0;
    };
    p.sense = mean_x(e.m, e.n) >= mean_x(e.a, e.b) ? 1 : -1;
    if (!(spacing > 0) || !std::isfinite(spacing)) return p;

    const Shape shape = shape_of(e, spacing);
    const bool one_spacing_dipoles = shape.placed == 4 && shape.layout == 0 && shape.across == 0 &&
                                     shape.gaps[0] == 1 && shape.gaps[2] == 1 && shape.gaps[1] >= 1 &&
                                     shape.gaps[1] < kShapeLevelBase;
    p.n_level = one_spacing_dipoles ? static_cast<long>(shape.gaps[1])
                                    : kShapeLevelBase + across_block(shape.across) * shape_level_block() +
                                          static_cast<long>(shape_number(shape));

    const std::optional<GradientShape> g = gradient_shape(e);
    if (!g) return p;
    p.gradient = true;
    p.plot_point = on_grid(g->midpoint);
    const double depth = stated_median_depth(e);
    if (depth != kNullValue) p.pseudo_depth = depth;
    return p;
}

std::string stated_level_label(long level) {
    if (level < kShapeLevelBase) return std::to_string(level);
    const long long block = shape_level_block();
    const long long across = across_of_block((level - kShapeLevelBase) / block);
    long long number = (level - kShapeLevelBase) % block;
    long long span = 0;
    while (span < kShapeLevelSpan && shapes_below_span(span + 1) <= number) ++span;
    number -= shapes_below_span(span);
    std::string text;
    auto n_and_a = [](double gap, double dipole) {
        std::string t = "n " + spacings_text(gap / dipole);
        if (std::fabs(dipole) != 1) t += " a " + spacings_text(std::fabs(dipole));
        return t;
    };
    if (number < 2) {
        text = (number == 0 ? "a " : "dipole ") + std::to_string(span);
    } else if (number < 2 + 3 * (span + 1)) {
        const long long layout = (number - 2) / (span + 1), first = (number - 2) % (span + 1), second = span - first;
        // A pole before its dipole is the forward pole-dipole, after it the reverse.
        if (layout == 0) text = n_and_a(static_cast<double>(first), static_cast<double>(second));
        else if (layout == 2) text = n_and_a(-static_cast<double>(second), static_cast<double>(first));
        else text = "pole " + std::to_string(first) + " in a " + std::to_string(span);
    } else {
        number -= 2 + 3 * (span + 1);
        const long long per_layout = (span + 1) * (span + 2) / 2;
        const long long layout = number / per_layout;
        long long place = number % per_layout, first = 0;
        while (first < span && gaps_place(span, first + 1, 0) <= place) ++first;
        const long long last = place - gaps_place(span, first, 0), middle = span - first - last;
        if (layout == 0) {
            // Equal dipoles a whole number of dipoles apart read as the classic n and a.
            text = first == last && first > 0 && middle % first == 0
                       ? n_and_a(static_cast<double>(middle), static_cast<double>(first))
                       : "a " + std::to_string(first) + (first == last ? "" : "," + std::to_string(last)) +
                             " gap " + std::to_string(middle);
        } else if (layout == 1) {
            // Offset of the inner pair's midpoint from the outer pair's centre.
            const double offset = (static_cast<double>(first) - static_cast<double>(last)) / 2;
            text = "AB " + std::to_string(span);
            if (offset != 0) text += std::string(offset > 0 ? " +" : " -") + spacings_text(std::fabs(offset));
            if (offset == 0 || middle != 1) text += " MN " + std::to_string(middle);
        } else {
            text = "crossed " + std::to_string(first) + " " + std::to_string(middle) + " " + std::to_string(last);
        }
    }
    if (across != 0) text += " " + std::to_string(across) + " across";
    return text;
}

void take_difference(double difference, long& compared, long& differing, double& min, double& max) {
    if (compared++ == 0) min = max = difference;
    if (std::fabs(difference) > 1.0) ++differing;
    min = std::min(min, difference);
    max = std::max(max, difference);
}

void compute_import_apparent_resistivity(Interaction& ui, ImportResistivityContext& context,
                                         long n_level, double p1, double p2, double c1,
                                         double c2, float magnitude, float primary_voltage,
                                         float& apparent_resistivity, int& status) {
    const ResistivitySurvey& survey = context.survey;
    double k = 0.0;
    if (survey.array == ArrayType::gradient && survey.downhole) {
        const double g = downhole_gradient_factor(context.hole, p1, p2);
        k = g > 0.0 ? kTwoPi / g : kNullValue;
    } else if (survey.array == ArrayType::gradient) {
        const double low = std::min(c1, c2), high = std::max(c1, c2);
        const auto where = " at block ID : " + format_general(context.block_number) +
                           " at line : " + format_general(context.file_line_number) +
                           ", Continue?";
        if (p1 < low || p1 > high) {
            if (ui.ask_yes_no("Warning : P1 is " + format_general(p1) +
                              " and is outside span of transmitter locations" + where) ==
                Answer::no) {
                status = -2;
                return;
            }
        }
        if (p2 < low || p2 > high) {
            if (ui.ask_yes_no("Warning : P2 is " + format_general(p2) +
                              " and is outside span of transmitter locations" + where) ==
                Answer::no) {
                status = -2;
                return;
            }
        }
        const double y = context.receiver_line;
        const double offset = std::fabs(y - context.transmitter_line);
        if (offset > 2.0 * std::fabs(c2 - c1)) {
            if (ui.ask_yes_no("Warning : survey line " + std::string(trimmed(context.line_name)) +
                              " is located " + format_general(offset) +
                              " from transmitter line" + where) == Answer::no) {
                status = -2;
                return;
            }
        }
        const double g = surface_gradient_factor(c1, c2, p1, p2, y, context.transmitter_line);
        k = g > 0.0 ? kTwoPi / g : kNullValue;
    } else if (survey.array == ArrayType::rip) {
        const double b = rip_field_factor(context.transmitter, c1, c2, p1, p2);
        k = kTwoPi / (survey.a_spacing * b);
    } else {
        // The factor is held as a reciprocal on this path: a reading with no
        // separation is refused loudly so the importer stops the block.
        const double denominator = dipole_geometric_factor(survey.array, survey.a_spacing, n_level);
        if (denominator == 0.0) throw std::domain_error("Division by zero");
        k = 1.0 / (1.0 / denominator);
    }

    double rho = kNullValue;
    if (std::isfinite(k) && k > 0.0) {
        const double voltage = survey.complex_resistivity ? magnitude : primary_voltage;
        rho = apparent_resistivity_from_factor(k, voltage, context.transmitter_current,
                                               survey.complex_resistivity,
                                               VoltageRatio::absolute_voltage);
    }
    // A receiver that gave no value of its own has nothing to compare.
    if (rho != kNullValue && !is_null_value(apparent_resistivity)) {
        take_difference(static_cast<double>(apparent_resistivity) - rho, context.compared_readings,
                        context.differing_readings, context.difference_min, context.difference_max);
    }
    apparent_resistivity = static_cast<float>(rho);
}

}  // namespace korvel
