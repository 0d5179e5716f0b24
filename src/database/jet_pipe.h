#pragma once
// The pipe between the reader program (korvel-jet-reader), which reads a
// Jet file through mdbtools, and the converter, which writes the survey
// file. The reader sends message after message, each opened by one letter:
//   'O' u32 tables                   the file opened, its count of user tables
//   'N' text                         a note (a column or table left out)
//   'T' text i64 u32 (text text)*    a table: name, expected rows, columns (name, declared type)
//   'R' value*                       a row: per column a tag (0 null, 1 whole, 2 real, 3 text) and the value
//   'E'                              the end of the table's rows
//   'D'                              the end of the file
//   'X' text                         the file cannot be read further (why)
// Numbers go in the machine's own byte order (both ends are the same
// machine); a text is its u32 length and its bytes.

#include "database/table_stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvel {

// Thrown by the writer when the converter has gone (the pipe is closed).
struct JetPipeClosed {};

// The reader program's end: messages buffered and written to `fd`.
class JetPipeWriter {
public:
    explicit JetPipeWriter(int fd);
    void opened(std::uint32_t tables);
    void note(const std::string& text);
    void table(const StreamTable& table);
    void row(const std::vector<Value>& values);
    void end_of_table();
    void done();
    void failed(const std::string& why);

private:
    void letter(char c) { buffer_.push_back(c); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i64(std::int64_t v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void text(const std::string& s);
    void raw(const void* p, std::size_t n);
    void flush();
    int fd_;
    std::vector<char> buffer_;
};

// The converter's end: the messages read back as a table stream. `fill`
// puts the next bytes into the buffer it is given and returns how many
// (at least one); it throws when none can come (the reader has gone, or
// the wait was stopped). A message that is not one of the protocol's
// throws DbError.
class JetPipeSource : public TableSource {
public:
    using Fill = std::function<std::size_t(char* buffer, std::size_t capacity)>;
    explicit JetPipeSource(Fill fill);

    // Reads the first message: the file's table count, or DbError with the
    // reader's reason why the file cannot be read.
    std::size_t open();
    bool next_table(StreamTable& table) override;
    bool next_row(std::vector<Value>& values) override;
    std::vector<std::string> notes() const override { return notes_; }

private:
    [[noreturn]] void unreadable(char letter) const;
    void get(void* p, std::size_t n);
    char letter();
    std::uint32_t u32();
    std::int64_t i64();
    double f64();
    std::string text();

    Fill fill_;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
    std::size_t at_ = 0, end_ = 0;
    std::size_t columns_ = 0;
    bool in_table_ = false;
    bool done_ = false;
    std::vector<std::string> notes_;
};

}  // namespace korvel
