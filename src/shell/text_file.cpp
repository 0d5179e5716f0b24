/*
 * Reads files through one 64 KiB buffer that read() fills from a raw descriptor. fill() refills
 * the buffer only when every byte in it is consumed, and it moves buffer_start_ on by the bytes
 * passed, so position() stays a file offset. The line readers, get_byte and read_bytes all take
 * their bytes through fill(), so calls to them can be mixed on one file. rewind() resets the
 * buffer together with the descriptor. The free functions read whole small files, phrase read and
 * write failures for the user, and replace a file through a temporary copy.
 */
#include "shell/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace korvel {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

TextFileReader::~TextFileReader() { close(); }

// The moved-from reader is left with descriptor -1, so its destructor closes nothing and the
// descriptor is closed once.
TextFileReader::TextFileReader(TextFileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      pos_(other.pos_),
      len_(other.len_),
      buffer_start_(other.buffer_start_) {}

TextFileReader& TextFileReader::operator=(TextFileReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        pos_ = other.pos_;
        len_ = other.len_;
        buffer_start_ = other.buffer_start_;
    }
    return *this;
}

bool TextFileReader::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st {};
    // A folder opens read-only without error, so the fstat check is what refuses it.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        close();
        return false;
    }
    buffer_.resize(kBufferSize);
    pos_ = len_ = 0;
    buffer_start_ = 0;
    return true;
}

void TextFileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pos_ = len_ = 0;
    buffer_start_ = 0;
}

std::uint64_t TextFileReader::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool TextFileReader::fill() {
    if (pos_ < len_) return true;
    if (fd_ < 0) return false;
    // This point is reached only when the buffer is used up. The bytes just consumed move the
    // buffer's file offset on, and the buffer is then refilled from its start. A read cut short by
    // a signal is retried; an error and the end of file both report false.
    buffer_start_ += len_;
    pos_ = len_ = 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        len_ = static_cast<std::size_t>(got);
        return true;
    }
}

bool TextFileReader::at_end() { return !fill(); }

void TextFileReader::rewind() {
    if (fd_ < 0) return;
    ::lseek(fd_, 0, SEEK_SET);
    pos_ = len_ = 0;
    buffer_start_ = 0;
}

std::string TextFileReader::read_text_line() {
    std::string line;
    while (fill()) {
        const char* begin = buffer_.data() + pos_;
        const std::size_t avail = len_ - pos_;
        // A line longer than the buffer is built from several buffers: when no CR is found, the
        // whole rest is appended and the next buffer is read.
        const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', avail));
        if (cr == nullptr) {
            line.append(begin, avail);
            pos_ = len_;
            continue;
        }
        line.append(begin, static_cast<std::size_t>(cr - begin));
        pos_ += static_cast<std::size_t>(cr - begin) + 1;
        // The LF of a CR LF pair may sit in the next buffer.
        if (fill() && buffer_[pos_] == '\n') ++pos_;
        break;
    }
    return line;
}

std::string TextFileReader::read_lf_line(bool keep_tabs) {
    std::string line;
    while (fill()) {
        const char* begin = buffer_.data() + pos_;
        const std::size_t avail = len_ - pos_;
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', avail));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - begin) : avail;
        for (std::size_t i = 0; i < take; ++i) {
            const auto c = static_cast<unsigned char>(begin[i]);
            // A CR before the LF, bytes above 126 and control characters are dropped, so
            // "a\tb\r\n" gives "ab", or "a\tb" with keep_tabs.
            if ((c >= 32 && c <= 126) || (keep_tabs && c == '\t')) line.push_back(static_cast<char>(c));
        }
        pos_ += take;
        // Without an LF, the buffer is used up and reading goes on into the next one; at end of
        // file, the text read so far is returned.
        if (lf) {
            ++pos_;
            break;
        }
    }
    return line;
}

int TextFileReader::probe_line_ends() {
    bool found_cr = false;
    for (int i = 0; i < 256; ++i) {
        const int c = get_byte();
        if (c < 0) break;
        if (c == '\r') {
            found_cr = true;
            break;
        }
    }
    // The bytes examined are given back: the next read starts at the first byte of the file, not
    // where the reader stood before the probe.
    rewind();
    return found_cr ? 0 : 1;
}

int TextFileReader::get_byte() {
    if (!fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
}

std::size_t TextFileReader::read_bytes(char* dest, std::size_t n) {
    std::size_t done = 0;
    while (done < n && fill()) {
        const std::size_t take = std::min(n - done, len_ - pos_);
        std::memcpy(dest + done, buffer_.data() + pos_, take);
        pos_ += take;
        done += take;
    }
    return done;
}

bool read_all_lines(const std::string& path, std::vector<std::string>& lines) {
    TextFileReader file;
    if (!file.open(path)) return false;
    std::string line;
    bool pending_cr = false;
    while (!file.at_end()) {
        const int c = file.get_byte();
        if (c < 0) break;
        // Bytes come one at a time from the buffer, so a CR LF split across two buffers is still
        // one line end, because an LF right after a CR is skipped. "a\r\n\nb" gives "a", "" and
        // "b".
        if (pending_cr) {
            pending_cr = false;
            if (c == '\n') continue;
        }
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            pending_cr = (c == '\r');
        } else {
            line += static_cast<char>(c);
        }
    }
    // A file that ends with a line end adds no trailing empty line.
    if (!line.empty()) lines.push_back(line);
    return true;
}

std::string file_read_failure(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return "That file does not exist";
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "That file is a folder";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "The file could not be read";
}

std::string unreadable_data_file_message(const std::string& path) {
    return "An error occurred reading data file\n" + file_read_failure(path);
}

std::string write_failure_message(const std::string& words, const std::string& path,
                                  const std::string& reason) {
    return words + " " + path + ": " + (reason.empty() ? std::string("the file could not be written") : reason);
}

bool write_whole_file(const std::string& path, const std::string& text, std::string& error) {
    const std::string temp = path + ".writing";
    // The text goes to the path plus ".writing" first; the 0666 mode is narrowed by the process
    // umask.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped; a
        // signal interrupt is retried.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // A failing close can report a write error, so it is checked before the file is put in place;
    // each failure removes the temporary file.
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // rename() replaces an existing file at the path in one step, so readers see either the old
    // text or the whole new text.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace korvel
