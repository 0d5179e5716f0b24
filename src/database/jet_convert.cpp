// Conversion of a home-platform (Jet/ACE) database into a survey file.

#include "database/jet_convert.h"

#include "database/lifecycle.h"
#include "shell/interaction.h"
#include "shell/run_state.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// mdbtools' header pulls in glib; it stays inside this file.
#include <mdbtools.h>

namespace korvel {

namespace {

DbError damaged(const std::string& what) {
    return DbError(DbError::Kind::engine, what + ": the file is damaged");
}

std::uint64_t little_endian(const unsigned char* b, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[i];
    return v;
}

double as_double(const unsigned char* b) {
    const std::uint64_t bits = little_endian(b, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

float as_float(const unsigned char* b) {
    const auto bits = static_cast<std::uint32_t>(little_endian(b, 4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// ---------------------------------------------------------------- types and values

std::optional<std::string> survey_type_for(JetType type, int text_characters) {
    switch (type) {
        case JetType::yes_no: return "YESNO";
        case JetType::byte: return "BYTE";
        case JetType::integer: return "INTEGER";
        case JetType::long_integer: return "LONG";
        case JetType::currency: return "DOUBLE";
        case JetType::single: return "SINGLE";
        case JetType::double_: return "DOUBLE";
        case JetType::date_time: return "DATETIME";
        case JetType::text:
            return "TEXT(" + std::to_string(text_characters > 0 ? text_characters : 255) + ")";
        // Long text keeps the text affinity of its column: a declared MEMO
        // would turn a text of digits into a number.
        case JetType::memo: return "TEXT";
        case JetType::replication_id: return "TEXT(38)";
        case JetType::decimal: return "DOUBLE";
        case JetType::binary:
        case JetType::ole:
        case JetType::attachment: return std::nullopt;
    }
    return std::nullopt;
}

std::string skipped_kind(JetType type) {
    switch (type) {
        case JetType::ole: return "OLE objects";
        case JetType::attachment: return "attachments";
        case JetType::binary: return "binary data";
        default: return "data of an unknown kind (type " + std::to_string(static_cast<int>(type)) + ")";
    }
}

Value jet_yes_no(bool yes) { return Value(yes); }

Value jet_fixed_value(JetType type, const unsigned char* b, std::size_t size) {
    auto need = [&](std::size_t n) {
        if (size != n) throw damaged("A field of " + std::to_string(size) + " bytes where " + std::to_string(n) +
                                     " belong");
    };
    switch (type) {
        case JetType::byte: need(1); return Value(static_cast<long long>(b[0]));
        case JetType::integer:
            need(2);
            return Value(static_cast<long long>(static_cast<std::int16_t>(little_endian(b, 2))));
        case JetType::long_integer:
            need(4);
            return Value(static_cast<long long>(static_cast<std::int32_t>(little_endian(b, 4))));
        case JetType::currency: {
            need(8);
            // Ten-thousandths in a 64-bit whole number: the quotient is the
            // double nearest to the four-decimal amount.
            const auto units = static_cast<std::int64_t>(little_endian(b, 8));
            return Value(static_cast<double>(units) / 10000.0);
        }
        case JetType::single: need(4); return Value(static_cast<double>(as_float(b)));
        // Jet and the program count days alike (time runs forward from the
        // start of the day on either side of day 0): the number is the value.
        case JetType::double_:
        case JetType::date_time: need(8); return Value(as_double(b));
        case JetType::replication_id: {
            need(16);
            char text[40];
            std::snprintf(text, sizeof text,
                          "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3], b[2],
                          b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                          b[15]);
            return Value(std::string(text));
        }
        default: break;
    }
    throw DbError(DbError::Kind::engine,
                  "A Jet field of type " + std::to_string(static_cast<int>(type)) + " has no fixed width");
}

// ---------------------------------------------------------------- the Jet source

namespace {

// The reader of the file itself, through mdbtools. It runs in a child
// process (see JetTableSource): a damaged file can crash mdbtools or keep it
// going round in circles, and neither may reach the program.
class MdbReader {
public:
    struct Column {
        MdbColumn* column;
        JetType type;
    };
    MdbHandle* mdb = nullptr;
    std::vector<MdbCatalogEntry*> tables;
    std::size_t next = 0;
    MdbTableDef* table = nullptr;
    std::string table_name;
    std::vector<Column> columns;
    long long expected_rows = 0;
    long long rows = 0;
    std::vector<char> text;

    std::vector<std::string> notes;

    explicit MdbReader(const std::string& path);
    ~MdbReader() {
        if (table) mdb_free_tabledef(table);
        if (mdb) mdb_close(mdb);
    }
    MdbReader(const MdbReader&) = delete;
    MdbReader& operator=(const MdbReader&) = delete;
    bool next_table(StreamTable& out);
    bool next_row(std::vector<Value>& values);

    Value value_of(const Column& c) {
        MdbColumn* col = c.column;
        // A Yes/No field lives in the row's null mask: set is Yes.
        if (c.type == JetType::yes_no) return jet_yes_no(col->cur_value_len == 0);
        const int start = col->cur_value_start;
        const int size = col->cur_value_len;
        if (size == 0) return Value();
        if (start < 0 || size < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(size) > sizeof mdb->pg_buf)
            throw damaged("A field of the table " + table_name + " lies outside its page");
        unsigned char* at = mdb->pg_buf + start;
        switch (c.type) {
            case JetType::text: {
                // Up to three bytes of UTF-8 for each stored byte.
                text.assign(static_cast<std::size_t>(size) * 3 + 4, '\0');
                mdb_unicode2ascii(mdb, reinterpret_cast<char*>(at), static_cast<std::size_t>(size), text.data(),
                                  text.size());
                return Value(std::string(text.data(), strnlen(text.data(), text.size())));
            }
            case JetType::memo: {
                if (size < MDB_MEMO_OVERHEAD) return Value(std::string());
                // The text may run over several pages: room for all of it.
                const auto stored = static_cast<std::size_t>(mdb_get_int32(mdb->pg_buf, start) & 0x00ffffff);
                const std::size_t page = static_cast<std::size_t>(mdb->fmt->pg_size);
                mdb_set_bind_size(mdb, (stored > page ? stored : page) * 3 + 16);
                char* s = mdb_col_to_string(mdb, mdb->pg_buf, start, MDB_MEMO, size);
                Value v(std::string(s ? s : ""));
                g_free(s);
                return v;
            }
            case JetType::decimal: {
                char* s = mdb_numeric_to_string(mdb, start, col->col_scale, col->col_prec);
                Value v(s ? std::strtod(s, nullptr) : 0.0);
                g_free(s);
                return v;
            }
            default: return jet_fixed_value(c.type, at, static_cast<std::size_t>(size));
        }
    }
};

MdbReader::MdbReader(const std::string& path) {
    // MDB_NOFLAGS: the file is opened for reading only.
    mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
    if (!mdb) throw damaged("The file " + path + " cannot be read as a Jet database");
    if (!mdb_read_catalog(mdb, MDB_TABLE)) throw damaged("The table list of " + path + " cannot be read");
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry && entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) tables.push_back(entry);
    }
}

bool MdbReader::next_table(StreamTable& out) {
    MdbReader& m = *this;
    if (m.table) {
        mdb_free_tabledef(m.table);
        m.table = nullptr;
    }
    m.columns.clear();
    if (m.next >= m.tables.size()) return false;
    MdbCatalogEntry* entry = m.tables[m.next++];
    m.table_name = entry->object_name;
    m.table = mdb_read_table(entry);
    if (!m.table) throw damaged("The table " + m.table_name + " cannot be read");
    if (!mdb_read_columns(m.table)) throw damaged("The columns of the table " + m.table_name + " cannot be read");
    mdb_rewind_table(m.table);

    out = StreamTable{};
    out.name = m.table_name;
    // Jet 4 and later keep text widths in bytes of two-byte characters.
    const bool two_byte_text = m.mdb->f->jet_version != MDB_VER_JET3;
    for (unsigned int i = 0; i < m.table->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(m.table->columns, i));
        const auto type = static_cast<JetType>(col->col_type);
        const int characters = two_byte_text ? col->col_size / 2 : col->col_size;
        const auto declared = survey_type_for(type, characters);
        if (!declared) {
            m.notes.push_back("The column " + std::string(col->name) + " of the table " + m.table_name + " holds " +
                             skipped_kind(type) + " and was not copied.");
            continue;
        }
        m.columns.push_back({col, type});
        out.columns.push_back({col->name, *declared});
    }
    if (out.columns.empty())
        m.notes.push_back("The table " + m.table_name + " has no column that could be copied and was left out.");
    m.expected_rows = m.table->num_rows;
    m.rows = 0;
    out.row_count = m.expected_rows;
    return true;
}

bool MdbReader::next_row(std::vector<Value>& values) {
    MdbReader& m = *this;
    if (!m.table) return false;
    if (!mdb_fetch_row(m.table)) {
        // mdbtools passes over a page it cannot read: the rows it held are missing.
        if (m.rows < m.expected_rows)
            throw damaged("The table " + m.table_name + " gave " + std::to_string(m.rows) + " of its " +
                          std::to_string(m.expected_rows) + " rows");
        return false;
    }
    ++m.rows;
    values.resize(m.columns.size());
    for (std::size_t i = 0; i < m.columns.size(); ++i) values[i] = m.value_of(m.columns[i]);
    return true;
}

// ---------------------------------------------------------------- the reader's own process

// What the reader's process sends, message by message, each opened by one letter:
//   'O' u32 tables          the file opened, its table count
//   'N' text                a note (a column left out)
//   'T' text i64 u32 (text text)*   a table: name, expected rows, columns (name, declared type)
//   'R' value*              a row: per column a tag (0 null, 1 whole, 2 real, 3 text) and the value
//   'E'                     the end of the table's rows
//   'D'                     the end of the file
//   'X' text                the file cannot be read further (why)
class Sender {
public:
    explicit Sender(int fd) : fd_(fd) { buffer_.reserve(kFlushAt + 1024); }
    void letter(char c) { buffer_.push_back(c); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i64(std::int64_t v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        raw(s.data(), s.size());
    }
    void value(const Value& v) {
        switch (v.type()) {
            case Value::Type::null: letter(0); break;
            case Value::Type::integer: letter(1); i64(v.as_long()); break;
            case Value::Type::real: letter(2); f64(v.as_double()); break;
            case Value::Type::text: letter(3); text(std::string(v.text_view())); break;
        }
        if (buffer_.size() >= kFlushAt) flush();
    }
    void flush() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3);  // the converter has gone
            done += static_cast<std::size_t>(n);
        }
        buffer_.clear();
    }

private:
    static constexpr std::size_t kFlushAt = 64 * 1024;
    void raw(const void* p, std::size_t n) {
        const char* c = static_cast<const char*>(p);
        buffer_.insert(buffer_.end(), c, c + n);
    }
    int fd_;
    std::vector<char> buffer_;
};

// The body of the reader's process: the whole file into the pipe.
int serve_jet_file(const std::string& path, int fd) {
    Sender out(fd);
    try {
        MdbReader reader(path);
        out.letter('O');
        out.u32(static_cast<std::uint32_t>(reader.tables.size()));
        out.flush();
        StreamTable table;
        std::vector<Value> row;
        std::size_t noted = 0;
        while (reader.next_table(table)) {
            for (; noted < reader.notes.size(); ++noted) {
                out.letter('N');
                out.text(reader.notes[noted]);
            }
            out.letter('T');
            out.text(table.name);
            out.i64(table.row_count);
            out.u32(static_cast<std::uint32_t>(table.columns.size()));
            for (const StreamColumn& c : table.columns) {
                out.text(c.name);
                out.text(c.declared_type);
            }
            out.flush();
            while (reader.next_row(row)) {
                out.letter('R');
                for (const Value& v : row) out.value(v);
            }
            out.letter('E');
            out.flush();
        }
        out.letter('D');
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        out.letter('X');
        out.text(e.what());
        out.flush();
        return 1;
    }
}

}  // namespace

// The converter's end of the pipe.
struct JetTableSource::Impl {
    int fd = -1;
    pid_t pid = -1;
    std::function<bool()> wait;
    double silence_limit = 20.0;
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    std::size_t at = 0, end = 0;
    std::size_t tables = 0;
    std::size_t columns = 0;
    bool in_table = false;
    bool done = false;

