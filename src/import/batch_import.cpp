/*
 * Implements korvel-batch, which imports receiver files into a survey database without a window.
 * parse_batch_arguments turns the arguments into BatchOptions, and korvel_batch_main shows help or
 * the version, calls run_batch when there is work, then hands over to the statistics runner.
 * run_batch checks the files and any threshold set, creates or opens the survey, and classifies
 * and vets every file before writing anything. It then imports them all in one transaction, with
 * BatchHooks answering the import dialogs, followed by the decay, reciprocal, locations and mask
 * steps. Any failure rolls back the run and removes a survey the run created; success rewrites the
 * header file and prints a summary.
 */
#include "import/batch_import.h"

#include "import/file_kind.h"
#include "import/electrode_measurements.h"

#include "database/server_address.h"
#include "database/engine.h"
#include "database/header_file.h"
#include "database/lifecycle.h"
#include "database/line_list.h"
#include "database/schema.h"
#include "database/survey_commands.h"
#include "database/survey_header.h"
#include "database/line_store.h"
#include "database/survey_header_store.h"
#include "import/geosoft_definitions.h"
#include "import/geosoft_format.h"
#include "import/geosoft_import.h"
#include "import/geoterrex_format.h"
#include "import/geoterrex_import.h"
#include "database/threshold_file.h"
#include "database/threshold_store.h"
#include "import/import_store.h"
#include "import/elrec_import.h"
#include "import/huntec_import.h"
#include "import/ipr_import.h"
#include "processing/chargeability.h"
#include "processing/recalculate.h"
#include "processing/error_model.h"
#include "processing/reciprocal_store.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "shell/number_text.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"

#include <chrono>
#include <filesystem>

