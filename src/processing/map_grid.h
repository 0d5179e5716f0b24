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

void local_to_map(const SurveyHeader& h, double x, double y, double& easting, double& northing,
                  double pi = std::numbers::pi);
void map_to_local(const SurveyHeader& h, double easting, double northing, double& x, double& y,
                  double pi = std::numbers::pi);

}  // namespace korvel::grid
