#pragma once
// The raw files of the Zonge GDP-16 and GDP-32 receivers: the file cut into
// blocks, each block decoded and checked field by field, the frequency and
// channel scans, and the coordinate conventions. Nothing here touches the
// database; gdp_import.h stores decoded blocks, gdp_scan.h keeps the scan
// form's state over a loaded file.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

namespace korvel {

class Interaction;
class WindowTable;

// ---------------------------------------------------------------------------
// Field rules

// A field is a GDP number when it is numeric, or ends in M, U or K (any
// case) after at least one more character that, alone, is numeric.
bool is_gdp_number(std::string_view field);
// Its value: M divides by 1000, U by 1 000 000, K multiplies by 1000.
double gdp_value(std::string_view field);

// Characters first..last (1-based, inclusive) of a line; what the line
// holds of them when it is shorter (empty when it ends before first).
std::string_view gdp_columns(std::string_view line, size_t first, size_t last);

// The number written before "Hz" in a frequency label ("0.125Hz" -> 0.125,
// "  128Hz" -> 128); without "Hz" the leading number of the text.
double gdp_label_frequency(std::string_view label);

// ---------------------------------------------------------------------------
// The file in blocks

enum class GdpBlockKind {
    header,       // line 3 begins "OPER"
    sync_header,  // a header whose line 2 begins "SYNC" or "RPIP"
    calibration,  // line 3 begins "Tx  " or "Ry  " and holds "Sys" or "Cal"
    data,
};

struct GdpBlock {
    std::vector<std::string> lines;  // the non-blank lines, trailing blanks removed; [0] the ID line
    long file_line = 0;              // file line number of the ID line
    GdpBlockKind kind = GdpBlockKind::data;
    int header = -1;                 // data blocks: index of their header block (-1: none)
    long block_number = -1;          // the first four characters of line 1; -1 when not numeric
    double time = 0;                 // reading time (day number) for the time line
    bool ticked = false;
    bool faulty = false;             // the last check found a message
    std::string node_text;
    std::string key;

    const std::string& line(size_t k) const;  // line k (1-based); empty beyond the block
    std::string text() const;                 // the lines joined by CR LF
    bool is_header() const { return kind == GdpBlockKind::header || kind == GdpBlockKind::sync_header; }
};

struct GdpFile {
    std::string path;
    std::vector<GdpBlock> blocks;  // file order; data blocks before the first header dropped
    bool gdp32 = false;            // the GDP-32 column layout
    std::vector<std::string> frequency_labels;  // first seven characters of line 4, in order met
    bool has_dd = false, has_pd = false, has_grd = false;  // array codes present
    bool has_cr = false, has_tdip = false;                 // data types present

