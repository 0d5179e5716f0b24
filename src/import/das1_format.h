#pragma once
// The MPT DAS-1 data file (.Data): "!" comments, "#" keys (the IP window
// widths #TW01.., the delay #TIPDly, stacks #TStcks, frequency #TFrequ,
// #TChrg when the windows are chargeabilities), the electrode table between
// #elec_start and #elec_end addressed "cable,electrode", and the data rows
// between #data_start and #data_end: ID, A B M N, V/I and its deviation, the
// voltage and its deviation, each window with its deviation, current,
// contact resistance, date. Nothing here touches the database.

#include "import/electrode_measurements.h"

#include <string>
#include <vector>

namespace korvel {

// The receiver model of such files.
inline constexpr const char* kDas1Receiver = "MPT DAS-1";

// True when the first lines are those of a DAS-1 file.
bool looks_like_das1(const std::vector<std::string>& first_lines);

// Parses the whole file; DamagedLine when a line cannot be read. A row the
// receiver could not measure ("TX Resist. out of range") is refused with
// its reason. Without #TChrg the windows are kept but are not
// chargeabilities (file.windows_are_chargeabilities false).
void parse_das1(const std::vector<std::string>& lines, ElectrodeFile& file);

// "" when the file was read into file, else why not.
std::string read_das1_file(const std::string& path, ElectrodeFile& file);

}  // namespace korvel
