#pragma once
// The passes that rewrite derived columns of the stored readings. Each
// walks the readings once with one prepared UPDATE whose new values come
// from the program's own SQL functions, so a million rows cost one scan.
// The caller owns the transaction; these report progress and yield to the
// event loop at a bounded rate.

#include "database/engine.h"
#include "database/processing_log.h"
#include "database/window_ordinates.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"
#include "processing/phase.h"

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace korvel {

class Database;
class Interaction;

// The readings a command works on: every row, or those a selection keeps.
struct ReadingSelection {
    std::string where;  // condition without "WHERE"; empty = every row
    Params values;      // bound in order to the "?" of the condition (line names, day numbers)
    // Esc: when set at a yield, the pass stops there and fails (the
    // command's transaction then rolls it back). Null: not stoppable.
    bool* stop = nullptr;
    // The pass yields at most this often (and only every 1024 rows), so a
    // fast pass is not slowed by its own display.
    std::chrono::milliseconds yield_interval{100};
    // False leaves the status bar to the command that runs the pass.
    bool report_progress = true;
};

// ApparentResistivity of every selected row; P1/P2 and (except for RIP)
// C1/C2 put in increasing order. Returns the number of rows written.
long long recalculate_apparent_resistivity_rows(Database& db, Interaction& ui,
                                                const ResistivitySurvey& survey,
                                                const ReadingSelection& selection);

// TotalChargeability and Mu of every selected row from its window values.
long long recalculate_chargeability_rows(Database& db, Interaction& ui,
                                         const WindowTable& table, ChargeabilityMethod method,
                                         const ReadingSelection& selection);

// DecayMisfit, DecayDeviation, DecayAmplitude and DecayExponent of every
// selected row (processing/decay.h); a line's reference decay comes from
// its selected readings. Two walks: the first gathers the references, the
// second writes. Nothing is written when the readings lack the columns.
long long recalculate_decay_rows(Database& db, Interaction& ui, const WindowTable& table,
                                 const ReadingSelection& selection);

// DecoupledPhase of every selected row; a row lacking a value it needs
// keeps its old one.
long long recalculate_decoupled_phase_rows(Database& db, Interaction& ui,
                                           const DecouplingSettings& settings,
                                           const ReadingSelection& selection);

// Removes phase flips; returns the number of rows changed.
long long remove_phase_flip_rows(Database& db, Interaction& ui,
                                 const ReadingSelection& selection);

// Reverses the polarity of every selected row; returns the rows processed.
long long flip_polarity_rows(Database& db, Interaction& ui,
                             const ReadingSelection& selection);

// PlotPoint and NLevel of every selected (pole-dipole) row by the convention.
long long apply_plot_point_convention_rows(Database& db, Interaction& ui,
                                           PlotPointConvention convention, double a_spacing,
                                           const ReadingSelection& selection);


}  // namespace korvel
