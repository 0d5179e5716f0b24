#pragma once
// The processing commands of the menus: Recalculate (apparent resistivity,
// chargeabilities, decoupled phase), Remove Phase Flips, Flip Reading
// Polarity, the pole-dipole plot-point convention, Edit -> Time Channels,
// the Select Time Channel menu and the preference pairs that go with them.
// Each command runs to completion and tells its caller what the rest of
// the program has to refresh.

#include "processing/chargeability.h"
#include "processing/geometry.h"
#include "processing/phase.h"
#include "processing/recalculate.h"

#include <optional>
#include <string>
#include <utility>

namespace korvel {

class Database;
class Interaction;
struct ShellState;
struct SurveyHeader;

// The processing values the program holds while it runs; owned by the
// application object.
struct ProcessingState {
    WindowTable windows;          // the survey's window table (time domain)
    double on_time_ms = 0;        // held on-time, ms
    // Preferences, shown as checked pairs.
    ChargeabilityMethod chargeability_method = ChargeabilityMethod::weighted_average;
    PlotPointConvention plot_point_convention = PlotPointConvention::geosoft;
    // The decoupling in force: changes only through Recalculate -> Decoupled Phase.
    DecouplingSettings decoupling;
    // The check marks of Preferences -> Decoupled Phase Computed Using.
    DecouplingMethod checked_method = DecouplingMethod::three_point;
    DecouplingMode checked_mode = DecouplingMode::magnitude_phase;
};

// The survey values the apparent-resistivity formulas take from the
// survey header (importers start their ImportResistivityContext from it).
ResistivitySurvey resistivity_survey_of(const SurveyHeader& survey);

// What the caller refreshes after a command.
struct CommandOutcome {
    bool ran = false;                // the command did its work
    bool database_changed = false;   // mark the database changed
    bool refresh_summary = false;    // survey summary for the survey's data type
    bool results_stale = false;      // displayed results stale, "Display Results" disabled
    bool sections_stale = false;
    bool regenerate_mask = false;    // regenerate the mask flags
    bool rebuild_channel_menus = false;  // data-type menus and the Select Time Channel list
    bool preference_changed = false;     // write the preferences
    bool refresh_plot_point_range = false;
    // Count, minimum and maximum plot point of the selection (when refreshed
    // and the selection holds a plot point).
    std::optional<std::pair<double, double>> plot_point_range;
};

// Database -> Recalculate -> Apparent Resistivity.
CommandOutcome recalculate_apparent_resistivity(Database& db, Interaction& ui,
                                                const SurveyHeader& survey,
                                                const ReadingSelection& selection, double now);

// Database -> Recalculate -> Chargeabilities (method from the check mark).
CommandOutcome recalculate_chargeabilities(Database& db, Interaction& ui,
                                           const ProcessingState& state,
                                           const ReadingSelection& selection, double now);

// Database -> Recalculate -> Decay Curves: the decay-curve checks of every
// reading of the survey, each line against its own reference decay (the
// selection's stop flag is Esc; its lines and dates are not applied).
CommandOutcome recalculate_decay_curves(Database& db, Interaction& ui, const ProcessingState& state,
                                        const ReadingSelection& selection, double now);

// Database -> Recalculate -> Decoupled Phase: takes the method and mode from
// the check marks, records them in the first [Mask Definition Table] row and
// recomputes.
CommandOutcome recalculate_decoupled_phase_command(Database& db, Interaction& ui,
                                                   ProcessingState& state,
                                                   const ReadingSelection& selection, double now);

// Recomputes DecoupledPhase with these settings and records it.
void recalculate_decoupled_phase(Database& db, Interaction& ui, const DecouplingSettings& settings,
                                 const ReadingSelection& selection, double now);

// Database -> Remove Phase Flips.
CommandOutcome remove_phase_flips(Database& db, Interaction& ui, const ProcessingState& state,
                                  const ReadingSelection& selection, double now);

// Database -> Flip Reading Polarity.
CommandOutcome flip_reading_polarity(Database& db, Interaction& ui, const ProcessingState& state,
                                     const ReadingSelection& selection, double now);

// Options -> Pole-Dipole plot point convention -> "Geosoft" / "Zonge".
// db is null when no database is open.
CommandOutcome choose_plot_point_convention(Database* db, Interaction& ui, ProcessingState& state,
                                            SurveyHeader& survey, PlotPointConvention chosen,
                                            const ReadingSelection& selection);

// Preferences -> "Weigted Average" / "Simple Sum": the check mark only.
CommandOutcome choose_chargeability_method(ProcessingState& state, ChargeabilityMethod method);
// Preferences -> Decoupled Phase Computed Using: the check marks only.
void choose_decoupling_method(ProcessingState& state, DecouplingMethod method);
void choose_decoupling_mode(ProcessingState& state, DecouplingMode mode);

// Database -> Edit -> Time Channels: the form in edit mode; Done replaces
// the survey's window table and recomputes the chargeabilities.
CommandOutcome edit_time_channels(Database& db, Interaction& ui, ProcessingState& state,
                                  const ReadingSelection& selection, double now);

// The form in import mode for a file that does not define its windows: the
// importer's table and on-time in, the user's out. False when cancelled.
bool define_import_time_channels(Interaction& ui, WindowTable& table, double& on_time_ms);

// When a database opens: the window table (time domain) and the decoupling
// check marks from the first [Mask Definition Table] row (other data types,
// not a new database).
void load_processing_on_open(Database& db, ProcessingState& state, const SurveyHeader& survey,
                             bool new_database);

// Thresholds -> Select Time Channel, item `item_index` of the menu built
// for the survey: sets the mask channel, moves the check mark and renames
// the chosen chargeability in the mask-variable, repeat-type and
// output-variable lists, the Type B and fail-count labels and the first
// Output Variable preference item. False (nothing changed) when the item is
// the one already checked.
bool select_time_channel(ShellState& shell, const WindowTable& table, int item_index);

}  // namespace korvel
