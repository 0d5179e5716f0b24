/*
 * Converts points between the survey's local grid and map coordinates by rotating each point's
 * offset from one origin by GridAzimuth and adding the result to the other origin.
 */
#include "processing/map_grid.h"

#include <cmath>

namespace korvel::grid {

void local_to_map(const SurveyHeader& h, double x, double y, double& easting, double& northing, double pi) {
    const double dx = x - h.local_x_origin;
    const double dy = y - h.local_y_origin;
    const double a = static_cast<double>(h.grid_azimuth) * pi / 180.0;
    easting = h.map_x_origin + dx * std::cos(a) + dy * std::sin(a);
    northing = h.map_y_origin - dx * std::sin(a) + dy * std::cos(a);
}

void map_to_local(const SurveyHeader& h, double easting, double northing, double& x, double& y, double pi) {
    const double de = easting - h.map_x_origin;
    const double dn = northing - h.map_y_origin;
    const double a = static_cast<double>(h.grid_azimuth) * pi / 180.0;
    // Applies the transpose of local_to_map's rotation, so a round trip with the same pi returns
    // the starting point up to rounding.
    x = h.local_x_origin + de * std::cos(a) - dn * std::sin(a);
    y = h.local_y_origin + de * std::sin(a) + dn * std::cos(a);
}

}  // namespace korvel::grid
