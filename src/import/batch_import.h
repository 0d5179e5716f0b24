#pragma once
// korvel-batch: creates a survey database from a survey header file and
// imports receiver files into it without a window. The options of the
// import frame are flags; the questions an import may ask are answered by
// flags or refused. The whole run is one transaction: when any file fails,
// nothing of the run is stored (a database the run created is removed).

#include "database/header_file.h"
#include "import/batch_gdp.h"
#include "database/thresholds.h"
#include "import/batch_interaction.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Database;
class WindowTable;
struct LineList;
struct RunState;
struct SurveyHeader;

// The line names of the run's summary: the first ten and a count of the
// rest, or every name when `all`.
std::string summary_line_names(const std::vector<std::string>& names, bool all);

struct BatchOptions {
    std::string database;
    std::vector<std::string> files;
    std::string create_from;           // survey header file (*.iph) for a new database
    // --new=NEW.mdb: a new survey whose header comes from the first file
    // (measurements at stated electrode positions), every file imported.
    bool new_from_files = false;
    std::string thresholds_file;       // threshold set (*.udt) to apply
    std::string receiver;              // empty: the survey's
    std::string array_type;            // empty: the survey's
    std::optional<double> a_spacing;   // empty: the survey's
    double scale = 1.0;
    bool override_a_spacing = false;
    std::vector<int> channels;         // empty: every channel
    bool append = false;
    std::string geosoft_columns;             // column definitions file for Geosoft files
    std::optional<double> base_frequency;    // Hz, complex-resistivity Geosoft files
    std::optional<int> harmonics;            // complex-resistivity Geosoft files
    BatchGdpOptions gdp;               // GDP files: convention, every frequency, RIP locations
    BatchAnswers answers;
    bool quiet = false;
    // --statistics[=VARIABLE]: the survey statistics printed after any import
    // (the variable text as given; empty for apparent resistivity).
    std::optional<std::string> statistics;
    std::vector<std::string> lines;    // --lines: the lines the statistics cover; empty: all
    bool progress = false;             // report the readings read while a file is imported
    bool list_lines = false;           // --list-lines: every line name in the summary
    bool decay = false;                // --decay: the decay-curve checks of the whole survey
    bool reciprocal = false;           // --reciprocal: pair the readings and store their reciprocal errors
    bool reversed_cable = false;       // --reversed-cable: the run's files were read with the cable end for end
    bool sting_ip_seconds = false;     // --sting-ip-seconds: SuperSting IP slot readings in seconds
    // The survey statistics the header file written after the import
    // carries (the program's entry point supplies them); "#N/A" when unset.
    std::function<std::vector<HeaderStatisticsRow>(Database&, const SurveyHeader&, const WindowTable&)>
        header_statistics;
    // The location flags, when given (see BatchSurveyStep).
    std::function<int(Database&, Interaction&)> locations;
    bool help = false;
    bool version = false;
};

// The mask flags made current at the end of the run, inside its
// transaction, with the survey's stored thresholds or the set given with
// --thresholds; writes its lines of the summary. Supplied by the quality
// control (a failure makes the run fail and store nothing).
struct BatchMaskRequest {
    Database& db;
    RunState& run;
    const SurveyHeader& header;
    const LineList& lines;
    const WindowTable& windows;
    const Thresholds* thresholds;  // null: the survey's stored set
    Interaction& ui;
    std::string summary;           // filled by the step
};
using BatchMaskStep = std::function<int(BatchMaskRequest&)>;

// Work on the survey that belongs to the run's transaction: korvel-batch's
// location flags, run after the files are stored and before the masks. 0,
// or non-zero when it failed (its reason already given); the run then
// stores nothing.
using BatchSurveyStep = std::function<int(Database&, Interaction&)>;

// Exit statuses.
inline constexpr int kBatchOk = 0;
inline constexpr int kBatchFailed = 1;
inline constexpr int kBatchUsage = 2;

// Reads the command line; kBatchOk, or kBatchUsage with error set.
int parse_batch_arguments(const std::vector<std::string>& args, BatchOptions& options, std::string& error);

std::string batch_usage();

// Runs the command: the summary goes to out, messages and errors to err.
int run_batch(const BatchOptions& options, std::FILE* out, std::FILE* err,
              const BatchMaskStep& masks = {});

// What prints the survey statistics (the program's entry point supplies it).
using BatchStatisticsRunner = std::function<int(const BatchOptions&, std::FILE* out, std::FILE* err)>;

// The whole program: arguments after the program name.
// What the header file's statistics come from (see BatchOptions).
using BatchHeaderStatistics = decltype(BatchOptions::header_statistics);

int korvel_batch_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                      const BatchStatisticsRunner& statistics = {},
                      const BatchHeaderStatistics& header_statistics = {}, const BatchMaskStep& masks = {},
                      const BatchSurveyStep& locations = {});

}  // namespace korvel
