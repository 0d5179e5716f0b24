#pragma once
// The location files of a RIP survey: transmitter wires (*.txc) into
// [Transmitter Location Table], receivers (*.stn) into [Receiver Location
// Table]. A file only adds IDs the survey does not hold yet; what it added
// before a bad line stays.

#include <array>
#include <string>
#include <string_view>

namespace korvel {

class Database;
class Interaction;

enum class RipLocationKind { transmitter, receiver };

// One line of a location file.
struct RipLocationLine {
    enum class Result { ignored, row, invalid } result = Result::ignored;
    long id = 0;                    // rounded, halves to even
    std::array<double, 4> values{};  // TxEast1, TxNorth1, TxEast2, TxNorth2 / RxEast, RxNorth, RxElevation, RxAzimuth
    std::string error;              // the field's message followed by its text
};

// A blank line or one beginning "!" (after trimming) is ignored; any other
// needs five numeric fields (the program's field rule; more are ignored).
RipLocationLine parse_rip_location_line(RipLocationKind kind, std::string_view line);

// Reads one file into its table. 0 when the whole file was read (duplicate
// IDs reported and passed over), -1 after the message of the first bad line
// or when the file cannot be read.
int load_rip_location_file(Database& db, RipLocationKind kind, const std::string& path, Interaction& ui);

// read_rip_location_files: asks for each file in turn. 0 when both steps
// were completed or declined, -1 when the user cancelled or a file could
// not be used (the store is then not to start).
int read_rip_location_files(Database& db, Interaction& ui);

}  // namespace korvel
