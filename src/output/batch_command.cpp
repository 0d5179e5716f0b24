/*
 * Takes the output options off a batch command line, then runs the steps of the batch in a fixed
 * order. take_output_flags removes the output flags from args into ExportOptions and leaves the
 * rest for parse_batch_arguments. korvel_batch_command then optionally builds the survey from an
 * archive, then runs the location step on its own when nothing is imported, then the import and
 * statistics through korvel_batch_main, and finally opens the survey and runs the exports. The
 * archive's replaced survey and header file are recorded before the build, so
 * take_back_archive_survey can restore them if a later step fails.
 */
#include "output/batch_command.h"

#include "database/engine.h"
#include "database/lifecycle.h"
#include "database/transaction.h"
#include "import/batch_import.h"
#include "output/archive.h"
#include "output/batch_export.h"
#include "output/output_file.h"
#include "shell/run_state.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace korvel {

namespace {

// Splits at commas, trimming each item and dropping empty ones. The appended comma flushes the
// last item, so "a, ,b," gives a and b.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    for (char c : text + ",") {
        if (c == ',') {
            if (!trim_text(item).empty()) out.push_back(trim_text(item));
            item.clear();
        } else item += c;
    }
    return out;
}


}  // namespace

// Help text for the output flags, printed after batch_usage for --help.
std::string output_flags_usage() {
    return "\n"
           "Outputs (after any import, over the whole survey):\n"
           "      --export=KIND:PATH    write an output file; KIND is xyz, geosoft, ubc, zonge,\n"
           "                            archive, unified (pyGIMLi/BERT data file) or res2dinv\n"
           "                            (repeatable). PATH is the file written; a PATH\n"
           "                            ending in / names a folder, where the files are\n"
           "                            named as the window names them (by line, or by\n"
           "                            line and variable for Geosoft sections)\n"
           "      --lines=LIST          the lines to write (default every line). geosoft DAT\n"
           "                            writes all of them, in this order, into the one\n"
           "                            file; xyz, ubc, zonge, unified, res2dinv and Geosoft\n"
           "                            sections write a file per line, so several lines\n"
           "                            need a folder PATH (one file each, named by line);\n"
           "                            unified of a survey at stated electrode positions\n"
           "                            writes the lines (default the whole survey) into one\n"
           "                            file, or a file per line into a folder PATH\n"
           "      --variables=LIST      xyz and geosoft columns: labels with an optional\n"
           "                            statistic, e.g. RES,CHG:Median,IP3:Maximum\n"
           "      --value=STATISTIC     Mean (default), Median, Minimum, Maximum, ...\n"
           "      --ip-variable=NAME    ubc: raw or decoupled; zonge: a chargeability label (CHG);\n"
           "                            unified, res2dinv: the chargeability label (CHG) of a\n"
           "                            time-domain survey, raw or decoupled phase otherwise\n"
           "      --geosoft-format=F    dat (default), dat-all (repeats not merged) or section\n"
           "      --line-is-local-x     xyz: the line is local X, the station local Y (default)\n"
           "      --line-is-local-y     xyz: the line is local Y, the station local X\n"
           "      --use-locations       xyz: gradient points at their imported locations\n"
           "      --uncertainty=U       ubc: stdev:S, percent:P:OFFSET or repeats:P:ABS (the\n"
           "                            standard error of the repeats or P% + ABS, whichever\n"
           "                            is larger) (default percent:5:1)\n"
           "      --negative-rhoa=WHAT  unified: keep (default) writes every datum with its sign\n"
           "                            (r and rhoa), drop leaves out and counts those with a\n"
           "                            negative apparent resistivity\n"
           "      --error-floor=P:ABS   unified: the error of a datum read once, P% of its value\n"
           "                            plus ABS in its unit (default 3:0); repeats give the\n"
           "                            standard error of their mean where that is larger\n"
           "      --error-model=M       unified, ubc, res2dinv: repeats (default) takes each\n"
           "                            datum's error from its repeats and the floor; reciprocal\n"
           "                            from the survey's reciprocal error models (resistance\n"
           "                            and chargeability), never below the floor\n"
           "      --ip-error=SOURCE     ubc, unified (time domain): decay raises each\n"
           "                            chargeability's error to the value times its cell's mean\n"
           "                            decay misfit where that is larger; floor (default) does not\n"
           "      --res2dinv-layout=L   res2dinv: general (default, general array),\n"
           "                            dipole-dipole or pole-dipole (the classic layout of\n"
           "                            dipole-dipole or pole-dipole lines)\n"
           "      --ubc-layout=L        ubc: classic (default) or gif (UBC-GIF surface format)\n"
           "      --decouple-real-imaginary[=no]  zonge: decouple using real/imaginary\n"
           "                            components (RIP surveys: on unless =no)\n"
           "      --overwrite           replace output files that exist\n"
           "      --create-from-archive=FILE.ipa\n"
           "                            create DATABASE from an archive file first\n";
}

