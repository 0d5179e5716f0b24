#pragma once
// The common parsed form of a multi-electrode receiver file: measurements
// of four (or fewer, with remote electrodes) electrodes at stated
// positions. Every such `*_format` fills an ElectrodeFile; its `*_import`
// hands it to store_electrode_file, the one path into the import store
// (one transaction per file), which derives the lines, plot points,
// pseudo-depths, geometric factors and apparent resistivities.
//
// Units of the parsed form: positions in the file's length unit (metres or
// feet, stated per file), voltages in mV, currents in mA, resistances and
// contact resistances in ohm, resistivities in ohm-m, chargeabilities in
// mV/V, times in ms, deviations in percent. The store converts to the
// survey's own units (metres, A, kilo-ohm). kNullValue (-99999) marks a
// value the file does not give.

#include "shell/null_value.h"

#include <string>
#include <vector>

namespace korvel {

struct ImportContext;
struct SurveyHeader;
class WindowTable;

enum class LengthUnit { metres, feet };

// One electrode of a measurement. A remote electrode ("infinity", the far
// pole of a pole array) has no useful position: its terms drop out of the
// geometric factor, and its coordinates are kept only as the file gave them.
struct ElectrodePosition {
    double x = 0, y = 0, z = 0;
    bool remote = false;
    // Where the file addresses electrodes (cable, electrode), so that a
    // user of that system sees lines per cable; -1 when it does not.
    int cable = -1;
    int electrode = -1;
};

// One decay window of one measurement, with its own timing: windows may be
// uneven, and a file's timing may change from row to row.
struct MeasuredWindow {
    double start_ms = 0;     // from the end of the current pulse
    double width_ms = 0;
    double value = kNullValue;      // mV/V when the file's windows are chargeabilities
    double deviation = kNullValue;  // percent, where the file gives one per window

    double centre_ms() const { return start_ms + width_ms / 2.0; }
};

// The timing a file states once for all its rows (a header's window list);
// rows carry their own copies in MeasuredWindow, which is what is stored.
struct WindowTiming {
    double delay_ms = kNullValue;      // IP delay after the current is cut
    double on_time_ms = kNullValue;    // injection (current-on) time
    std::vector<double> widths_ms;     // in order
};

// One measurement as the file states it.
struct ElectrodeMeasurement {
    ElectrodePosition a, b, m, n;  // current A, B; potential M, N

    double voltage_mv = kNullValue;   // V between M and N, signed
    double current_ma = kNullValue;   // I injected between A and B
    // R = V / I with its sign. Readers that state V and I may leave it null
    // (the store computes it); a file that states only R gives it here.
    double resistance = kNullValue;
    double file_rhoa = kNullValue;    // the file's own apparent resistivity

    double stack_deviation = kNullValue;     // of V/I over the stacks, percent
    double contact_resistance = kNullValue;  // ohm (largest of the electrodes used)
    double sp_mv = kNullValue;               // self potential
    double total_chargeability = kNullValue; // mV/V, as the file states it
    bool overload = false;
    bool gapfiller = false;
    int stacks = 0;
    double when = 0;            // day number (days since 1899-12-30); 0 = not given
    int sequence = -1;          // index into ElectrodeFile::sequences; -1 = none
    long long quadripole = -1;  // the file's own measurement number; -1 = none

    std::vector<MeasuredWindow> windows;

    // A line the reader knows the measurement belongs to (e.g. its cable);
    // empty lets the store derive it from the positions.
    std::string line;
};

// What the reader met and did not store as a measurement, with why.
struct RefusedRecord {
    long long record = 0;  // the file's record or line number
    std::string reason;
};

struct ElectrodeFile {
    std::string instrument;         // "Syscal Pro", "ABEM Terrameter LS", ...
    std::string serial;
    LengthUnit units = LengthUnit::metres;
    std::vector<std::string> sequences;  // names of the measuring sequences found
    std::vector<std::string> notes;      // log events, comments: go with the survey's notes
    // What the reader had to assume where the makers' description of the
    // file leaves it open (a unit, a delay): the import says each one, so
    // that no assumption is stored silently.
    std::vector<std::string> assumptions;
    // False when the file's windows are raw decay voltages (or of unknown
    // kind) rather than chargeabilities: they are kept, and the import says
    // they are not mV/V.
    bool windows_are_chargeabilities = true;
    WindowTiming timing;            // the file's own statement, when it makes one
    bool three_d = false;           // the positions use y (lines by y)

    std::vector<ElectrodeMeasurement> measurements;
    std::vector<RefusedRecord> refused;
};

// Stores the parsed file through the import store, in one transaction:
// lines derived from the positions, one block and one reading per
// measurement, its windows and their timings, mask rows, the file's
// registration; the window table of a first import. A failure or Esc rolls
// the whole file back. Returns kImportStored, kImportFailed or
// kImportAbandoned (import_store.h); the import's messages (refused
// records, sequences found, apparent resistivities that differ from the
// file's by more than 1 %, windows that are not chargeabilities) are shown
// through ctx.ui.
int store_electrode_file(ImportContext& ctx, const ElectrodeFile& file);

// "cable reversed end for end": the file's positions mirrored along each
// measurement's line (electrode_lines.h), x -> x_min + x_max - x on a line
// along x and y -> y_min + y_max - y on a cable along y, the extent being
// that of the placed electrodes on the file's lines of that direction, so
// that a set recorded from the other end lies where the survey's does.
void reverse_cable(ElectrodeFile& file);

// The title of the question an import asks when its file pairs with the
// survey's measurements only once its cable is taken as reversed.
inline constexpr const char* kReversedCableTitle = "Cable Reversed End for End?";

// The survey header a new survey takes from its first such file (path):
// its receiver and serial, the array kind of stated positions, time
// domain, the electrode spacing as a spacing, the on-time, the file's name
// as the survey's name, its dates.
SurveyHeader survey_header_from_file(const ElectrodeFile& file, const std::string& path);

// The window table a survey takes from its first such file: the widths of
// its first measurement with windows, that window's start as the first
// delay. Empty when no measurement has windows or when they are not
// chargeabilities (nothing of them is stored as windows then).
WindowTable survey_windows_of_file(const ElectrodeFile& file);

}  // namespace korvel
