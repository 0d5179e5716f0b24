#pragma once
// Surveyed points from a column text file into the [Locations Table]: new
// points are added, points already held (same local coordinates) are
// overwritten.

#include "database/walk_progress.h"

#include <functional>
#include <string>

namespace korvel {

class Database;
class Interaction;

// The import's settings as typed; columns are 1-based fields of a line.
struct LocationImportSettings {
    std::string file;
    std::string first_line = "1";
    std::string local_x = "0";  // 0: the line number of a "LINE" header
    std::string local_y = "3";
    std::string map_x = "1";
    std::string map_y = "2";
    std::string elevation = "4";  // 0 or less: no elevation column
    bool geosoft_line = true;
};

// The settings once checked, each rounded to a whole number.
struct LocationColumns {
    long long first_line = 1, local_x = 0, local_y = 3, map_x = 1, map_y = 2, elevation = 4;
};

// The first failing check's message, or empty when the settings are usable
// (columns is then filled).
std::string check_location_settings(const LocationImportSettings& s, LocationColumns& columns);

// Checks, imports in one transaction and reports. Returns the number of
// points stored, or -1 when nothing was stored because a check failed, the
// store failed or Esc was seen while the import yielded (the table is then
// as it was). The lines read are counted in the status bar, and each time
// the percentage read rises, percent is told it.
long long import_locations(Database& db, const LocationImportSettings& s, Interaction& ui,
                           const std::function<void(int)>& percent = {}, EscWatch esc = {});

// The preview of a location file: its first 64 lines, each followed by
// CR LF, read with the line end the file uses; a file that cannot be read
// gives the lines read so far.
std::string location_file_preview(const std::string& path);

}  // namespace korvel
