// The archive import command the window and korvel-batch share: the
// archive's checks, the survey file's choice and overwrite question, and the
// replaced file kept until the new survey stands.
#include "output/archive.h"
#include "output/output_file.h"

#include "database/engine.h"
#include "database/lifecycle.h"
#include "database/server_address.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/text_utils.h"

#include <filesystem>

namespace korvel {

bool archive_import_may_close_survey(Interaction& ui, bool database_open, const std::string& database_path) {
    if (!database_open) return true;
    return ui.ask_yes_no("Building a survey from an archive file closes the open survey " +
                             (Database::is_server_survey(database_path) ? survey_display_name(database_path)
                                                                        : file_name(database_path)) +
                             ". Close it and go on?",
                         "Archive File") == Answer::yes;
}

namespace {

bool survey_there(const std::string& database) {
    try {
        return Database::survey_exists(database);
    } catch (const std::exception&) {
        return false;  // a server that cannot be reached says so when the build connects
    }
}

}  // namespace

std::optional<std::string> import_archive_file(
    const std::string& archive_path, Interaction& ui, const std::string& version_text,
    const std::function<std::optional<std::string>(const std::string& proposed)>& choose_database,
    const std::function<bool()>& before_choosing, const bool* stop) {
    if (to_upper(file_extension(archive_path)) != "IPA") {
        ui.message("Archive file  name extension must be IPA");
        return std::nullopt;
    }
    if (!file_exists(archive_path)) {
        ui.message("The specified archive file does not exist");
        return std::nullopt;
    }
    if (before_choosing && !before_choosing()) return std::nullopt;
    std::string proposed = file_folder(archive_path) + file_stem(archive_path) + ".mdb";
    std::string database;
    for (;;) {
        const auto name = choose_database(proposed);
        if (!name || trim_text(*name).empty()) return std::nullopt;
        // A survey on a server is named by its address, which takes no extension.
        database = Database::is_server_survey(*name) ? *name : with_default_extension(*name, "mdb");
        if (!survey_there(database)) break;
        if (Database::is_server_survey(database)) {
            // A server keeps no backup to put back if the build fails: its survey is never replaced.
            ui.message("The survey " + survey_file_name(database) +
                       " exists already on its server; an archive file makes a new survey only");
            proposed = database;
            continue;
        }
        const Answer a = ui.ask_overwrite("That file already exists, overwrite?", true);
        if (a == Answer::cancel) return std::nullopt;
        if (a == Answer::yes) break;
        proposed = database;
    }
    // The file replaced stays as the backup until the new survey stands.
    const std::string backup = backup_file_path(database);
    std::error_code ec;
    const bool had_file = survey_there(database);
    if (had_file) {
        std::filesystem::remove(backup, ec);
        std::filesystem::rename(database, backup, ec);
        if (ec) {
            ui.message("The file " + database + " could not be replaced: " + ec.message());
            return std::nullopt;
        }
    }
    ui.set_busy(true);
    const int built = build_survey_from_archive(archive_path, database, ui, version_text, stop);
    ui.set_busy(false);
    if (built < 0) {
        put_back_replaced_survey(database, had_file);
        return std::nullopt;
    }
    return database;
}

bool put_back_replaced_survey(const std::string& database, bool replaced) {
    if (Database::is_server_survey(database)) {
        // Never one that was there before (see import_archive_file): the
        // survey built in this run goes.
        try {
            Database::remove_survey(database);
        } catch (const std::exception&) {
            return false;
        }
        return !replaced;
    }
    std::error_code ec;
    std::filesystem::remove(database, ec);
    if (ec) return false;
    if (replaced) std::filesystem::rename(backup_file_path(database), database, ec);
    return !ec;
}

}  // namespace korvel
