// Both ends of the pipe from the reader program to the converter.

#include "database/jet_pipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace korvel {

namespace {

// Rows go out in blocks of about this size: fewer writes, and the converter
// still hears from a reader that works through a large table.
constexpr std::size_t kFlushAt = 64 * 1024;

enum Tag : char { kNull = 0, kWhole = 1, kReal = 2, kText = 3 };

}  // namespace

// ---------------------------------------------------------------- the reader program's end

JetPipeWriter::JetPipeWriter(int fd) : fd_(fd) { buffer_.reserve(kFlushAt + 1024); }

void JetPipeWriter::text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
}

void JetPipeWriter::raw(const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    buffer_.insert(buffer_.end(), c, c + n);
}

void JetPipeWriter::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw JetPipeClosed{};
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void JetPipeWriter::opened(std::uint32_t tables) {
    letter('O');
    u32(tables);
    flush();
}

void JetPipeWriter::note(const std::string& s) {
    letter('N');
    text(s);
}

void JetPipeWriter::table(const StreamTable& t) {
    letter('T');
    text(t.name);
    i64(t.row_count);
    u32(static_cast<std::uint32_t>(t.columns.size()));
    for (const StreamColumn& c : t.columns) {
        text(c.name);
        text(c.declared_type);
    }
    flush();
}

void JetPipeWriter::row(const std::vector<Value>& values) {
    letter('R');
    for (const Value& v : values) {
        switch (v.type()) {
            case Value::Type::null: letter(kNull); break;
            case Value::Type::integer: letter(kWhole); i64(v.as_long()); break;
            case Value::Type::real: letter(kReal); f64(v.as_double()); break;
            case Value::Type::text: letter(kText); text(std::string(v.text_view())); break;
        }
    }
    if (buffer_.size() >= kFlushAt) flush();
}

void JetPipeWriter::end_of_table() {
    letter('E');
    flush();
}

void JetPipeWriter::done() {
    letter('D');
    flush();
}

void JetPipeWriter::failed(const std::string& why) {
    letter('X');
    text(why);
    flush();
}

// ---------------------------------------------------------------- the converter's end

JetPipeSource::JetPipeSource(Fill fill) : fill_(std::move(fill)) {}

void JetPipeSource::unreadable(char c) const {
    throw DbError(DbError::Kind::engine, "The reader of the file sent a message that is not one of its own (" +
                                             std::to_string(static_cast<unsigned char>(c)) + ")");
}

void JetPipeSource::get(void* p, std::size_t n) {
    char* to = static_cast<char*>(p);
    while (n > 0) {
        if (at_ == end_) {
            end_ = fill_(buffer_.data(), buffer_.size());
            at_ = 0;
            if (end_ == 0 || end_ > buffer_.size())
                throw DbError(DbError::Kind::engine, "The reader of the file stopped part way");
        }
        const std::size_t k = std::min(n, end_ - at_);
        std::memcpy(to, buffer_.data() + at_, k);
        at_ += k;
        to += k;
        n -= k;
    }
}

char JetPipeSource::letter() {
    char c;
    get(&c, 1);
    return c;
}

std::uint32_t JetPipeSource::u32() {
    std::uint32_t v;
    get(&v, sizeof v);
    return v;
}

std::int64_t JetPipeSource::i64() {
    std::int64_t v;
    get(&v, sizeof v);
    return v;
}

double JetPipeSource::f64() {
    double v;
    get(&v, sizeof v);
    return v;
}

std::string JetPipeSource::text() {
    std::string s(u32(), '\0');
    if (!s.empty()) get(s.data(), s.size());
    return s;
}

std::size_t JetPipeSource::open() {
    const char c = letter();
    if (c == 'X') throw DbError(DbError::Kind::engine, text());
    if (c != 'O') unreadable(c);
    return u32();
}

bool JetPipeSource::next_table(StreamTable& table) {
    while (in_table_) {  // rows the writer did not ask for
        std::vector<Value> skip;
        if (!next_row(skip)) break;
    }
    if (done_) return false;
    for (;;) {
        const char c = letter();
        if (c == 'N') {
            notes_.push_back(text());
        } else if (c == 'T') {
            table = StreamTable{};
            table.name = text();
            table.row_count = i64();
            const std::uint32_t n = u32();
            for (std::uint32_t i = 0; i < n; ++i) {
                StreamColumn col;
                col.name = text();
                col.declared_type = text();
                table.columns.push_back(std::move(col));
            }
            columns_ = n;
            in_table_ = true;
            return true;
        } else if (c == 'D') {
            done_ = true;
            return false;
        } else if (c == 'X') {
            throw DbError(DbError::Kind::engine, text());
        } else {
            unreadable(c);
        }
    }
}

bool JetPipeSource::next_row(std::vector<Value>& values) {
    if (!in_table_) return false;
    const char c = letter();
    if (c == 'E') {
        in_table_ = false;
        return false;
    }
    if (c == 'X') throw DbError(DbError::Kind::engine, text());
    if (c != 'R') unreadable(c);
    values.resize(columns_);
    for (std::size_t i = 0; i < columns_; ++i) {
        const char tag = letter();
        switch (tag) {
            case kNull: values[i] = Value(); break;
            case kWhole: values[i] = Value(static_cast<long long>(i64())); break;
            case kReal: values[i] = Value(f64()); break;
            case kText: values[i] = Value(text()); break;
            default: unreadable(tag);
        }
    }
    return true;
}

}  // namespace korvel
