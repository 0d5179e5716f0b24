/*
 * Registers the shell's own menu commands on a ShellApp: preference choices, line styles, the
 * opening picture, plot axis limits, exit, working-mode entries, notes, about, help and printing.
 * Every entry goes through on_command or on_group_command, so it runs under run_command's shared
 * handling of busy refusal, error messages and refresh. The lambdas capture app or its shell by
 * reference, so the ShellApp must outlive its actions; the loop lambdas capture pointers to string
 * literals, which last the whole run.
 */
#include "shell/ui/shell_app.h"

#include "shell/interaction.h"
#include "shell/ui/about_box.h"
#include "shell/ui/help_window.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"
#include "shell/ui/opening_picture.h"
#include "shell/ui/plot_info_form.h"
#include "shell/ui/printing.h"

#include <QPixmap>

namespace korvel::ui {

namespace {

// A cancelled dialog, or a file that does not load as a QPixmap, stores an empty path in both the
// preferences and the form's Picture_open field.
void choose_opening_picture(ShellApp& app) {
    FileRequest request;
    request.title = "Enter name of picture to use";
    // Any picture Qt can read, the classic kinds offered first.
    request.filter =
        "Picture Files (*.bmp,*.ico,*.wmf)|*.bmp;*.ico;*.wmf|"
        "All Pictures (*.bmp;*.ico;*.png;*.jpg;*.jpeg;*.gif;*.svg)|"
        "*.bmp;*.ico;*.png;*.jpg;*.jpeg;*.gif;*.svg|All files (*.*)|*.*";
    request.initial_folder = ".";
    request.file_name = "*.bmp";
    request.must_exist = true;
    const auto chosen = app.interaction().choose_files(request);
    // Only the first file is used if several come back.
    std::string path = chosen.empty() ? std::string{} : chosen.front();
    if (!path.empty() && QPixmap(to_qt(path)).isNull()) path.clear();
    app.prefs.opening_picture = path;
    app.form["Picture_open"].text = path;
}

void edit_plot_axis_limits(ShellApp& app) {
    // Without a windows provider the editor gets an empty WindowRange.
    const WindowRange windows = app.windows_in_use ? app.windows_in_use() : WindowRange{};
    // A cancelled edit returns before anything is written or redrawn.
    if (!edit_plot_settings(&app.main_form(), app.interaction(), app.prefs,
                            is_time_domain(app.run.survey_data_type), app.run.mask_channel_label, windows))
        return;
    // Accepted settings go to the preferences file at once, unless no path is set, and then every
    // on_plot_settings hook redraws.
    if (!app.shell.prefs_path.empty())
        write_preferences(app.shell.prefs_path, app.prefs, app.run, app.interaction());
    for (const auto& redraw : app.on_plot_settings) redraw();
}

}  // namespace

void connect_shell_commands(ShellApp& app) {
    auto& shell = app.shell;

    // The three preference groups share one handler; the group name tells choose_preference_item
    // which list the index belongs to.
    for (const char* group : {kGroupOutputValue, kGroupOutputVariable, kGroupDefaultPlot})
        app.on_group_command(group, [&shell, group](int index) {
            choose_preference_item(shell, group, index);
        });
    app.on_command("menu_max_nlevel", [&app] { ask_max_nlevel(app.shell, app.interaction()); });
    // Each side of a checked pair is its own entry; its name tells choose_checked_pair which one
    // was chosen.
    for (const char* pair : {"menu_weighted_average", "menu_simple_sum", "menu_standard_decoupling",
                             "menu_coggon_decoupling", "menu_magnitude_phase",
                             "menu_real_imaginary"})
        app.on_command(pair, [&shell, pair] { choose_checked_pair(shell, pair); });
    for (const char* style : {"menu_coloured_lines", "menu_dashed_lines", "menu_line_markers"})
        app.on_command(style, [&shell, style] { toggle_line_style(shell, style); });
    app.on_command("menu_opening_picture", [&app] { choose_opening_picture(app); });
    app.on_command("menu_plot_axis_limits", [&app] { edit_plot_axis_limits(app); });

    // Runs inside run_command; once shut_down succeeds, shut_down_done_ makes run_command skip its
    // refresh.
    app.on_command("menu_exit", [&app] { app.shut_down(); });

    // The working modes these entries show; the subsystems behind them add
    // their own work to the same entries.
    app.on_command("menu_import_ip_data", [&app] { app.set_working_mode(kModeImport); });
    app.on_command("menu_threshold_display", [&app] { app.set_working_mode(kModeThresholds); });
    app.on_command("menu_statistics", [&app] { app.set_working_mode(kModeStatistics); });

    app.on_command("menu_whats_new", [&app] { app.show_notes_window(false); });
    app.on_command("menu_show_processing_log", [&app] { app.show_notes_window(true); });
    app.on_command("menu_about", [&app] {
        // The version text shown is the form's Label_version field.
        show_about_box(&app.main_form(), app.form.at("Label_version").text);
    });
    app.on_command("menu_search_help", [&app] { app.show_help(); });
    // Print Setup edits the same kept printer that print later uses.
    app.on_command("menu_print_setup", [&app] { printer_setup(&app.main_form(), app.printer()); });
    app.on_command("menu_print", [&app] { app.print(); });
}

}  // namespace korvel::ui
