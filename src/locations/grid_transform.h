#pragma once
// The grid transform's estimate from surveyed points held in both grids,
// the locations recomputed with the header's transform, and the transform
// form's single-point conversions. The transform itself is
// grid::local_to_map / grid::map_to_local (processing/map_grid.h).

#include "database/survey_header.h"
#include "processing/map_grid.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Database;
class Interaction;

// The transform form's ">" and "<": the point typed in the boxes converted,
// each coordinate "0.0"; nothing when a box is not numeric.
struct MapPointText {
    std::string easting, northing;
};
struct LocalPointText {
    std::string x, y;
};
std::optional<MapPointText> local_to_map_text(const SurveyHeader& h, const std::string& x, const std::string& y);
std::optional<LocalPointText> map_to_local_text(const SurveyHeader& h, const std::string& easting,
                                                const std::string& northing);

struct SurveyedPoint {
    double local_x = 0, local_y = 0, easting = 0, northing = 0;
};

struct TransformEstimate {
    int points = 0;  // points in the fit; 0 means no estimate
    double scale = 0, scale_sd = 0;      // standard errors of the fit
    double azimuth = 0, azimuth_sd = 0;  // degrees, in the header's sense
    double local_x0 = 0, local_y0 = 0;
    // The map origin of the transform as the header holds it (no scale),
    // with the spread of the origin each point gives.
    double map_x0 = 0, map_x0_sd = 0, map_y0 = 0, map_y0_sd = 0;
    // Root mean square distance between the surveyed map points and where
    // that transform puts their local points.
    double residual = 0;
};

// Fits rotation, scale and shift by least squares over every point held in
// both grids; the transform without scale that the header stores keeps the
// fitted rotation and takes the map origin that fits best at scale 1. An
// exact set of points gives its transform back.
TransformEstimate estimate_transform(const std::vector<SurveyedPoint>& points);

// Every row of the [Locations Table], in ID order.
std::vector<SurveyedPoint> load_surveyed_points(Database& db);

// True when the transform command is offered: more than two surveyed points.
bool can_estimate_transform(Database& db);

// Recomputes every [Locations Table] point with the header's transform:
// the map coordinates from the local ones (to_map) or the local ones from
// the map coordinates, in one transaction. The number of points changed.
long long transform_locations(Database& db, const SurveyHeader& header, bool to_map);

// The "Calculate Transform From Locations" command: shows the estimate and,
// on Yes, puts it into the header in memory and in the [Survey Header] row.
// Returns true when the transform was stored.
bool calculate_transform_from_locations(Database& db, SurveyHeader& header, Interaction& ui);

}  // namespace korvel
