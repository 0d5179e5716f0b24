#pragma once
// Surveys made on the home platform are Jet/ACE databases (.mdb, .accdb).
// The program opens one by converting it into a new survey file beside it:
// mdbtools reads the original (read-only: its bytes and time stamp stay as
// they were), every table, column and value goes through the table stream
// (table_stream.h) into the new file, and the new file then goes through
// the normal open procedure (validity check, upgrade, standing sets).

#include "database/engine.h"
#include "database/table_stream.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Interaction;

// Jet's column types, by the codes a table definition stores.
enum class JetType {
    yes_no = 0x01,
    byte = 0x02,
    integer = 0x03,
    long_integer = 0x04,
    currency = 0x05,
    single = 0x06,
    double_ = 0x07,
    date_time = 0x08,
    binary = 0x09,
    text = 0x0a,
    ole = 0x0b,
    memo = 0x0c,
    replication_id = 0x0f,
    decimal = 0x10,
    attachment = 0x12,
};

// The type a Jet column is declared with in the survey file, or nothing
// for a column that cannot be copied (OLE objects, attachments, fixed
// binary). Text keeps its width in characters (`text_characters`).
std::optional<std::string> survey_type_for(JetType type, int text_characters);
// Why a column of that type is left out, for the note.
std::string skipped_kind(JetType type);

// The value of a fixed-width Jet field from its stored bytes (little-endian,
// as the file holds them): whole numbers stay whole, Single keeps single
// precision, Currency its four decimals, a Date/Time is the day number
// since 1899-12-30 with the time as its fraction (as the program stores
// it), Yes/No the program's boolean (see jet_yes_no), a Replication ID
// its "{8-4-4-4-12}" text. Throws DbError when the width does not fit the type.
Value jet_fixed_value(JetType type, const unsigned char* bytes, std::size_t size);
Value jet_yes_no(bool yes);

// The tables of a Jet/ACE file read through mdbtools: user tables in the
// order of the file's catalog, system tables left out. Construction throws
// DbError when the file cannot be read as a Jet database; next_table and
// next_row throw when a page of it is damaged.
//
// mdbtools reads the file in a process of its own, so that a damaged file
// which crashes it or sends it round in circles ends as a DbError here.
// While that process has nothing new, `wait` is called about every 50 ms
// (a turn of the event loop); its false stops the reading (StreamStopped).
// A process silent for `silence_limit` seconds is taken as stuck.
class JetTableSource : public TableSource {
public:
    explicit JetTableSource(const std::string& path, std::function<bool()> wait = {},
                            double silence_limit = 20.0);
    ~JetTableSource() override;
    JetTableSource(const JetTableSource&) = delete;
    JetTableSource& operator=(const JetTableSource&) = delete;

    bool next_table(StreamTable& table) override;
    bool next_row(std::vector<Value>& values) override;
    std::vector<std::string> notes() const override { return notes_; }
    // How many user tables the file holds.
    std::size_t table_count() const;

    struct Impl;

private:
    Impl* impl_;
    std::vector<std::string> notes_;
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
// at each turn of the event loop (Esc). mdbtools silent for `silence_limit`
// seconds is taken as stuck on a damaged file. Nothing is shown to the user.
ConversionResult convert_jet_database(const std::string& jet_path, const std::string& target_path, Interaction& ui,
                                      const bool* stop = nullptr, double silence_limit = 20.0);

// The name suggested for the converted file: the original's folder and
// name with "-survey.mdb" ("D:\old\north.mdb" gives "D:\old\north-survey.mdb").
std::string suggested_survey_path(const std::string& jet_path);

// File > Open of a home-platform file: says what it is and offers the
// conversion; asks for the new file's name (the suggestion proposed); an
// existing file is replaced only after "The file ... already exists, overwrite?"
// (default No); converts with progress; shows the notes and any failure.
// The converted file's path, or nothing (declined, stopped or failed; no
// new file is left).
std::optional<std::string> offer_jet_conversion(Interaction& ui, const std::string& jet_path,
                                                const bool* stop = nullptr);

// The question after a converted file was refused by the open procedure
// (it is not a survey): keep it or not.
bool keep_refused_conversion(Interaction& ui, const std::string& converted_path);

// korvel-batch --convert=OLD.mdb NEW.mdb [--keep]: converts OLD into NEW
// (an existing NEW is left alone and nothing is converted), then opens NEW
// by the normal procedure. Exit statuses:
inline constexpr int kConvertedSurvey = 0;     // NEW is a survey and opened
inline constexpr int kConvertFailed = 1;       // nothing was converted, or NEW was refused and removed
inline constexpr int kConvertUsage = 2;        // a usage error
inline constexpr int kConvertedNotSurvey = 3;  // NEW was refused by the open procedure and kept (--keep)
int batch_convert(const std::string& jet_path, const std::string& target_path, bool keep, Interaction& ui,
                  std::FILE* out, std::FILE* err);
// The lines korvel-batch --help gives for it.
std::string batch_convert_usage();

// Message texts.
std::string jet_conversion_offer_text(const std::string& jet_path);
inline constexpr const char* kJetConversionTitle = "Convert Database";
inline constexpr const char* kJetConversionStopped = "The conversion was stopped. No new file was made.";

}  // namespace korvel
