#include "database/file_commands.h"

#include "database/engine.h"
#include "database/engine/survey_copy.h"
#include "database/jet_open.h"
#include "database/schema.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "database/server_address.h"
#include "shell/recent_files.h"
#include "shell/shell_state.h"
#include "shell/vocabulary.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace korvel {

namespace fs = std::filesystem;

namespace {

// Menus an open database enables (and the preamble disables).
const char* const kDatabaseMenus[] = {
    "menu_import_ip_data",     "menu_define_survey",          "menu_line_header",
    "menu_time_channels",      "menu_recalc_resistivity",     "menu_recalc_chargeabilities",
    "menu_flip_polarity",      "menu_output",                 "menu_statistics",
    "menu_thresholds",         "menu_database"};

// The user while a Jet file is converted: every call passes through, except
// the conversion's closing note, held until the new file is known to be a
// survey (a file that is not one gets a single question instead).
class ConversionUser : public Interaction {
public:
    explicit ConversionUser(Interaction& ui) : ui_(ui) {}
    void message(const std::string& text, const std::string& title, MessageIcon icon) override {
        if (title == kJetConversionTitle && text.rfind("The file was converted into ", 0) == 0) held_.push_back(text);
        else ui_.message(text, title, icon);
    }
    void show_held() {
        for (const std::string& text : held_) ui_.message(text, kJetConversionTitle);
        held_.clear();
    }
    Answer ask_yes_no(const std::string& t, const std::string& title, MessageIcon i) override {
        return ui_.ask_yes_no(t, title, i);
    }
    Answer ask_yes_no_cancel(const std::string& t, const std::string& title, MessageIcon i) override {
        return ui_.ask_yes_no_cancel(t, title, i);
    }
    Answer ask_yes_no_default_no(const std::string& t) override { return ui_.ask_yes_no_default_no(t); }
    Answer ask_overwrite(const std::string& t, bool with_cancel) override { return ui_.ask_overwrite(t, with_cancel); }
    std::optional<std::string> input_box(const std::string& p, const std::string& t, const std::string& d) override {
        return ui_.input_box(p, t, d);
    }
    PerLineInput input_box_per_line(const std::string& p, const std::string& t, const std::string& d,
                                    const LinePosition& w) override {
        return ui_.input_box_per_line(p, t, d, w);
    }
    std::vector<std::string> choose_files(const FileRequest& r) override { return ui_.choose_files(r); }
    std::optional<std::string> choose_folder(const std::string& t, const std::string& f) override {
        return ui_.choose_folder(t, f);
    }
    void set_busy(bool busy) override { ui_.set_busy(busy); }
    void yield() override { ui_.yield(); }
    void repaint() override { ui_.repaint(); }
    void progress(long long done, long long total, const std::string& caption) override {
        ui_.progress(done, total, caption);
    }
    bool edit_time_channels(TimeChannelsEditor& e) override { return ui_.edit_time_channels(e); }
    bool line_header_form(LineInfoForm& f) override { return ui_.line_header_form(f); }
    void status(const std::string& text) override { ui_.status(text); }

private:
    Interaction& ui_;
    std::vector<std::string> held_;
};

bool holds_survey(const std::string& path) {
    try {
        Database db;
        db.open(path);
        return has_required_form(db);
    } catch (const std::exception&) {
        return false;
    }
}

// Entries only an open database offers.
const char* const kOpenOnlyEntries[] = {"menu_close_database", "menu_options", "menu_sep_edit",
                                        "menu_delete_line", "menu_save_database",
                                        "menu_save_database_as", "menu_sep_options"};

void enable_database_menus(MenuState& menus, bool on) {
    for (const char* n : kDatabaseMenus) menus.enable(n, on);
}

void show_open_only_entries(MenuState& menus, bool on) {
    for (const char* n : kOpenOnlyEntries) menus.show(n, on);
}

bool has_mdb_extension(const std::string& path) {
    std::string ext = file_extension(path);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return ext == "MDB";
}

bool exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// No write permission for anyone: the file's read-only attribute.
bool is_read_only(const std::string& path) {
    std::error_code ec;
    const auto perms = fs::status(path, ec).permissions();
    if (ec) return false;
    constexpr auto any_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (perms & any_write) == fs::perms::none;
}

void remove_quietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void copy_over(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // A copy of a read-only file must be writable to be of any use.
    std::error_code ec;
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, ec);
}

