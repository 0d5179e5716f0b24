#pragma once
// korvel-batch's location flags: --import-locations=FILE stores surveyed
// points as the import form does (its initial column settings), and
// --transform=local-to-map|map-to-local recomputes the survey's locations
// with the header's grid transform (after any import of the same run), and
// --bad-locations lists the readings whose electrodes are impossible, as
// "Find Bad Location" of the site map steps through them.

#include <cstdio>
#include <string>
#include <vector>

namespace korvel {

struct LocationBatchOptions {
    std::string import_file;
    std::string transform;  // "", "local-to-map" or "map-to-local"
    bool bad_locations = false;
    bool any() const { return !import_file.empty() || !transform.empty() || bad_locations; }
};

// Removes the location flags from args. 0, or 2 with error set.
int take_location_flags(std::vector<std::string>& args, LocationBatchOptions& options, std::string& error);

std::string location_flags_usage();

class Database;
class Interaction;

// --import-locations and --transform on an open survey, inside the caller's
// transaction (korvel-batch runs them with its import): 0, or 1 with the
// reason given through ui. Messages of a success go to out unless quiet.
int apply_location_flags(Database& db, const LocationBatchOptions& options, Interaction& ui, std::FILE* out,
                         bool quiet);

// Runs the flags on the survey database. 0, or 1 when anything failed
// (the locations are then as they were before the failing step).
int run_location_flags(const std::string& database, const LocationBatchOptions& options, std::FILE* out,
                       std::FILE* err, bool quiet);

}  // namespace korvel
