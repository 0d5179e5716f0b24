#pragma once
// What the statistics frame shows, held in the core: the selection's dates,
// the last computed survey statistics, the day table, and their labels on
// the working form. The frame draws the grids from here.

#include "qc/data_selection.h"
#include "qc/survey_statistics.h"

#include <optional>

namespace korvel {

class FormState;

struct StatisticsView {
    StatisticsDates dates;
    std::optional<SurveyStatistics> figures;  // none: nothing computed (boxes blank)
    DayTable days;
    int shown_variable = -1;  // the statistics index Label_minvar ... show

    // The run-state reset: the four dates never set, nothing computed.
    void reset() { *this = StatisticsView{}; }
};

// The summary labels beside the grid; blank while nothing is computed.
void show_statistics_labels(FormState& form, const StatisticsView& view);

// Label_minvar ... Label_sevar for the statistics index of the entry chosen
// in Combo_maskvariable, as plain number text; -99999 for a figure that is
// not set (or while nothing is computed).
void show_mask_variable_statistics(FormState& form, StatisticsView& view);

// Another entry chosen in Combo_maskvariable: its figures shown, true. An
// entry whose statistics index is already shown changes nothing (false).
// The caller empties the section grid on true.
bool choose_mask_variable(FormState& form, StatisticsView& view);

// The survey statistics rebuilt over the working form's selection and shown.
void rebuild_survey_statistics(Database& db, FormState& form, StatisticsView& view,
                               const SurveyDescription& survey, const WindowTable& windows,
                               RunLog* log = nullptr, Interaction* ui = nullptr);

}  // namespace korvel
