#pragma once
// The locations' menu entries: Database -> Import -> "&Locations" (gradient
// surveys) and Database -> "Transform Location".

namespace korvel::ui {

class LocationsApp;

void connect_locations_commands(LocationsApp& app);

}  // namespace korvel::ui
