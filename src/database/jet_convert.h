#pragma once
// Surveys made on the home platform are Jet/ACE databases (.mdb, .accdb).
// The program opens one by converting it into a new survey file beside it:
// the reader program korvel-jet-reader reads the original through mdbtools
// (read-only: its bytes and time stamp stay as they were) and sends every
// table, column and value through a pipe (jet_pipe.h) into the table stream
// (table_stream.h), which writes the new file; the new file then goes
// through the normal open procedure (validity check, upgrade, standing sets).
// File > Open's questions are in jet_open.h, korvel-batch --convert in
// batch_convert.h.

#include "database/table_stream.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class Interaction;

// The reader program's name, and where the running program finds it: in
// its own folder (never in the folder of a file being converted, nor on
// the search path). Empty when the running program's folder is unknown.
inline constexpr const char* kJetReaderProgram = "korvel-jet-reader";
std::string jet_reader_beside_program();

// The tables of a Jet/ACE file as the reader program sends them: user tables
// in the order of the file's catalog, system tables left out. Construction
// throws DbError when the reader cannot be started or the file cannot be
// read as a Jet database; next_table and next_row throw when a page of it is
// damaged.
//
// The reader is started as a program of its own (posix_spawn, the file's
// path one entry of its argument vector, no shell): whatever mdbtools does
// on a damaged file (crash, endless loop) ends there. While the reader has
// nothing new, `wait` is called about every 50 ms (a turn of the event loop);
// its false stops the reading (StreamStopped). A reader silent for
// `silence_limit` seconds is taken as stuck.
class JetTableSource : public TableSource {
public:
    JetTableSource(const std::string& path, const std::string& reader_program, std::function<bool()> wait = {},
                   double silence_limit = 20.0);
    ~JetTableSource() override;
    JetTableSource(const JetTableSource&) = delete;
    JetTableSource& operator=(const JetTableSource&) = delete;

    bool next_table(StreamTable& table) override;
    bool next_row(std::vector<Value>& values) override;
    std::vector<std::string> notes() const override;
    // How many user tables the file holds.
    std::size_t table_count() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

struct ConversionResult {
    enum class Status { converted, declined, stopped, failed };
    Status status = Status::failed;
    std::string path;                // the new survey file (converted)
    std::string message;             // the text shown for stopped / failed
    std::vector<std::string> notes;  // columns left out
    long long tables = 0;
    long long rows = 0;
};

// Converts the Jet file at `jet_path` into a new file at `target_path`
// (replacing a file there only once the whole copy is in). `stop` is polled
// at each turn of the event loop (Esc). A reader silent for `silence_limit`
// seconds is taken as stuck on a damaged file. The reader program is the
// one beside the running program unless `reader_program` names another.
// Nothing is shown to the user.
ConversionResult convert_jet_database(const std::string& jet_path, const std::string& target_path, Interaction& ui,
                                      const bool* stop = nullptr, double silence_limit = 20.0,
                                      const std::string& reader_program = jet_reader_beside_program());

// The name suggested for the converted file: the original's folder and
// name with "-survey.mdb" ("D:\old\north.mdb" gives "D:\old\north-survey.mdb").
std::string suggested_survey_path(const std::string& jet_path);

inline constexpr const char* kJetConversionStopped = "The conversion was stopped. No new file was made.";

}  // namespace korvel
