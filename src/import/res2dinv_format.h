#pragma once
// Res2dinv 2-D data files with or without IP: the general array (type 11:
// each row states its electrodes' x and z) and the classic arrays (1
// Wenner, 2 pole-pole, 3 dipole-dipole, 4 Wenner beta, 5 Wenner gamma, 6
// pole-dipole, 7 Wenner-Schlumberger: each row states x, a and, for 3, 6
// and 7, n). Header: title, unit spacing, array type, [sub-array type, the
// measurement type's text and value for type 11], number of data points,
// x-location type (0 first electrode, 1 mid-point), IP flag, and with IP
// the quantity's name, its unit and "delay integration-time". Nothing here
// touches the database.

#include "import/electrode_measurements.h"

#include <string>
#include <vector>

namespace korvel {

// The receiver model of such files.
inline constexpr const char* kRes2dinvReceiver = "Res2dinv data";

// Parses the whole file; DamagedLine when a line cannot be read. A file of
// apparent resistivities keeps each as the file's value and gives the
// resistance from the positions' geometric factor. The IP
// value becomes one window (delay, integration time); in "msec" it is the
// decay integrated over the window and is taken to mV/V; a phase or a
// percent frequency effect is kept but is not a chargeability.
void parse_res2dinv(const std::vector<std::string>& lines, ElectrodeFile& file);

// "" when the file was read into file, else why not.
std::string read_res2dinv_file(const std::string& path, ElectrodeFile& file);

}  // namespace korvel
