#pragma once
// korvel-batch's GDP files: the coordinate convention and the frequency
// come from flags; a file that needs a choice no flag gave is refused
// before anything of the run is written. The import itself is the scan
// form's "Import" over the file's blocks as they load (every block ticked
// but the synchronisation and calibration blocks).

#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct ImportContext;
class Database;
class Interaction;

struct BatchGdpOptions {
    std::optional<int> convention;         // --convention: 0 lowest .. 3 closest
    std::optional<double> base_frequency;  // --base-frequency, Hz
    bool every_frequency = false;          // --every-frequency
    std::string transmitter_file;          // --transmitters: RIP transmitter locations (*.txc)
    std::string receiver_file;             // --receivers: RIP receiver locations (*.stn)
};

// "lowest", "centre" ("center"), "highest", "closest" or 0..3.
std::optional<int> parse_gdp_convention(const std::string& text);

// Why the file cannot be imported with these flags; empty when it can.
std::string gdp_batch_refusal(const std::string& file, const BatchGdpOptions& options, const std::string& array_type,
                              Interaction& ui);

// The RIP location files the flags name, into the survey's tables: 0, or
// -1 after the message of a bad line.
int load_batch_locations(Database& db, const BatchGdpOptions& options, Interaction& ui);

// Imports ctx.import.import_file_path; 0 when stored.
int import_gdp_batch_file(ImportContext& ctx, const BatchGdpOptions& options);

}  // namespace korvel