namespace korvel {

namespace fs = std::filesystem;

namespace {

// This name prefixes every error line, progress line and warning written to err.
constexpr const char* kProgram = "korvel-batch";

// The receivers the frame offers; a name is matched without regard to case.
const char* const kReceivers[] = {"IPR-12",     "GDP-16",    "GDP-32",         "ELREC 6",      "HUNTEC MK IV",
                                  "Syscal Pro", "ABEM Terrameter LS", "MPT DAS-1", "AGI SuperSting", "Res2dinv data"};
// These are the array types --array accepts. canonical returns the spelling stored here, so "rip"
// becomes "RIP", and run_batch later compares that spelling exactly.
const char* const kArrays[] = {"Dipole-Dipole", "Pole-Dipole", "Gradient Array", "RIP", "Electrode Positions"};

// A linear search compares the trimmed, upper-cased text with each upper-cased entry and returns
// the entry's own spelling. For example, " gdp-32 " gives "GDP-32". When nothing matches, the
// result is nullopt.
std::optional<std::string> canonical(const std::string& text, const char* const* list, size_t n) {
    const std::string t = to_upper(trim(text));
    for (size_t i = 0; i < n; ++i)
        if (to_upper(list[i]) == t) return std::string(list[i]);
    return std::nullopt;
}

// The line header dialog answered from the command line: a new line is
// taken with what the file says of it; an existing one only with --append.
class BatchHooks : public ImportHooks {
public:
    // progress_ stays null unless --progress was given, and in that case stats_changed writes
    // nothing. With the flag, reports go to the error stream.
    BatchHooks(BatchInteraction& ui, const BatchOptions& o, std::FILE* err)
        : ui_(ui), append_(o.append), options_(o), progress_(o.progress ? err : nullptr) {}
    // The definitions form answered from --geosoft-columns and, for complex
    // resistivity, --base-frequency and --harmonics.
    bool geosoft_definitions(ImportContext&, GeosoftDefinitionsEditor& editor) override {
        // A columns file that fails to load stops the definitions step. Without --geosoft-columns
        // the editor keeps the definitions it already holds.
        if (!options_.geosoft_columns.empty() && !editor.load(ui_, options_.geosoft_columns)) return false;
        // Only complex-resistivity definitions go on to the next page. --harmonics is written into
        // the editor before next() runs, so that page reads it; without the flag the editor's own
        // text stands.
        if (!editor.time_domain()) {
            if (options_.harmonics) editor.harmonics_text = std::to_string(*options_.harmonics);
            if (!editor.next(ui_)) return false;
        }
        return true;
    }
    // run_batch sets this before each import so that progress lines name the file.
    std::string file;  // the file being imported
    // --progress: the readings read so far, at most twice a second.
    void stats_changed(const ReadStats& stats) override {
        if (!progress_) return;
        const auto now = std::chrono::steady_clock::now();
        // Reports are throttled to one per 500 ms. For example, a report at 0.6 s followed by a
        // change at 1.0 s is skipped, since only 0.4 s has passed.
        if (now - last_report_ < std::chrono::milliseconds(500)) return;
        last_report_ = now;
        std::fprintf(progress_, "%s: %s: %ld readings read\n", kProgram, file.c_str(), stats.data_count);
        std::fflush(progress_);
    }
    // A line the list does not know goes ahead as a new line. A known line is appended to only
    // with --append; otherwise the hook writes a note and returns false.
    bool line_header_dialog(ImportContext& ctx, LineFormFlags& flags) override {
        const std::string name = trim(ctx.lines.current.line);
        if (ctx.lines.find(name) < 0) return true;
        if (append_) {
            flags.append_to_existing_line = true;
            return true;
        }
        ui_.note("line " + name + " is already in the survey; give --append to add readings to it");
        return false;
    }

private:
    BatchInteraction& ui_;
    bool append_;
    const BatchOptions& options_;
    std::FILE* progress_;
    // The clock starts when the hooks are built, so the first report comes at least 500 ms after
    // that.
    std::chrono::steady_clock::time_point last_report_ = std::chrono::steady_clock::now();
};

// Each file of the run gets one of these kinds before the transaction, and the kind chooses the
// importer.
enum class FileKind { receiver, geoterrex, geosoft };

// Tokens come from next_token, and each must be a whole number from 1 to kMaxChannels; "0" or
// "2.5" fails the whole list. Values are appended, so the caller clears the vector first. Empty
// text returns false.
bool parse_channels(const std::string& text, std::vector<int>& channels) {
    std::string rest = text;
    while (!rest.empty()) {
        const std::string field = next_token(rest);
        double v = 0;
        // The range is checked before the fraction test, so the cast to int sees only values in
        // range.
        if (!parse_number(field, v) || v < 1 || v > kMaxChannels || v != static_cast<int>(v)) return false;
        channels.push_back(static_cast<int>(v));
    }
    return !channels.empty();
}

}  // namespace

// A season's survey holds thousands of lines: the summary names the first
// few and counts the rest, unless every name was asked for.
std::string summary_line_names(const std::vector<std::string>& names, bool all) {
    // For example, 25 names without all give the first ten followed by ", ... and 15 more
    // (--list-lines names them all)". An empty list gives "".
    constexpr size_t kShown = 10;
    const size_t shown = all ? names.size() : std::min(names.size(), kShown);
    std::string text;
    for (size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + names[i];
    if (shown < names.size())
        text += ", ... and " + std::to_string(names.size() - shown) + " more (--list-lines names them all)";
    return text;
}

std::string batch_usage() {
    return "Usage: korvel-batch [OPTION]... DATABASE FILE...\n"
           "Import receiver files into a survey database and print a summary.\n"
           "\n"
           "The whole run is one transaction: when any file cannot be stored, nothing\n"
           "of the run is kept.\n"
           "\n"
           "  -c, --create=HEADER.iph   create DATABASE from a survey header file first\n"
           "                            (DATABASE must not exist); it keeps the header\n"
           "                            file's thresholds\n"
           "  -t, --thresholds=SET.udt  apply this threshold set (a threshold file or a\n"
           "                            survey header file) and store it in the survey\n"
           "  -r, --receiver=MODEL      receiver type: IPR-12, GDP-16, GDP-32, ELREC 6,\n"
           "                            HUNTEC MK IV (default: the survey's)\n"
           "  -a, --array=TYPE          array type: Dipole-Dipole, Pole-Dipole,\n"
           "                            Gradient Array, RIP (default: the survey's)\n"
           "  -s, --a-spacing=METRES    a spacing (default: the survey's)\n"
           "      --scale=FACTOR        multiply every coordinate read by FACTOR (default 1)\n"
           "      --override-a-spacing  take each block's a spacing as it is (gradient arrays)\n"
           "      --channels=LIST       store only these receiver channels, e.g. 1,2,5\n"
           "                            (gradient arrays)\n"
           "      --append              add readings to lines already in the survey\n"
           "      --geosoft-columns=FILE  column definitions for Geosoft files (as saved\n"
           "                            from the GEOSOFT Data Definitions form)\n"
           "      --base-frequency=HZ   base frequency of complex-resistivity Geosoft files;\n"
           "                            GDP files: import the blocks of this frequency only\n"
           "      --harmonics=N         harmonics of complex-resistivity Geosoft files (1-5)\n"
           "      --convention=WHICH    GDP files: where the Tx/Rx coordinates sit on their\n"
           "                            dipoles: lowest, centre, highest or closest\n"
           "      --every-frequency     GDP files: import the blocks of every frequency\n"
           "      --transmitters=FILE   RIP surveys: add the transmitter locations of FILE (*.txc)\n"
           "      --receivers=FILE      RIP surveys: add the receiver locations of FILE (*.stn)\n"
           "      --duplicates=WHAT     duplicate records: replace or skip\n"
           "      --accept-warnings     answer Yes to the warnings an import asks about\n"
           "                            (gradient positions, unlikely ELREC N levels)\n"
           "      --statistics[=VARIABLE]\n"
           "                            print the survey statistics after any import:\n"
           "                            a readings column (e.g. Mx, M5), a comma list\n"
           "                            or ALL (default ApparentResistivity); no FILE\n"
           "                            is needed\n"
           "      --lines=LIST          the lines the statistics cover, e.g. 100,200\n"
           "                            (default: every line)\n"
           "      --decay               compute the decay-curve checks of every reading of\n"
           "                            the survey (time domain); no FILE is needed\n"
           "      --reciprocal          pair every measurement with its reciprocals and\n"
           "                            store their reciprocal errors; no FILE is needed\n"
           "      --reversed-cable      the files of this run were recorded with the cable\n"
           "                            reversed end for end: their positions are mirrored\n"
           "      --sting-ip-seconds    SuperSting files: the IP slot readings are the decay\n"
           "                            integrated in seconds (default ms)\n"
           "  -q, --quiet               print only errors and the summary\n"
           "      --progress            report the readings read while a file is imported\n"
           "      --list-lines          name every survey line in the summary (by default\n"
           "                            the count and the first ten)\n"
           "  -h, --help                show this help and exit\n"
           "  -V, --version             show the version and exit\n"
           "\n"
           "The mask flags are made current at the end of every run, with the survey's\n"
           "thresholds or the set given, and the summary shows the pass and fail counts.\n"
           "\n"
           "Exit status: 0 when every file was stored, 1 when the run failed (nothing\n"
           "stored), 2 for a usage error.\n";
}

// Returns kBatchUsage with error set at the first bad option, otherwise kBatchOk. The first
// positional argument becomes the database and the rest become files. Cross-option rules are
// checked after the whole list has been read.
int parse_batch_arguments(const std::vector<std::string>& args, BatchOptions& o, std::string& error) {
    std::vector<std::string> positional;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // An argument counts as positional when it is empty, is a lone "-", does not start with
        // '-', or comes after "--".
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::string name = arg, value;
        bool has_value = false;
        // Long options may carry "=value". Short options glue their value on, so "-rIPR-12" gives
        // name "-r" and value "IPR-12", and "-qx" gives "-q" with value "x", which flag then
        // rejects.
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                has_value = true;
            }
        } else if (arg.size() > 2) {  // "-rIPR-12"
            name = arg.substr(0, 2);
            value = arg.substr(2);
            has_value = true;
        }
        // take_value uses the inline value or else consumes the next argument, advancing i. This
        // makes "--receiver GDP-32" and "--receiver=GDP-32" equal. At the end of the arguments it
        // sets the error instead.
        auto take_value = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= args.size()) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // flag rejects an inline value such as "--quiet=1" and otherwise sets the target.
        auto flag = [&](bool& target) {
            if (has_value) {
                error = "option '" + name + "' takes no value";
                return false;
            }
            target = true;
            return true;
        };
        if (name == "-h" || name == "--help") {
            if (!flag(o.help)) return kBatchUsage;
        } else if (name == "-V" || name == "--version") {
            if (!flag(o.version)) return kBatchUsage;
        } else if (name == "-q" || name == "--quiet") {
            if (!flag(o.quiet)) return kBatchUsage;
        } else if (name == "--decay") {
            if (!flag(o.decay)) return kBatchUsage;
        } else if (name == "--reciprocal") {
            if (!flag(o.reciprocal)) return kBatchUsage;
        } else if (name == "--reversed-cable") {
            if (!flag(o.reversed_cable)) return kBatchUsage;
        } else if (name == "--sting-ip-seconds") {
            if (!flag(o.sting_ip_seconds)) return kBatchUsage;
        } else if (name == "--statistics") {
            // --statistics never consumes the next argument, so in "--statistics Mx" the Mx
            // becomes positional. Without "=" the value is an empty string, which still counts as
            // asked for.
            o.statistics = has_value ? value : std::string();
        } else if (name == "--lines") {
            if (!take_value()) return kBatchUsage;
            // A repeated --lines replaces the earlier list. Empty fields are skipped, so "100,,200
            // " gives {"100", "200"}, while "," alone leaves the list empty and is refused.
            o.lines.clear();
            std::string rest = value;
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                const std::string line = trim(rest.substr(0, comma));
                if (!line.empty()) o.lines.push_back(line);
                rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
            }
            if (o.lines.empty()) {
                error = "--lines takes line names separated by commas";
                return kBatchUsage;
            }
        } else if (name == "--progress") {
            if (!flag(o.progress)) return kBatchUsage;
        } else if (name == "--list-lines") {
            if (!flag(o.list_lines)) return kBatchUsage;
        } else if (name == "--append") {
            if (!flag(o.append)) return kBatchUsage;
        } else if (name == "--every-frequency") {
            if (!flag(o.gdp.every_frequency)) return kBatchUsage;
        } else if (name == "--convention") {
            if (!take_value()) return kBatchUsage;
            // The optional is reset even when parsing fails, and that case is reported right away.
            o.gdp.convention = parse_gdp_convention(value);
            if (!o.gdp.convention) {
                error = "--convention takes lowest, centre, highest or closest, not '" + value + "'";
                return kBatchUsage;
            }
        } else if (name == "--transmitters") {
            if (!take_value()) return kBatchUsage;
            o.gdp.transmitter_file = value;
        } else if (name == "--receivers") {
            if (!take_value()) return kBatchUsage;
            o.gdp.receiver_file = value;
        } else if (name == "--override-a-spacing") {
            if (!flag(o.override_a_spacing)) return kBatchUsage;
        } else if (name == "--accept-warnings") {
            if (!flag(o.answers.accept_warnings)) return kBatchUsage;
        } else if (name == "--new") {
            // The value goes in front of every positional argument, so it becomes the database and
            // all positional arguments become files. For example, "--new s.db a.txt" gives
            // database s.db and files {a.txt}.
            if (!take_value()) return kBatchUsage;
            o.new_from_files = true;
            positional.insert(positional.begin(), value);
        } else if (name == "-c" || name == "--create") {
            if (!take_value()) return kBatchUsage;
            o.create_from = value;
        } else if (name == "-t" || name == "--thresholds") {
            if (!take_value()) return kBatchUsage;
            o.thresholds_file = value;
        } else if (name == "-r" || name == "--receiver") {
            if (!take_value()) return kBatchUsage;
            // The receiver is stored in the spelling from kReceivers, whatever the case of the
            // input.
            const auto r = canonical(value, kReceivers, std::size(kReceivers));
            if (!r) {
                error = "unknown receiver '" + value +
                        "' (IPR-12, GDP-16, GDP-32, ELREC 6, HUNTEC MK IV, Syscal Pro, ABEM Terrameter LS, MPT DAS-1, "
                        "AGI SuperSting, Res2dinv data)";
                return kBatchUsage;
            }
            o.receiver = *r;
        } else if (name == "-a" || name == "--array") {
            if (!take_value()) return kBatchUsage;
            const auto a = canonical(value, kArrays, std::size(kArrays));
            if (!a) {
                error = "unknown array type '" + value + "' (Dipole-Dipole, Pole-Dipole, Gradient Array, RIP, Electrode Positions)";
                return kBatchUsage;
            }
            o.array_type = *a;
        } else if (name == "-s" || name == "--a-spacing") {
            if (!take_value()) return kBatchUsage;
            double v = 0;
            // Zero, negative and unparsable spacings are all refused with the same message.
            if (!parse_number(value, v) || v <= 0) {
                error = "the a spacing must be a positive number, not '" + value + "'";
                return kBatchUsage;
            }
            o.a_spacing = v;
        } else if (name == "--scale") {
            if (!take_value()) return kBatchUsage;
            double v = 0;
            if (!parse_number(value, v)) {
                error = "the scale factor '" + value + "' is not a valid number";
                return kBatchUsage;
            }
            // Parse errors and non-positive values get separate messages. Zero is refused, since
            // every coordinate read is multiplied by the factor.
            if (v <= 0) {
                error = "the scale factor must be positive";
                return kBatchUsage;
            }
            o.scale = v;
        } else if (name == "--geosoft-columns") {
            if (!take_value()) return kBatchUsage;
            o.geosoft_columns = value;
        } else if (name == "--base-frequency") {
            if (!take_value()) return kBatchUsage;
            double v = 0;
            if (!parse_number(value, v) || v <= 0) {
                error = "the base frequency must be a positive number, not '" + value + "'";
                return kBatchUsage;
            }
            o.base_frequency = v;
        } else if (name == "--harmonics") {
            if (!take_value()) return kBatchUsage;
            double v = 0;
            // The value must parse, lie in 1..5 and be whole, so "2.5" and "6" are both refused.
            if (!parse_number(value, v) || v < 1 || v > 5 || v != static_cast<int>(v)) {
                error = "--harmonics takes a whole number from 1 to 5, not '" + value + "'";
                return kBatchUsage;
            }
            o.harmonics = static_cast<int>(v);
        } else if (name == "--channels") {
            if (!take_value()) return kBatchUsage;
            // Clearing first makes a repeated --channels replace the earlier list, since
            // parse_channels appends.
            o.channels.clear();
            if (!parse_channels(value, o.channels)) {
                error = "--channels takes channel numbers from 1 to 32, e.g. 1,2,5; not '" + value + "'";
                return kBatchUsage;
            }
        } else if (name == "--duplicates") {
            if (!take_value()) return kBatchUsage;
            const std::string v = to_upper(trim(value));
            if (v != "REPLACE" && v != "SKIP") {
                error = "--duplicates takes 'replace' or 'skip', not '" + value + "'";
                return kBatchUsage;
            }
            // Either spelling is stored in lower case, so "SKIP" and "Skip" both give "skip".
            o.answers.duplicates = v == "REPLACE" ? "replace" : "skip";
        } else {
            error = "unknown option '" + name + "'";
            return kBatchUsage;
        }
    }
    // This check comes after every argument, so the two flags clash in either order.
    if (o.base_frequency && o.gdp.every_frequency) {
        error = "--base-frequency and --every-frequency cannot be given together";
        return kBatchUsage;
    }
    // Help and version need no database, so the positional rules below do not apply to them.
    if (o.help || o.version) return kBatchOk;
    if (positional.empty()) {
        error = "no survey database given";
        return kBatchUsage;
    }
    o.database = positional.front();
    o.files.assign(positional.begin() + 1, positional.end());
    // --lines narrows only the statistics, so on its own it has no use.
    if (!o.lines.empty() && !o.statistics) {
        error = "--lines goes with --statistics";
        return kBatchUsage;
    }
    if (o.new_from_files && !o.create_from.empty()) {
        error = "give --new or --create, not both";
        return kBatchUsage;
    }
    if (o.new_from_files && o.files.empty()) {
        error = "--new takes the receiver files the survey is made from";
        return kBatchUsage;
    }
    // The run must have something to do: files, --create, --statistics, a threshold set, --decay
    // or --reciprocal.
    if (o.files.empty() && o.create_from.empty() && !o.statistics && o.thresholds_file.empty() && !o.decay &&
        !o.reciprocal) {
        error = "no receiver files given";
        return kBatchUsage;
    }
    // --reversed-cable changes only the files of this run, so it needs at least one.
    if (o.reversed_cable && o.files.empty()) {
        error = "--reversed-cable goes with the receiver files it applies to";
        return kBatchUsage;
    }
    return kBatchOk;
}

