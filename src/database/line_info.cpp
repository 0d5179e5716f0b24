#include "database/line_info.h"

#include "database/header_text.h"
#include "database/survey_header.h"
#include "database/line_store.h"
#include "shell/interaction.h"

#include <algorithm>

namespace korvel {

LineInfoForm::LineInfoForm(LineList& list, LineFormFlags& flags, const LineFormSurvey& survey,
                           Database* db, const SurveyHeader* header)
    : list_(list), flags_(flags), survey_(survey), db_(db), header_(header) {}

std::vector<std::string> LineInfoForm::line_names() const {
    std::vector<std::string> names = list_.names();
    std::sort(names.begin(), names.end());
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

bool run_line_header_form(LineInfoForm& form, Interaction& ui) {
    if (!form.start(ui)) return false;
    return ui.line_header_form(form);
}

}  // namespace korvel
