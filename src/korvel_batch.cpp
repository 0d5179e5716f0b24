// korvel-batch: survey databases built, filled, summarised and written out
// from the command line.

#include "database/batch_convert.h"
#include "database/batch_copy.h"
#include "database/batch_rights.h"
#include "database/server_address.h"
#include "database/survey_header.h"
#include "import/batch_interaction.h"
#include "import/batch_import.h"
#include "locations/batch_locations.h"
#include "processing/chargeability.h"
#include "output/batch_command.h"
#include "output/batch_export.h"
#include "qc/batch_statistics.h"
#include "qc/survey_statistics.h"
#include "qc/batch_masks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace korvel;

// Adapts the parsed options to the statistics run; an unset statistics option becomes an empty
// text.
int statistics(const BatchOptions& o, std::FILE* out, std::FILE* err) {
    return run_batch_statistics({o.database, o.statistics.value_or(""), o.lines}, out, err);
}

// Copies only the data type, array type and receiver model from the header into the description
// that the statistics use.
std::vector<HeaderStatisticsRow> header_statistics(Database& db, const SurveyHeader& h, const WindowTable& w) {
    SurveyDescription survey;
    survey.data_type = h.data_type;
    survey.array_type = h.array_type;
    survey.receiver_model = h.rx_model;
    return survey_header_statistics(db, survey, w);
}

// Writes the error and a help hint to stderr and returns the usage status, so callers can return
// it directly.
int usage_error(const std::string& error) {
    std::fprintf(stderr, "korvel-batch: %s\nTry 'korvel-batch --help' for more information.\n", error.c_str());
    return kBatchUsage;
}

// --convert=OLD.mdb NEW.mdb [--keep] [-q]: nothing else goes with it.
int convert(const std::vector<std::string>& args) {
    // jet holds the old file's name as given after "--convert=".
    std::string jet, target;
    bool keep = false, quiet = false;
    for (const std::string& a : args) {
        // Ten characters is the length of "--convert="; a repeated flag replaces the earlier name.
        if (a.rfind("--convert=", 0) == 0) jet = a.substr(10);
        else if (a == "--keep") keep = true;
        else if (a == "-q" || a == "--quiet") quiet = true;
        else if (!a.empty() && a[0] != '-' && target.empty()) target = a;
        else return usage_error("--convert takes the old file, the new file, --keep and -q, nothing else: " + a);
    }
    // Both names are required.
    if (jet.empty() || target.empty()) return usage_error("--convert=OLD.mdb needs the new file's name");
    BatchInteraction ui({}, "korvel-batch");
    ui.set_quiet(quiet);
    // In quiet mode the interaction holds its messages instead of printing them.
    const int status = batch_convert(jet, target, keep, quiet, ui, stdout, stderr);
    // A quiet run still says why a converted file was refused.
    if (status != kConvertedSurvey) ui.print_held();
    return status;
}

// A survey server that wants a password neither ~/.pgpass nor PGPASSWORD
// holds asks for it on the terminal, naming the survey as the window does;
// the answer is never kept.
void ask_server_passwords_on_the_terminal() {
    // Static so it outlives this function, since the prompt lambda uses it without capturing it.
    static BatchInteraction terminal({}, "korvel-batch");
    Database::set_password_prompt([](const std::string& address) {
        return terminal.ask_password(server_password_question(address), "Survey server");
    });
}

// True when any argument starts with the prefix.
bool has_flag(const std::vector<std::string>& args, const char* prefix) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.rfind(prefix, 0) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped.
    std::vector<std::string> args(argv + 1, argv + argc);
    // The prompt is installed before dispatch so that every mode below can ask for a password.
    ask_server_passwords_on_the_terminal();
    // Modes are tried in order: conversion, copy, rights; the first match takes the whole run.
    if (has_flag(args, "--convert=")) return convert(args);
    if (has_flag(args, "--copy-to=")) {
        BatchInteraction ui({}, "korvel-batch");
        // Progress is reported every half second, only with the exact "--progress" flag.
        if (std::find(args.begin(), args.end(), "--progress") != args.end())
            ui.report_progress(std::chrono::milliseconds(500));
        return batch_copy(args, ui, stdout, stderr);
    }
    if (has_rights_flags(args)) return batch_rights(args, stdout, stderr);
    LocationBatchOptions locations;
    std::string error;
    // A non-zero return means the location flags are malformed; their error text becomes the usage
    // error.
    if (take_location_flags(args, locations, error) != 0) return usage_error(error);

    const bool help = std::find(args.begin(), args.end(), "--help") != args.end() ||
                      std::find(args.begin(), args.end(), "-h") != args.end();
    // With no location flags, or with help, the plain batch command handles everything.
    if (!locations.any() || help) {
        const int status = korvel_batch_command(args, stdout, stderr, statistics, header_statistics, korvel::apply_batch_masks);
        // The extra usage sections are printed only after the help itself succeeded.
        if (help && status == kBatchOk) {
            std::fputs(location_flags_usage().c_str(), stdout);
            std::fputs(batch_convert_usage().c_str(), stdout);
            std::fputs(batch_copy_usage().c_str(), stdout);
            std::fputs(batch_rights_usage().c_str(), stdout);
        }
        return status;
    }

    // The database and whether the run holds other work: the other flags
    // are read as korvel_batch_command reads them.
    std::vector<std::string> rest = args;
    ExportOptions exports;
    std::string archive;
    if (take_output_flags(rest, exports, archive, error) != 0) return usage_error(error);
    BatchOptions options;
    const bool parsed = parse_batch_arguments(rest, options, error) == kBatchOk;
    // A missing database is reported as such when parsing succeeded, and otherwise as the parser's
    // error.
    if (options.database.empty()) return usage_error(parsed ? "no survey database given" : error);
    const bool other_work = !options.files.empty() || !options.create_from.empty() || options.statistics ||
                            !exports.exports.empty() || !archive.empty() || !options.thresholds_file.empty() ||
                            options.decay || options.reciprocal;
    // With nothing else to do, only the location flags run on the database; 0 from that run means
    // success.
    if (!other_work)
        return run_location_flags(options.database, locations, stdout, stderr, options.quiet) == 0 ? kBatchOk
                                                                                                   : kBatchFailed;
    // The flags that store run with the rest of the run: a failure keeps nothing of it.
    BatchSurveyStep store_locations;
    // The step is set only for an import or a transform, and it runs inside the batch command's
    // own work.
    if (!locations.import_file.empty() || !locations.transform.empty())
        store_locations = [&](Database& db, Interaction& ui) {
            return apply_location_flags(db, locations, ui, stdout, options.quiet);
        };
    const int status = korvel_batch_command(args, stdout, stderr, statistics, header_statistics,
                                            korvel::apply_batch_masks, store_locations);
    // The bad-locations listing runs only after a successful run, as a separate pass with only
    // that flag set.
    if (status != kBatchOk || !locations.bad_locations) return status;
    LocationBatchOptions listing;
    listing.bad_locations = true;
    return run_location_flags(options.database, listing, stdout, stderr, options.quiet) == 0 ? kBatchOk
                                                                                             : kBatchFailed;
}