// Returns kBatchOk or kBatchFailed. Everything the run writes sits in transactions that are rolled
// back on failure, and a survey this run created is removed again.
int run_batch(const BatchOptions& o, std::FILE* out, std::FILE* err, const BatchMaskStep& masks) {
    BatchInteraction ui(o.answers, kProgram, err);
    // Progress is reported at most every 500 ms, matching BatchHooks::stats_changed.
    if (o.progress) ui.report_progress(std::chrono::milliseconds(500));
    ui.set_quiet(o.quiet);
    // fail only prints the message and returns the failure status; removing a created survey is
    // left to remove_created and refuse.
    auto fail = [&](const std::string& text) {
        std::fprintf(err, "%s: %s\n", kProgram, text.c_str());
        return kBatchFailed;
    };
    std::error_code ec;
    // --create and --new both make a new survey.
    const bool creating = !o.create_from.empty() || o.new_from_files;
    bool no_readings_yet = false;  // an existing survey that has taken no import
    const bool on_server = Database::is_server_survey(o.database);
    bool exists = false;
    // An error while checking for the survey is reported as a failure of the run before anything
    // is opened.
    try {
        exists = Database::survey_exists(o.database);
    } catch (const DbError& e) {
        return fail(o.database + ": " + e.what());
    }
    // A new survey may not replace an existing one, and every other run needs the survey to exist
    // already.
    if (creating && exists)
        return fail(o.database + ": already exists; --create makes a new survey database only");
    if (!creating && !exists) return fail(o.database + ": no such survey database");
    // Every named file is checked before the survey is opened. The error_code overload reports a
    // problem through ec instead of throwing.
    for (const auto& f : o.files)
        if (!fs::is_regular_file(f, ec)) return fail(f + ": That file does not exist");
    // A threshold set is read whole before anything is touched.
    std::optional<Thresholds> given;
    if (!o.thresholds_file.empty()) {
        Thresholds t;
        std::string error;
        // The set is read and range-checked before the survey is touched, so a bad set leaves the
        // database as it was.
        if (read_threshold_file_at(o.thresholds_file, t, error) != 0)
            return fail(o.thresholds_file + ": Could not read threshold data from file (" + error + ")");
        if (std::string m = threshold_range_message(t.values); !m.empty())
            return fail(o.thresholds_file + ": " + m);
        given = t;
    }

    RunState run;
    run.database_path = o.database;
    // A survey on a server has no folder for a header file beside it.
    run.header_file_path = on_server ? "" : file_folder(o.database) + file_stem(o.database) + ".iph";
    HeaderFileData data;
    std::string version;
    // The survey is created and opened as the program's New Database and
    // File -> Open do it (validity, upgrade, standing sets), so that a
    // survey made either way is the same file.
    SurveyDatabase sdb;
    Database& db = sdb.db;
    bool created = false;
    // The standing record sets are closed before the database that holds them.
    auto close = [&]() {
        close_standing_record_sets(sdb.sets);
        db.close();
    };
    // Only a survey this run created is removed. A failed removal is reported but does not change
    // the outcome.
    auto remove_created = [&]() {
        close();
        if (created) {
            try {
                Database::remove_survey(o.database);
            } catch (const DbError&) {
                std::fprintf(err, "%s: %s could not be removed\n", kProgram, o.database.c_str());
            }
        }
    };

    try {
        if (o.new_from_files) {
            // The header from the first file: its receiver, the array kind
            // of stated positions, its spacing and on-time.
            const std::string& first = o.files.front();
            // With --new the header comes from the first file. A non-empty reason refuses the run
            // before anything is created.
            if (const std::string why = survey_header_of_receiver_file(first, data.header); !why.empty())
                return fail(first + ": " + why);
            survey_texts_from_header(run, data.header);
        } else if (creating) {
            // A header file that cannot be read stops the run before the survey is created.
            if (read_header_file(o.create_from, data, version, run, ui) != 0)
                return fail(o.create_from + ": not read");
        }
        if (creating) {
            // A survey on a server has no folder for its header file: the
            // header it was made from is never written over.
            run.header_file_path = on_server ? "" : file_folder(o.database) + file_stem(o.database) + ".iph";
            // This is set before the call, so a create that fails or throws still has its partial
            // survey removed.
            created = true;
            if (create_survey_database(run, sdb, ui, o.database, data.header, data.thresholds,
                                       uses_geosoft_convention(data.header),
                                       [&] { return open_database(sdb, run, ui); }) != 0) {
                remove_created();
                return fail(o.database + ": not created");
            }
            // new_database stays true until the transaction adds the data-type columns.
            run.new_database = true;
        } else {
            // Opening brings a survey only created (-c without files) to the
            // full schema, as it does in the window.
            run.new_database = false;
            // open_database also brings a survey that was only created up to the full schema.
            if (open_database(sdb, run, ui) != 0) return fail(o.database + ": not opened");
            load_survey_header(db, data.header);
            // A survey with no readings yet has no readings for thresholds, decay or reciprocal
            // work to act on.
            no_readings_yet = sdb.summary.reading_count == 0;
        }
    } catch (const std::exception& e) {
        remove_created();
        return fail(o.database + ": " + e.what());
    }
    // With no files, a new survey or one without readings only stores the threshold set and runs
    // the locations step in a short transaction, then returns. Here the masks, decay and
    // reciprocal steps are skipped, since there are no readings.
    if (o.files.empty() && (creating || (!given && !o.decay && !o.reciprocal) || no_readings_yet)) {
        try {
            db.begin();
            if (given) store_thresholds(db, *given);  // nothing to apply it to yet
            // A failing locations step rolls back the thresholds too, and removes a survey this
            // run created.
            if (o.locations && o.locations(db, ui) != 0) {
                while (db.in_transaction()) db.rollback();
                remove_created();
                return fail("the locations were not stored; nothing of this run was stored");
            }
            db.commit();
        } catch (const std::exception& e) {
            while (db.in_transaction()) db.rollback();
            remove_created();
            return fail(std::string(e.what()) + "; nothing of this run was stored");
        }
        close();
        // The message names either the --new file or the header file the survey was made from.
        if (creating)
            std::fprintf(out, "%s: survey database created from %s\n", o.database.c_str(),
                         o.new_from_files ? o.files.front().c_str() : o.create_from.c_str());
        else
            std::fprintf(out, "%s: thresholds stored; the survey has no readings yet\n", o.database.c_str());
        return kBatchOk;
    }

    SurveyHeader& header = data.header;
    // Flags override the header. A blank data type counts as "Time Domain".
    run.survey_receiver_model = !o.receiver.empty() ? o.receiver : trim(header.rx_model);
    run.survey_data_type = trim(header.data_type).empty() ? "Time Domain" : trim(header.data_type);
    run.survey_array_type = !o.array_type.empty() ? o.array_type : trim(header.array_type);
    const std::string array = trim(run.survey_array_type);
    // The model is upper-cased for the tests below, so "gdp-32" sets gdp.
    const std::string model = to_upper(trim(run.survey_receiver_model));

    // refuse removes a survey this run created before failing, so a refused --create run leaves no
    // database behind.
    auto refuse = [&](const std::string& text) {
        remove_created();
        return fail(text);
    };
    if (array.empty()) return refuse("The selected array type is invalid; give --array");
    if (model.empty()) return refuse("the survey names no receiver; give --receiver");
    if (run.survey_data_type == "Frequency Domain") return refuse("The selected data type has not yet been implemented");
    const bool elrec = model == "ELREC 6";
    const bool huntec = model.find("HUNTEC") != std::string::npos;
    // rfind with position 0 tests whether the model starts with "GDP".
    const bool gdp = model.rfind("GDP", 0) == 0;
    // Receivers of measurements at stated electrode positions.
    const bool stated = is_electrode_file_kind(expected_file_kind(model, false, false));
    // GDP files take the one --base-frequency of the command line.
    BatchGdpOptions gdp_options = o.gdp;
    // The GDP options take their frequency from the run-wide --base-frequency.
    gdp_options.base_frequency = o.base_frequency;
    // Each file's kind: Geosoft and Geoterrex files carry their own
    // geometry whatever the receiver; other files are read by the
    // receiver's reader.
    std::vector<FileKind> kinds;
    // Each file is classified and vetted before the transaction, so a bad last file stops the run
    // before anything is written. Geoterrex detection is tried only when the Geosoft check
    // reported no error, and any detection error refuses the run.
    for (const auto& f : o.files) {
        std::string error;
        if (detect_geosoft_file(f, error)) kinds.push_back(FileKind::geosoft);
        else if (error.empty() && detect_geoterrex_file(f, error)) kinds.push_back(FileKind::geoterrex);
        else kinds.push_back(FileKind::receiver);
        if (!error.empty()) return refuse(f + ": " + error);
        // Complex-resistivity Geosoft files carry no frequency of their own to use, so the flag
        // must supply it.
        if (kinds.back() == FileKind::geosoft && run.survey_data_type != "Time Domain" && !o.base_frequency)
            return refuse(f + ": complex-resistivity Geosoft files need --base-frequency");
        if (kinds.back() == FileKind::receiver) {
            // A file read by its receiver's reader needs a model this program reads.
            if (model.find("IPR") == std::string::npos && !elrec && !huntec && !gdp && !stated)
                return refuse(f + ": receiver " + trim(run.survey_receiver_model) +
                              ": this program reads IPR-12, ELREC 6, Huntec Mk IV, GDP, Syscal Pro, Geoterrex and "
                              "Geosoft files only so far");
            // The only data type other than time domain that a receiver reader takes is GDP
            // complex resistivity.
            if (run.survey_data_type != "Time Domain" && !(gdp && run.survey_data_type == "Complex Resistivity"))
                return refuse("The selected data type has not yet been implemented");
            // This may scan the GDP file for its frequencies before any import starts.
            if (gdp)
                if (const std::string why = gdp_batch_refusal(f, gdp_options, array, ui); !why.empty())
                    return refuse(why);
        }
    }
    // Location files are only used by RIP surveys.
    if ((!o.gdp.transmitter_file.empty() || !o.gdp.receiver_file.empty()) && array != "RIP")
        return refuse("--transmitters and --receivers are for RIP surveys only");
    for (const auto& f : {o.gdp.transmitter_file, o.gdp.receiver_file})
        if (!f.empty() && !fs::is_regular_file(f, ec)) return refuse(f + ": That file does not exist");
    // Both the a-spacing override and channel selection are taken only by gradient arrays.
    if (array != "Gradient Array") {
        if (o.override_a_spacing)
            return refuse("The a-spacing override has not been implemented for this survey configuration");
        if (!o.channels.empty())
            return refuse("Channel selection has not been implemented for this survey configuration");
    }

    ImportState im;
    // --a-spacing overrides the header's spacing.
    im.survey_a_spacing = static_cast<float>(o.a_spacing ? *o.a_spacing : header.a_spacing);
    im.import_scale_factor = o.scale;
    im.reversed_cable = o.reversed_cable;
    im.sting_ip_seconds = o.sting_ip_seconds;
    im.a_spacing_override_on = o.override_a_spacing;
    if (!o.channels.empty()) {
        im.channel_selection_on = true;
        im.channel_selected.fill(0);
        // channel_selected is indexed by the channel number itself, 1..kMaxChannels, as
        // parse_channels keeps it.
        for (int c : o.channels) im.channel_selected[static_cast<size_t>(c)] = 1;
    }

    WindowTable windows;
    LineList lines;
    BatchHooks hooks(ui, o, err);
    // Without the flag, the base frequency is left to the importers; GDP files set it in
    // import_gdp_batch_file.
    if (o.base_frequency) im.survey_base_frequency = static_cast<float>(*o.base_frequency);
    // Every Geosoft file of the run is one selection, as when they are
    // chosen together in the file dialog (a pseudosection is one file per
    // quantity).
    std::vector<std::string> geosoft_files;
    // The Geosoft files are collected in command-line order, and the first one carries the others.
    for (size_t i = 0; i < o.files.size(); ++i)
        if (kinds[i] == FileKind::geosoft) geosoft_files.push_back(o.files[i]);
    // The counts taken before the run let the summary report only this run's readings.
    long long readings_before = 0, skipped_before = 0;
    std::vector<std::string> stored_files;
    std::string mask_summary;
    // -1 marks that --decay was not given, so no decay line is printed.
    long long decay_rows = -1;
    std::optional<ReciprocalSummary> reciprocal;
    std::vector<std::string> reciprocal_models;
    try {
        lines = load_line_list(db, header);
        if (!run.new_database) {
            std::vector<float> ordinates;
            // An existing survey's window ordinates are loaded so that new imports use its window
            // table.
            for (const auto& row : db.query("SELECT Ordinate FROM [Readings Ordinate Table] ORDER BY ID"))
                ordinates.push_back(static_cast<float>(row.at(0).as_double()));
            if (!ordinates.empty()) windows = WindowTable::from_ordinates(ordinates);
            readings_before = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
            skipped_before = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE FieldMask = 'SKPF'");
        }
        // Every failure path below rolls back until no transaction is left, including any an
        // importer opened.
        db.begin();  // the whole run
        if (run.new_database) {
            // The data-type columns are added inside the run's transaction, and new_database is
            // cleared so they are added only once.
            add_data_type_columns(db, run.survey_data_type, array);
            run.new_database = false;
        }
        // RIP location files are loaded before any file, inside the transaction.
        if (array == "RIP" && load_batch_locations(db, o.gdp, ui) < 0) {
            while (db.in_transaction()) db.rollback();
            remove_created();
            return fail("the location files were not read; nothing of this run was stored");
        }
        for (size_t i = 0; i < o.files.size(); ++i) {
            const std::string& file = o.files[i];
            // The later Geosoft files are counted as stored but were imported with the first one.
            // For example, with files {a.xyz, b.dat, c.xyz} where both .xyz files are Geosoft,
            // a.xyz is imported with c.xyz in remaining_selection, and c.xyz is skipped here.
            if (kinds[i] == FileKind::geosoft && file != geosoft_files.front()) {
                stored_files.push_back(file);  // stored with the first Geosoft file
                continue;
            }
            im.import_file_path = file;
            im.remaining_selection.clear();
            // remaining_selection is cleared for each file, so only the first Geosoft file carries
            // the others.
            if (kinds[i] == FileKind::geosoft)
                im.remaining_selection.assign(geosoft_files.begin() + 1, geosoft_files.end());
            hooks.file = file;
            ImportContext ctx{db, run, header, lines, windows, im, ui, hooks};
            ctx.survey_database = &sdb;
            // The plot-point convention follows the survey header.
            ctx.plot_point_convention =
                uses_geosoft_convention(header) ? PlotPointConvention::geosoft : PlotPointConvention::zonge;
            // The header takes the run's array type, which may be the --array override.
            header.array_type = array;
            ui.begin_file();
            int status = 0;
            // A file whose kind does not match the receiver fails like a failed import and ends
            // the run.
            const auto wrong = wrong_file_kind_message(
                file, expected_file_kind(run.survey_receiver_model, kinds[i] == FileKind::geosoft,
                                         kinds[i] == FileKind::geoterrex));
            if (wrong) {
                ui.message(*wrong);
                status = -1;
            } else if (kinds[i] == FileKind::geosoft) {
                status = import_geosoft_files(ctx);
            } else if (kinds[i] == FileKind::geoterrex) {
                status = import_geoterrex_file(ctx);
            } else if (elrec) {
                // As the frame does: the scan checks the whole file first.
                status = import_elrec_file(ctx, ElrecMode::scan);
                // The store pass runs only when the scan of the whole file succeeded.
                if (status >= 0) status = import_elrec_file(ctx, ElrecMode::store);
            } else if (huntec) {
                status = import_huntec_file(ctx);
            } else if (gdp) {
                status = import_gdp_batch_file(ctx, gdp_options);
            } else if (stated) {
                status = import_electrode_file(ctx);
            } else {
                // Receiver files that reach this branch have a model containing "IPR", since the
                // check before the transaction admits no other.
                status = import_ipr_file(ctx);
            }
            // Held messages are printed before the rollback, so the reason is shown even under -q.
            if (status < 0) {
                ui.print_held();
                while (db.in_transaction()) db.rollback();
                remove_created();
                return fail(file + ": not imported; nothing of this run was stored");
            }
            stored_files.push_back(file);
        }
        // Decay checks run after the imports, so the new readings are included.
        if (o.decay) decay_rows = recalculate_decay_rows(db, ui, windows, ReadingSelection{});
        // Before the masks, so that the reciprocal-error threshold judges the new values.
        if (o.reciprocal) {
            // Reciprocal errors are replaced before the mask step, so the threshold judges the new
            // values.
            reciprocal = replace_reciprocal_errors(db, ui, nullptr);
            // The error models of the pairs just stored, printed with the summary.
            reciprocal_models = reciprocal_model_lines(fit_reciprocal_models(load_reciprocal_pairs(db)));
        }
        // The location flags belong to the run: a failure keeps none of its readings.
        if (o.locations && o.locations(db, ui) != 0) {
            ui.print_held();
            while (db.in_transaction()) db.rollback();
            remove_created();
            return fail("the locations were not stored; nothing of this run was stored");
        }
        // The mask step runs last, over everything the run stored. A null threshold pointer means
        // the survey's own thresholds.
        if (masks) {
            BatchMaskRequest request{db, run, header, lines, windows, given ? &*given : nullptr, ui, {}};
            if (masks(request) != 0) {
                // Why, even under -q: a refusal by the server is the user's to see.
                ui.print_held();
                while (db.in_transaction()) db.rollback();
                remove_created();
                return fail("the mask flags could not be made current; nothing of this run was stored");
            }
            mask_summary = request.summary;
        }
        // The commit is the only point where the run is kept.
        db.commit();
    } catch (const std::exception& e) {
        ui.print_held();
        while (db.in_transaction()) db.rollback();
        remove_created();
        return fail(std::string(e.what()) + "; nothing of this run was stored");
    }

    // The header file beside the database, as the program rewrites it.
    lines = load_line_list(db, header);
    data.ordinates = windows.ordinates();
    HeaderFileContext context;
    context.line_list = &lines;
    context.database_file_name = survey_file_name(o.database);
    context.version_text = kVersionText;
    context.today = format_dd_mm_yyyy(today_day_number());
    // A statistics failure is only noted, because the readings are already committed.
    if (o.header_statistics) {
        try {
            context.statistics = o.header_statistics(db, header, windows);
        } catch (const std::exception& e) {
            // The readings are stored; the header file shows the rows unset.
            ui.note(std::string("survey statistics not computed: ") + e.what());
        }
    }
    // The thresholds are read back from the database, so the header file shows the stored set.
    load_thresholds(db, data.thresholds);
    // The header file beside a survey file; the survey header of a survey on
    // a server is its [Survey Header] table alone.
    if (!on_server) save_header_file(1, data, context, run, ui);

    // Each count is compared with its value before the run. For example, 1200 readings before and
    // 1500 after give "readings stored 300".
    const long long readings = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
    const long long skipped = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table] WHERE FieldMask = 'SKPF'");
    const long long files = db.scalar_long("SELECT COUNT(*) FROM [Survey Data Files]");
    close();
    std::vector<std::string> listed = lines.names();
    sort_line_names(listed);
    // Names are sorted before the summary cuts them to the first ten, unless --list-lines was
    // given.
    const std::string names = summary_line_names(listed, o.list_lines);
    std::fprintf(out, "%s: %zu file%s imported\n", o.database.c_str(), stored_files.size(),
                 stored_files.size() == 1 ? "" : "s");
    std::fprintf(out, "  readings stored   %lld (%lld skipped)\n", readings - readings_before,
                 skipped - skipped_before);
    std::fprintf(out, "  survey lines      %zu%s%s\n", lines.lines.size(), names.empty() ? "" : "  ", names.c_str());
    std::fprintf(out, "  survey readings   %lld (%lld skipped)\n", readings, skipped);
    std::fprintf(out, "  survey files      %lld\n", files);
    if (decay_rows >= 0) std::fprintf(out, "  decay curves      %lld readings\n", decay_rows);
    if (reciprocal) {
        std::fprintf(out, "  %s\n  paired readings   %lld\n", reciprocal_summary_line(*reciprocal).c_str(),
                     reciprocal->paired);
        for (const std::string& line : reciprocal_models) std::fprintf(out, "  %s\n", line.c_str());
    }
    // The mask summary is preformatted text, and it stays empty when there is no mask step.
    std::fputs(mask_summary.c_str(), out);
    return kBatchOk;
}

