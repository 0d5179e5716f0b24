#include "locations/batch_locations.h"

#include "database/engine.h"
#include "database/survey_header_store.h"
#include "import/batch_interaction.h"
#include "locations/grid_transform.h"
#include "locations/location_import.h"

namespace korvel {

int take_location_flags(std::vector<std::string>& args, LocationBatchOptions& o, std::string& error) {
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        if (name != "--import-locations" && name != "--transform") {
            rest.push_back(arg);
            continue;
        }
        if (value.empty()) {
            error = "option '" + name + "' needs a value";
            return 2;
        }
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
           "                            grid transform\n";
}

int run_location_flags(const std::string& database, const LocationBatchOptions& o, std::FILE* out,
                       std::FILE* err, bool quiet) {
    Database db;
    try {
        db.open(database);
    } catch (const std::exception& e) {
        std::fprintf(err, "korvel-batch: %s: %s\n", database.c_str(), e.what());
        return 1;
    }
    if (!o.import_file.empty()) {
        BatchInteraction ui(BatchAnswers{}, "korvel-batch", err);
        ui.set_quiet(quiet);
        LocationImportSettings s;
        s.file = o.import_file;
        if (import_locations(db, s, ui) < 0) return 1;
    }
    if (!o.transform.empty()) {
        SurveyHeader header;
        try {
            if (!load_survey_header(db, header)) {
                std::fprintf(err, "korvel-batch: %s holds no survey header\n", database.c_str());
                return 1;
            }
            const long long n = transform_locations(db, header, o.transform == "local-to-map");
            if (!quiet) std::fprintf(out, "transformed: %lld locations (%s)\n", n, o.transform.c_str());
        } catch (const DbError& e) {
            std::fprintf(err, "korvel-batch: the locations could not be transformed: %s\n", e.what());
            return 1;
        }
    }
    return 0;
}

}  // namespace korvel
