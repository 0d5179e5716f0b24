#include "database/line_info.h"

#include "database/header_text.h"
#include "database/survey_header.h"
#include "database/line_store.h"
#include "shell/interaction.h"
#include "shell/number_text.h"

#include <algorithm>

namespace korvel {

std::vector<LineFormField> line_form_fields(const LineFormSurvey& survey) {
    const std::string array = header_text::trimmed(survey.array_type);
    const bool gradient = array == "Gradient Array", pole_dipole = array == "Pole-Dipole";
    const bool hole = survey.downhole;
    using F = LineFormFields;
    return {
        {"Text_line", "Line Number", &F::line},
        {"Text_operator", "Operator", &F::operator_name},
        {"Text_jobnumber", "Job Number", &F::job_number},
        {"Text_rxmodel", "Rx Model", &F::rx_model},
        {"Text_rxserial", "Rx Serial", &F::rx_serial},
        {"Text_txmodel", "Tx Model", &F::tx_model},
        {"Text_txserial", "Tx Serial", &F::tx_serial},
        {"Text_generator", "Generator", &F::generator},
        {"Text_fixedtxx", gradient ? "Fixed Tx X1" : "Fixed Tx X", &F::fixed_tx_x, false, gradient || pole_dipole},
        {"Text_fixedtxx2", "Fixed Tx X2", &F::fixed_tx_x2, false, gradient},
        {"Text_fixedtxy", "Fixed Tx Y", &F::fixed_tx_y, false, gradient || pole_dipole},
        {"Text_fixedtxy2", "Fixed Tx Y2", &F::fixed_tx_y2, true, hole && gradient},
        {"Text_fixedtxz", "Fixed Tx Z", &F::fixed_tx_z, true, hole},
        {"Text_fixedtxz2", "Fixed Tx Z2", &F::fixed_tx_z2, true, hole},
        {"Text_collarx", "Drillhole Collar X", &F::collar_x, true, hole},
        {"Text_collary", "Drillhole Collar Y", &F::collar_y, true, hole},
        {"Text_collarz", "Drillhole Collar Z", &F::collar_z, true, hole},
        {"Text_holedip", "Drillhole Dip", &F::hole_dip, true, hole},
        {"Text_holeazimuth", "Drillhole Azimuth", &F::hole_azimuth, true, hole},
    };
}

LineInfoForm::LineInfoForm(LineList& list, LineFormFlags& flags, const LineFormSurvey& survey,
                           Database* db, const SurveyHeader* header)
    : list_(list), flags_(flags), survey_(survey), db_(db), header_(header) {}

std::vector<std::string> LineInfoForm::line_names() const {
    std::vector<std::string> names = list_.names();
    sort_line_names(names);
    return names;
}

bool LineInfoForm::start(Interaction& ui) {
    if (flags_.edit_mode) {
        if (list_.empty() || !db_) return false;
        if (load_line(line_names().front(), ui) != 0) return false;
    } else {
        fields = line_header_to_fields(list_.current);
        if (!header_text::trimmed(list_.current_line).empty()) fields.line = header_text::trimmed(list_.current_line);
    }
    changed_ = false;
    store_enabled_ = false;
    return true;
}

int LineInfoForm::load_line(const std::string& name, Interaction& ui) {
    LineHeader h;
    if (korvel::load_line(*db_, name, h, ui) != 0) return -1;
    list_.current = h;
    list_.current_line = header_text::trimmed(name);
    fields = line_header_to_fields(h);
    changed_ = false;
    store_enabled_ = false;
    return 0;
}

void LineInfoForm::field_changed() {
    changed_ = true;
    store_enabled_ = flags_.edit_mode;
}

int LineInfoForm::store_changes(Interaction& ui) {
    if (!changed_) return 0;
    if (check_line(fields, survey_, list_, list_.current_line, flags_, ui) != 0) return -1;
    const SurveyHeader empty;
    if (store_line(*db_, list_, header_ ? *header_ : empty, fields, survey_, ui) != 0) return -1;
    fields = line_header_to_fields(list_.current);
    changed_ = false;
    store_enabled_ = false;
    return 0;
}

int LineInfoForm::choose_line(const std::string& name, Interaction& ui) {
    if (changed_ && store_changes(ui) != 0) return -1;
    return load_line(name, ui);
}

bool LineInfoForm::done(Interaction& ui) {
    if (!flags_.edit_mode || changed_) {
        if (check_line(fields, survey_, list_, list_.current_line, flags_, ui) != 0) return false;
    }
    if (changed_) {
        if (flags_.edit_mode) {
            const SurveyHeader empty;
            if (store_line(*db_, list_, header_ ? *header_ : empty, fields, survey_, ui) != 0) return false;
        } else {
            list_.current = fields_to_line_header(fields, survey_, list_.current);
            list_.current_line = list_.current.line;
        }
        changed_ = false;
    }
    flags_.cancelled = false;
    return true;
}

void LineInfoForm::cancel() { flags_.cancelled = true; }

bool LineInfoForm::done_for_every_line(Interaction& ui) {
    if (!offers_every_line() || !done(ui)) return false;
    flags_.every_line = true;
    return true;
}

bool run_line_header_form(LineInfoForm& form, Interaction& ui) {
    if (!form.start(ui)) return false;
    return ui.line_header_form(form);
}

}  // namespace korvel