    int column_offset() const { return gdp32 ? 1 : 0; }
};

// Reads the file into blocks, builds the node texts and tick states and the
// file-wide lists. Returns 0, or -1 after showing "No block ID was found"
// (or a read error). Orphan data blocks are reported and dropped.
int load_gdp_file(const std::string& path, GdpFile& file, Interaction& ui);
// The same from lines already in memory (the scan form's edited blocks are
// rebuilt this way; the fuzz target feeds it directly).
int load_gdp_lines(const std::vector<std::string>& lines, GdpFile& file, Interaction& ui);

// The kind of a block from its lines 2 and 3.
GdpBlockKind gdp_block_kind(const GdpBlock& block);
// The array code shown in node texts: "D-D", "P-D" or "Grd" when line 2
// holds it, else the last three characters of line 2, trimmed.
std::string gdp_node_array_code(const std::string& line2);
// The node text of a header block / of a data block from its lines.
std::string gdp_header_node_text(const GdpBlock& block);
std::string gdp_data_node_text(const GdpBlock& block);
// A node left out of group operations and of the import: its text holds
// "SYS", "CAL", "SYNC" or "RPIP" (upper case).
bool gdp_node_excluded(const std::string& node_text);
// The block time from line 2 (nothing when its date or time is not valid).
std::optional<double> gdp_block_time(const GdpBlock& block);
// Line 2 cut before its first "SH" (any case), trimmed: its last four
// characters name the array of the block for the presence flags.
std::string gdp_line2_array_tail(const std::string& line2);

// ---------------------------------------------------------------------------
// Decoding a block

struct GdpHeaderChannel {
    std::string channel;
    std::string data_type;
    std::string filter;
    long signal_to_noise = 0;
    double passed = 0;
};

struct GdpChannel {
    long channel = 0;
    bool rejected = false;        // skip mark "X"
    std::string data_type;
    bool reference = false;       // data type "Ref"
    long n_level = 0;             // -1 for the reference channel
    double magnitude = 0;         // mV
    double dc_phase = 0;          // mrad, negated (not for RIP), reference corrected
    double dc_phase_field = 0;    // the field as written
    double apparent_resistivity = 0;
    long gain = 0;
    std::string attenuator;       // "IN" / "OUT"
    std::string attenuator_text;  // the four characters
    double sem = 0;
    double sp = 0;
    double contact_resistance = 0;  // kilo-ohm
    long resolution_bits = 0;
    std::array<float, 14> windows{};  // time domain: windows 1..13 at [1..13]
    std::vector<double> harmonic_magnitude;  // mV
    std::vector<double> harmonic_phase;      // mrad, negated, reference corrected
    double em_coupling = 0;
};

struct GdpBlockValues {
    // Line 1 and 2 of every block.
    long block_number = 0;
    std::string mode;              // "CR", "TDIP", "SYNC", "RPIP"
    std::string software_version;
    bool skipped = false;          // "X" in character 9
    double date = 0;               // day number
    double date_time = 0;          // date and time of the reading
    double voltage = 0;
    std::string array_code;        // "D-D", "P-D", "P-P", "Grd"
    bool header = false;
    // Header blocks.
    std::string operator_id;
    std::string transmitter_id;
    double a_spacing = 0;
    std::string job_number;
    std::string line_name;         // with its direction character
    std::string direction;
    long spread = 0;
    double ax = 0, bx = 0;         // gradient: the current electrodes
    double transmitter_line = 0;   // gradient: numeric value of the line field
    std::vector<GdpHeaderChannel> header_channels;
    std::string eprom;
    // Data blocks.
    std::string tx_text, rx_text;  // the location fields as written
    double tx = 0, rx = 0;         // scaled, convention applied
    double tx_read = 0, rx_read = 0;  // scaled, as read
    std::string block_filter;
    double frequency = 0;
    std::string frequency_label;
    long cycles = 0;
    double current = 0;
    std::vector<GdpChannel> channels;
    int harmonics = 0;
    long n_min = 0;                // smallest N level of the channels, the reference left out

    std::vector<std::string> messages;
    std::vector<std::string> faulty_fields;  // names of the fields shown in red
    // Faults inside channel lines: (channel row from 0, column of the
    // channel grid) of each cell shown in red. Data blocks: 0 channel,
    // 2 N level, 3 magnitude, 4 DC phase, 5 apparent resistivity,
    // 6 attenuator, 7 SEM, 8 SP, 9 contact resistance; header blocks: 0.
    std::vector<std::pair<int, int>> faulty_channel_cells;
    bool sync() const { return mode == "SYNC" || mode == "RPIP"; }
};

// What a block is decoded against.
struct GdpDecodeContext {
    bool gdp32 = false;
    bool rip = false;               // the survey's array is "RIP": phases are not negated
    double scale = 1.0;             // import_scale_factor
    int coordinate_convention = 0;  // 0..3
    // The a spacing of the data block's header (0: none known).
    double header_a_spacing = 0;
};

// check_gdp_block: decodes every field of the block into values, collects
// the messages. Returns -1 when any message was produced, else 0.
int check_gdp_block(const GdpBlock& block, const GdpDecodeContext& context, GdpBlockValues& values);

// Whether a line of a block is a channel line: its channel field and the
// character after it are a number (the GDP-16 skip mark "X" there does not
// end the list).
bool gdp_channel_line(std::string_view line, int column_offset);

// ---------------------------------------------------------------------------
// Conventions, windows, scans

// Brings Tx and Rx to the lowest electrode of their dipole by the
// convention (0 lowest, 1 centre, 2 highest, 3 closest).
void apply_coordinate_convention(int convention, bool dipole_dipole, double a, double& tx, double& rx);
// The N level the locations imply, rounded halves to even.
long gdp_implied_n_level(bool dipole_dipole, double a, double tx, double rx);

// The GDP time-domain window table (14 windows, 1..13 used).
WindowTable gdp_time_windows();
// Time base in ms of a frequency: whole number of (1 / f / 4) * 1000.
long gdp_time_base(double frequency);

// scan_gdp_frequencies: the labels of the lines whose characters 6-7 are
// "Hz", each once, in order met. -1 after "Error scanning file for
// frequencies" when the file cannot be read.
int scan_gdp_frequencies(const std::string& path, std::vector<std::string>& labels, Interaction& ui);

// scan_gdp_channels: the highest channel (below 25) of the gradient data
// blocks. -1 after its message when the file cannot be read.
int scan_gdp_channels(const std::string& path, int& highest_channel, Interaction& ui);

}  // namespace korvel