// Removes the output flags from args and keeps every other argument, in order, for
// parse_batch_arguments. Returns 2 with error set at the first bad flag, else 0. A repeated flag
// overrides the earlier one, except --export, which adds a request each time.
int take_output_flags(std::vector<std::string>& args, ExportOptions& o, std::string& archive, std::string& error) {
    std::vector<std::string> rest;
    // The default is set before the loop, so any --uncertainty overrides it.
    o.uncertainty = "percent:5:1";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The name is everything before the first '='; "--lines=a,b" gets the name "--lines" and
        // is passed on unchanged.
        const auto eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        const bool has_value = eq != std::string::npos;
        // need accepts only name=value with a nonempty value, so "--value" and "--value=" both
        // fail with a message.
        auto need = [&]() {
            if (!has_value || value.empty()) error = "option '" + name + "' needs a value";
            return has_value && !value.empty();
        };
        if (name == "--export") {
            if (!need()) return 2;
            ExportRequest r;
            if (!parse_export_flag(value, r, error)) return 2;
            o.exports.push_back(r);
        } else if (name == "--variables") {
            if (!need()) return 2;
            o.variables = split_list(value);
            // The statistics are known now; the labels once the survey is open.
            for (const std::string& spec : o.variables) {
                const auto colon = spec.find(':');
                if (colon == std::string::npos) continue;
                error = statistic_error(spec.substr(colon + 1), "--variables");
                if (!error.empty()) return 2;
            }
        } else if (name == "--value") {
            if (!need()) return 2;
            error = statistic_error(value, "--value");
            if (!error.empty()) return 2;
            o.value = value;
        } else if (name == "--ip-variable") {
            if (!need()) return 2;
            o.ip_variable = value;
        } else if (name == "--geosoft-format") {
            if (!need()) return 2;
            if (value == "dat") o.geosoft_format = 0;
            else if (value == "dat-all") o.geosoft_format = 1;
            else if (value == "section") o.geosoft_format = 2;
            else { error = "--geosoft-format takes dat, dat-all or section"; return 2; }
        } else if (name == "--ubc-layout") {
            if (!need()) return 2;
            if (value == "classic") o.ubc_layout = UbcLayout::classic;
            else if (value == "gif") o.ubc_layout = UbcLayout::gif;
            else { error = "--ubc-layout takes classic or gif"; return 2; }
        } else if (name == "--error-floor") {
            if (!need()) return 2;
            o.error_floor = value;
        } else if (name == "--negative-rhoa") {
            if (!need()) return 2;
            if (value == "keep") o.drop_negative_rhoa = false;
            else if (value == "drop") o.drop_negative_rhoa = true;
            else { error = "--negative-rhoa takes keep or drop"; return 2; }
        } else if (name == "--res2dinv-layout") {
            if (!need()) return 2;
            // The two classic layouts set the same flag.
            if (value == "general") o.res2dinv_classic = false;
            else if (value == "dipole-dipole" || value == "pole-dipole") o.res2dinv_classic = true;
            else { error = "--res2dinv-layout takes general, dipole-dipole or pole-dipole"; return 2; }
        } else if (name == "--error-model") {
            if (!need()) return 2;
            if (value == "reciprocal") o.errors_from_reciprocals = true;
            else if (value == "repeats") o.errors_from_reciprocals = false;
            else { error = "--error-model takes reciprocal or repeats"; return 2; }
        } else if (name == "--ip-error") {
            if (!need()) return 2;
            if (value == "decay") o.ip_error_from_decay = true;
            else if (value == "floor") o.ip_error_from_decay = false;
            else { error = "--ip-error takes decay or floor"; return 2; }
        } else if (name == "--uncertainty") {
            if (!need()) return 2;
            o.uncertainty = value;
        } else if (name == "--line-is-local-x" && !has_value) {
            o.line_axis = grid::LineAxis::line_is_local_x;
        } else if (name == "--line-is-local-y" && !has_value) {
            o.line_axis = grid::LineAxis::line_is_local_y;
        } else if (name == "--use-locations" && !has_value) {
            o.use_locations = true;
        } else if (name == "--decouple-real-imaginary") {
            if (has_value && value != "yes" && value != "no") {
                error = "--decouple-real-imaginary takes yes or no";
                return 2;
            }
            // The bare flag or =yes turns decoupling on, and =no turns it off.
            o.decouple_real_imaginary = !has_value || value == "yes";
        } else if (name == "--overwrite" && !has_value) {
            o.overwrite = true;
        } else if (name == "--create-from-archive") {
            if (!need()) return 2;
            archive = value;
        } else {
            rest.push_back(arg);
        }
    }
    args = std::move(rest);
    return 0;
}

