/*
 * Carries out the shell's processing commands. Each recalculation shows the busy pointer, then
 * runs its row work and a record_processing entry inside one database transaction. It returns a
 * CommandOutcome whose flags tell the caller what to refresh, and those flags are set only after a
 * commit. ProcessingState carries the window table, chargeability method, plot point convention
 * and decoupling settings: load_processing_on_open fills it, the choose_ functions change it, and
 * the commands read it. Decoupling choices wait in checked_method and checked_mode and become
 * state.decoupling only when recalculate_decoupled_phase_command commits.
 */
#include "processing/commands.h"

#include "database/engine.h"
#include "database/survey_header.h"
#include "database/survey_header_store.h"
#include "processing/time_channels.h"
#include "shell/interaction.h"
#include "shell/menu_model.h"
#include "shell/number_text.h"
#include "shell/shell_state.h"

#include <cctype>
#include <exception>

namespace korvel {

namespace {

// Starting parameter list for record_processing. Commands overwrite the slots they use and leave
// the rest "0".
const std::array<std::string, 8> kZeroParameters{"0", "0", "0", "0", "0", "0", "0", "0"};

// Strips spaces only, not tabs. An empty or all-space text gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The data type is compared after trimming, so stored values padded with spaces still match.
bool is_time_domain(const SurveyHeader& survey) { return trimmed(survey.data_type) == "Time Domain"; }

// The main window is disabled with the busy pointer for the length of a command.
class Busy {
public:
    explicit Busy(Interaction& ui) : ui_(ui) { ui_.set_busy(true); }
    // Clearing in the destructor restores the pointer on every return path, including an exception
    // escaping the command.
    ~Busy() { ui_.set_busy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    Interaction& ui_;
};

// Runs a command's database work as one transaction. A failure rolls the
// whole command back, so no row is left half processed, and is reported.
// Esc (the selection's stop flag) seen during the work rolls it back too.
template <class Work>
bool run_in_transaction(Database& db, Interaction& ui, const std::string& what,
                        const ReadingSelection& selection, Work work) {
    // The flag is cleared first so that an Esc left over from an earlier command is not read as
    // cancelling this one.
    if (selection.stop) *selection.stop = false;
    db.begin();
    try {
        work();
        db.commit();
        return true;
    } catch (const std::exception& e) {
        try {
            db.rollback();
        } catch (...) {
        }
        // The stop flag picks the message. Example: "recalculating chargeabilities" becomes
        // "Recalculating chargeabilities cancelled by user"; without the flag, the exception's own
        // text is shown.
        if (selection.stop && *selection.stop) {
            *selection.stop = false;
            std::string text = what + " cancelled by user";
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            ui.message(text);
        } else {
            ui.message("An error occurred while " + what + ": " + e.what(), "", MessageIcon::exclamation);
        }
        return false;
    }
}

// Slot 0 holds the method and slot 1 the mode, each as its enum number.
void record_decoupled_phase(Database& db, const DecouplingSettings& settings, double now) {
    auto parameters = kZeroParameters;
    parameters[0] = format_number(static_cast<int>(settings.method), "0");
    parameters[1] = format_number(static_cast<int>(settings.mode), "0");
    record_processing(db, "Decoupled Phase", parameters, now);
}

// The decay checks judge the window centres and the totals: they are
// refitted with them. A line's reference decay is all its readings, so the
// whole survey is refitted whatever the selection.
void refit_decays(Database& db, Interaction& ui, const WindowTable& table, const ReadingSelection& selection) {
    // Only the stop flag and progress settings are copied. The selection's filter is left as a new
    // ReadingSelection has it.
    ReadingSelection whole;
    whole.stop = selection.stop;
    whole.yield_interval = selection.yield_interval;
    whole.report_progress = selection.report_progress;
    recalculate_decay_rows(db, ui, table, whole);
}

// Shared result of every command that recomputes decoupled phase.
CommandOutcome decoupled_phase_outcome() {
    CommandOutcome outcome;
    outcome.ran = true;
    outcome.database_changed = true;
    outcome.refresh_summary = true;
    outcome.results_stale = true;
    return outcome;
}

}  // namespace

// downhole is true only when the stored value is 1.
ResistivitySurvey resistivity_survey_of(const SurveyHeader& survey) {
    return {array_type_from_text(survey.array_type), is_complex_resistivity(survey.data_type),
            survey.downhole == 1, static_cast<double>(survey.a_spacing)};
}

CommandOutcome recalculate_apparent_resistivity(Database& db, Interaction& ui,
                                                const SurveyHeader& survey,
                                                const ReadingSelection& selection, double now) {
    CommandOutcome outcome;
    // Busy is built before the transaction, so the pointer stays busy through any rollback and
    // message.
    Busy busy(ui);
    const ResistivitySurvey geometry = resistivity_survey_of(survey);
    outcome.ran = run_in_transaction(db, ui, "recalculating apparent resistivity", selection, [&] {
        recalculate_apparent_resistivity_rows(db, ui, geometry, selection);
        record_processing(db, "Apparent Resistivity", kZeroParameters, now);
    });
    // After a failure, ran is false and every other flag keeps its default.
    if (!outcome.ran) return outcome;
    outcome.database_changed = true;
    outcome.refresh_summary = true;
    outcome.results_stale = true;
    return outcome;
}

CommandOutcome recalculate_chargeabilities(Database& db, Interaction& ui,
                                           const ProcessingState& state,
                                           const ReadingSelection& selection, double now) {
    CommandOutcome outcome;
    Busy busy(ui);
    outcome.ran = run_in_transaction(db, ui, "recalculating chargeabilities", selection, [&] {
        recalculate_chargeability_rows(db, ui, state.windows, state.chargeability_method, selection);
        // The record keeps the method number and the Mu window bounds in "0.000" format.
        auto parameters = kZeroParameters;
        parameters[0] = format_number(static_cast<int>(state.chargeability_method), "0");
        parameters[1] = format_number(state.windows.mu_start(), "0.000");
        parameters[2] = format_number(state.windows.mu_end(), "0.000");
        record_processing(db, "Chargeability", parameters, now);
        // Refitting inside the same transaction means a failed refit also undoes the new
        // chargeabilities.
        refit_decays(db, ui, state.windows, selection);
    });
    if (!outcome.ran) return outcome;
    outcome.database_changed = true;
    outcome.refresh_summary = true;
    outcome.results_stale = true;
    outcome.regenerate_mask = true;  // the decay thresholds judge the new values
    return outcome;
}

CommandOutcome recalculate_decay_curves(Database& db, Interaction& ui, const ProcessingState& state,
                                        const ReadingSelection& selection, double now) {
    CommandOutcome outcome;
    Busy busy(ui);
    outcome.ran = run_in_transaction(db, ui, "recalculating decay curves", selection, [&] {
        refit_decays(db, ui, state.windows, selection);
        record_processing(db, "Decay Curves", kZeroParameters, now);
    });
    if (!outcome.ran) return outcome;
    outcome.database_changed = true;
    outcome.refresh_summary = true;
    outcome.results_stale = true;
    outcome.regenerate_mask = true;  // the decay thresholds judge the new values
    return outcome;
}

// Opens no transaction of its own. It runs inside the caller's, so the rows and the processing
// record commit together.
void recalculate_decoupled_phase(Database& db, Interaction& ui, const DecouplingSettings& settings,
                                 const ReadingSelection& selection, double now) {
    recalculate_decoupled_phase_rows(db, ui, settings, selection);
    record_decoupled_phase(db, settings, now);
}

CommandOutcome recalculate_decoupled_phase_command(Database& db, Interaction& ui,
                                                   ProcessingState& state,
                                                   const ReadingSelection& selection, double now) {
    Busy busy(ui);
    // The settings come into force with the commit: a recalculation that
    // fails leaves memory agreeing with the stored row.
    const DecouplingSettings chosen = DecouplingSettings::for_method(state.checked_method, state.checked_mode);
    const bool ran = run_in_transaction(db, ui, "recalculating decoupled phase", selection, [&] {
        const auto& s = chosen;
        // The settings go in the lowest-ID mask definition row, the same row
        // load_processing_on_open reads back.
        db.execute("UPDATE [Mask Definition Table] SET DC_Method = ?, DC_Power1 = ?, DC_Power2 = ?, "
                   "DC_Power3 = ?, DC_Mode = ? WHERE ID = (SELECT MIN(ID) FROM [Mask Definition Table])",
                   {Value(static_cast<long long>(s.method)), Value(s.powers[0]), Value(s.powers[1]),
                    Value(s.powers[2]), Value(static_cast<long long>(s.mode))});
        recalculate_decoupled_phase(db, ui, chosen, selection, now);
    });
    if (!ran) return {};
    // Memory takes the new settings only after the commit.
    state.decoupling = chosen;
    return decoupled_phase_outcome();
}

CommandOutcome remove_phase_flips(Database& db, Interaction& ui, const ProcessingState& state,
                                  const ReadingSelection& selection, double now) {
    Busy busy(ui);
    long long changed = 0;
    const bool ran = run_in_transaction(db, ui, "removing phase flips", selection, [&] {
        changed = remove_phase_flip_rows(db, ui, selection);
        record_processing(db, "Remove Phase Flips", kZeroParameters, now);
        // Uses the committed state.decoupling, not the checked menu choices, and runs only when
        // some phase changed. The processing record is written even when none did.
        if (changed > 0) recalculate_decoupled_phase(db, ui, state.decoupling, selection, now);
    });
    if (!ran) return {};
    // Nothing changed, so the outcome asks for no refresh even though the processing record was
    // stored.
    if (changed == 0) {
        ui.message("No phases were changed");
        CommandOutcome outcome;
        outcome.ran = true;
        return outcome;
    }
    ui.message("Number of readings changed : " + std::to_string(changed));
    return decoupled_phase_outcome();
}

CommandOutcome flip_reading_polarity(Database& db, Interaction& ui, const ProcessingState& state,
                                     const ReadingSelection& selection, double now) {
    Busy busy(ui);
    long long processed = 0;
    const bool ran = run_in_transaction(db, ui, "flipping reading polarity", selection, [&] {
        processed = flip_polarity_rows(db, ui, selection);
        record_processing(db, "Flip Reading Polarity", kZeroParameters, now);
        if (processed > 0) recalculate_decoupled_phase(db, ui, state.decoupling, selection, now);
    });
    if (!ran) return {};
    // Unlike remove_phase_flips, no message is shown when nothing was flipped.
    if (processed == 0) {
        CommandOutcome outcome;
        outcome.ran = true;
        return outcome;
    }
    ui.message("Number of readings changed : " + std::to_string(processed));
    return decoupled_phase_outcome();
}

CommandOutcome choose_plot_point_convention(Database* db, Interaction& ui, ProcessingState& state,
                                            SurveyHeader& survey, PlotPointConvention chosen,
                                            const ReadingSelection& selection) {
    CommandOutcome outcome;
    // Choosing the current convention does nothing.
    if (chosen == state.plot_point_convention) return outcome;
    // The preference is taken before the checks below, so it holds even with no database or with
    // an array that is not pole-dipole.
    state.plot_point_convention = chosen;
    outcome.preference_changed = true;
    if (!db) return outcome;
    if (array_type_from_text(survey.array_type) != ArrayType::pole_dipole) {
        ui.message("This option is not relevant for the current array type");
        return outcome;
    }
    Busy busy(ui);
    const std::string method = plot_point_convention_text(chosen);
    outcome.ran = run_in_transaction(*db, ui, "applying the plot point convention", selection, [&] {
        apply_plot_point_convention_rows(*db, ui, chosen, survey.a_spacing, selection);
        db->execute("UPDATE [Survey Header] SET SurveyPlotPointMethod = ?", {Value(method)});
    });
    if (!outcome.ran) return outcome;
    // The header in memory follows only a committed change.
    survey.plot_point_method = method;

    const Params& params = selection.values;
    // Count, minimum and maximum of PlotPoint over the selected rows, run after the commit with
    // the selection's own filter and values.
    std::string sql = "SELECT Count(PlotPoint) AS Num,Min(PlotPoint) AS Min,MAx(PlotPoint) AS Max "
                      "FROM [Readings Data Table] ";
    if (!selection.where.empty()) sql += " WHERE " + selection.where;
    const auto rows = db->query(sql, params);
    // The range is always refreshed, but a new one is given only when at least one selected row
    // has a PlotPoint.
    outcome.refresh_plot_point_range = true;
    if (!rows.empty() && rows[0][0].as_long() > 0)
        outcome.plot_point_range = std::make_pair(rows[0][1].as_double(), rows[0][2].as_double());
    outcome.database_changed = true;
    outcome.results_stale = true;
    outcome.regenerate_mask = true;
    return outcome;
}

// Only the preference changes; stored chargeabilities are not recomputed here.
CommandOutcome choose_chargeability_method(ProcessingState& state, ChargeabilityMethod method) {
    CommandOutcome outcome;
    outcome.preference_changed = state.chargeability_method != method;
    state.chargeability_method = method;
    return outcome;
}

// Only the checked choice changes. It reaches the database and state.decoupling only through
// recalculate_decoupled_phase_command.
void choose_decoupling_method(ProcessingState& state, DecouplingMethod method) {
    state.checked_method = method;
}

void choose_decoupling_mode(ProcessingState& state, DecouplingMode mode) {
    state.checked_mode = mode;
}

CommandOutcome edit_time_channels(Database& db, Interaction& ui, ProcessingState& state,
                                  const ReadingSelection& selection, double now) {
    CommandOutcome outcome;
    // The editor works on copies of the table and on-time, so cancelling leaves state untouched.
    TimeChannelsEditor editor(TimeChannelsMode::edit, state.windows, state.on_time_ms);
    if (!ui.edit_time_channels(editor)) return outcome;
    // A survey without windows has nothing to store: an empty table must
    // stay empty so the first import still defines it.
    if (editor.table().empty()) return outcome;
    state.windows = editor.table();
    state.on_time_ms = editor.on_time_ms();
    Busy busy(ui);
    outcome.ran = run_in_transaction(db, ui, "storing the time channels", selection, [&] {
        // Stores the table, recomputes chargeabilities and refits decays in one transaction, the
        // same steps as recalculate_chargeabilities.
        store_window_table(db, state.windows.ordinates());
        recalculate_chargeability_rows(db, ui, state.windows, state.chargeability_method, selection);
        auto parameters = kZeroParameters;
        parameters[0] = format_number(static_cast<int>(state.chargeability_method), "0");
        parameters[1] = format_number(state.windows.mu_start(), "0.000");
        parameters[2] = format_number(state.windows.mu_end(), "0.000");
        record_processing(db, "Chargeability", parameters, now);
        refit_decays(db, ui, state.windows, selection);
    });
    // The table in memory is the user's either way; the menus follow it.
    outcome.rebuild_channel_menus = true;
    if (!outcome.ran) return outcome;
    outcome.database_changed = true;
    outcome.refresh_summary = true;
    outcome.results_stale = true;
    // Of these commands, only this one also marks sections stale.
    outcome.sections_stale = true;
    outcome.regenerate_mask = true;  // the decay thresholds judge the new values
    return outcome;
}

// Used before an import and writes nothing to the database. table and on_time_ms change only when
// the user accepts.
bool define_import_time_channels(Interaction& ui, WindowTable& table, double& on_time_ms) {
    TimeChannelsEditor editor(TimeChannelsMode::import, table, on_time_ms);
    if (!ui.edit_time_channels(editor)) return false;
    table = editor.table();
    on_time_ms = editor.on_time_ms();
    return true;
}

void load_processing_on_open(Database& db, ProcessingState& state, const SurveyHeader& survey,
                             bool new_database) {
    const bool time_domain = is_time_domain(survey);
    state.windows = WindowTable::from_ordinates(load_ordinates(db), time_domain);
    // The on-time comes from the base frequency only for time-domain data; other surveys keep the
    // earlier value.
    if (time_domain) state.on_time_ms = survey.base_frequency;
    // Set only for pole-dipole arrays; other arrays keep the previous convention.
    if (array_type_from_text(survey.array_type) == ArrayType::pole_dipole)
        state.plot_point_convention = uses_geosoft_convention(survey) ? PlotPointConvention::geosoft
                                                                      : PlotPointConvention::zonge;
    // These defaults stand for time-domain surveys and new databases. Otherwise the first mask
    // definition row is read, where 0 means three-point or magnitude/phase and any other value
    // means Coggon or real/imaginary. state.decoupling itself is not set here.
    state.checked_method = DecouplingMethod::three_point;
    state.checked_mode = DecouplingMode::magnitude_phase;
    if (time_domain || new_database) return;
    const auto rows = db.query("SELECT DC_Method, DC_Mode FROM [Mask Definition Table] ORDER BY ID");
    if (rows.empty()) return;
    state.checked_method =
        rows[0][0].as_long() == 0 ? DecouplingMethod::three_point : DecouplingMethod::coggon;
    state.checked_mode =
        rows[0][1].as_long() == 0 ? DecouplingMode::magnitude_phase : DecouplingMode::real_imaginary;
}

bool select_time_channel(ShellState& shell, const WindowTable& table, int item_index) {
    auto& items = shell.menus.group(kGroupTimeChannel);
    // An index outside the menu group, or a channel already checked, returns false with nothing
    // changed.
    if (item_index < 0 || item_index >= static_cast<int>(items.size())) return false;
    if (items[static_cast<std::size_t>(item_index)].checked) return false;

    auto& run = shell.run;
    const int channel = items[static_cast<std::size_t>(item_index)].code;
    run.mask_channel = channel;
    run.mask_channel_label = mask_channel_label(channel, run.survey_receiver_model);
    run.mask_up_to_date = false;  // Mask_C follows the channel
    shell.menus.check_only(kGroupTimeChannel, item_index);

    const std::string& name = run.mask_channel_label;
    const std::string with_unit = name + " (mV/V)";
    auto& form = shell.form;
    // Renames one entry of a form list and ignores entries the list does not have.
    auto rename = [&](const std::string& control, std::size_t entry, const std::string& text) {
        auto& entries = form[control].entries;
        if (entry < entries.size()) entries[entry].text = text;
    };
    const WindowRange windows = window_range(table);
    // Entry 1 of the mask-variable list carries the channel's statistics index.
    const EntryList mask_variables = time_mask_variables(name, channel, windows);
    auto& mask = form["Combo_maskvariable"].entries;
    // Only entry 1 is replaced, and only if the list has it; the other mask variables stay.
    if (mask.size() > 1) mask[1] = mask_variables[1];
    rename("Combo_repeattype", 1, name);
    form["Label_typeB_1"].text = name;
    form["Label_failcount_3"].text = name;
    // The three output-variable lists and the first output menu item show the channel name with
    // its "(mV/V)" unit.
    for (int i = 0; i < 3; ++i) rename("Combo_outputvariable_" + std::to_string(i), 0, with_unit);
    auto& output_items = shell.menus.group(kGroupOutputVariable);
    if (!output_items.empty()) output_items[0].caption = with_unit;
    return true;
}

}  // namespace korvel
