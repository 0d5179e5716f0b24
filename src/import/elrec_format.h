#pragma once
// The data files of the ELREC 6 and IP-6 time-domain receivers: four text
// kinds and two binary kinds, one reading per record. This file tells the
// kinds apart, decodes records and checks each against the survey's
// configuration; it touches no database (elrec_import.h stores them).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class Interaction;

// detect_elrec_format results.
enum ElrecKind : int {
    kElrecInvalid = -1,
    kElrecEmpty = 0,
    kElrecTextLines = 1,   // one record per line
    kElrecTextRecords = 2, // multi-line records starting "#" (or "*" first line)
    kElrecIp6 = 3,         // "IP-6" text
    kElrecText6 = 4,       // "ELREC 6" text
    kElrecBinary5 = 5,
    kElrecBinary6 = 6,
};

inline constexpr const char* kNotElrecFile = "The specified data file does not appear to be an ELREC-6 file";

struct ElrecDetection {
    int kind = kElrecInvalid;
    int last_window = 10;  // windows 1 .. last_window when the survey has none yet
    std::string error;     // a failure while testing (already in message form)
};

// Decides the kind of a file held in memory: first as a binary file, then
// as text.
ElrecDetection detect_elrec_format(std::string_view bytes);

// The survey configuration every record is checked against. Unset items
// (array type empty, a spacing 0, on-time 0, no windows) take the first
// record's values.
struct ElrecSurvey {
    std::string array_type;
    double a_spacing = 0;
    double on_time = 0;  // ms
    bool has_windows = false;
    int first = 1, last = 10;
    std::array<float, 21> times{};  // window times (widths), ms, 1..20
    float offset = 0;               // first delay
    float integration = 0;          // chargeability integration time
    double scale = 1.0;             // import_scale_factor
    double today = 0;               // reading date of the kinds without dates
    double start_date = 0, finish_date = 0;
    bool header_changed = false;
    bool a_spacing_override = false;
};

// The failure texts of the configuration checks; nothing when the value
// matches or has just set the item.
std::optional<std::string> elrec_check_array(ElrecSurvey& survey, const std::string& array_type);
std::optional<std::string> elrec_check_a_spacing(ElrecSurvey& survey, double spacing);
std::optional<std::string> elrec_check_on_time(ElrecSurvey& survey, double on_time);
// times[first..last], offset and integration of a record.
std::optional<std::string> elrec_check_windows(ElrecSurvey& survey, const std::array<float, 21>& times,
                                               double offset, double integration);

// The trimmed text after the first "=", then its first token; without "="
// the first token of the whole text.
std::string equals_value(std::string_view text);

// One decoded record.
struct ElrecRecord {
    long channel = 0;
    std::string transmitter_id;  // 16
    std::string array_type;
    double vp = 0, current_a = 0, apparent_resistivity = 0;
    double tx = 0, rx = 0;  // transmitter and receiver locations (inner electrodes), scaled
    double a_spacing = 0;   // signed as the file gives it
    std::string line_name;
    double sp = 0, on_time = 0, std_dev = 0, contact_resistance = 0, total_m = 0;
    std::array<float, 21> m{};      // window chargeabilities 1..20
    std::array<float, 21> times{};  // window times 1..20
    double offset = 0, integration = 0;
    long cycles = 0;
    long block_number = 0;
    double date_time = 0;
    bool rejected = false;  // marked "X" by the receiver
    // "Gradient Array": receiver dipole ends and the record's transmitter
    // (C1, C2, transmitter line) when the file gives one.
    double p1 = 0, p2 = 0;
    bool has_transmitter = false;
    double c1 = 0, c2 = 0, transmitter_line = 0;
};

// What the binary file header gives the line header and the header rows.
struct ElrecFileHeader {
    std::string receiver_serial;
    std::string operator_id;
    std::string job_number;
    std::string transmitter_id;
    int channel_count = 0;
    double start_time = 0;  // day number (kind 6)
};

// Reads the records of a file held in memory, in order.
class ElrecReader {
public:
    ElrecReader(std::string_view bytes, int kind, ElrecSurvey& survey);

    // Binary kinds: the file header (block number 1). The failure text.
    std::optional<std::string> read_header();
    const ElrecFileHeader& header() const { return header_; }

    enum Status { record_read = 0, end_of_file = -1, failed = -2 };
    // Decodes the next record into r; on failure error holds the reason.
    int next(ElrecRecord& r, std::string& error);

    // Text: the line last read (from 1); binary: the record number.
    long line_number() const { return line_; }
    bool binary() const { return kind_ == kElrecBinary5 || kind_ == kElrecBinary6; }

private:
    bool next_line(std::string_view& line);
    bool next_nonempty(std::string_view& line);
    int next_text_line_record(ElrecRecord& r, std::string& error);
    int next_multi_line_record(ElrecRecord& r, std::string& error);
    int next_ip6_record(ElrecRecord& r, std::string& error);
    int next_binary5(ElrecRecord& r, std::string& error);
    int next_binary6(ElrecRecord& r, std::string& error);
    std::optional<std::string> read_positions(ElrecRecord& r, bool whole_numbers);
    std::optional<std::string> read_spacing_and_line(ElrecRecord& r);
    std::optional<std::string> read_windows(std::array<float, 21>& out, const char* label);
    void start_record(ElrecRecord& r) const;

    std::string_view bytes_;
    int kind_;
    ElrecSurvey& survey_;
    ElrecFileHeader header_;
    size_t pos_ = 0;
    long line_ = 0;
    long block_number_ = 0;
    long records_ = 0;
    // The fixed transmitter of a gradient survey, from its first record.
    bool fixed_tx_ = false;
    double fixed_c1_ = 0, fixed_c2_ = 0, fixed_line_ = 0;
    std::string fixed_for_line_;
};

// The lines a file's records name, in file order, read through to its end
// or its first record that would stop the import, checked against a copy of
// the survey as the import begins with it; for a survey others share
// (ImportState::file_lines). ui, when given, has its turn every 50 ms.
std::vector<std::string> elrec_file_line_names(std::string_view bytes, int kind, ElrecSurvey survey,
                                               Interaction* ui = nullptr);

// Byte offsets (0-based) where the binary records start, and their sizes.
// Kind 6 keeps its set-up (array code, on-time, window times) in the first
// 280-byte slot after the preamble, so readings begin at the slot after it.
inline constexpr size_t kElrec5RecordStart = 177, kElrec5RecordSize = 150;
inline constexpr size_t kElrec6HeaderStart = 1029, kElrec6RecordStart = 1029 + 280, kElrec6RecordSize = 280;

// The N level of the scan's check and of the electrodes: |Tx - Rx| / a,
// halves to the even number.
long elrec_n_level(double tx, double rx, double a_spacing);

}  // namespace korvel
