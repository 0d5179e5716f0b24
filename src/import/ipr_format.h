#pragma once
// The text dump of the IPR-12 time-domain receiver: its blocks, their fields
// and the checks each block must pass before anything is stored. Nothing
// here touches the database; the store path (ipr_import.h) turns decoded
// blocks into rows.

#include "shell/text_file.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class Interaction;

// ---------------------------------------------------------------------------
// Reading the file

// Reads a file line by line with the printable-character line reader,
// counting every line from the start of the file. Only one line is held at
// a time.
class PrintableLineReader {
public:
    bool open(const std::string& path);
    bool is_open() const { return file_.is_open(); }
    void close() { file_.close(); }
    // False at the end of the file (line is then empty).
    bool next(std::string& line);
    long line_number() const { return line_number_; }

private:
    TextFileReader file_;
    long line_number_ = 0;
};

struct BlockLine {
    std::string text;
    long file_line = 0;  // line number in the file
};

// One block as collected from the file: every non-blank line, in order.
struct IprRawBlock {
    std::vector<BlockLine> lines;
    bool terminated = false;       // the last line is a "*" terminator
    bool ended_at_marker = false;  // the next header block's marker line follows
    bool ended_at_eof = false;
};

inline constexpr std::string_view kIprMarker = "S C I N T R E X";
inline constexpr size_t kIprMaxBlockLines = 64;

// Cuts the file into header and data blocks. A header block runs from its
// marker line to the next "*" line (not kept); a data block runs to the next
// "*" line (kept), to the next marker line (kept back for the next header
// block) or to the end of the file.
class IprBlockSource {
public:
    explicit IprBlockSource(PrintableLineReader& reader) : reader_(reader) {}

    enum class Result { block, end_of_file, too_long, not_a_header };

    // The first non-blank line must hold the marker; the block is collected
    // to its terminator. Sets error_line for too_long / not_a_header.
    Result next_header(IprRawBlock& block);
    // The lines up to the next terminator or marker line.
    Result next_data(IprRawBlock& block);
    long error_line() const { return error_line_; }

private:
    bool next_non_blank(std::string& line);
    PrintableLineReader& reader_;
    std::optional<BlockLine> pending_;
    long error_line_ = 0;
};

// ---------------------------------------------------------------------------
// Field rules

// A numeric field's value (blanks around allowed); nothing when the field
// is not numeric.
std::optional<double> ipr_number(std::string_view field);
// A coordinate: a number followed by a direction letter; W and S negate.
// The result is multiplied by the scale factor.
std::optional<double> ipr_coordinate(std::string_view field, double scale);

// ---------------------------------------------------------------------------
// Decoded blocks

struct IprHeader {
    std::string receiver_model;  // first token of line 2
    double date = 0;             // day number
    std::string date_text;       // as joined from the file, "dd/mm/yy"
    std::string job_number;      // 10 characters at most
    std::string receiver_serial; // 32 characters at most
    std::string operator_id;     // 10 characters at most
    std::string line_name;       // as the file writes it
    double mx_start = 0;
    double mx_end = 0;
    std::string array;           // the file's array text
};

struct IprReading {
    int dipole = 0;
    bool rejected = false;
    double vp = 0, sp = 0, mx = 0, std_dev = 0, contact_resistance = 0;
    long cycles = 0;
    double apparent_resistivity = 0;  // the receiver's value
    std::array<float, 33> m{};        // windows 1..32; [0] unused
    int windows_read = 0;
    long resolution_bits = 0;
    double receiver_point = 0;
    long n_level = 0;
    int line_index = 0;               // within the block, from 1
};

struct IprDataBlock {
    double station = 0;
    std::vector<double> p;        // dipole positions P[1..j] as p[0..j-1]
    double c_line = 0;
    double c1 = 0, c2 = 0;        // transmitter electrodes as the file gives them
    double transmitter_line = 0;  // gradient arrays only
    double transmitter_point = 0;
    double current_a = 0;
    double on_time_s = 0;
    int time_base_ms = 0;         // the import's time base when the block was read
    double time_of_day = 0;       // fraction of a day
    bool terminator_rejected = false;
    std::vector<IprReading> readings;
};

// What the decoders check a block against, and update as blocks are read:
// the survey's values for this import.
struct IprSurveyContext {
    std::string receiver_model;   // survey receiver model
    std::string array_type;       // survey array type, trimmed; may be empty
    double a_spacing = 0;         // survey a spacing, metres
    double start_date = 0, finish_date = 0;  // day numbers; 0 = none yet
    bool header_changed = false;
    double mx_start = 0, mx_end = 0;  // the survey's Mx window (0 when unknown)
    int time_base_ms = 0;         // 0 until the first data block sets it
    bool a_spacing_override = false;
    double scale_factor = 1.0;
    int header_number = 0;
    double header_mx_start = 0, header_mx_end = 0;  // of the current header
};

// Why a block failed. box_text/box_title, when set, describe the first of
// the two message boxes (the block line being decoded); reason is the second
// (may be empty when nothing is to be shown).
struct IprBlockFailure {
    std::string reason;
    std::optional<std::string> box_text;
    std::string box_title;
    int line_index = 0;
};

// confirm_survey_line: given the line name, returns the error text (empty
// when the line may be stored).
using ConfirmLineFn = std::function<std::string(const std::string&)>;

// Decodes a header block (lines without the terminator). The header number
// is counted first. Informational messages go to ui. On failure returns the
// reason.
// The lines the file's header blocks name (their P-Line), in the file's
// order, read ahead of storing so that a survey others share can hold
// them all at once; a file that cannot be read to its end gives the
// lines before the fault, and the import itself reports it. With ui, the
// window gets a turn of its events at least every 50 ms of reading.
std::vector<std::string> ipr_file_line_names(const std::string& path, Interaction* ui = nullptr);

std::optional<std::string> decode_ipr_header_block(const std::vector<BlockLine>& lines,
                                                   IprSurveyContext& survey, IprHeader& header,
                                                   const ConfirmLineFn& confirm_line,
                                                   Interaction& ui);

enum class IprDataOutcome { decoded, skipped_time_base, failed };

// The transmitter electrodes a gradient data block names on its second line
// (C-line, C1, C2), read before the block is decoded so that the line header
// can offer them; nothing when the line does not hold them as coordinates.
struct IprTransmitter {
    double line = 0;  // the transmitter line's coordinate
    double c1 = 0, c2 = 0;
};
std::optional<IprTransmitter> ipr_block_transmitter(const IprRawBlock& data, double scale);

// Decodes a data block (its lines, terminator included when present) in the
// survey's geometry: fills block, or reports the failure. A block whose time
// base is invalid shows its message and is skipped.
IprDataOutcome decode_ipr_data_block(const IprRawBlock& raw, IprSurveyContext& survey,
                                     int block_counter, IprDataBlock& block,
                                     IprBlockFailure& failure, Interaction& ui);

// ---------------------------------------------------------------------------
// Windows and channels

struct IprWindowTable {
    int first_used = 0;
    std::array<float, 15> widths{};  // windows 0..14, ms
    float delay = 0;                 // first-channel delay, ms
};

// The receiver's window widths for a time base in ms; none for a time base
// the receiver does not use.
std::optional<IprWindowTable> set_ipr_time_windows(int time_base_ms);

// Highest dipole number found in the file (status 0), or -1 after showing
// "Error scanning file for channel information on line : " n.
int scan_ipr_channels(const std::string& path, int& highest_channel, Interaction& ui);

}  // namespace korvel
