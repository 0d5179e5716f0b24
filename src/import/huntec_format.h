#pragma once
// The text data file of the Huntec Mk IV time-domain receiver: header
// blocks (one per spread) each followed by two-line readings. This file
// cuts the file into blocks and readings and decodes them; it touches no
// database (huntec_import.h stores them).

#include "import/ipr_format.h"
#include "processing/chargeability.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class Interaction;

inline constexpr std::string_view kHuntecMarker = "GEOTERREX";
inline constexpr size_t kHuntecMaxBlockLines = 64;
inline constexpr int kHuntecMaxWindows = 32;

// Cuts the file into header blocks and readings.
class HuntecBlockSource {
public:
    explicit HuntecBlockSource(PrintableLineReader& reader) : reader_(reader) {}

    enum class Result { block, end_of_file, too_long, not_a_header, marker };

    // The marker line and the following non-blank lines through the first
    // line beginning "Date" (or to the end of the file).
    Result next_header(std::vector<BlockLine>& block);
    // The two lines of the next reading. marker: a marker line came first
    // (it starts the next header block); end_of_file: the file ended
    // before two lines were collected.
    Result next_reading(std::array<BlockLine, 2>& reading);
    long error_line() const { return error_line_; }

private:
    bool next_non_blank(BlockLine& line);
    PrintableLineReader& reader_;
    std::optional<BlockLine> pending_;
    long error_line_ = 0;
};

// What the header blocks are checked against and update.
struct HuntecSurvey {
    std::string array_type;
    double a_spacing = 0;
    bool a_spacing_override = false;
    double start_date = 0, finish_date = 0;
    bool header_changed = false;
    int header_number = 0;
};

struct HuntecHeader {
    int spread = 0;
    std::string tx_model;       // 32
    std::string rx_model;       // 32
    std::string job_number;     // 10
    std::string low_pass;       // 4, stored as Attenuator
    std::string notch;          // 20, stored as Filter
    std::string line_name;
    double first_delay = 0;     // ms
    double a_spacing = 0;       // |spacing| of the block
    double integration = 0;     // ms
    std::string operator_name;  // 64
    double date = 0;            // day number
};

// The receiver's fixed windows as a header states them: 1 to 10, each as
// long as the header's integration time, after its first delay.
WindowTable huntec_window_table(const HuntecHeader& header);

// confirm_survey_line: the error text, empty when the line may be stored.
using HuntecConfirmLine = std::function<std::string(const HuntecHeader&)>;

// Decodes a header block; the failure reason, or nothing. The line is
// confirmed last, with every value of the block already known.
std::optional<std::string> decode_huntec_header_block(const std::vector<BlockLine>& lines, HuntecSurvey& survey,
                                                      HuntecHeader& header, const HuntecConfirmLine& confirm);

// The lines a file's header blocks name, in file order, read through to its
// end or its first block that would stop the import, for a survey others
// share (ImportState::file_lines). ui, when given, has its turn every 50 ms.
std::vector<std::string> huntec_file_line_names(const std::string& path, Interaction* ui = nullptr);

struct HuntecReading {
    long record = 0;
    long n_level = 0;
    long cycles = 0;
    double sp = -99999, vp = -99999, current = -99999, apparent_resistivity = -99999, total_m = -99999;
    double tx = 0, rx = 0;  // scaled
    std::array<float, kHuntecMaxWindows + 1> m{};  // M[0..32]; -99999 = missing
};

struct HuntecReadingFailure {
    int line = 1;        // 1 or 2: the reading line that failed
    std::string reason;
};

// Decodes the two lines of a reading and checks its N level against the
// survey's geometry (not for gradient arrays). a_spacing is the spacing
// the block's readings are laid out with.
std::optional<HuntecReadingFailure> decode_huntec_reading(const std::string& line1, const std::string& line2,
                                                          const std::string& array_type, double a_spacing,
                                                          double scale, HuntecReading& reading);

}  // namespace korvel
