/*
 * Pulls korvel-batch's location flags out of the argument list and runs them on one survey
 * database. take_location_flags fills LocationBatchOptions and hands the other arguments back in
 * order. run_location_flags opens the database and calls apply_location_flags, which imports
 * before it transforms, so a transform in the same run also recomputes the imported points. Bad
 * locations are listed last, and only when the import and the transform did not fail. Results are
 * returned as 0, 1 or 2, with messages going to err or through the batch interaction.
 */
#include "locations/batch_locations.h"

#include "database/engine.h"
#include "database/schema.h"
#include "database/survey_header_store.h"
#include "import/batch_interaction.h"
#include "locations/grid_transform.h"
#include "locations/location_import.h"
#include "locations/site_map.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

namespace korvel {

namespace {

// Every reading "Find Bad Location" stops at, from the first on, one line each.
int list_bad_locations(Database& db, const std::string& database, std::FILE* out, std::FILE* err) {
    // Any exception from loading the header, the site data or the map ends up in the catch below
    // and returns 1.
    try {
        SurveyHeader header;
        load_survey_header(db, header);
        // Only gradient readings carry the transmitter and receiver lines the
        // check needs; the site map is a gradient-array survey's alone.
        if (column_missing(db, "Readings Data Table", "BaseLine") ||
            column_missing(db, "Readings Data Table", "TransmitterLine")) {
            // The array type is used only to name the survey in the message; a blank value prints
            // "another".
            const std::string array = trim(header.array_type);
            std::fprintf(err,
                         "korvel-batch: %s: --bad-locations checks the electrode locations of a Gradient Array "
                         "survey; this survey's array is %s\n",
                         database.c_str(), array.empty() ? "another" : array.c_str());
            return 1;
        }
        const SiteMap map(load_site_data(db, header), header);
        long long count = 0;
        // next_bad_location(-1) gives the first bad reading, and each later call gives the one
        // after i; a negative index ends the walk.
        for (long long i = map.next_bad_location(-1); i >= 0; i = map.next_bad_location(i)) {
            const SiteReading& r = map.reading(i);
            const ElectrodeTexts& e = map.boxes(i).electrodes;
            // The station is printed to one decimal, so a plot point of 12.5 prints "12.5"; the
            // electrode texts are printed as the map holds them.
            std::fprintf(out, "bad location: ID %lld line %s station %s  C1 %s C2 %s Tx Y %s  P1 %s P2 %s Rx Y %s\n", r.id,
                         map.line_name(r).c_str(), format_number(r.plot_point, "0.0").c_str(), e.c1.c_str(),
                         e.c2.c_str(), e.tx_y.c_str(), e.p1.c_str(), e.p2.c_str(), e.rx_y.c_str());
            ++count;
        }
        // The summary gives the hits against every reading of the map, for example "bad locations:
        // 3 of 120 readings".
        std::fprintf(out, "bad locations: %lld of %lld readings\n", count, map.reading_count());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(err, "korvel-batch: %s: the reading locations could not be read: %s\n", database.c_str(),
                     e.what());
        return 1;
    }
}

}  // namespace

// Each argument is split at its first '=': "--transform=map-to-local" gives the name "--transform"
// and the value "map-to-local". Only the exact "--bad-locations" sets the flag, so
// "--bad-locations=x" is passed through like any unknown argument.
int take_location_flags(std::vector<std::string>& args, LocationBatchOptions& o, std::string& error) {
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (arg == "--bad-locations") {
            o.bad_locations = true;
            continue;
        }
        if (name != "--import-locations" && name != "--transform") {
            rest.push_back(arg);
            continue;
        }
        // A bare "--import-locations" and "--import-locations=" both stop here, and args is left
        // unchanged because the assignment below is never reached.
        if (value.empty()) {
            error = "option '" + name + "' needs a value";
            return 2;
        }
        // When a flag is repeated, its last value wins.
        if (name == "--import-locations") {
            o.import_file = value;
        } else if (value == "local-to-map" || value == "map-to-local") {
            o.transform = value;
        } else {
            error = "--transform takes local-to-map or map-to-local";
            return 2;
        }
    }
    args = std::move(rest);
    return 0;
}

std::string location_flags_usage() {
    return "\n"
           "Locations (gradient surveys):\n"
           "      --import-locations=FILE  store the surveyed points of FILE (Geosoft LINE\n"
           "                            blocks of easting, northing, station, elevation)\n"
           "      --transform=local-to-map|map-to-local\n"
           "                            recompute the survey's locations with the header's\n"
           "                            grid transform\n"
           "      --bad-locations       list the readings whose electrodes are impossible\n"
           "                            (as Find Bad Location of the site map)\n";
}

int apply_location_flags(Database& db, const LocationBatchOptions& o, Interaction& ui, std::FILE* out,
                         bool quiet) {
    // Apart from the file, the settings keep their defaults, so the import uses the initial column
    // settings. The columns found by the check are not used here.
    LocationImportSettings s;
    s.file = o.import_file;
    LocationColumns columns;
    if (!o.import_file.empty())
        if (const std::string m = check_location_settings(s, columns); !m.empty()) {
            // The check runs before anything is read, so a bad file or setting is reported first.
            ui.message(m);
            return 1;
        }
    // Points go to the gradient survey's table of surveyed locations; any
    // other survey has none, and is told so before the file is read.
    if ((!o.import_file.empty() || !o.transform.empty()) && !db.table_exists("Locations Table")) {
        // A transform without an import is refused here as well.
        ui.message("The survey has no locations table: locations are for gradient surveys only");
        return 1;
    }
    // import_locations has already reported its own failure through ui; an import that saves 0
    // points still counts as success.
    if (!o.import_file.empty() && import_locations(db, s, ui) < 0) return 1;
    if (!o.transform.empty()) {
        SurveyHeader header;
        try {
            if (!load_survey_header(db, header)) {
                ui.message("The survey holds no survey header");
                return 1;
            }
            // "local-to-map" recomputes Easting and Northing from LocalX and LocalY, and
            // "map-to-local" does the reverse; n counts every row of the table.
            const long long n = transform_locations(db, header, o.transform == "local-to-map");
            // quiet hides only this success line, and failures still reach ui.
            if (!quiet) std::fprintf(out, "transformed: %lld locations (%s)\n", n, o.transform.c_str());
        } catch (const DbError& e) {
            ui.message(std::string("The locations could not be transformed: ") + e.what());
            return 1;
        }
    }
    return 0;
}

int run_location_flags(const std::string& database, const LocationBatchOptions& o, std::FILE* out,
                       std::FILE* err, bool quiet) {
    Database db;
    try {
        // When the database cannot be opened, nothing is run and 1 is returned.
        db.open(database);
    } catch (const std::exception& e) {
        std::fprintf(err, "korvel-batch: %s: %s\n", database.c_str(), e.what());
        return 1;
    }
    // The interaction has no prepared answers and writes its messages to err under the program
    // name.
    BatchInteraction ui(BatchAnswers{}, "korvel-batch", err);
    ui.set_quiet(quiet);
    // A failed import or transform ends the run before the bad locations are listed.
    if (apply_location_flags(db, o, ui, out, quiet) != 0) return 1;
    if (o.bad_locations) return list_bad_locations(db, database, out, err);
    return 0;
}

}  // namespace korvel
