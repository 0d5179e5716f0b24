/*
 * Connects the "Import IP Data" frame and the import menu items to the core import commands. Each
 * command goes through with_command: take_frame copies the form's controls and menu checks into
 * app.import_frame and app.import_menu, the body runs with an ImportContext and an AppImportHooks,
 * and show_frame writes the changed frame back into the controls and menus. AppImportHooks is how
 * the running import reaches the application: read counters, the line header form, the Geosoft
 * definitions dialog, a finished store, and the header file rewrite.
 * new_database_from_receiver_files builds a survey from the first chosen receiver file and imports
 * every chosen file. connect_import_commands registers the reset, configure and working-mode
 * callbacks, the two frame buttons, a chained control_changed handler and the menu commands.
 */
#include "import/ui/import_commands.h"

#include "database/server_address.h"
#include "database/file_commands.h"
#include "database/header_file.h"
#include "database/lifecycle.h"
#include "database/line_info.h"
#include "database/ui/survey_commands_ui.h"
#include "database/server_address.h"
#include "import/geosoft_definitions.h"
#include "import/geosoft_import.h"
#include "import/geoterrex_import.h"
#include "import/file_kind.h"
#include "import/import_frame.h"
#include "import/import_store.h"
#include "import/gdp_frame.h"
#include "import/ui/channel_dialog.h"
#include "import/ui/gdp_scan_form.h"
#include "import/ui/geosoft_definitions_dialog.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"
#include "shell/date_time.h"
#include "shell/text_utils.h"
#include "shell/file_paths.h"
#include "shell/number_text.h"
#include "import/ui/import_app.h"
#include "shell/ui/main_form.h"
#include "shell/ui/main_menu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

namespace korvel::ui {

namespace {

// What the import tells the application while it runs.
class AppImportHooks : public ImportHooks {
public:
    // Only with_command creates one, on its stack, so it lives for a single command.
    explicit AppImportHooks(ImportApp& app) : app_(app) {}

    // Runs the application's line header form, then hands back the flags that form left in
    // app_.line_flags; the result is import_line_header's own.
    bool line_header_dialog(ImportContext&, LineFormFlags& flags) override {
        const bool done = import_line_header(app_);
        flags = app_.line_flags;
        return done;
    }

    // The dialog is modal and parented to the main form; its result is passed to the reader
    // unchanged.
    bool geosoft_definitions(ImportContext&, GeosoftDefinitionsEditor& editor) override {
        return GeosoftDefinitionsDialog::run(editor, app_.interaction(), &app_.main_form());
    }

    void stats_changed(const ReadStats& stats) override {
        // Straight to the labels: the counters change between blocks and a
        // full refresh of the forms there would cost more than the reading.
        const std::pair<const char*, long> counters[] = {
            {"Label_NumHeader", stats.header_count},   {"Label_blockcount", stats.blocks_read},
            {"Label_blockskipped", stats.blocks_skipped}, {"Label_NumData", stats.data_count},
            {"Label_readingskipped", stats.readings_skipped},
        };
        // Each counter goes into the form state, so a later refresh keeps it, and also straight
        // into the label. If the frame or the label is not found, only the form state changes.
        QWidget* frame = app_.working_form().frame("Frame_store_0");
        for (const auto& [name, value] : counters) {
            const std::string text = std::to_string(value);
            app_.form[name].text = text;
            if (auto* label = frame ? frame->findChild<QLabel*>(name) : nullptr)
                label->setText(QString::fromStdString(text));
        }
        // Visibility is written the same two ways as the counters.
        app_.form["Frame_readstats"].visible = stats.visible;
        if (QWidget* box = frame ? frame->findChild<QWidget*>("Frame_readstats") : nullptr)
            box->setVisible(stats.visible);
    }

    // The reader turns the main form off while it reads; with_command's Reenable turns it back on
    // when the command ends.
    void windows_enabled(bool enabled) override { app_.main_form().setEnabled(enabled); }