std::string database_dialog(Interaction& ui, const std::string& title) {
    FileRequest request;
    request.title = title;
    request.filter = kDatabaseFilter;
    request.initial_folder = ".";
    request.default_extension = "mdb";
    const auto chosen = ui.choose_files(request);
    return chosen.empty() ? std::string{} : chosen.front();
}

// The read-only file's writable copy under a name the user gives; the new
// path, or empty when the user gives up (a message has been shown).
std::string writable_copy(Interaction& ui, const std::string& path) {
    const Answer a = ui.ask_yes_no_cancel(
        "The selected file is a read-only, do you wish to create a non-readonly copy?");
    if (a != Answer::yes) {
        ui.message("Please selecte another file");
        return {};
    }
    const std::string copy = database_dialog(ui, "Enter Name and location of copy database");
    if (copy.empty()) return {};
    if (!has_mdb_extension(copy)) {
        ui.message("Database file  name extension must be MDB");
        return {};
    }
    if (copy == path) {
        ui.message("The selected file name is identical to the original one, please select another file");
        return {};
    }
    if (exists(copy)) {
        if (ui.ask_overwrite("The selected file already exists, do you wish to overwrite?", true) !=
            Answer::yes) {
            ui.message("Please selecte another file");
            return {};
        }
    }
    copy_over(path, copy);
    return copy;
}

void show_opening_frame(ShellState& shell) {
    shell.form["Frame_open"].visible = true;
    shell.form["Picture_open"].visible = true;
}

void call(const std::function<void()>& hook) {
    if (hook) hook();
}

}  // namespace

int close_open_database(FileCommandContext& c) {
    CloseHooks hooks = c.hooks.close;
    auto& shell = c.shell;
    auto closed = hooks.closed;
    hooks.closed = [&shell, closed] {
        show_open_only_entries(shell.menus, false);
        if (closed) closed();
    };
    const int status = close_database(c.sdb, shell.run, c.ui, hooks);
    shell.run.threshold_display_current = false;
    return status;
}

// The import frame's array type follows the survey's: its one entry once a
// header names it, fixed once readings are stored (an import can no longer
// change it).
void show_survey_array_type(ShellState& shell, const OpenSummary& summary) {
    auto& list = shell.form["Combo_arraytype"];
    const std::string array = trim_text(shell.run.survey_array_type);
    if (summary.survey_header_found && !array.empty()) {
        int code = 0;
        for (const auto& e : array_type_list())
            if (e.text == array) code = e.code;
        list.set_entries({{array, code}}, 0);
    }
    list.enabled = !summary.has_reading_blocks;
}

int open_current_database(FileCommandContext& c) {
    OpenHooks hooks = c.hooks.open;
    auto& shell = c.shell;
    auto opened = hooks.opened;
    hooks.opened = [&shell, opened](SurveyDatabase& sdb) {
        show_open_only_entries(shell.menus, true);
        shell.menus.enable("menu_output", true);
        shell.form[kDisplayResultsButton].enabled = true;
        show_survey_array_type(shell, sdb.summary);
        if (opened) opened(sdb);
    };
    const int status = open_database(c.sdb, shell.run, c.ui, hooks);
    if (status < 0) show_open_only_entries(shell.menus, false);
    return status;
}

