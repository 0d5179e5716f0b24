#pragma once
// The line header form ("Line Identification Information") as the core
// keeps it: in edit mode it edits the stored headers of the survey's lines
// one at a time; in import mode it defines the header of the line about to
// be imported (the list's current header). The Qt dialog shows this state
// and hands every click to it.

#include "database/line_list.h"

#include <string>
#include <vector>

namespace korvel {

class Database;
class Interaction;
struct SurveyHeader;

// One text field of the form: its control, its caption, the form text it
// shows, whether it sits in the down-hole frame and whether the survey's
// geometry has it.
struct LineFormField {
    const char* control;
    std::string caption;
    std::string LineFormFields::*member;
    bool downhole_frame = false;
    bool shown = true;
};

// The fields in form order as the survey shows them. "Gradient Array":
// "Fixed Tx X1" (the "Fixed Tx X" field recaptioned), "Fixed Tx X2" and
// "Fixed Tx Y"; "Pole-Dipole": "Fixed Tx X" and "Fixed Tx Y"; other arrays
// none of the three. The down-hole frame's fields show in down-hole
// surveys, its "Fixed Tx Y2" for gradient arrays only.
std::vector<LineFormField> line_form_fields(const LineFormSurvey& survey);

class LineInfoForm {
public:
    // Edit mode needs the database and the survey header (to rebuild the
    // list after a store); import mode works on list.current alone.
    LineInfoForm(LineList& list, LineFormFlags& flags, const LineFormSurvey& survey,
                 Database* db = nullptr, const SurveyHeader* header = nullptr);

    // Loading the form. Edit mode with no lines: false (nothing to show).
    bool start(Interaction& ui);

    LineFormFields fields;
    const LineFormSurvey& survey() const { return survey_; }
    bool edit_mode() const { return flags_.edit_mode; }
    bool changed() const { return changed_; }
    bool store_enabled() const { return store_enabled_; }
    // "Line to Edit": every line name, sorted; the one shown.
    std::vector<std::string> line_names() const;
    const std::string& selected_line() const { return list_.current_line; }

    // Any edit of a field.
    void field_changed();
    // Another line chosen in "Line to Edit": a changed line is checked and
    // stored first (a failure keeps it). Returns 0 or -1.
    int choose_line(const std::string& name, Interaction& ui);
    // "Store Changes". Returns 0 or -1.
    int store_changes(Interaction& ui);
    // "Done": true when the form closes.
    bool done(Interaction& ui);
    // "Cancel": the form closes without storing.
    void cancel();
    // "Done for Every Line" (import mode, when offered): Done, and the later
    // lines of the file take this header without the form.
    bool offers_every_line() const { return !flags_.edit_mode && flags_.offer_every_line; }
    bool done_for_every_line(Interaction& ui);

private:
    int load_line(const std::string& name, Interaction& ui);

    LineList& list_;
    LineFormFlags& flags_;
    LineFormSurvey survey_;
    Database* db_;
    const SurveyHeader* header_;
    bool changed_ = false;
    bool store_enabled_ = false;
};

// Loads the form and shows it (through the Interaction): false when there
// is nothing to show or the user cancelled, true after Done.
bool run_line_header_form(LineInfoForm& form, Interaction& ui);

}  // namespace korvel