// Returns kBatchUsage for bad arguments, otherwise the status of run_batch or of the statistics
// runner.
int korvel_batch_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                      const BatchStatisticsRunner& statistics, const BatchHeaderStatistics& header_statistics,
                      const BatchMaskStep& masks, const BatchSurveyStep& locations) {
    BatchOptions options;
    options.header_statistics = header_statistics;
    options.locations = locations;
    std::string error;
    // A usage error prints the reason and a hint to try --help.
    if (parse_batch_arguments(args, options, error) != kBatchOk) {
        std::fprintf(err, "%s: %s\nTry 'korvel-batch --help' for more information.\n", kProgram, error.c_str());
        return kBatchUsage;
    }
    if (options.help) {
        std::fputs(batch_usage().c_str(), out);
        return kBatchOk;
    }
    if (options.version) {
        std::fprintf(out, "korvel-batch %s\n", kVersionText);
        return kBatchOk;
    }
    // A run with only --statistics opens no survey here; the statistics runner takes the database
    // itself.
    if (!options.files.empty() || !options.create_from.empty() || !options.thresholds_file.empty() ||
        options.decay || options.reciprocal) {
        const int status = run_batch(options, out, err, masks);
        // A failed run stops here without statistics. A successful run returns unless statistics
        // were asked for.
        if (status != kBatchOk || !options.statistics) return status;
    }
    // Without a statistics runner, a --statistics request fails the run.
    if (!statistics) {
        std::fprintf(err, "%s: the survey statistics are not part of this program\n", kProgram);
        return kBatchFailed;
    }
    return statistics(options, out, err);
}

}  // namespace korvel