bool file_command_preamble(FileCommandContext& c, bool regenerate_first) {
    auto& run = c.shell.run;
    call(c.hooks.close_notes_window);
    if (regenerate_first && !run.mask_up_to_date && run.database_open && !run.new_database)
        call(c.hooks.regenerate_mask);
    if (run.database_open) {
        if (close_open_database(c) < 0) return false;
        run.database_open = false;
    }
    show_opening_frame(c.shell);
    enable_database_menus(c.shell.menus, false);
    if (c.hooks.reset_run_state)
        c.hooks.reset_run_state();
    else
        reset_run_state(c.shell, c.ui);
    return true;
}

void choose_and_open_database(FileCommandContext& c, const std::string& given_path) {
    auto& shell = c.shell;
    auto& run = shell.run;
    auto& ui = c.ui;

    if (run.database_open) {
        if (close_open_database(c) < 0) return;
    }

    std::string path = given_path;
    if (path.empty()) {
        FileRequest request;
        request.title = "Enter IP Database File";
        request.filter = kDatabaseFilter;
        request.initial_folder = ".";
        request.must_exist = true;
        const auto chosen = ui.choose_files(request);
        if (chosen.empty()) return;
        path = chosen.front();
    }

    // Steps 3-6; `opened_path` is the database that was opened, if any.
    const auto try_open = [&]() -> bool {
        // A survey on a server is no file: nothing to convert, check or copy
        // aside. Its server keeps every import whole or not at all, and
        // copies of it are the server's own business.
        if (Database::is_server_survey(path)) {
            run.new_database = false;
            run.database_path = path;
            if (open_current_database(c) < 0) return false;
            enable_database_menus(shell.menus, true);
            return true;
        }
        // A home-platform database is converted into a new survey file,
        // which is then opened in its place.
        bool converted = false;
        if (exists(path) && !is_folder(path) && Database::is_jet_file(path)) {
            run.abort_requested = false;
            ConversionUser user(ui);
            const auto made = offer_jet_conversion(user, path, &run.abort_requested);
            if (!made) return false;
            // A converted file that holds no survey is one question, whose
            // default keeps nothing, in place of a note, a refusal and a
            // question.
            if (!holds_survey(*made)) {
                const std::string question = "The file " + path + " was converted into " + *made +
                                             ", but it holds no survey: the survey tables are missing. "
                                             "Keep the converted file?";
                if (ui.ask_yes_no_default_no(question) != Answer::yes) {
                    std::error_code ec;
                    fs::remove(*made, ec);
                }
                return false;
            }
            user.show_held();
            path = *made;
            converted = true;
        }
        if (!has_mdb_extension(path)) {
            ui.message("Database filename extension must be MDB");
            return false;
        }
        if (!exists(path)) {
            if (!exists(file_name(path))) {
                ui.message("The specified database file no longer exists");
                return false;
            }
            path = file_name(path);
        }
        if (is_folder(path)) {
            ui.message("The selected file is a directory, please select another file");
            return false;
        }
        if (is_read_only(path)) {
            path = writable_copy(ui, path);
            if (path.empty()) return false;
        }
        if (!exists(path)) {
            ui.message("The specified database file does not exist");
            return false;
        }
        if (!converted) copy_to_backup(path, &ui);
        run.new_database = false;
        run.database_path = path;
        if (open_current_database(c) < 0) {
            if (converted) keep_refused_conversion(ui, path);
            return false;
        }
        enable_database_menus(shell.menus, true);
        return true;
    };
    try_open();

    if (run.database_open) {
        shell.menus.enable("menu_import_ip_data", true);
        shell.menus.caption = main_caption(true, survey_display_name(run.database_path));
        shell.form["Frame_open"].visible = false;
        shell.form["Picture_open"].visible = false;
        call(c.hooks.load_survey);
        shell.form["Text_filelist"].text = list_data_files(c.sdb.db);
        call(c.hooks.configure_for_data_type);
        run.mask_up_to_date = true;
        if (c.hooks.set_working_mode) c.hooks.set_working_mode(kModeStatistics);
        run.header_accepted = true;
        run.header_file_path =
            Database::is_server_survey(run.database_path) ? "" : header_file_path_for(run.database_path);
        update_recent_files(shell.prefs, address_without_password(run.database_path));
        rebuild_recent_file_menu(shell.menus, shell.prefs, survey_display_name);
    } else {
        enable_database_menus(shell.menus, false);
        shell.menus.caption = main_caption(false, {});
        show_opening_frame(shell);
    }
}

