#pragma once
// What the GDP scan form holds over one loaded file: the blocks with their
// tick states, the Frequencies, Array Type and Data Type menus, the
// coordinate convention, and what the caller of the import has already
// asked. The form shows this state; the import (gdp_import.h) reads it.

#include "import/gdp_format.h"
#include "import/import_state.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace korvel {

class Interaction;

enum class GdpArrayItem { dipole_dipole, pole_dipole, gradient };  // "&Array Type"
enum class GdpTypeItem { complex_resistivity, time_domain };        // "&Data Type"

struct GdpScanSession {
    GdpFile file;
    std::vector<bool> frequency_checked;        // one per file.frequency_labels
    std::array<bool, 3> array_checked{};        // D-D, P-D, Grd
    std::array<bool, 2> type_checked{};         // CR, TDIP
    int coordinate_convention = 0;              // 0..3, the checked "&Coordinate Convention" item

    // Set by the caller when it has already asked these before the form
    // opened, so that one store asks each only once.
    bool channels_chosen = false;
    bool locations_read = false;
    // The channel dialog "Select Channels to Store"; true on "Continue".
    std::function<bool(int highest, std::array<int, kMaxChannels + 1>& selected)> channel_dialog;
    // Adds the data-type columns of a new database.
    std::function<void()> add_data_type_columns;
    // read_rip_location_files: 0, or -1 when the store is not to start.
    std::function<int()> read_rip_locations;
};

// The survey data type the session's blocks are read against is the
// survey's; nothing here changes it.

// Loads the file into the session: the blocks, the menus (frequencies
// unchecked, the array and data-type items of the codes present checked),
// the convention (outside 0..3 becomes 0). Returns load_gdp_file's status.
int load_gdp_session(GdpScanSession& session, const std::string& path, int coordinate_convention,
                     Interaction& ui);

// ---------------------------------------------------------------------------
// Ticking

// A node's check box changed: a header's state goes to its data nodes (those
// with "SYS" or "CAL" unticked); a data node ticks its header.
void gdp_tick(GdpScanSession& session, size_t index, bool ticked);
// Every ticked data node's header node is ticked.
void gdp_check_orphan_nodes(GdpScanSession& session);
// The group items. A Frequencies item toggles its check mark; an array or
// data-type item only when its code is present (false: the click did
// nothing). The nodes not excluded whose text holds the code follow the
// new check mark.
void gdp_toggle_frequency(GdpScanSession& session, size_t item);
bool gdp_toggle_array(GdpScanSession& session, GdpArrayItem item);
bool gdp_toggle_type(GdpScanSession& session, GdpTypeItem item);
// "Turn On All" / "Turn Off All".
void gdp_turn_on_all(GdpScanSession& session);
void gdp_turn_off_all(GdpScanSession& session);

// ---------------------------------------------------------------------------
// Editing and files

// "Save Changes": the block's text becomes the edited text (lines split at
// CR LF, CR or LF; blank lines dropped), its node text is rebuilt (the
// array code taken as the last three characters of line 2) and the codes it
// now names are marked present with their items checked.
void gdp_save_block_text(GdpScanSession& session, size_t index, const std::string& text);

// save_gdp_file: each ticked block's lines ended by CR LF, then two empty
// lines. False when the file cannot be written.
bool save_gdp_file(const GdpScanSession& session, const std::string& path);
// "Save GDP File": the save dialog and its checks, then "Output Complete".
void save_gdp_file_command(const GdpScanSession& session, Interaction& ui);
// "Open GDP File": a file that exists becomes import_file_path and is loaded.
// True when a file was loaded.
bool open_gdp_file_command(GdpScanSession& session, std::string& import_file_path, Interaction& ui);

// ---------------------------------------------------------------------------
// What the pages show

struct GdpTimeline {
    std::string title;                 // "Elapsed Time" / "Reading Time"
    std::vector<std::string> labels;   // 4-digit block numbers
    std::vector<double> minutes;
    std::vector<size_t> blocks;        // the block of each point
    double axis_max = 0;
    int divisions = 0;
    bool max_visible = true;           // "Maximum Duration" shown
};
// mode 0 "Elapsed Time From Previous Reading", 1 "From First Reading".
// max_duration is the field's text; a value not above 5 is reset to "20".
GdpTimeline gdp_timeline(const GdpScanSession& session, int mode, std::string& max_duration);

// One row of Grid_data.
struct GdpDataRow {
    double x = 0;     // window time (ms) / frequency number
    double value = 0; // decay value / magnitude
    double phase = 0; // complex resistivity
    std::string label;  // first column: window number / harmonic number
};
// Time domain: windows 1..13 with the time of their centre. Complex
// resistivity: the fundamental (frequency 0) then one row per harmonic.
std::vector<GdpDataRow> gdp_data_rows(const GdpBlockValues& values, size_t channel);

// The outline boxes of "Display Data Template": line (1-based) and the
// first and last character column of each field.
struct GdpTemplateBox {
    size_t line = 0, first = 0, last = 0;
};
std::vector<GdpTemplateBox> gdp_template(const GdpBlock& block, bool gdp32);

// Four digits, as the form writes block numbers.
std::string gdp_four_digits(long n);

}  // namespace korvel
