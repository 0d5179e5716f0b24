/*
 * Carries out the survey header and line commands over SurveyWork, a bundle of references to the
 * application's state. load_survey reads header, thresholds and lines when a database opens.
 * refresh_line_list rebuilds every line list and the delete-line menu from the database, and the
 * commands that change lines finish through it. Work outside this module (mask, statistics,
 * saving, reopening, working mode) goes through hooks, which call skips when empty.
 * create_database_command checks the create frame, backs up an existing file, then runs
 * create_survey_database, which the batch program shares.
 */
#include "database/survey_commands.h"

#include "database/header_text.h"
#include "database/line_info.h"
#include "database/baseline_copy.h"
#include "database/duplicate_readings.h"
#include "database/line_store.h"
#include "database/survey_header_store.h"
#include "database/threshold_store.h"
#include "shell/file_paths.h"
#include "shell/number_text.h"
#include "shell/interaction.h"
#include "database/server_address.h"
#include "shell/recent_files.h"
#include "shell/shell_state.h"

#include <filesystem>

namespace korvel {

namespace fs = std::filesystem;
using namespace header_text;

namespace {

void call(const std::function<void()>& hook) {
    if (hook) hook();
}

// The busy pointer for the length of a command, on every way out.
class Busy {
public:
    // The destructor clears the busy pointer even when an exception or early return leaves the
    // scope.
    explicit Busy(Interaction& ui) : ui_(ui) { ui_.set_busy(true); }
    ~Busy() { ui_.set_busy(false); }

private:
    Interaction& ui_;
};

// Codes are the names' positions: {"L1","L2"} gives ("L1",0), ("L2",1).
EntryList entries(const std::vector<std::string>& names) {
    EntryList list;
    int code = 0;
    for (const auto& n : names) list.push_back({n, code++});
    return list;
}

}  // namespace

void survey_texts_from_header(RunState& run, const SurveyHeader& header) {
    run.survey_data_type = trim(header.data_type);
    run.survey_array_type = trim(header.array_type);
    run.survey_receiver_model = trim(header.rx_model);
}

void reset_survey_values(SurveyWork& w) {
    w.header = SurveyHeader{};
    w.thresholds = Thresholds{};
    w.lines = LineList{};
    w.line_flags = LineFormFlags{};
    // The file id restarts at 1, and the form texts showing the previous survey are emptied.
    w.sdb.current_file_id = 1;
    w.shell.form["Label_currentmask"].text.clear();
    w.shell.form["Label_surveylines"].text.clear();
    w.shell.form["Text_aspacing"].text.clear();
}

void load_survey(SurveyWork& w) {
    if (!w.sdb.db.is_open()) return;
    // The run-wide texts change only when a header row was read.
    if (load_survey_header(w.sdb.db, w.header)) survey_texts_from_header(w.shell.run, w.header);
    // The import frame offers the survey's own a spacing.
    w.shell.form["Text_aspacing"].text =
        w.header.a_spacing > 0 ? format_general_single(w.header.a_spacing) : std::string{};
    load_thresholds(w.sdb.db, w.thresholds);
    // The survey's own time channel, as korvel-batch takes it.
    w.shell.run.mask_channel = survey_time_channel(w.sdb.db, w.shell.run.survey_receiver_model);
    // Values the header row does not hold: the receiver firmware of the
    // first header block and the base frequency (on-time) of the lines.
    if (!trim(w.sdb.summary.machine_eprom).empty()) w.header.rx_eprom = trim(w.sdb.summary.machine_eprom);
    // Must precede the loop below, which reads the freshly loaded lines.
    refresh_line_list(w);
    // The first line with a base frequency above kNullValue supplies the header's; with none, the
    // header keeps its own.
    for (const LineHeader& l : w.lines.lines)
        if (l.base_frequency > kNullValue) {
            w.header.base_frequency = static_cast<float>(l.base_frequency);
            break;
        }
}

void refresh_line_list(SurveyWork& w) {
    auto& form = w.shell.form;
    auto& menus = w.shell.menus;
    // load_line_list replaces the whole LineList, so the chosen line is saved and put back; a
    // closed database gives an empty list.
    LineHeader current = w.lines.current;
    std::string current_line = w.lines.current_line;
    w.lines = w.sdb.db.is_open() ? load_line_list(w.sdb.db, w.header) : LineList{};
    w.lines.current = std::move(current);
    w.lines.current_line = std::move(current_line);

    // The line list keeps its own order (whole numbers by value, then the
    // table's); the lists a line is chosen from go by the lines' coordinates.
    const std::vector<std::string> names = w.lines.names();
    const std::vector<std::string> chooser_names = line_choices(names, false);
    const EntryList list = entries(chooser_names);
    // -1 selects nothing when there are no lines.
    const int first = names.empty() ? -1 : 0;
    form["Combo_linelist_0"].set_entries(list, first);
    form["Combo_linelist_1"].set_entries(list, first);
    // "ALL" heads the list; the first line stays the one chosen.
    form["Combo_linelist_2"].set_entries(entries(line_choices(names, true)), names.empty() ? -1 : 1);
    std::string text;
    // Each name followed by CRLF, in chooser order.
    for (const auto& n : chooser_names) text += n + "\r\n";
    form["Text_linelist"].text = text;
    // Every line starts included and none excluded.
    form["List_included"].set_entries(list, -1);
    form["List_excluded"].clear();
    form["Label_surveylines"].text = w.lines.summaries.survey_lines;
    // The header's survey lines are overwritten only when there are lines.
    if (!names.empty()) w.header.survey_lines = w.lines.summaries.survey_lines;
    form["Command_selectdata"].enabled = !names.empty();

    auto& items = menus.group(kGroupDeleteLine);
    items.clear();
    int code = 0;
    // Each entry's code is its position, which is the index delete_line_command receives.
    for (const auto& n : chooser_names) items.push_back({n, code++, false, true, true});
    menus.show("menu_delete_line", !names.empty());
    w.shell.run.line_menu_count = static_cast<int>(names.size());

    // RIP surveys fill the transmitter and channel lists; only other surveys enable the statistics
    // menu here.
    if (trim(w.header.array_type) == "RIP" && w.sdb.db.is_open()) {
        const RipLists rip = load_rip_lists(w.sdb.db);
        for (const char* n : {"Combo_transmitter_0", "Combo_transmitter_1"})
            form[n].set_entries(entries(rip.transmitters), rip.transmitters.empty() ? -1 : 0);
        for (const char* n : {"Combo_channel_0", "Combo_channel_1"})
            form[n].set_entries(entries(rip.channels), rip.channels.empty() ? -1 : 0);
    } else {
        menus.enable("menu_statistics", true);
    }
}

void show_accepted_header(SurveyWork& w) {
    auto& form = w.shell.form;
    form["Text_maskdescription"].text = w.thresholds.description;
    form["Label_currentmask"].text = threshold_set_caption(w.thresholds);
    for (int i = 0; i < kThresholdCount; ++i)
        form["Text_threshold_" + std::to_string(i)].text =
            w.thresholds.is_set(i) ? header_text::threshold_number(w.thresholds.values[i]) : std::string{};
    auto& arrays = form["Combo_arraytype"];
    for (std::size_t i = 0; i < arrays.entries.size(); ++i)
        if (arrays.entries[i].text == w.header.array_type) arrays.selected = static_cast<int>(i);
    form["Text_aspacing"].text =
        w.header.a_spacing > 0 ? format_general_single(w.header.a_spacing) : std::string{};
}

void delete_line_command(SurveyWork& w, int index, const SurveyCommandHooks& hooks) {
    // The notes window closes before any check, even for an index out of range.
    call(hooks.close_notes_window);
    const auto& items = w.shell.menus.group(kGroupDeleteLine);
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    // The only remaining line cannot be deleted.
    if (items.size() == 1) {
        w.ui.message("Cannot delete last line from database");
        return;
    }
    const std::string name = trim(items[static_cast<std::size_t>(index)].caption);
    if (name.empty()) return;
    {
        // The busy pointer covers only the deletion; the hooks below run without it.
        Busy busy(w.ui);
        delete_survey_line(w.sdb.db, name, w.ui, {&w.shell.run.abort_requested});
    }
    // Order: mask regenerated, database saved (closed and reopened), list read again from the
    // saved file, then the flags set.
    call(hooks.regenerate_mask);
    call(hooks.save_database);
    refresh_line_list(w);
    w.shell.run.mask_up_to_date = true;
    w.shell.run.threshold_display_current = true;
    w.shell.run.statistics_current = false;
    if (hooks.set_working_mode) hooks.set_working_mode(kModeStatistics);
}

void remove_duplicates_command(SurveyWork& w, const SurveyCommandHooks& hooks) {
    if (!w.shell.run.database_open) return;
    long long deleted = 0;
    {
        Busy busy(w.ui);
        deleted = remove_duplicate_readings(w.sdb.db, w.header.rx_model, w.ui, {&w.shell.run.abort_requested});
    }
    // Statistics are recomputed and the mask marked stale only when at least one reading was
    // removed.
    if (deleted > 0) {
        call(hooks.compute_statistics);
        w.shell.run.mask_up_to_date = false;
        w.shell.form[kDisplayResultsButton].enabled = false;
    }
}

void copy_baseline_command(SurveyWork& w, const SurveyCommandHooks& hooks) {
    // Checked before the open database, so the message shows even with none open.
    if (trim(w.header.array_type) != "Gradient Array") {
        w.ui.message("This option is only valid for Gradient Array surveys");
        return;
    }
    if (!w.shell.run.database_open) return;
    // Busy here lasts until the function returns, through the reopen and the final message.
    Busy busy(w.ui);
    // A nonzero result means the copy did not finish, and nothing is reloaded.
    if (copy_baseline_to_line(w.sdb.db, w.header.array_type, w.ui, {&w.shell.run.abort_requested}) != 0) return;
    call(hooks.reopen_database);
    refresh_line_list(w);
    call(hooks.compute_statistics);
    w.shell.run.mask_up_to_date = false;
    w.shell.form[kDisplayResultsButton].enabled = false;
    w.ui.message("Finished Update");
}

void line_header_command(SurveyWork& w) {
    if (!w.shell.run.database_open) return;
    // Flags go back to their defaults before edit mode is set.
    w.line_flags = LineFormFlags{};
    w.line_flags.edit_mode = true;
    // Downhole only when the header's value is exactly 1.
    LineInfoForm form(w.lines, w.line_flags, {w.header.array_type, w.header.downhole == 1}, &w.sdb.db,
                      &w.header);
    run_line_header_form(form, w.ui);
    refresh_line_list(w);
}

void store_header_in_database(SurveyWork& w) {
    store_survey_header(w.sdb.db, w.header, w.shell.run.version_text,
                        w.shell.menus.checked("menu_convention_geosoft"));
}

std::string requested_database_path(const CreateDatabaseRequest& r) {
    std::string folder = trim(r.folder);
    // A separator is added only when the folder lacks one: folder "/data" with root "north" gives
    // "/data/north.mdb".
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += "/";
    const std::string name = trim(r.root_name);
    const std::string stem = file_extension(name).empty() ? name : file_stem(name);
    return folder + stem + ".mdb";
}

CreateDatabaseRequest proposed_database(const std::string& header_file_path) {
    CreateDatabaseRequest r;
    r.root_name = file_stem(file_name(header_file_path));
    r.folder = file_folder(header_file_path);
    return r;
}

int create_survey_database(RunState& run, SurveyDatabase& sdb, Interaction& ui, const std::string& path,
                           const SurveyHeader& header, const Thresholds& thresholds, bool geosoft_convention,
                           const std::function<int()>& open) {
    {
        // Busy covers only table creation; an engine exception shows its text and returns -1.
        Busy busy(ui);
        try {
            create_database_tables(path, trim(header.array_type));
        } catch (const std::exception& e) {
            ui.message(std::string("An error occured while creating the database: ") + e.what());
            return -1;
        }
    }
    // Path and new-database flag are set before open runs so the open procedure sees them.
    run.database_path = path;
    run.new_database = true;
    // Header and thresholds are written only after a successful open; a failed open has shown its
    // own message.
    if (open() < 0) return -1;
    store_survey_header(sdb.db, header, run.version_text, geosoft_convention);
    store_thresholds(sdb.db, thresholds);
    return 0;
}

int create_database_command(SurveyWork& w, FileCommandContext& files, const CreateDatabaseRequest& request) {
    auto& run = w.shell.run;
    auto& ui = w.ui;
    // Blank name is reported before a blank folder.
    if (trim(request.root_name).empty()) {
        ui.message("The file root name cannot be blank");
        return -1;
    }
    if (trim(request.folder).empty()) {
        ui.message("No file location has been selected");
        return -1;
    }
    const std::string path = requested_database_path(request);
    std::error_code ec;
    if (fs::exists(path, ec)) {
        const auto perms = fs::status(path, ec).permissions();
        // Read-only means no write bit for owner, group or others.
        const bool read_only = (perms & (fs::perms::owner_write | fs::perms::group_write |
                                         fs::perms::others_write)) == fs::perms::none;
        if (fs::is_directory(path, ec) || read_only) {
            ui.message("The file name specified is either a directory or is a read-only file, please try again");
            return -1;
        }
        // Any answer but yes cancels.
        if (ui.ask_overwrite("That file already exists, do you wish to overwrite?") != Answer::yes) return -1;
        const std::string backup = backup_file_path(path);
        // The old backup is removed so the rename has a free target; both errors are ignored
        // through ec.
        fs::remove(backup, ec);
        fs::rename(path, backup, ec);
    }

    const int status = create_survey_database(run, w.sdb, ui, path, w.header, w.thresholds,
                                              w.shell.menus.checked("menu_convention_geosoft"), [&] {
                                                  // The create frame is hidden before the database
                                                  // opens.
                                                  w.shell.form["Frame_createdatabase"].visible = false;
                                                  return open_current_database(files);
                                              });
    if (status < 0) {
        // A failed create or open leaves the run marked as having no open database.
        run.database_open = false;
        return -1;
    }
    run.new_database = true;
    run.header_accepted = true;
    auto& menus = w.shell.menus;
    for (const char* m : {"menu_import_ip_data", "menu_database", "menu_define_survey", "menu_line_header"})
        menus.enable(m, true);
    // The window caption names the survey the way the recent list does.
    menus.caption = main_caption(true, survey_display_name(path));
    w.shell.form["Frame_open"].visible = false;
    w.shell.form["Picture_open"].visible = false;
    call(files.hooks.load_survey);
    call(files.hooks.configure_for_data_type);
    if (files.hooks.set_working_mode) files.hooks.set_working_mode(kModeImport);
    w.shell.form[kDisplayResultsButton].enabled = false;
    // The recent list keeps the address without a password, and its menu labels come from
    // survey_display_name.
    update_recent_files(w.shell.prefs, address_without_password(path));
    rebuild_recent_file_menu(w.shell.menus, w.shell.prefs, survey_display_name);
    return 0;
}

}  // namespace korvel
