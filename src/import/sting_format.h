#pragma once
// The AGI SuperSting data file (.stg): three header lines (instrument and
// serial, firmware and record count, "Unit: meter" or "Unit: feet"), then
// one comma-separated record per measurement: number, user, date, time,
// V/I, its error in tenths of a percent, current (mA), apparent
// resistivity, command, the x y z of A, B, M and N, and for IP the marker
// "IP:", the slot length (ms), the time constant, six slots and their total.
// AGI's column list labels the slots "in sec" and gives the time constant
// no unit; this reader takes each slot as the decay integrated over it in
// ms, the time constant in seconds (in ms when no on-time in seconds could
// be that long), and says so in the file's assumptions. Contact resistances
// come from the .crs file beside it when there is one. Nothing here touches
// the database.

#include "import/electrode_measurements.h"

#include <string>
#include <vector>

namespace korvel {

// The receiver model of such files.
inline constexpr const char* kStingReceiver = "AGI SuperSting";

// True when the first lines are those of a SuperSting file.
bool looks_like_sting(const std::vector<std::string>& first_lines);

// Parses the .stg lines; DamagedLine when a line cannot be read. The IP
// slots become windows in mV/V (each slot's integral over its length, a
// reading in ms, or in seconds when readings_in_seconds); the file states
// no delay, so the first slot starts when the current is cut.
void parse_sting_slots_in(const std::vector<std::string>& lines, ElectrodeFile& file, bool readings_in_seconds);
// The same, the slot readings in ms.
void parse_sting(const std::vector<std::string>& lines, ElectrodeFile& file);

// The contact resistance file's lines ("x, y, z, ohm" per electrode, after
// any header): each measurement takes the largest resistance among its
// electrodes found there. False when no line gives a resistance.
bool apply_sting_contact_resistances(const std::vector<std::string>& crs_lines, ElectrodeFile& file);

// "" when the file (and its .crs, when present) was read, else why not.
// readings_in_seconds: the IP slot readings are in seconds (else ms).
std::string read_sting_file_slots_in(const std::string& path, ElectrodeFile& file, bool readings_in_seconds);
std::string read_sting_file(const std::string& path, ElectrodeFile& file);

}  // namespace korvel
