/*
 * Registers handlers for two named commands on the app. The import form opens only while a
 * database is open; the transform form opens without that check. Both open over the main form.
 */
#include "locations/ui/locations_commands.h"

#include "locations/ui/import_locations_form.h"
#include "locations/ui/locations_app.h"
#include "locations/ui/transform_form.h"
#include "shell/ui/main_form.h"

namespace korvel::ui {

void connect_locations_commands(LocationsApp& app) {
    app.on_command("menu_import_locations", [&app] {
        if (!app.run.database_open) return;
        ImportLocationsForm::run(app.survey.db, app.interaction(), app.run.abort_requested, &app.main_form());
    });
    app.on_command("menu_transform_location", [&app] {
        TransformLocationsForm::run(app.survey.db, app.survey_header, app.interaction(), &app.main_form());
    });
}

}  // namespace korvel::ui