void open_database_command(FileCommandContext& c) {
    if (!file_command_preamble(c, true)) return;
    choose_and_open_database(c, {});
    c.shell.form[kDisplayResultsButton].enabled = true;
}

void open_recent_file_command(FileCommandContext& c, int index) {
    if (index < 0 || index >= static_cast<int>(c.shell.prefs.recent_files.size())) return;
    // The preamble's reset must not change which file the entry names.
    const std::string path = trim_text(c.shell.prefs.recent_files[index]);
    open_database_file_command(c, path);
}

void open_database_file_command(FileCommandContext& c, const std::string& path) {
    if (!file_command_preamble(c, true)) return;
    choose_and_open_database(c, path);
    c.shell.form[kDisplayResultsButton].enabled = true;
}

void close_database_command(FileCommandContext& c) {
    if (!file_command_preamble(c, false)) return;
    c.shell.menus.caption = main_caption(false, {});
    show_opening_frame(c.shell);
}

void save_database_command(FileCommandContext& c) {
    auto& run = c.shell.run;
    if (!run.database_open) return;
    if (close_open_database(c) < 0) return;
    if (open_current_database(c) == 0) {
        enable_database_menus(c.shell.menus, true);
        run.header_accepted = true;
    } else {
        enable_database_menus(c.shell.menus, false);
        c.shell.menus.caption = main_caption(false, {});
        show_opening_frame(c.shell);
    }
}

void save_database_as_command(FileCommandContext& c) {
    auto& shell = c.shell;
    auto& run = shell.run;
    auto& ui = c.ui;
    if (!run.database_open) return;
    call(c.hooks.close_notes_window);
    if (!run.mask_up_to_date && !run.new_database) call(c.hooks.regenerate_mask);

    std::string target;
    for (;;) {
        target = database_dialog(ui, "Enter Name of IP Database File");
        if (target.empty()) return;
        // A name without the database extension gets it, in the folder chosen.
        if (!has_mdb_extension(target)) target = file_folder(target) + file_stem(target) + ".mdb";
        if (!exists(target)) break;
        if (file_name(target) == file_name(run.database_path)) {
            ui.message("You must specify a name different from current database name");
            continue;
        }
        if (ui.ask_overwrite("That file already exists, do you wish to overwrite?") != Answer::yes)
            continue;
        const std::string backup = backup_file_path(target);
        remove_quietly(backup);
        fs::rename(target, backup);
        break;
    }

    const std::string original = run.database_path;
    close_open_database(c);
    if (Database::is_server_survey(original)) {
        // A survey on a server is saved as a survey file: every table copied
        // into it, the copy opened; Esc or a failure leaves no file.
        const SurveyCopyResult copied = copy_survey(original, target, true, ui, &run.abort_requested);
        run.abort_requested = false;
        if (copied.status == SurveyCopyResult::Status::done)
            run.database_path = target;
        else if (copied.status == SurveyCopyResult::Status::stopped)
            ui.message("Cancelled by the user (Esc); the survey was not saved to " + target);
        else
            ui.message("The survey could not be copied to " + target + ": " + copied.error);
    } else {
        try {
            copy_over(original, target);
            run.database_path = target;
        } catch (const fs::filesystem_error& e) {
            // The survey stays open under its old name.
            ui.message("The database could not be copied to " + target + ": " + e.what());
        }
    }
    if (open_current_database(c) == 0) {
        shell.menus.caption = main_caption(true, survey_display_name(run.database_path));
        enable_database_menus(shell.menus, true);
        run.header_accepted = true;
    } else {
        enable_database_menus(shell.menus, false);
        shell.menus.caption = main_caption(false, {});
        show_opening_frame(shell);
    }
}

}  // namespace korvel
