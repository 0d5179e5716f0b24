/*
 * Puts the computed survey statistics onto the working form's labels. rebuild_survey_statistics
 * recomputes the figures into the view, then fills the summary labels and the six figures of the
 * variable chosen in Combo_maskvariable. show_mask_variable_statistics records in
 * view.shown_variable the statistics index it last showed. choose_mask_variable compares against
 * that record, so it redraws only when the chosen index really changes. While view.figures is
 * empty, the summary labels are blanked and the six variable labels show the null figure.
 */
#include "qc/statistics_view.h"

#include "database/engine.h"
#include "shell/form_state.h"
#include "shell/null_value.h"
#include "shell/number_text.h"

namespace korvel {

namespace {

// Every summary label, blanked together while nothing is computed; the names are the same ones
// show_statistics_labels pairs with summary texts.
const char* const kSummaryLabels[] = {"Label_surveytype", "Label_aspacing", "Label_frequency", "Label_eprom",
                                      "Label_minplot",    "Label_maxplot",  "Label_minnspace", "Label_maxnspace",
                                      "Label_mincycles",  "Label_maxcycles", "Label_minbits",  "Label_maxbits",
                                      "Label_Num_data"};

// Any figure is_null_value flags is written as kNullValue itself, so every kind of null shows as
// the one null text.
std::string figure_text(double v) { return format_general(is_null_value(v) ? kNullValue : v); }

}  // namespace

void show_statistics_labels(FormState& form, const StatisticsView& view) {
    // Nothing computed: the texts are cleared and the EPROM label is hidden with its caption.
    if (!view.figures) {
        for (const char* name : kSummaryLabels) form[name].text.clear();
        form["Label_epromcap"].visible = form["Label_eprom"].visible = false;
        return;
    }
    const SurveySummaryLabels& l = view.figures->summary;
    const std::pair<const char*, const std::string*> texts[] = {
        {"Label_surveytype", &l.survey_type}, {"Label_aspacing", &l.a_spacing}, {"Label_frequency", &l.frequency},
        {"Label_eprom", &l.eprom},            {"Label_minplot", &l.min_plot},   {"Label_maxplot", &l.max_plot},
        {"Label_minnspace", &l.min_nspace},   {"Label_maxnspace", &l.max_nspace},
        {"Label_mincycles", &l.min_cycles},   {"Label_maxcycles", &l.max_cycles},
        {"Label_minbits", &l.min_bits},       {"Label_maxbits", &l.max_bits},   {"Label_Num_data", &l.num_data}};
    // Each label takes the summary text it is paired with above.
    for (const auto& [name, text] : texts) form[name].text = *text;
    form["Label_frequencycap"].text = l.frequency_caption;
    // The EPROM label and its caption are shown or hidden together, as the summary decides.
    form["Label_epromcap"].visible = form["Label_eprom"].visible = l.eprom_shown;
}

void show_mask_variable_statistics(FormState& form, StatisticsView& view) {
    const char* const names[] = {"Label_minvar", "Label_maxvar", "Label_meanvar",
                                 "Label_medvar", "Label_sdvar",  "Label_sevar"};
    // A form without the combo counts as index -1, which matches no statistics row, so all six
    // labels show the null figure.
    const int index = form.has("Combo_maskvariable") ? form.at("Combo_maskvariable").selected_code() : -1;
    // Recorded before the range check, so an index with no figures is remembered too and choosing
    // it again changes nothing.
    view.shown_variable = index;
    const QuantityStatistics* s = nullptr;
    // An index past the computed rows, or no figures at all, leaves s null and gives the null
    // figure in each label.
    if (view.figures && index >= 0 && index < static_cast<int>(view.figures->values.size()))
        s = &view.figures->values[static_cast<std::size_t>(index)];
    const double values[] = {s ? s->minimum : kNullValue, s ? s->maximum : kNullValue,
                             s ? s->mean : kNullValue,    s ? s->median : kNullValue,
                             s ? s->standard_deviation : kNullValue, s ? s->standard_error : kNullValue};
    for (int i = 0; i < 6; ++i) form[names[i]].text = figure_text(values[i]);
}

bool choose_mask_variable(FormState& form, StatisticsView& view) {
    const int index = form.has("Combo_maskvariable") ? form.at("Combo_maskvariable").selected_code() : -1;
    // Compared by statistics index, not by entry text: two entries with one index count as the
    // same choice.
    if (index == view.shown_variable) return false;
    show_mask_variable_statistics(form, view);
    return true;
}

void rebuild_survey_statistics(Database& db, FormState& form, StatisticsView& view,
                               const SurveyDescription& survey, const WindowTable& windows, RunLog* log,
                               Interaction* ui) {
    view.figures = refresh_survey_statistics(db, form, view.dates, survey, windows, log, ui);
    show_statistics_labels(form, view);
    show_mask_variable_statistics(form, view);
}

}  // namespace korvel