// Returns kBatchOk, kBatchUsage or kBatchFailed. When korvel_batch_main runs the whole command or
// the import and statistics steps and fails, its status is returned instead.
int korvel_batch_command(std::vector<std::string> args, std::FILE* out, std::FILE* err,
                         const BatchStatisticsRunner& statistics, const BatchHeaderStatistics& header_statistics,
                         const BatchMaskStep& masks, const BatchSurveyStep& locations) {
    ExportOptions exports;
    std::string archive, error;
    // The output flags are taken first so that the batch parser never sees them.
    if (take_output_flags(args, exports, archive, error) != 0) {
        std::fprintf(err, "korvel-batch: %s\nTry 'korvel-batch --help' for more information.\n", error.c_str());
        return kBatchUsage;
    }
    BatchOptions options;
    // A run that only writes outputs, or builds from an archive, needs no receiver file.
    const bool outputs_only = !exports.exports.empty() || !archive.empty();
    // A failed parse is accepted only for an output or archive run that names a database and no
    // receiver files.
    if (parse_batch_arguments(args, options, error) != kBatchOk &&
        !(outputs_only && !options.database.empty() && options.files.empty())) {
        std::fprintf(err, "korvel-batch: %s\nTry 'korvel-batch --help' for more information.\n", error.c_str());
        return kBatchUsage;
    }
    if (options.help) {
        std::fputs((batch_usage() + output_flags_usage()).c_str(), out);
        return kBatchOk;
    }
    // --version is handled by korvel_batch_main, with the output flags already removed.
    if (options.version) return korvel_batch_main(args, out, err, statistics, header_statistics, masks, locations);
    // --lines names the lines of the statistics and of the outputs alike.
    exports.lines = options.lines;
    // What the archive's survey took the place of: a survey file and its header file.
    bool replaced_survey = false;
    // Stays empty when the target had no header file, which tells the take-back to delete any
    // header file the build wrote.
    std::optional<std::string> replaced_header;
    if (!archive.empty()) {
        if (!options.create_from.empty()) {
            std::fprintf(err, "korvel-batch: give --create or --create-from-archive, not both\n");
            return kBatchUsage;
        }
        // The window's command: the survey file is the one named, asked for once.
        BatchAnswers answers = options.answers;
        // The archive build's overwrite answer follows --overwrite.
        answers.overwrite = exports.overwrite;
        BatchInteraction ui(answers, "korvel-batch", err);
        ui.set_quiet(options.quiet);
        bool asked = false;
        // A server survey name is used as given; a file name gets "mdb" as its default extension.
        const std::string target = Database::is_server_survey(options.database)
                                       ? options.database
                                       : with_default_extension(options.database, "mdb");
        // Recorded before the build, so a later failure knows whether there is a survey to put
        // back.
        replaced_survey = file_exists(target);
        if (file_exists(header_file_path_for(target))) {
            // The old header file is read in binary and kept in memory, so it can be written back
            // byte for byte.
            std::ifstream in(header_file_path_for(target), std::ios::binary);
            replaced_header = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        // The callback answers the first request for a path with the named database and declines
        // any later request.
        const auto built = import_archive_file(archive, ui, kVersionText, [&](const std::string&) {
            if (asked) return std::optional<std::string>();
            asked = true;
            return std::optional<std::string>(options.database);
        });
        if (!built) {
            ui.print_held();
            return kBatchFailed;
        }
        // Later steps open the survey that the archive build produced.
        options.database = *built;
        std::fprintf(out, "created: %s from %s\n", options.database.c_str(), archive.c_str());
    }
    // A run that fails after the archive's survey was built keeps nothing of
    // it: the survey it replaced is put back, as a failed build does, with the
    // header file the build wrote over.
    auto take_back_archive_survey = [&] {
        // Does nothing when no archive was built in this run.
        if (archive.empty()) return;
        if (!put_back_replaced_survey(options.database, replaced_survey))
            std::fprintf(err, "korvel-batch: %s could not be put back from %s\n", options.database.c_str(),
                         backup_file_path(options.database).c_str());
        const std::string header = header_file_path_for(options.database);
        std::string reason;
        // A header file that existed is rewritten with its saved bytes; one the build created is
        // removed. Only the rewrite can supply a reason for a failure.
        const bool failed = replaced_header ? !write_whole_file(header, *replaced_header, reason)
                                            : file_exists(header) && std::remove(header.c_str()) != 0;
        if (failed)
            std::fprintf(err, "korvel-batch: %s could not be put back%s%s\n", header.c_str(),
                         reason.empty() ? "" : ": ", reason.c_str());
    };
    // Any receiver files, --create or thresholds file make this an import run.
    const bool imports = !options.files.empty() || !options.create_from.empty() || !options.thresholds_file.empty();
    // Without an import the location flags run first, on their own, so the
    // outputs and statistics see them; a failure stores nothing and a
    // survey built from an archive in this run is not kept.
    if (locations && !imports) {
        Database db;
        BatchInteraction ui(options.answers, "korvel-batch", err);
        ui.set_quiet(options.quiet);
        bool stored = false;
        try {
            db.open(options.database);
            Transaction tx(db);
            // The transaction is committed only when the location step returns 0. An exception is
            // reported with the survey name and leaves stored false.
            if (locations(db, ui) == 0) {
                tx.commit();
                stored = true;
            }
        } catch (const std::exception& e) {
            std::fprintf(err, "korvel-batch: %s: %s\n", options.database.c_str(), e.what());
        }
        if (!stored) {
            ui.print_held();
            db.close();
            take_back_archive_survey();
            std::fprintf(err, "korvel-batch: the locations were not stored; nothing of this run was stored\n");
            return kBatchFailed;
        }
    }
    if (imports || options.statistics) {
        const int status =
            korvel_batch_main(args, out, err, statistics, header_statistics, masks, imports ? locations : nullptr);
        if (status != kBatchOk) {
            // Without statistics a failure is the import's, which stored nothing.
            if (imports && !options.statistics) take_back_archive_survey();
            return status;
        }
    } else if (archive.empty() && exports.exports.empty()) {
        // With no import, statistics, archive or export, the run is korvel_batch_main alone.
        return korvel_batch_main(args, out, err, statistics, header_statistics, masks);
    }
    // An archive build or location run with no --export ends here.
    if (exports.exports.empty()) return kBatchOk;
    Database db;
    try {
        db.open(options.database);
    } catch (const std::exception& e) {
        std::fprintf(err, "korvel-batch: %s: %s\n", options.database.c_str(), e.what());
        return kBatchFailed;
    }
    const int written = run_exports(db, exports, out, err, options.quiet);
    // run_exports returning 0 is success and kExportUsage is a usage error; any other value is a
    // failure.
    return written == 0 ? kBatchOk : written == kExportUsage ? kBatchUsage : kBatchFailed;
}

}  // namespace korvel