    // Steps run in order: menus, on-time, line list, stale statistics, then the data-type
    // configuration, which sees all of them. The on-time changes only for time-domain data with a
    // positive base frequency; otherwise on_time_ms keeps its value.
    void data_stored() override {
        enable_menus_after_store(app_.menus);
        // The on-time the time-channel form shows is the survey's, which the
        // first import sets.
        if (is_time_domain(app_.survey_header.data_type) && app_.survey_header.base_frequency > 0)
            app_.processing.on_time_ms = app_.survey_header.base_frequency;
        SurveyWork work = survey_work(app_);
        refresh_line_list(work);
        app_.run.statistics_current = false;
        app_.configure_for_data_type();
    }

    // An abandoned import hides the statistics and clears the coordinate choice in both the form
    // and the frame; -1 means nothing is selected.
    void import_abandoned() override {
        app_.form["Frame_readstats"].visible = false;
        app_.form["Combo_coord"].selected = -1;
        app_.import_frame.coord_index = -1;
    }

    // The header file beside the database follows the lines just stored.
    void rewrite_header_file() override {
        // With no header file path nothing is written.
        if (app_.run.header_file_path.empty()) return;
        HeaderFileData data;
        data.header = app_.survey_header;
        data.thresholds = app_.thresholds;
        data.ordinates = app_.processing.windows.ordinates();
        HeaderFileContext context;
        context.line_list = &app_.lines;
        context.database_file_name = survey_file_name(app_.run.database_path);
        context.version_text = app_.run.version_text;
        context.today = format_dd_mm_yyyy(today_day_number());
        // Without the callback the statistics stay empty.
        if (app_.header_statistics) context.statistics = app_.header_statistics();
        save_header_file(1, data, context, app_.run, app_.interaction());
    }

