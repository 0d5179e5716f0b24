#pragma once
// Reading the text files the receivers and the program write, whichever line
// end they use. A TextFileReader is opened for one command and closed (or
// destroyed) before the command returns.
//
//   read_text_line(file)   the characters up to the next CR or CR LF, which is
//                          consumed and not returned; a lone LF stays in the line;
//                          empty at end of file
//   read_lf_line(file)     the characters up to the next LF (consumed); only
//                          printable characters 32–126 are kept, so CR, tabs and
//                          other bytes are dropped (tabs kept on request, for
//                          files whose fields they separate)
//   probe_line_ends(file)  1 when no CR is among the next 256 characters, else 0;
//                          the file is then back at its first character. Readers
//                          pick read_text_line (0) or read_lf_line (1) with it.
//
// Lines of any length are read through one buffer; nothing is read byte by
// byte from the operating system.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

class TextFileReader {
public:
    TextFileReader() = default;
    explicit TextFileReader(const std::string& path) { open(path); }
    ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;
    TextFileReader(TextFileReader&& other) noexcept;
    TextFileReader& operator=(TextFileReader&& other) noexcept;

    // False when the file cannot be opened for reading.
    bool open(const std::string& path);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // True when every character has been read.
    bool at_end();
    // Back to the first character.
    void rewind();
    // Offset of the next character from the start of the file.
    std::uint64_t position() const { return buffer_start_ + pos_; }
    std::uint64_t size() const;

    std::string read_text_line();
    std::string read_lf_line(bool keep_tabs = false);
    int probe_line_ends();

    // Raw access for readers of binary records: the next byte (-1 at the end),
    // and up to n bytes into dest (the count read).
    int get_byte();
    std::size_t read_bytes(char* dest, std::size_t n);

private:
    bool fill();  // false at end of file

    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
};

inline std::string read_text_line(TextFileReader& file) { return file.read_text_line(); }
inline std::string read_lf_line(TextFileReader& file) { return file.read_lf_line(); }
inline int probe_line_ends(TextFileReader& file) { return file.probe_line_ends(); }

// Every line of a small text file (header, transform, topography files),
// whichever of CR, LF or CR LF ends them; a last line without an end is
// kept. False when the file cannot be read.
bool read_all_lines(const std::string& path, std::vector<std::string>& lines);

// Why a file cannot be read, as the user is told: "That file does not
// exist", "That file is a folder", or the system's own reason.
std::string file_read_failure(const std::string& path);
// A data file a reader cannot open: "An error occurred reading data file"
// and, on its own line, file_read_failure.
std::string unreadable_data_file_message(const std::string& path);

// A write that failed, as the user is told: the command's own words, then
// the file and the system's reason ("... file /data/a.udt: Permission denied").
std::string write_failure_message(const std::string& words, const std::string& path,
                                  const std::string& reason);

// A small file written whole: into a temporary file beside it, renamed over
// it at the end, so a failure leaves the earlier file. False with the
// system's reason (strerror of the failing call) in error.
bool write_whole_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace korvel