    ~Impl() {
        if (fd >= 0) ::close(fd);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }
    }

    // The reader's process ended before the end of the file.
    [[noreturn]] void lost() {
        std::string how = "mdbtools stopped part way through the file";
        if (pid > 0) {
            int status = 0;
            pid_t r;
            while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
            if (r == pid) {
                pid = -1;
                if (WIFSIGNALED(status))
                    how = "mdbtools failed (signal " + std::to_string(WTERMSIG(status)) + ") on a part of the file";
            }
        }
        throw damaged(how);
    }

    void fill() {
        using clock = std::chrono::steady_clock;
        const auto since = clock::now();
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (ready > 0) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) lost();
                at = 0;
                end = static_cast<std::size_t>(n);
                return;
            }
            if (ready < 0 && errno != EINTR) lost();
            if (wait && !wait()) throw StreamStopped{};
            if (std::chrono::duration<double>(clock::now() - since).count() > silence_limit) {
                ::kill(pid, SIGKILL);
                throw damaged("mdbtools found no end in a part of the file");
            }
        }
    }
    void get(void* p, std::size_t n) {
        char* to = static_cast<char*>(p);
        while (n > 0) {
            if (at == end) fill();
            const std::size_t k = std::min(n, end - at);
            std::memcpy(to, buffer.data() + at, k);
            at += k;
            to += k;
            n -= k;
        }
    }
    char letter() {
        char c;
        get(&c, 1);
        return c;
    }
    std::uint32_t u32() {
        std::uint32_t v;
        get(&v, sizeof v);
        return v;
    }
    std::int64_t i64() {
        std::int64_t v;
        get(&v, sizeof v);
        return v;
    }
    double f64() {
        double v;
        get(&v, sizeof v);
        return v;
    }
    std::string text() {
        std::string s(u32(), '\0');
        if (!s.empty()) get(s.data(), s.size());
        return s;
    }
};

