#pragma once
// The rules of the "Import IP Data" frame: what its controls hold, which
// checks its two buttons make (in their order, with their messages), the
// import options of the main window's menu, and the dispatch of a chosen
// file to its reader. The form shows this state and calls these commands.

#include "import/import_state.h"
#include "import/import_store.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Interaction;
class WindowTable;
struct SurveyHeader;

// What the controls of the frame hold.
struct ImportFrame {
    std::string receiver = "IPR-12";  // Combo_receiver
    bool receiver_enabled = true;
    std::string data_type;            // Combo_datatype; empty: no choice
    bool data_type_enabled = true;
    std::string array_type;           // Combo_arraytype; empty: no choice
    bool array_type_enabled = true;
    std::string a_spacing_text;       // Text_surveyaspacing
    bool a_spacing_enabled = true;
    bool coord_visible = false;       // Combo_coord with Label_coord
    int coord_index = -1;             // -1: no choice
    bool base_frequency_visible = true;
    bool base_frequency_enabled = true;
    std::vector<std::string> base_frequencies;  // Combo_basefrequency
    int base_frequency_index = -1;
    bool store_enabled = false;       // Store_IPdata
    bool stats_visible = false;       // Frame_readstats
    bool file_chosen = false;
    std::string file_list;            // Text_filelist
    // Check_reversedcable, "cable reversed end for end": the files stored
    // next are mirrored along the line (ImportState::reversed_cable).
    bool reversed_cable = false;
    // Label_windows / Text_windows: the decay windows of a survey whose
    // first receiver file decided them; hidden for the other surveys.
    bool windows_visible = false;
    std::string windows_text;
};

// The check marks of the import options on the main window's menu.
struct ImportMenuChecks {
    bool select_channels = false;     // "&Select Data Channels to Import"
    bool override_a_spacing = false;  // "&Override a Spacing for import"
};

inline constexpr const char* kConventions[] = {"Coordinate is Lowest (ZERO)", "Coordinate is Centre",
                                               "Coordinate is Highest",
                                               "Coordinate is Closest (Tesla-10,WGC)"};

// The captions and instruction lines of the frame: the steps in order, the
// first one included, so that the list starts at "1.".
inline constexpr const char* kImportFrameCaption = "Import IP Data";
inline constexpr const char* kImportInstructions[] = {
    "1. On the first time through, set the array type and a Spacing (if required)",
    "2. Select IP data file to import using the \"Select IP Data File\" button",
    "3. Select the Tx/Rx convention and base frequency (for frequency data only)",
    "4. Store the IP data by pressing the \"Store IP data in Database\" button",
    "(note this happens automatically for time domain and single frequency data files)",
    "If an error occurs during import, you  may change the information above and retry",
};

// What the frame's data type shows for a survey at stated positions that
// holds no decay windows.
inline constexpr const char* kResistivityOnlyDataType = "Resistivity only";

// The caption of the row that states a survey's decay windows.
inline constexpr const char* kDecayWindowsCaption = "Decay Windows";

// The file dialog's filter for a receiver model.
std::string ip_file_filter(const std::string& receiver_model);
// Every kind a new survey can be made from, together and one by one.
std::string receiver_files_filter();

// The decay windows of a survey as the frame states them: "20 windows of
// 80 ms from 240 ms", "34 windows of 20 to 260 ms from 10 ms", or "none
// (resistivity only)".
std::string decay_windows_text(const WindowTable& windows);

// The frame of a survey whose measurements state their own electrodes: its
// first receiver file decided the receiver, data type, array kind, spacing
// and windows, so the frame shows them and offers none of them; neither a
// coordinate convention nor a base frequency applies to such files.
void show_stated_positions_survey(ImportFrame& frame, const SurveyHeader& header, const WindowTable& windows);

// Whether the frame's choices (convention, base frequency) complete what a
// store of the chosen file needs.
bool store_button_enabled(const ImportFrame& frame);
// Combo_coord / Combo_basefrequency click: Store_IPdata follows the choices
// while a file is chosen and not yet stored.
void import_choice_changed(ImportFrame& frame);

// "Scale Coordinates on &Input": asks for the factor; a blank answer, a
// non-numeric one or one not above 0 leaves it unchanged.
void scale_coordinates_on_input(ImportState& import, Interaction& ui);

// The file tests and scans the other readers provide (Geosoft DAT,
// Geoterrex, GDP frequencies and channels, ELREC and GDP scan mode). Each
// returns a status (< 0: failed, message shown); a missing one passes.
struct ReaderTests {
    // Sets import.geosoft_file when the file is a Geosoft DAT file.
    std::function<int(ImportState&)> geosoft_test;
    std::function<int(ImportState&)> geoterrex_test;
    std::function<int(ImportFrame&, ImportState&)> scan_gdp_frequencies;
    std::function<int(ImportState&)> scan_gdp_channels;
    std::function<int(ImportFrame&, ImportState&)> scan_problems;
};

// The channel dialog "Select Channels to Store": boxes 1 .. highest
// enabled, ticked from channel_selected; "Continue" writes them back and
// returns true, "Cancel" returns false.
using ChannelDialog = std::function<bool(int highest_channel, std::array<int, kMaxChannels + 1>& selected)>;

// One run of a reader for the chosen file.
using ReaderRun = std::function<int(ImportContext&)>;

// Everything the two buttons work on.
struct ImportCommand {
    ImportFrame& frame;
    ImportMenuChecks& menu;
    ImportContext& ctx;
    ReaderTests tests;
    ChannelDialog channel_dialog;
    // new_database is set: add the data-type and array-type columns.
    std::function<void()> add_data_type_columns;
    // Text_filelist and the threshold display after a reader reported
    // kImportStored.
    std::function<void()> refresh_after_store;
    // The GDP reader with its scan form (add_gdp_reader); unset, GDP files
    // are not read.
    ReaderRun gdp_store;
};

// "Select IP Data File". Returns true when the file is to be stored at once;
// otherwise frame.store_enabled says whether the store button waits for it
// (never for a file the GDP scan form has stored).
bool select_ip_data_file(ImportCommand& cmd);

// "Store IP data in Database". Returns the reader's status (-1 when a
// check failed and nothing was written).
int store_ip_data(ImportCommand& cmd);

}  // namespace korvel
