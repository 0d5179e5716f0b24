#pragma once
// The ABEM Terrameter LS text export: "Key: value" header lines, blocks of
// acquisition settings ("Acquirement settings in use from time ..."), a
// tab-separated table of measurements (A(x) .. N(z), I(mA), U(V), R(Ohm),
// Var(%), Rho-a(Ohm-m), IP #1 .. (mV/V)), and a closing measurement log
// whose events go with the survey's notes. The bytes are ISO 8859-15.
// Nothing here touches the database.

#include "import/electrode_measurements.h"

#include <string>
#include <vector>

namespace korvel {

// The receiver model of such files.
inline constexpr const char* kAbemLsReceiver = "ABEM Terrameter LS";

// True when the first lines are those of such an export.
bool looks_like_abem_ls(const std::vector<std::string>& first_lines);

// Parses the whole file; DamagedLine when a line cannot be read. Each row
// takes the IP windows of the settings block in force at its time: the
// first value of IP_WindowSecList is the delay, the rest the window widths
// (when the list holds one more value than the table has IP columns).
void parse_abem_ls(const std::vector<std::string>& lines, ElectrodeFile& file);

// "" when the file was read into file, else why not.
std::string read_abem_ls_file(const std::string& path, ElectrodeFile& file);

}  // namespace korvel