JetTableSource::JetTableSource(const std::string& path, std::function<bool()> wait, double silence_limit)
    : impl_(new Impl) {
    std::unique_ptr<Impl> guard(impl_);
    impl_->wait = std::move(wait);
    impl_->silence_limit = silence_limit;
    int fds[2];
    if (::pipe(fds) != 0) throw DbError(DbError::Kind::engine, std::string("pipe: ") + std::strerror(errno));
    // The file is read in a process of its own: whatever mdbtools does on a
    // damaged file (crash, endless loop) ends there, and the converter reports it.
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw DbError(DbError::Kind::engine, std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::close(fds[0]);
        // mdbtools' warnings on damaged pages are the converter's to report.
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, 2);
        ::_exit(serve_jet_file(path, fds[1]));
    }
    ::close(fds[1]);
    impl_->fd = fds[0];
    impl_->pid = pid;
    const char c = impl_->letter();
    if (c == 'X') throw DbError(DbError::Kind::engine, impl_->text());
    if (c != 'O') impl_->lost();
    impl_->tables = impl_->u32();
    guard.release();
}

JetTableSource::~JetTableSource() { delete impl_; }

std::size_t JetTableSource::table_count() const { return impl_->tables; }

bool JetTableSource::next_table(StreamTable& table) {
    Impl& m = *impl_;
    while (m.in_table) {  // rows the writer did not ask for
        std::vector<Value> skip;
        if (!next_row(skip)) break;
    }
    if (m.done) return false;
    for (;;) {
        const char c = m.letter();
        if (c == 'N') {
            notes_.push_back(m.text());
        } else if (c == 'T') {
            table = StreamTable{};
            table.name = m.text();
            table.row_count = m.i64();
            const std::uint32_t n = m.u32();
            for (std::uint32_t i = 0; i < n; ++i) {
                StreamColumn col;
                col.name = m.text();
                col.declared_type = m.text();
                table.columns.push_back(std::move(col));
            }
            m.columns = n;
            m.in_table = true;
            return true;
        } else if (c == 'D') {
            m.done = true;
            return false;
        } else if (c == 'X') {
            throw DbError(DbError::Kind::engine, m.text());
        } else {
            m.lost();
        }
    }
}

