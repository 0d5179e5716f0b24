#pragma once
// The grid transform between the survey's local grid and map coordinates,
// shared by the outputs (map positions of readings) and the locations
// (surveyed points, the site map, the transform form).
//
// The header's transform is a rotation by GridAzimuth (degrees) about the
// local origin, which lands on the map origin:
//   easting  = MapXorigin + dx·cos a + dy·sin a
//   northing = MapYorigin − dx·sin a + dy·cos a
// with dx = x − LocalXorigin, dy = y − LocalYorigin.
//
// pi turns the azimuth into radians. The outputs pass the program's kPi
// (3.1415926), which their written figures have always carried; elsewhere
// the exact value keeps quarter turns and round trips exact.

#include "database/survey_header.h"

#include <numbers>

namespace korvel::grid {

// Which local axis a survey line's coordinate is. The program's one
// convention, the default of the site map, the XYZ output and the location
// import alike: the line is local X, the station local Y (a Geosoft "LINE"
// of a location file gives local X, its station column local Y).
enum class LineAxis { line_is_local_y, line_is_local_x };
inline constexpr LineAxis kLineAxis = LineAxis::line_is_local_x;

// A position given as line and station, in local x and y.
inline void line_station_to_local(LineAxis axis, double line, double station, double& x, double& y) {
    x = axis == LineAxis::line_is_local_x ? line : station;
    y = axis == LineAxis::line_is_local_x ? station : line;
}

void local_to_map(const SurveyHeader& h, double x, double y, double& easting, double& northing,
                  double pi = std::numbers::pi);
void map_to_local(const SurveyHeader& h, double easting, double northing, double& x, double& y,
                  double pi = std::numbers::pi);

}  // namespace korvel::grid
