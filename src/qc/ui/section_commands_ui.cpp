/*
 * Wires the section display into the QC application. connect_section_commands creates the
 * SectionFrame and a colour pseudosection tab and installs them in the working form. It binds the
 * named buttons, grid clicks, text boxes and chooser changes to app.run_command. The shared build
 * lambda, also stored as app.refresh_section, reads the app's current state through
 * section_context, fills both views or clears them, and then calls show_section_controls so the
 * form's captions and visibility flags match the array type and the view shown. App hooks for
 * histogram printing, gradient saving and reset are set here and hold the frame and view by raw
 * pointer.
 */
#include "qc/pseudosection.h"
#include "database/server_address.h"
#include "qc/section_commands.h"
#include "qc/ui/pseudosection_view.h"
#include "qc/ui/qc_app.h"
#include "qc/ui/section_frame.h"
#include "shell/file_paths.h"
#include "shell/form_state.h"
#include "shell/interaction.h"
#include "shell/keep_alive.h"
#include "shell/text_utils.h"
#include "shell/ui/main_menu.h"
#include "shell/ui/printing.h"
#include "shell/ui/save_picture.h"

#include <QAbstractButton>
#include <QTabWidget>
#include <QPrinter>
#include <qcustomplot.h>

namespace korvel::ui {

namespace {

// The database is passed only when the run marks it open and the survey's handle reports it open;
// otherwise it is null. The threshold state's override flag is copied into the survey snapshot so
// that section building sees it.
SectionContext section_context(QcApp& app) {
    Database* db = app.run.database_open && app.survey.db.is_open() ? &app.survey.db : nullptr;
    LineLoadSurvey survey = app.line_load_survey();
    survey.override_app_res = app.threshold_state.override_app_res;
    return SectionContext{app.shell, app.line_arrays, db, survey, &app.section_marks, app.interaction()};
}

// The controls that depend on the survey's array type and the view shown.
void show_section_controls(QcApp& app, const SectionFrame& frame) {
    FormState& form = app.form;
    // The array type is trimmed before the comparisons, so surrounding padding doesn't stop a
    // match with "RIP" or "Gradient Array".
    const std::string array = trim_text(app.run.survey_array_type);
    const bool rip = array == "RIP", gradient = array == "Gradient Array";
    // The labels are bound by name too, so their captions live in the form state.
    const std::pair<const char*, const char*> labels[] = {{"Label_transmitter_0", "Transmitter"},
                                                          {"Label_channel_0", "Channel to View"},
                                                          {"Label_linelist_1", "Line to View"}};
    for (const auto& [name, caption] : labels) form[name].text = caption;
    // RIP surveys show the transmitter and channel choosers. The line chooser shows for every
    // array type except RIP and gradient, and the data locations button only for gradient.
    for (const char* name : {"Label_transmitter_0", "Combo_transmitter_0", "Label_channel_0", "Combo_channel_0"})
        form[name].visible = rip;
    for (const char* name : {"Label_linelist_1", "Combo_linelist_1"}) form[name].visible = !rip && !gradient;
    form["Command_data_locations"].visible = gradient;
    // "Colour Section" and "Data Section" swap places by the colour state. Colouring needs valid
    // classes and is disabled while the histogram shows.
    const bool colour = frame.colour(), histogram = frame.histogram_showing();
    const bool classes = frame.model()->table().classes.valid;
    form["Command_colsect_0"].visible = !colour;
    form["Command_colsect_1"].visible = colour;
    form["Command_colsect_0"].enabled = classes && !histogram;
    // "Display Histogram" and "Display Data" take each other's place; the
    // histogram of the classes shows from the data and the colour section alike.
    form["Command_hist"].visible = !histogram;
    form["Command_hist"].enabled = classes;
    form["Command_sect"].visible = histogram;
}

}  // namespace

// Every lambda captures app by reference, so app must outlive the frame and the handlers set here.
void connect_section_commands(QcApp& app) {
    auto* frame = new SectionFrame;
    // Frame_section is the name the chooser handler below compares with showing_frame().
    app.working_form().install_frame("Frame_section", frame);

    // The colour pseudosection of the same line and choices, beside the section.
    auto* pseudo = new PseudosectionView;
    frame->add_view(pseudo, "Colour Pseudosection");
    // A click on the pseudosection opens the station editor at n, p through run_command, but only
    // when an editor is connected.
    pseudo->open_station = [&app](int n, int p) {
        app.run_command("Graph_pseudosection", [&app, n, p] {
            if (app.open_station_editor) app.open_station_editor(n, p);
        });
    };

    const auto build = [&app, frame, pseudo] {
        SectionContext c = section_context(app);
        // With no table (the section cannot be built), both views are cleared rather than left
        // showing the previous line.
        std::optional<SectionTable> table = display_section(c);
        if (table) {
            // The classes are copied before the table is moved into the frame, so the
            // pseudosection is coloured with the same limits as the section.
            const ColourClasses classes = table->classes;
            frame->show_table(std::move(*table));
            const SectionRequest r = section_request(c);
            PseudosectionRequest p{r.survey, r.variable, r.value_code,
                                   app.form["Combo_outputvariable_1"].selected_text()};
            // build_pseudosection receives a callback that invokes turn; turn is local and lives
            // until the build returns.
            KeepAlive turn(app.interaction());
            pseudo->show_section(build_pseudosection(app.line_arrays, p, [&turn] { turn(); }), classes);
        } else {
            frame->clear();
            pseudo->clear();
        }
        show_section_controls(app, *frame);
    };
    app.refresh_section = build;

    // Looks up a button by object name inside the frame; a missing button is skipped without
    // notice. The connection keeps the name pointer, so name must outlive it, as the string
    // literals used here do.
    const auto command = [&app, frame](const char* name, std::function<void()> body) {
        auto* b = frame->findChild<QAbstractButton*>(name);
        if (!b) return;
        QObject::connect(b, &QAbstractButton::clicked, b, [&app, name, body] { app.run_command(name, body); });
    };
    command("Command_sect", [&app, frame] {
        frame->show_histogram(false);
        show_section_controls(app, *frame);
    });
    command("Command_hist", [&app, frame] {
        frame->show_histogram(true);
        show_section_controls(app, *frame);
    });
    command("Command_colsect_0", [&app, frame] {
        frame->set_colour(true);
        show_section_controls(app, *frame);
    });
    command("Command_colsect_1", [&app, frame] {
        frame->set_colour(false);
        show_section_controls(app, *frame);
    });
    // Save Picture: the view shown — the pseudosection, the histogram or the
    // data section — as PNG or PDF, proposed beside the survey.
    command("Command_save_picture", [&app, frame, pseudo, path = std::string()]() mutable {
        QWidget* shown = frame->grid();
        std::string what = "section";
        if (frame->views()->currentWidget() == pseudo) shown = pseudo->plot(), what = "pseudosection";
        else if (frame->histogram_showing()) shown = frame->histogram(), what = "histogram";
        const std::string line = trim_text(app.line_arrays.current.line);
        const std::string name = (line.empty() || line == "ALL" ? std::string("Survey") : "Line " + line) + " " + what;
        if (path.empty() || file_stem(path) != name) {
            const std::string folder = path.empty() ? survey_folder(app.run.database_path) : file_folder(path);
            const std::string ext = path.empty() ? "png" : file_extension(path);
            path = folder + name + "." + ext;
        }
        save_picture(app.interaction(), *shown, path);
    });
    command("Command_done_section", [&app, frame, pseudo] {
        // The histogram and colour are reset before clearing, so the next opening starts on the
        // plain data section.
        frame->show_histogram(false);
        frame->set_colour(false);
        frame->clear();
        pseudo->clear();
        close_section(app.shell);
    });
    command("Command_data_locations", [&app] {
        if (app.open_site_map) app.open_site_map();
        else app.interaction().message("The site map is not available in this version", "", MessageIcon::information);
    });

    // The marking selection. The condition boxes keep their last state in
    // the form, so they are bound from the start.
    for (const char* name : {"Check_failed_A", "Check_override_A", "Check_failed_B", "Check_override_B"})
        app.form[name].checked = false;
    command("Command_select_data", [&app] { open_section_selection(app.form, app.section_marks); });
    command("Command_select_cancel", [&app] { close_section_selection(app.form); });
    command("Command_reset_blocks", [&app] { reset_blocks(app.form, app.section_marks); });
    command("Command_reset_dates", [&app] { reset_section_dates(app.form, app.section_marks); });
    // Apply stores the marks, returns to the plain data view and rebuilds, so the new marks show
    // in the section.
    command("Command_select_apply", [&app, frame, build] {
        apply_section_selection(app.form, app.section_marks);
        frame->show_histogram(false);
        frame->set_colour(false);
        build();
    });
    // Leaving a block or date text box runs its check through run_command under that box's name.
    frame->commands.block_box_left = [&app](int i) {
        app.run_command("Text_select_block", [&app, i] { block_box_left(app.form, app.section_marks, app.interaction(), i); });
    };
    frame->commands.date_box_left = [&app](int i) {
        app.run_command("Text_select_date",
                        [&app, i] { section_date_box_left(app.form, app.section_marks, app.interaction(), i); });
    };

    // A single click lists the station's values beside the grid, but only when a variable is
    // chosen and the line arrays hold rows for n, p.
    frame->commands.station_clicked = [&app, frame](int n, int p) {
        app.run_command("Grid_display", [&app, frame, n, p] {
            SectionContext c = section_context(app);
            const SectionRequest r = section_request(c);
            if (r.variable < 0 || app.line_arrays.cell_row_count(n, p) == 0) return;
            frame->show_station_readings(station_readings(app.line_arrays, r, n, p));
            app.form["Grid_station_values"].visible = true;
        });
    };
    frame->commands.station_double_clicked = [&app](int n, int p) {
        app.run_command("Grid_display", [&app, n, p] {
            if (app.open_station_editor) app.open_station_editor(n, p);
        });
    };

    // A choice of line, variable, value, transmitter or channel while the
    // section shows builds it again.
    MainMenu& working = app.working_form();
    // The new handler chains onto any handler already set, and the previous one always runs first.
    const auto previous = working.control_changed;
    working.control_changed = [&app, previous, build](const std::string& name) {
        if (previous) previous(name);
        // The four switch boxes (Check_select_block_0/1, Check_select_date_0/1) are handled
        // whichever frame shows, and a match ends the handling.
        for (const char* box : {"Check_select_block", "Check_select_date"})
            for (int i = 0; i < 2; ++i)
                if (name == std::string(box) + "_" + std::to_string(i)) {
                    app.run_command(name, [&app, box, i] { section_switch_clicked(app.form, app.section_marks, box, i); });
                    return;
                }
        static const char* const choices[] = {"Combo_linelist_1", "Combo_outputvariable_1", "Combo_outputvalue_1",
                                              "Combo_transmitter_0", "Combo_channel_0"};
        // Chooser changes rebuild the section only while Frame_section is showing.
        if (app.form.showing_frame() != "Frame_section") return;
        for (const char* c : choices)
            if (name == c) {
                app.run_command(name, build);
                return;
            }
    };

    app.histogram_visible = [frame] { return frame->histogram_showing(); };
    app.print_histogram = [&app, frame](QPrinter& printer) {
        // The histogram is printed as a 900 by 600 pixel image; a printer that cannot start brings
        // up a message instead.
        const QImage image = frame->histogram()->toPixmap(900, 600).toImage();
        if (!print_image(printer, image)) app.interaction().message(kNoPrinterMessage, "", MessageIcon::exclamation);
    };
    // The gradient position frame's "Save Changes".
    app.save_gradient_reading = [&app](int row, const GradientPositions& boxes) {
        SectionContext c = section_context(app);
        return save_gradient_reading(c, row, boxes);
    };
    // On reset the views return to the plain, uncoloured data section and are emptied.
    app.on_reset.push_back([frame, pseudo] {
        frame->show_histogram(false);
        frame->set_colour(false);
        frame->clear();
        pseudo->clear();
    });
}

}  // namespace korvel::ui