bool JetTableSource::next_row(std::vector<Value>& values) {
    Impl& m = *impl_;
    if (!m.in_table) return false;
    const char c = m.letter();
    if (c == 'E') {
        m.in_table = false;
        return false;
    }
    if (c == 'X') throw DbError(DbError::Kind::engine, m.text());
    if (c != 'R') m.lost();
    values.resize(m.columns);
    for (std::size_t i = 0; i < m.columns; ++i) {
        switch (m.letter()) {
            case 0: values[i] = Value(); break;
            case 1: values[i] = Value(static_cast<long long>(m.i64())); break;
            case 2: values[i] = Value(m.f64()); break;
            case 3: values[i] = Value(m.text()); break;
            default: m.lost();
        }
    }
    return true;
}

// ---------------------------------------------------------------- conversion

ConversionResult convert_jet_database(const std::string& jet_path, const std::string& target_path, Interaction& ui,
                                      const bool* stop, double silence_limit) {
    ConversionResult r;
    r.path = target_path;
    if (!Database::is_jet_file(jet_path)) {
        r.message = "The file " + jet_path + " is not a Microsoft Access (Jet/ACE) database.";
        return r;
    }
    try {
        // While the reader works on a slow part, the window keeps its turns and Esc is seen.
        JetTableSource source(jet_path, [&ui, stop] {
            ui.yield();
            return !(stop && *stop);
        }, silence_limit);
        const StreamResult s = write_table_stream(source, target_path, ui, stop, "Converting");
        r.notes = s.notes;
        r.tables = s.tables;
        r.rows = s.rows;
        switch (s.status) {
            case StreamResult::Status::done: r.status = ConversionResult::Status::converted; break;
            case StreamResult::Status::stopped:
                r.status = ConversionResult::Status::stopped;
                r.message = kJetConversionStopped;
                break;
            case StreamResult::Status::failed:
                r.message = "The file " + jet_path + " could not be converted: " + s.error +
                            ". No new file was made.";
                break;
        }
    } catch (const StreamStopped&) {
        r.status = ConversionResult::Status::stopped;
        r.message = kJetConversionStopped;
    } catch (const DbError& e) {
        r.message = "The file " + jet_path + " could not be converted: " + e.what() + ". No new file was made.";
    }
    return r;
}

