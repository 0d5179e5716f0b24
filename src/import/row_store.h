#pragma once
// What the text-file readers that store one reading per file row
// (Geoterrex, Geosoft) share besides the rows of reading_rows.h: the yield
// between rows, prepared inserts of any columns, the readings already
// stored at a position (so a re-import asks about duplicates instead of
// doubling the data) and the survey-wide header row.

#include "database/engine.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"

#include <chrono>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace korvel {

struct ImportContext;
class Interaction;

// Thrown inside a reader's run to end it through the abandon path.
struct ImportAbandoned {
    std::string message;
};

// Between rows: the counters are shown and the event loop runs, at most
// once per ctx.yield_interval (or at once when forced); a pending Esc ends
// the import with "Import cancelled by user".
class RowYield {
public:
    explicit RowYield(ImportContext& ctx) : ctx_(ctx) {}
    void operator()(bool force = false);

private:
    ImportContext& ctx_;
    std::chrono::steady_clock::time_point last_{};
};

// A file test of the import frame: flag is set from detect(path); a file
// that cannot be read shows detect's message and gives -1.
int run_file_test(bool (*detect)(const std::string& path, std::string& error), const std::string& path, bool& flag,
                  Interaction& ui);

// An INSERT of the named columns of one table, bound by position.
class RowInserter {
public:
    RowInserter() = default;
    RowInserter(Database& db, const std::string& table, std::vector<std::string> columns);
    const std::vector<std::string>& columns() const { return columns_; }
    // values in the order of columns().
    void insert(const std::vector<Value>& values);

private:
    Statement statement_;
    std::vector<std::string> columns_;
};

// Readings stored before this import, by line and electrode positions.
// Each file reading at a position takes the next stored one there (in ID
// order), so a file with repeat readings matches its own earlier import
// one to one. A line's readings are read once, when first asked for.
class StoredReadings {
public:
    explicit StoredReadings(ImportContext& ctx);
    std::optional<long long> take(const std::string& line, double c1, double c2, double p1, double p2);
    // A survey of stated positions: the reading with the same four
    // electrodes in three dimensions. A measurement from one cable to
    // another shares its x with one along a cable, and is no repeat of it.
    std::optional<long long> take(const std::string& line, const StatedElectrodes& e);

private:
    using Position = std::tuple<double, double, double, double>;
    using StatedPosition = std::array<double, 12>;
    ImportContext& ctx_;
    std::map<std::string, std::map<Position, std::deque<long long>>> lines_;
    std::map<std::string, std::map<StatedPosition, std::deque<long long>>> stated_lines_;
};

class ImportRows;
enum class DuplicateAnswer;

// The IDs a reading at a position goes under: new ones; or, where the
// survey holds a reading there already and the duplicate prompt (record
// `number`) says replace, that reading's, with its block's unless other
// readings share it. Nothing when the prompt says skip (a skipped block is
// counted); Cancel ends the import.
struct ReadingIds {
    long long id = 0, block_id = 0;
};
std::optional<ReadingIds> place_reading(ImportContext& ctx, StoredReadings& stored, ImportRows& rows,
                                        const std::string& line, double c1, double c2, double p1, double p2,
                                        long number);

// The two halves of place_reading, for a reader whose prompt names the
// record in its own terms: the IDs of a reading new to the survey, and what
// the prompt's answer about the stored reading `existing` makes of it.
ReadingIds new_reading_ids(ImportRows& rows);
std::optional<ReadingIds> settle_duplicate(ImportContext& ctx, ImportRows& rows, long long existing,
                                           DuplicateAnswer answer);

// The survey-wide [Header Block Table] row: added as ID 1 when the table
// is empty, otherwise the first row is updated.
struct SurveyHeaderRow {
    std::string machine_eprom = " ";
    double survey_date = 0;
    std::string operator_id = " ";
    std::string transmitter_id = " ";
    std::string job_number = " ";
    std::string line = " ";
    long block_number = 0;
};
void write_survey_header_row(Database& db, const SurveyHeaderRow& row);

}  // namespace korvel
