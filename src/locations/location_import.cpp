/*
 * Stores the surveyed points of a text file in the [Locations Table], matching held rows by their
 * local coordinates. check_location_settings turns the typed column settings into LocationColumns
 * and stops at the first fault it finds. import_locations reads the file twice, once to count its
 * lines for the progress walk and then to parse them, all inside one transaction that commits only
 * at the end. Local coordinates come either from row columns or from Geosoft "LINE" lines, whose
 * value carries over to the rows that follow. location_file_preview returns the file's first lines
 * for display.
 */
#include "locations/location_import.h"

#include "database/engine.h"
#include "database/lifecycle.h"
#include "database/transaction.h"
#include "shell/interaction.h"
#include "shell/number_text.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

namespace korvel {

namespace {

// Local X and Y start with this value until a LINE line or a column gives them. A row that still
// has it in a local or map coordinate is not stored, and the elevation keeps it when there is no
// elevation column.
constexpr double kMissing = -99999;

// One column setting: numeric, then within its bound, then rounded.
bool column_value(const std::string& text, long long& out, const char* not_numeric, const char* out_of_range,
                  long long minimum, std::string& message) {
    // On failure out is left untouched. The minimum is inclusive, so with a minimum of 1 the text
    // "0" gives the out_of_range message.
    if (!is_numeric(text)) {
        message = not_numeric;
        return false;
    }
    const long long v = to_long(text);
    if (v < minimum) {
        message = out_of_range;
        return false;
    }
    out = v;
    return true;
}

// Local coordinates as stored: -0 and 0 are the same point.
std::pair<double, double> point_key(double y, double x) { return {y + 0.0, x + 0.0}; }

}  // namespace

std::string check_location_settings(const LocationImportSettings& s, LocationColumns& c) {
    const std::string file = trim(s.file);
    if (file.empty()) return "No data location file has been specified";
    std::error_code ec;
    // Passing ec stops the call from throwing, and a missing path and a directory both give this
    // message.
    if (!std::filesystem::is_regular_file(file, ec)) return "The data location file does not exist";
    std::string m;
    // A local column of 0 means the coordinate comes from LINE lines instead.
    if (!column_value(s.first_line, c.first_line, "The number of the first data line is not numeric",
                      "The number of the first data line must be positive", 1, m) ||
        !column_value(s.local_y, c.local_y, "The Local Y location is not numeric",
                      "The Local Y location must be non-negative", 0, m) ||
        !column_value(s.local_x, c.local_x, "The Local X location is not numeric",
                      "The Local X location must be non-negative", 0, m))
        return m;
    // Without LINE lines, each local coordinate needs a column; this message is given for either
    // one missing.
    if (!s.geosoft_line && (c.local_x == 0 || c.local_y == 0)) return "You must specify a Local X location";
    if (!column_value(s.map_x, c.map_x, "The map X column location is not numeric",
                      "The map X column location must be positive", 1, m) ||
        !column_value(s.map_y, c.map_y, "The map Y column location is not numeric",
                      "The map Y column location must be positive", 1, m))
        return m;
    // Any numeric elevation is accepted, and the import reads a column only when it is above 0.
    if (!is_numeric(s.elevation)) return "The z column location is not numeric";
    c.elevation = to_long(s.elevation);
    return "";
}

long long import_locations(Database& db, const LocationImportSettings& s, Interaction& ui,
                           const std::function<void(int)>& percent, EscWatch esc) {
    LocationColumns col;
    // The settings are checked again so that every caller gets the check.
    if (const std::string m = check_location_settings(s, col); !m.empty()) {
        ui.message(m);
        return -1;
    }
    TextFileReader file;
    // Opening can still fail even though the check above passed.
    if (!file.open(trim(s.file))) {
        ui.message("The data location file does not exist");
        return -1;
    }
    ui.set_busy(true);
    // This guard clears the busy state on every return and on any exception.
    struct Unbusy {
        Interaction& ui;
        ~Unbusy() { ui.set_busy(false); }
    } unbusy{ui};
    if (percent) percent(0);

    long long count = 0;
    bool cancelled = false;
    try {
        Transaction tx(db);
        // New rows take consecutive IDs starting from the first free one.
        long long next = next_id(db, "Locations Table");
        // Every held point by its local coordinates, read once.
        std::map<std::pair<double, double>, long long> held;
        {
            // Rows inserted later are added to held, so a point that appears twice in the file
            // updates the row its first appearance made, and the last appearance wins.
            Statement q = db.prepare("SELECT ID, LocalY, LocalX FROM [Locations Table]");
            while (q.step()) held.emplace(point_key(q.get_double(1), q.get_double(2)), q.get_long(0));
        }
        Statement insert = db.prepare(
            "INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) "
            "VALUES (?, ?, ?, ?, ?, ?)");
        // A point found keeps its local coordinates (equal as numbers), so
        // its index entry is left alone.
        Statement update = db.prepare(
            "UPDATE [Locations Table] SET Easting = ?, Northing = ?, Elevation = ? WHERE ID = ?");

        const bool lf_only = file.probe_line_ends() == 1;
        // Tabs separate fields here, so an LF file keeps them.
        auto read_line = [&] { return lf_only ? file.read_lf_line(true) : file.read_text_line(); };
        // The lines are counted first, for "n of N".
        long long lines = 0;
        // This first pass only counts the lines, and the rewind restarts the file for parsing.
        for (; !file.at_end(); ++lines) read_line();
        file.rewind();
        WalkProgress walk(db, ui, "Import Locations", lines, esc);
        // first_line is 1-based: 1 skips no lines, and 3 skips two.
        for (long long i = 1; i < col.first_line && !file.at_end(); ++i) {
            read_line();
            walk.count();
        }

        const double length = static_cast<double>(file.size());
        double local_x = kMissing, local_y = kMissing;
        int shown = -1;
        double value = 0;
        while (!file.at_end()) {
            const std::string line = read_line();
            walk.count();
            // Blank lines and lines starting with '!' or '\' are skipped, but they are still
            // counted.
            if (line.empty() || line[0] == '!' || line[0] == '\\') continue;
            const Tokens f = split_tokens(line);
            static const std::string none;
            // Fields are 1-based, so f[1] is the first token; a column beyond kMaxTokens reads as
            // empty, which is not numeric.
            auto field = [&](long long c) -> const std::string& { return c <= kMaxTokens ? f[static_cast<int>(c)] : none; };
            if (f.count == 2 && to_upper(f[1]) == "LINE") {
                (col.local_x != 0 ? local_y : local_x) = line_coordinate(f[2]);
            } else {
                // A field the line lacks is not numeric: the row is passed over.
                double east = kMissing, north = kMissing, elev = kMissing;
                double y = local_y, x = local_x;
                bool usable = true;
                if (col.local_y != 0) usable = usable && parse_number(field(col.local_y), y);
                if (col.local_x != 0) usable = usable && parse_number(field(col.local_x), x);
                usable = usable && parse_number(field(col.map_x), east) &&
                         parse_number(field(col.map_y), north);
                if (col.elevation > 0)
                    usable = usable && parse_number(field(col.elevation), elev);
                if (usable) {
                    // Only a usable row changes the carried coordinates.
                    local_y = y;
                    local_x = x;
                    // Rows that come before any LINE line, when no column gives the coordinate,
                    // stop here.
                    if (x != kMissing && y != kMissing && east != kMissing && north != kMissing) {
                        // count includes both updated and inserted points.
                        ++count;
                        const auto key = point_key(y, x);
                        if (auto it = held.find(key); it != held.end()) {
                            update.bind_all({east, north, elev, it->second});
                            update.execute();
                            update.reset();
                        } else {
                            insert.bind_all({next, y, x, east, north, elev});
                            insert.execute();
                            insert.reset();
                            held.emplace(key, next++);
                        }
                    }
                }
            }
            if (length > 0) {
                // For example, position 512 of 2048 gives 25; percent is called only when the
                // whole percentage rises.
                value = std::round(static_cast<double>(file.position()) / length * 100.0);
                if (value > shown) {
                    shown = static_cast<int>(value);
                    if (percent) percent(shown);
                }
            }
        }
        // This is the only commit, so a failure before it keeps none of the import.
        tx.commit();
    } catch (const DbError& e) {
        // Esc while the import yielded: nothing of it is kept.
        if (e.kind() != DbError::Kind::cancelled) {
            ui.message(std::string("The locations could not be stored: ") + e.what());
            return -1;
        }
        cancelled = true;
    }
    // The cancellation is reported once the transaction is out of scope.
    if (cancelled) {
        ui.message("Import cancelled by user");
        return -1;
    }
    ui.message("Import complete. Number of points saved: " + format_number(static_cast<double>(count), "0"));
    return count;
}

// Returns up to 64 lines, each ended by "\r\n" whatever the file used, or an empty string when the
// file cannot be opened.
std::string location_file_preview(const std::string& path) {
    constexpr int kPreviewLines = 64;
    std::string text;
    TextFileReader file;
    if (!file.open(path)) return text;
    const bool lf_only = file.probe_line_ends() == 1;
    for (int i = 0; i < kPreviewLines && !file.at_end(); ++i) {
        text += lf_only ? file.read_lf_line(true) : file.read_text_line();
        text += "\r\n";
    }
    return text;
}

}  // namespace korvel