std::string suggested_survey_path(const std::string& jet_path) {
    const std::size_t sep = jet_path.find_last_of("/\\");
    const std::size_t dot = jet_path.rfind('.');
    const bool has_extension = dot != std::string::npos && (sep == std::string::npos || dot > sep);
    return (has_extension ? jet_path.substr(0, dot) : jet_path) + "-survey.mdb";
}

std::string jet_conversion_offer_text(const std::string& jet_path) {
    return "The file " + jet_path +
           " is a Microsoft Access (Jet/ACE) database. This program keeps each survey in its own database "
           "format; the file can be converted into a new survey file, and is itself not changed. Convert it now?";
}

std::optional<std::string> offer_jet_conversion(Interaction& ui, const std::string& jet_path, const bool* stop) {
    namespace fs = std::filesystem;
    if (ui.ask_yes_no(jet_conversion_offer_text(jet_path), kJetConversionTitle) != Answer::yes) return std::nullopt;

    const std::string suggested = suggested_survey_path(jet_path);
    const std::size_t sep = suggested.find_last_of("/\\");
    FileRequest request;
    request.title = "Enter Name of the New Survey File";
    request.filter = "Database Files (*.mdb)|*.mdb|All files (*.*)|*.*";
    request.initial_folder = sep == std::string::npos ? "." : suggested.substr(0, sep);
    request.file_name = sep == std::string::npos ? suggested : suggested.substr(sep + 1);
    request.default_extension = "mdb";
    request.for_saving = true;
    const auto chosen = ui.choose_files(request);
    if (chosen.empty() || chosen.front().empty()) return std::nullopt;
    std::string target = chosen.front();
    // The program opens survey files by their .mdb extension.
    const std::size_t dot = target.rfind('.');
    std::string extension = dot == std::string::npos ? "" : target.substr(dot);
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (extension != ".mdb") target += ".mdb";

    std::error_code ec;
    if (fs::exists(target, ec)) {
        if (fs::equivalent(target, jet_path, ec)) {
            ui.message("The new survey file cannot be the file being converted.");
            return std::nullopt;
        }
        if (ui.ask_overwrite("That file already exists, do you wish to overwrite?") != Answer::yes)
            return std::nullopt;
    }

    ui.set_busy(true);
    const ConversionResult r = convert_jet_database(jet_path, target, ui, stop);
    ui.set_busy(false);
    if (r.status != ConversionResult::Status::converted) {
        ui.message(r.message, kJetConversionTitle);
        return std::nullopt;
    }
    if (!r.notes.empty()) {
        std::string text = "The file was converted into " + target + ". Left out:";
        for (const std::string& note : r.notes) text += "\n" + note;
        ui.message(text, kJetConversionTitle);
    }
    return target;
}

