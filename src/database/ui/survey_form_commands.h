#pragma once
// The survey header form in the main window: "&Header" under "&Edit" of
// the "&Database" menu, and the links every caller of the form passes.

#include "database/ui/survey_form.h"

#include <vector>

namespace korvel::ui {

class DatabaseApp;

// The application's values behind the form. ordinates receives the
// survey's window table for the header file writer; it must outlive the
// form's showing.
HeaderFormLinks header_form_links(DatabaseApp& app, std::vector<float>& ordinates);

// "&Header": the existing header edited on the form, its design locked.
void edit_survey_header(DatabaseApp& app);

void connect_survey_form_commands(DatabaseApp& app);

}  // namespace korvel::ui