    void refresh_survey_summary() override {
        if (app_.hooks.compute_statistics) app_.hooks.compute_statistics();
    }

private:
    ImportApp& app_;
};

// Gives the entries' texts in order and drops their codes; show_frame compares these lists to
// decide whether to rebuild the base frequency combo.
std::vector<std::string> entry_texts(const ControlState& c) {
    std::vector<std::string> out;
    out.reserve(c.entries.size());
    for (const auto& e : c.entries) out.push_back(e.text);
    return out;
}

// The frame's controls as the core commands read them.
void take_frame(ImportApp& app) {
    // Controls are read by name from the form state, not from the widgets.
    FormState& form = app.form;
    ImportFrame& f = app.import_frame;
    f.receiver = form["Combo_receiver"].selected_text();
    f.receiver_enabled = form["Combo_receiver"].enabled;
    f.data_type = form["Combo_datatype"].selected_text();
    f.data_type_enabled = form["Combo_datatype"].enabled;
    f.array_type = form["Combo_arraytype"].selected_text();
    f.array_type_enabled = form["Combo_arraytype"].enabled;
    f.a_spacing_text = form["Text_aspacing"].text;
    f.a_spacing_enabled = form["Text_aspacing"].enabled;
    f.coord_visible = form["Combo_coord"].visible;
    f.coord_index = form["Combo_coord"].selected;
    f.base_frequency_visible = form["Combo_basefrequency"].visible;
    f.base_frequency_enabled = form["Combo_basefrequency"].enabled;
    f.base_frequencies = entry_texts(form["Combo_basefrequency"]);
    f.base_frequency_index = form["Combo_basefrequency"].selected;
    f.store_enabled = form["Store_IPdata"].enabled;
    f.stats_visible = form["Frame_readstats"].visible;
    f.file_list = form["Text_filelist"].text;
    f.reversed_cable = form["Check_reversedcable"].checked;
    // The reversed-cable choice is copied into the import state as well, since the context carries
    // that state and not the frame.
    app.import.reversed_cable = f.reversed_cable;
    app.import_menu.select_channels = app.menus.checked("menu_select_channels");
    app.import_menu.override_a_spacing = app.menus.checked("menu_override_spacing");
}

// What the commands changed, back into the controls and menus.
void show_frame(ImportApp& app) {
    FormState& form = app.form;
    const ImportFrame& f = app.import_frame;
    form["Combo_receiver"].enabled = f.receiver_enabled;
    form["Combo_datatype"].enabled = f.data_type_enabled;
    form["Combo_arraytype"].enabled = f.array_type_enabled;
    form["Text_aspacing"].enabled = f.a_spacing_enabled;
    form["Combo_coord"].visible = f.coord_visible;
    form["Label_coord"].visible = f.coord_visible;
    form["Combo_coord"].selected = f.coord_index;
    // The list is rebuilt only when its texts differ, with codes renumbered 0, 1, 2, … in order.
    // For example, three frequency texts in the frame against two in the combo give a new
    // three-entry list; an identical list only moves the selection.
    if (entry_texts(form["Combo_basefrequency"]) != f.base_frequencies) {
        EntryList list;
        int code = 0;
        for (const auto& text : f.base_frequencies) list.push_back({text, code++});
        form["Combo_basefrequency"].set_entries(std::move(list), f.base_frequency_index);
    } else {
        form["Combo_basefrequency"].selected = f.base_frequency_index;
    }
    form["Combo_basefrequency"].visible = f.base_frequency_visible;
    form["Combo_basefrequency"].enabled = f.base_frequency_enabled;
    form["Store_IPdata"].enabled = f.store_enabled;
    form["Frame_readstats"].visible = f.stats_visible;
    // The caption is written on every call; only its visibility follows the frame.
    form["Label_windows"].text = kDecayWindowsCaption;
    form["Label_windows"].visible = f.windows_visible;
    form["Text_windows"].text = f.windows_text;
    form["Text_windows"].visible = f.windows_visible;
    app.menus.check("menu_select_channels", app.import_menu.select_channels);
    app.menus.check("menu_override_spacing", app.import_menu.override_a_spacing);
}

// A survey at stated electrode positions: the frame shows what its first
// file decided (windows: the survey's window table, or the one its first
// file will give it) in place of choices that no longer apply.
void show_stated_survey_frame(ImportApp& app, const WindowTable& windows) {
    // The frame's fields are filled first from the header and the given window table, and the
    // lambda below reads them.
    show_stated_positions_survey(app.import_frame, app.survey_header, windows);
    const ImportFrame& f = app.import_frame;
    // The one entry keeps its code where the list had it.
    const auto only = [&app](const char* name, const std::string& text) {
        auto& list = app.form[name];
        int code = 0;
        // A text not found among the entries gets code 0; if the text appears twice, the last
        // match's code wins.
        for (const auto& e : list.entries)
            if (e.text == text) code = e.code;
        // The list becomes just that one entry, selected at index 0.
        list.set_entries({{text, code}}, 0);
    };
    only("Combo_receiver", f.receiver);
    only("Combo_datatype", f.data_type);
    only("Combo_arraytype", f.array_type);
    app.form["Text_aspacing"].text = f.a_spacing_text;
    // Only the label is hidden here; the combo's visibility comes from the frame through
    // show_frame.
    app.form["Label_basefrequency"].visible = false;
    show_frame(app);
}

// True only with a database open and a survey array type that, trimmed, parses as stated
// positions.
bool stated_survey_open(ImportApp& app) {
    return app.run.database_open &&
           array_type_from_text(trim(app.run.survey_array_type)) == ArrayType::stated_positions;
}

// Runs one of the frame's commands over the application's state.
template <class Body>
auto with_command(ImportApp& app, Body body) {
    // The frame is taken first, so the core command sees the controls as they are now.
    take_frame(app);
    AppImportHooks hooks(app);
    ImportContext ctx{app.survey.db, app.run, app.survey_header, app.lines, app.processing.windows,
                      app.import, app.interaction(), hooks};
    ctx.chargeability_method = app.processing.chargeability_method;
    ctx.plot_point_convention = app.processing.plot_point_convention;
    ctx.survey_database = &app.survey;
    // The empty braces are the tests and callbacks that the lines below fill in.
    ImportCommand cmd{app.import_frame, app.import_menu, ctx, {}, {}, {}, {}, {}};
    cmd.tests.geosoft_test = [&app](ImportState& im) { return geosoft_file_test(im, app.interaction()); };
    cmd.tests.geoterrex_test = [&app](ImportState& im) { return geoterrex_file_test(im, app.interaction()); };
    // The selection array holds kMaxChannels + 1 entries; the dialog fills it and its result goes
    // back to the command.
    cmd.channel_dialog = [&app](int highest, std::array<int, kMaxChannels + 1>& selected) {
        return ChannelDialog::choose(highest, selected, &app.main_form());
    };
    cmd.add_data_type_columns = [&app] {
        add_data_type_columns(app.survey, app.run, app.interaction(), app.open_hooks);
    };
    // The line list is current already (the reader's end refreshed it).
    cmd.refresh_after_store = [&app] {
        app.form["Text_filelist"].text = list_data_files(app.survey.db);
        app.run.threshold_display_current = false;
    };
    // The GDP reader is registered with its scan form as the way to run a scan session.
    add_gdp_reader(cmd, [&app](ImportContext& c, GdpScanSession& s) {
        return GdpScanFormDialog::run(c, s, &app.main_form());
    });
    // A failure inside the reader must not leave the windows disabled.
    struct Reenable {
        ImportApp& app;
        ~Reenable() { app.main_form().setEnabled(true); }
    } reenable{app};
    // The result type is whatever body returns: bool for file selection, int for the electrode
    // file import.
    auto result = body(cmd);
    show_frame(app);
    return result;
}

// Both the run's flag and a live connection are needed.
bool database_open(ImportApp& app) { return app.run.database_open && app.survey.db.is_open(); }

}  // namespace

// With no open database the button does nothing.
void store_ip_data(ImportApp& app) {
    if (!database_open(app)) return;
    with_command(app, [](ImportCommand& cmd) { return korvel::store_ip_data(cmd); });
}

void select_ip_data_file(ImportApp& app) {
    if (!database_open(app)) return;
    // When selection reports that the file can be stored at once, the store runs as a second
    // command that reads the frame again.
    const bool store_now = with_command(app, [](ImportCommand& cmd) { return korvel::select_ip_data_file(cmd); });
    if (store_now) store_ip_data(app);
}

void new_database_from_receiver_files(ImportApp& app) {
    FileRequest request;
    request.title = "Select Receiver Files for a New Database";
    request.filter = receiver_files_filter();
    request.initial_folder = ".";
    request.allow_multiple = true;
    request.must_exist = true;
    const std::vector<std::string> files = app.interaction().choose_files(request);
    // A cancelled file choice changes nothing.
    if (files.empty()) return;
    SurveyHeader header;
    WindowTable windows;
    // Only the first file's header defines the survey. A non-empty text is the reason it was
    // refused; it is shown and nothing has been closed yet.
    if (const std::string why = survey_header_of_receiver_file(files.front(), header, &windows); !why.empty()) {
        app.interaction().message(why);
        return;
    }
    // The survey open now is closed and every trace of it reset, as New
    // Database does, before the new one takes the header.
    auto file_commands = app.file_context();
    // When the preamble returns false, the import stops here and the header is not taken.
    if (!file_command_preamble(file_commands, true)) return;
    app.survey_header = header;
    survey_texts_from_header(app.run, app.survey_header);
    auto work = survey_work(app);
    // Where the survey goes: beside the first file by its name, unless the
    // user puts it elsewhere (a download card or a read-only folder).
    FileRequest save;
    save.title = "New Database";
    save.filter = kDatabaseFilter;
    save.initial_folder = file_folder(files.front());
    // The name offered is the first file's stem with ".mdb", in that file's folder; for example
    // "line1.dat" gives "line1.mdb" beside it.
    save.file_name = file_stem(files.front()) + ".mdb";
    save.default_extension = "mdb";
    save.for_saving = true;
    const std::vector<std::string> chosen = app.interaction().choose_files(save);
    // On cancel the open picture is shown again; the earlier survey has already been closed by the
    // preamble.
    if (chosen.empty()) {
        app.form["Picture_open"].visible = true;
        return;
    }
    const CreateDatabaseRequest where{file_name(chosen.front()), file_folder(chosen.front())};
    // A non-zero status from creation ends the import.
    if (create_database_command(work, file_commands, where) != 0) return;
    // Data-type columns are added only for a newly created database, and the flag is cleared so
    // they are not added twice.
    if (app.run.new_database) {
        add_data_type_columns(app.survey, app.run, app.interaction(), app.open_hooks);
        app.run.new_database = false;
    }
    // From here on the frame shows the survey the files make, while they
    // are read (the line header dialog stands over it) and after.
    show_stated_survey_frame(app, app.processing.windows.empty() ? windows : app.processing.windows);
    // The refresh shows the stated-survey frame before the first file is read.
    app.refresh();
    // Files are imported in the chosen order. A negative status stops the rest, but files already
    // stored stay in the survey.
    for (const std::string& file : files) {
        // The path is set before the command because the context's import state is where the
        // electrode import reads it.
        app.import.import_file_path = file;
        const int status = with_command(app, [](ImportCommand& cmd) { return import_electrode_file(cmd.ctx); });
        if (status < 0) break;
        // The file list and the stale threshold and mask flags are updated after every file, not
        // only at the end.
        app.form["Text_filelist"].text = list_data_files(app.survey.db);
        app.run.threshold_display_current = false;
        app.run.mask_up_to_date = false;
    }
    // The frame is written back once more after the last file.
    show_frame(app);
}

void connect_import_commands(ImportApp& app) {
    // A reset clears the import state, the frame and the menu checks, and turns off the store
    // button and the windows caption and text.
    app.on_reset.push_back([&app] {
        app.import.reset();
        app.import_frame = ImportFrame{};
        app.import_menu = ImportMenuChecks{};
        app.form["Store_IPdata"].enabled = false;
        app.form["Label_windows"].visible = false;
        app.form["Text_windows"].visible = false;
    });
    // An open survey of stated positions shows what its files decided,
    // however it was opened; its window table is current here.
    app.on_configure.push_back([&app] {
        // Runs after every configuration, so an opened or newly created stated survey shows its
        // locked frame.
        if (stated_survey_open(app)) show_stated_survey_frame(app, app.processing.windows);
    });
    app.on_working_mode.push_back([&app](int mode) {
        // The same view is restored when the user switches to import mode.
        if (mode == kModeImport && stated_survey_open(app)) show_stated_survey_frame(app, app.processing.windows);
    });

    // If the frame is not found, neither button is connected.
    QWidget* frame = app.working_form().frame("Frame_store_0");
    const auto button = [&app, frame](const char* name, void (*command)(ImportApp&)) {
        auto* b = frame ? frame->findChild<QAbstractButton*>(name) : nullptr;
        if (!b) return;
        // Using the button as the connection's context ends the connection when the button is
        // destroyed; each click runs through run_command under the button's name.
        QObject::connect(b, &QAbstractButton::clicked, b,
                         [&app, name, command] { app.run_command(name, [&app, command] { command(app); }); });
    };
    button("Command_selectipfile", &select_ip_data_file);
    button("Store_IPdata", &store_ip_data);

    // Choosing a convention or a base frequency may complete what a store needs.
    const auto previous = app.working_form().control_changed;
    // The earlier handler is kept and called first, so its behaviour survives this one.
    app.working_form().control_changed = [&app, previous](const std::string& name) {
        if (previous) previous(name);
        // Once a file is chosen, a new coordinate convention or base frequency re-reads the frame
        // and recomputes whether the store button is enabled.
        if ((name == "Combo_coord" || name == "Combo_basefrequency") && app.import_frame.file_chosen) {
            take_frame(app);
            import_choice_changed(app.import_frame);
            app.form["Store_IPdata"].enabled = app.import_frame.store_enabled;
            app.refresh();
        }
    };

    // Each of these menu items only toggles its own check mark; take_frame reads the check when
    // the next command runs.
    app.on_command("menu_select_channels", [&app] {
        app.menus.check("menu_select_channels", !app.menus.checked("menu_select_channels"));
    });
    app.on_command("menu_override_spacing", [&app] {
        app.menus.check("menu_override_spacing", !app.menus.checked("menu_override_spacing"));
    });
    app.on_command("menu_new_from_receiver_file", [&app] { new_database_from_receiver_files(app); });
    // Coordinate scaling works on the import state with the application's interaction.
    app.on_command("menu_scale_coordinates", [&app] { scale_coordinates_on_input(app.import, app.interaction()); });
}

}  // namespace korvel::ui
