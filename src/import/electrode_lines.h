#pragma once
// The survey lines of a file of measurements at stated electrode positions.
//
//   std::vector<ElectrodeLine> lines = electrode_lines(file, scale);
//   lines[i].name, lines[i].along_y   // the line of file.measurements[i]
//
// A 2-D file is one line, named by its y. A 3-D file is laid out as cables:
// a cable along x is a y that holds every electrode of some measurement, a
// cable along y an x that does. Each measurement goes to one cable:
//   1. the cable that holds all its electrodes;
//   2. else the cable that holds both its potential electrodes M and N
//      (where the voltage was measured);
//   3. else the cable along x nearest the mean y of its electrodes (a
//      layout without such cables: the cable along y nearest their mean x).
// A cable along x is named by its y ("11", "12p5"), one along y by its x
// after an "x" ("x24"). A reader that knows a measurement's line (its
// cable) names it, and that name is kept.
#include "import/electrode_measurements.h"

#include <string>
#include <vector>

namespace korvel {

struct ElectrodeLine {
    std::string name;
    // The line runs along y: its plot points are taken along y.
    bool along_y = false;
};

// One per measurement of the file, positions multiplied by scale.
std::vector<ElectrodeLine> electrode_lines(const ElectrodeFile& file, double scale);

// A line's name from its coordinate: "0", "25", "-10", "12p5" (a point
// would be taken out of a line name).
std::string line_name_of(double coordinate);

}  // namespace korvel