bool keep_refused_conversion(Interaction& ui, const std::string& converted_path) {
    if (ui.ask_yes_no("The converted file " + converted_path + " is not a survey database. Keep it?",
                      kJetConversionTitle) == Answer::yes)
        return true;
    std::error_code ec;
    std::filesystem::remove(converted_path, ec);
    return false;
}

int batch_convert(const std::string& jet_path, const std::string& target_path, bool keep, Interaction& ui,
                  std::FILE* out, std::FILE* err) {
    std::error_code ec;
    if (std::filesystem::exists(target_path, ec)) {
        std::fprintf(err, "korvel-batch: %s exists already; nothing was converted\n", target_path.c_str());
        return kConvertFailed;
    }
    const ConversionResult r = convert_jet_database(jet_path, target_path, ui);
    if (r.status != ConversionResult::Status::converted) {
        std::fprintf(err, "korvel-batch: %s\n", r.message.c_str());
        return kConvertFailed;
    }
    for (const std::string& note : r.notes) std::fprintf(err, "korvel-batch: %s\n", note.c_str());
    std::fprintf(out, "Converted %s into %s: %lld tables, %lld rows\n", jet_path.c_str(), target_path.c_str(),
                 r.tables, r.rows);

    // The new file is opened like any survey: validity check, upgrade, standing sets.
    SurveyDatabase sdb;
    RunState run;
    run.database_path = target_path;
    if (open_database(sdb, run, ui) == 0) {
        close_database(sdb, run, ui);
        return kConvertedSurvey;
    }
    if (keep) {
        std::fprintf(err, "korvel-batch: %s is not a survey database; kept as asked\n", target_path.c_str());
        return kConvertedNotSurvey;
    }
    std::filesystem::remove(target_path, ec);
    std::fprintf(err, "korvel-batch: %s is not a survey database; removed\n", target_path.c_str());
    return kConvertFailed;
}

std::string batch_convert_usage() {
    return "\nConverting a Microsoft Access (Jet/ACE) survey:\n"
           "  korvel-batch --convert=OLD.mdb NEW.mdb [--keep]\n"
           "      copies every table of OLD (read only, never changed) into the new\n"
           "      survey file NEW (which must not exist yet), then opens NEW as a survey.\n"
           "      --keep keeps NEW when it turns out not to be a survey database.\n"
           "      Exit status: 0 NEW is a survey, 1 failed (no NEW left), 2 usage error,\n"
           "      3 NEW is not a survey and was kept (--keep).\n";
}

}  // namespace korvel
