#include "app/composition.h"

#include "app/application.h"
#include "database/ui/file_menu_commands.h"
#include "database/ui/survey_commands_ui.h"
#include "database/ui/survey_form_commands.h"
#include "import/ui/import_commands.h"
#include "locations/ui/locations_commands.h"
#include "locations/ui/site_map_form.h"
#include "output/ui/output_commands_ui.h"
#include "processing/ui/processing_commands.h"
#include "qc/ui/statistics_commands.h"
#include "qc/ui/qc_app.h"
#include "shell/menu_model.h"

#include <algorithm>
#include <vector>

namespace korvel::ui {

namespace {

// Entries whose commands are not built yet. Each says so when chosen; take
// an entry off this list in the change that connects its command.
const std::vector<std::string> kNotAvailableYet = {};

std::string caption_of(const std::string& menu_name) {
    for (const auto& def : menu_tree())
        if (def.name == menu_name) return def.caption;
    return menu_name;
}

void connect_not_available_entries(Application& app) {
    for (const std::string& name : kNotAvailableYet) {
        // A command connected since the list was written wins.
        if (app.has_command(name)) continue;
        const std::string text = not_available_text(caption_of(name));
        app.on_command(name, [&app, text] { app.interaction().message(text, "", MessageIcon::information); });
    }
}

}  // namespace

bool not_available_yet(const std::string& menu_name) {
    return std::find(kNotAvailableYet.begin(), kNotAvailableYet.end(), menu_name) != kNotAvailableYet.end();
}

void connect_commands(Application& app) {
    connect_shell_commands(app);
    connect_file_menu_commands(app);
    connect_survey_form_commands(app);
    connect_survey_commands(app);
    connect_processing_commands(app);
    connect_import_commands(app);
    connect_statistics_commands(app);
    connect_output_commands(app);
    connect_qc_commands(app);
    connect_locations_commands(app);
    connect_section_commands(app);
    // The section's "Data Locations" opens the locations' site map; a
    // corrected reading shows in the section drawn again from the survey.
    app.open_site_map = [&app] {
        if (open_site_map(static_cast<LocationsApp&>(app)) && app.refresh_section) app.refresh_section();
    };
    connect_repeat_editor_commands(app);
    // Other subsystems attach their commands here.
    connect_not_available_entries(app);
}

}  // namespace korvel::ui
