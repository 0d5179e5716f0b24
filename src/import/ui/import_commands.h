#pragma once
// The "Import IP Data" frame's buttons, the import options of the
// "&Options" menu and the import's view of the application: what the
// frame's controls hold goes into the core commands, and what the import
// does (read statistics, line header, a finished store) shows in the forms.

namespace korvel::ui {

class ImportApp;

// "Select IP Data File" (Command_selectipfile).
void select_ip_data_file(ImportApp& app);
// "Store IP data in Database" (Store_IPdata).
void store_ip_data(ImportApp& app);

// "New Database from &Receiver File ...": a survey whose header comes from
// the first file chosen (measurements at stated electrode positions), then
// every chosen file imported.
void new_database_from_receiver_files(ImportApp& app);

void connect_import_commands(ImportApp& app);

}  // namespace korvel::ui
