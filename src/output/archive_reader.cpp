// A survey built from an archive file: the header section through the
// header file reader, the readings from the data rows.
#include "output/archive.h"

#include "database/server_address.h"
#include "database/engine.h"
#include "database/header_file.h"
#include "database/lifecycle.h"
#include "database/line_store.h"
#include "database/schema.h"
#include "database/statement_yield.h"
#include "database/survey_header_store.h"
#include "database/window_ordinates.h"
#include "database/threshold_store.h"
#include "import/import_store.h"
#include "processing/geometry.h"
#include "shell/date_time.h"
#include "shell/interaction.h"
#include "shell/keep_alive.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_file.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace korvel {

namespace {

constexpr const char* kEndOfHeader = "! End of Survey Header       !";

class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The archive's rows one at a time: a large archive is never held whole.
class ArchiveLines {
public:
    explicit ArchiveLines(const std::string& path) : in_(path, std::ios::binary) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        size_ = ec ? 0 : static_cast<long long>(size);
    }
    bool is_open() const { return in_.is_open(); }
    bool next(std::string& l) {
        if (!std::getline(in_, l)) return false;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return true;
    }
    long long size() const { return size_; }
    long long position() {
        const auto at = in_.tellg();
        return at < 0 ? size_ : static_cast<long long>(at);
    }

private:
    std::ifstream in_;
    long long size_ = 0;
};

// Esc seen while the survey is built.
struct BuildCancelled {};

// Counts the archive read in the status bar and turns the event loop every
// interval of work; Esc (stop) ends the build.
class BuildPace {
public:
    BuildPace(Interaction& ui, ArchiveLines& in, const bool* stop, std::chrono::milliseconds interval)
        : ui_(ui), in_(in), stop_(stop), turns_(ui, kCaption, in.size() / 1024, interval) {
        turns_.show(0);
    }
    ~BuildPace() { ui_.progress(0, 0, ""); }
    BuildPace(const BuildPace&) = delete;
    BuildPace& operator=(const BuildPace&) = delete;
    void row() {
        // Where the file stands is asked only when a turn is due.
        if ((++rows_ & 15) != 0 || !turns_.due()) return;
        if (turns_(std::min(in_.position() / 1024, turns_.total())) && stop_ && *stop_) throw BuildCancelled{};
    }

private:
    static constexpr const char* kCaption = "Building the survey from the archive (kB)";
    Interaction& ui_;
    ArchiveLines& in_;
    const bool* stop_;
    CountedTurns turns_;
    unsigned rows_ = 0;
};

// The statuses the reader keeps, and the field mask each gives.
std::optional<std::string> field_mask_of(const std::string& status) {
    if (status == "FLAG" || status == "USEF") return "SKPF";
    if (status == "SKIP" || status == "RAW") return "RAW";
    return std::nullopt;
}

bool is_summary(const std::string& second) {
    return second == "MIN" || second == "MAX" || second == "AVG" || second == "MED" || second == "SE" ||
           second == "SDEV";
}

// Rows added through one prepared statement per table and column set.
class Inserter {
public:
    explicit Inserter(Database& db) : db_(db) {}
    void operator()(const std::string& table, const std::vector<std::pair<std::string, Value>>& values) {
        std::string key = table;
        for (const auto& v : values) key += "|" + v.first;
        auto it = statements_.find(key);
        if (it == statements_.end()) {
            std::string names, marks;
            for (const auto& v : values) {
                names += (names.empty() ? "" : ", ") + ("[" + v.first + "]");
                marks += marks.empty() ? "?" : ", ?";
            }
            it = statements_.emplace(key, db_.prepare("INSERT INTO [" + table + "] (" + names + ") VALUES (" + marks + ")")).first;
        }
        Statement& st = it->second;
        st.reset(true);
        int i = 1;
        for (const auto& v : values) st.bind(i++, v.second);
        st.execute();
    }

    // The same with a fixed column set named by the caller's slot number:
    // no key is built per row.
    void operator()(std::size_t slot, const std::string& table, const std::vector<std::pair<std::string, Value>>& values) {
        if (slot >= by_slot_.size()) by_slot_.resize(slot + 1);
        std::optional<Statement>& st = by_slot_[slot];
        if (!st) {
            std::string names, marks;
            for (const auto& v : values) {
                names += (names.empty() ? "" : ", ") + ("[" + v.first + "]");
                marks += marks.empty() ? "?" : ", ?";
            }
            st = db_.prepare("INSERT INTO [" + table + "] (" + names + ") VALUES (" + marks + ")");
        }
        st->reset(true);
        int i = 1;
        for (const auto& v : values) st->bind(i++, v.second);
        st->execute();
    }

private:
    Database& db_;
    std::map<std::string, Statement> statements_;
    std::vector<std::optional<Statement>> by_slot_;
};

// The stored columns of an exact archive, resolved on its first row: where
// each sits in the row, its type, and one insert per table.
struct ExactColumns {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    struct Column {
        std::size_t field;
        ColumnType type;
    };
    std::vector<Column> reading, mask, block_row, header_row;
    std::size_t id = none, line = none, plot = none, level = none, current = none, when = none, voltage = none,
                block = none, base_frequency = none, c1 = none, c2 = none, p1 = none, p2 = none;
    std::size_t block_id = none, block_line = none, header_id = none;
    std::optional<Statement> insert_reading, insert_mask, insert_block, insert_header;
    // The block and header rows already added, by their keys.
    std::set<std::pair<std::string, std::string>> blocks_added;
    std::set<std::string> headers_added;
};

// Where a reading's block row lies: the lowest current electrode (the pole
// of a pole-dipole array; the lower potential electrode of a gradient
// array, as the receiver files place their blocks) and the lowest
// potential electrode.
std::pair<double, double> block_locations(ArrayType array, double c1, double c2, double p1, double p2) {
    const double rx = std::min(p1, p2);
    if (array == ArrayType::pole_dipole) return {c1, rx};
    if (array == ArrayType::gradient) return {rx, rx};
    return {std::min(c1, c2), rx};
}

// A value for a column from the archive's text: numbers for numeric
// columns, text otherwise; empty is null.
Value column_value(const std::string& text, ColumnType type) {
    if (text.empty()) return Value();
    switch (type) {
        case ColumnType::integer_long:
        case ColumnType::integer_short: {
            double v = 0;
            if (!parse_number(text, v)) throw ArchiveError("not a number: " + text);
            return Value(static_cast<long long>(v));
        }
        case ColumnType::single:
        case ColumnType::double_:
        case ColumnType::datetime: {
            double v = 0;
            if (!parse_number(text, v)) throw ArchiveError("not a number: " + text);
            return Value(v);
        }
        default: return Value(text);
    }
}

struct Reader {
    Database& db;
    Inserter& insert_row;
    const HeaderFileData& data;
    std::string version;
    std::map<std::string, ColumnType> reading_types, mask_types, block_types, header_types;
    long next = 0;
    double voltage_sum = 0;

    // The block rows every reading gets, numbered like the reading: its own
    // base frequency (time domain: its time base) and where it was read.
    struct BlockValues {
        double current = 0, when = 0, voltage = 0, base_frequency = 0, tx = 0, rx = 0;
        long block = 0;
    };
    // A window timing row: ",TIMING,id,window,start,width".
    void window_timing(const std::vector<std::string>& f) {
        double v[4] = {};
        for (std::size_t i = 0; i < 4; ++i)
            if (f.size() <= i + 2 || !parse_number(trim_text(f[i + 2]), v[i]))
                throw ArchiveError("a window timing row without its four numbers");
        if (!db.table_exists(kWindowTimingTable))
            throw ArchiveError("window timings in the archive of a survey without stated electrode positions");
        insert_row(kWindowTimingTable, {{"ID", Value(std::llround(v[0]))},
                                        {"Window", Value(std::llround(v[1]))},
                                        {"Start", Value(v[2])},
                                        {"Width", Value(v[3])}});
    }

    void add_block_rows(long id, const std::string& line, const BlockValues& b) {
        const double voltage = b.voltage;
        voltage_sum += voltage;
        const SurveyHeader& h = data.header;
        auto nullable = [](double v) { return is_null_value(v) ? Value() : Value(v); };
        insert_row(0, "Readings Block Table",
                   {{"HeaderID", Value(id)}, {"ID", Value(id)}, {"JobNumber", Value(blank_safe_text(h.job_number))},
                    {"ReadingDateTime", Value(b.when)}, {"SurveyLine", Value(line)}, {"ReadingVoltage", Value(voltage)},
                    {"TransmitterLocation", nullable(b.tx)}, {"ReceiverLocation", nullable(b.rx)},
                    {"BaseFrequency", nullable(b.base_frequency)}, {"BlockNumber", Value(b.block)},
                    {"TransmitterCurrent", Value(b.current)}});
        const long block = b.block;
        insert_row(1, "Header Block Table",
                   {{"ID", Value(id)}, {"SurveyDateTime", Value(h.start_date)},
                    {"MachineEPROM", Value(blank_safe_text(h.rx_eprom))}, {"SurveyVoltage", Value(voltage_sum / static_cast<double>(next))},
                    {"Operator", Value(blank_safe_text(h.operator_name))}, {"TransmitterID", Value(blank_safe_text(h.tx_serial))},
                    {"JobNumber", Value(blank_safe_text(h.job_number))}, {"SurveyLine", Value(line)}, {"Spread", Value(0)},
                    {"BlockNumber", Value(block)}});
    }

    // Resolves the stored columns on the first row (adding any the tables
    // lack, typed by that row's value) and prepares their inserts.
    void resolve(const std::vector<std::string>& names, const std::vector<std::string>& f, ExactColumns& c) {
        std::string reading_names, reading_marks, mask_names, mask_marks, block_names, block_marks, header_names,
            header_marks;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& n = names[i];
            if (n.rfind("R.", 0) == 0) {
                const std::string col = n.substr(2), up = to_upper(col);
                auto t = reading_types.find(up);
                if (t == reading_types.end()) {
                    double probe = 0;
                    const bool numeric = i >= f.size() || f[i].empty() || parse_number(f[i], probe);
                    db.execute("ALTER TABLE [Readings Data Table] ADD COLUMN [" + col + "] " + (numeric ? "DOUBLE" : "TEXT(64)"));
                    t = reading_types.emplace(up, numeric ? ColumnType::double_ : ColumnType::text).first;
                }
                c.reading.push_back({i, t->second});
                reading_names += (reading_names.empty() ? "[" : ", [") + col + "]";
                reading_marks += reading_marks.empty() ? "?" : ", ?";
                if (up == "ID") c.id = i;
                if (up == "SURVEYLINE") c.line = i;
                if (up == "PLOTPOINT") c.plot = i;
                if (up == "NLEVEL") c.level = i;
                if (up == "TRANSMITTERCURRENT") c.current = i;
                if (up == "READINGDATETIME") c.when = i;
                if (up == "READINGVOLTAGE") c.voltage = i;
                if (up == "BLOCKNUMBER") c.block = i;
                if (up == "BASEFREQUENCY") c.base_frequency = i;
                if (up == "C1") c.c1 = i;
                if (up == "C2") c.c2 = i;
                if (up == "P1") c.p1 = i;
                if (up == "P2") c.p2 = i;
            } else if (n.rfind("F.", 0) == 0) {
                const std::string col = n.substr(2);
                auto t = mask_types.find(to_upper(col));
                if (t == mask_types.end()) continue;
                c.mask.push_back({i, t->second});
                mask_names += ", [" + col + "]";
                mask_marks += ", ?";
            } else if (n.rfind("B.", 0) == 0 || n.rfind("H.", 0) == 0) {
                const bool block_column = n[0] == 'B';
                const std::string col = n.substr(2), up = to_upper(col);
                const auto& types = block_column ? block_types : header_types;
                auto t = types.find(up);
                if (t == types.end()) continue;
                (block_column ? c.block_row : c.header_row).push_back({i, t->second});
                std::string& names_of = block_column ? block_names : header_names;
                std::string& marks_of = block_column ? block_marks : header_marks;
                names_of += (names_of.empty() ? "[" : ", [") + col + "]";
                marks_of += marks_of.empty() ? "?" : ", ?";
                if (block_column && up == "ID") c.block_id = i;
                if (block_column && up == "SURVEYLINE") c.block_line = i;
                if (!block_column && up == "ID") c.header_id = i;
            }
        }
        if (c.block_id != ExactColumns::none)
            c.insert_block = db.prepare("INSERT INTO [Readings Block Table] (" + block_names + ") VALUES (" +
                                        block_marks + ")");
        if (c.header_id != ExactColumns::none)
            c.insert_header = db.prepare("INSERT INTO [Header Block Table] (" + header_names + ") VALUES (" +
                                         header_marks + ")");
        c.insert_reading = db.prepare("INSERT INTO [Readings Data Table] (" + reading_names + ") VALUES (" +
                                      reading_marks + ")");
        if (!c.mask.empty())
            c.insert_mask = db.prepare("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel" + mask_names +
                                       ") VALUES (?, ?, ?, ?" + mask_marks + ")");
    }

    // A whole row of the stored columns through the prepared inserts.
    void exact_row_fast(ExactColumns& c, const std::vector<std::string>& f) {
        auto value = [&](std::size_t field, ColumnType type) { return column_value(f[field], type); };
        if (c.id == ExactColumns::none || f[c.id].empty()) throw ArchiveError("a reading without its ID");
        Statement& r = *c.insert_reading;
        r.reset(true);
        int k = 1;
        Value id, line, plot, level;
        for (const auto& col : c.reading) {
            Value v = value(col.field, col.type);
            if (col.field == c.id) id = v;
            if (col.field == c.line) line = Value(v.as_text());
            if (col.field == c.plot) plot = v;
            if (col.field == c.level) level = v;
            r.bind(k++, v);
        }
        r.execute();
        if (c.insert_mask) {
            Statement& m = *c.insert_mask;
            m.reset(true);
            m.bind(1, id).bind(2, line.is_null() ? Value(std::string()) : line).bind(3, plot).bind(4, level);
            k = 5;
            for (const auto& col : c.mask) m.bind(k++, value(col.field, col.type));
            m.execute();
        }
        ++next;
    }

    // The block row and header row a reading names, each added once: the
    // blocks of the survey the archive was written from.
    void exact_blocks(ExactColumns& c, const std::vector<std::string>& f) {
        if (c.insert_block && !f[c.block_id].empty()) {
            const std::string line = c.block_line == ExactColumns::none ? "" : f[c.block_line];
            if (c.blocks_added.insert({f[c.block_id], line}).second) {
                Statement& b = *c.insert_block;
                b.reset(true);
                int k = 1;
                for (const auto& col : c.block_row) b.bind(k++, column_value(f[col.field], col.type));
                b.execute();
            }
        }
        if (c.insert_header && !f[c.header_id].empty() && c.headers_added.insert(f[c.header_id]).second) {
            Statement& h = *c.insert_header;
            h.reset(true);
            int k = 1;
            for (const auto& col : c.header_row) h.bind(k++, column_value(f[col.field], col.type));
            h.execute();
        }
    }
};

}  // namespace

std::optional<double> archive_date_time(const std::string& date, const std::string& time) {
    auto parts = [](const std::string& text, char separator) {
        std::vector<std::string> out;
        std::string part;
        for (char c : trim_text(text) + separator) {
            if (c == separator) {
                out.push_back(part);
                part.clear();
            } else if (c >= '0' && c <= '9') {
                part += c;
            } else {
                return std::vector<std::string>{};
            }
        }
        return out;
    };
    const std::vector<std::string> d = parts(date, '-');
    if (d.size() != 3 || d[0].empty() || d[1].empty() || d[2].empty() || d[0].size() > 4 || d[1].size() > 2 ||
        d[2].size() > 2)
        return std::nullopt;
    int year = std::stoi(d[0]);
    // Two-digit years as the program reads them everywhere: 00-29 are
    // 2000-2029, 30-99 are 1930-1999.
    if (d[0].size() <= 2) year += year < 30 ? 2000 : 1900;
    int hour = 0, minute = 0, second = 0;
    if (!trim_text(time).empty()) {
        const std::vector<std::string> t = parts(time, '-');
        if (t.size() != 3 || t[0].empty() || t[1].empty() || t[2].empty() || t[0].size() > 2 || t[1].size() > 2 ||
            t[2].size() > 2)
            return std::nullopt;
        hour = std::stoi(t[0]);
        minute = std::stoi(t[1]);
        second = std::stoi(t[2]);
    }
    return make_day_number(year, std::stoi(d[1]), std::stoi(d[2]), hour, minute, second);
}

namespace {

// A survey whose build did not finish: the file, or the server's schema.
void discard_survey(const std::string& database_path) {
    try {
        Database::remove_survey(database_path);
    } catch (const std::exception&) {
        // What could not be removed is said by the next open of it.
    }
}

}  // namespace

int build_survey_from_archive(const std::string& archive_path, const std::string& database_path, Interaction& ui,
                              const std::string& version_text, const bool* stop,
                              std::chrono::milliseconds yield_interval) {
    ArchiveLines in(archive_path);
    if (!in.is_open()) {
        ui.message("The specified archive file does not exist");
        return -1;
    }
    std::vector<std::string> header_lines;
    std::string text;
    bool header_ended = false;
    while (!header_ended && in.next(text)) {
        header_ended = text == kEndOfHeader;
        header_lines.push_back(text);
    }
    // The banner (when there is one), the names, the units: at least three rows follow.
    std::vector<std::string> after;
    while (after.size() < 3 && in.next(text)) after.push_back(text);
    if (!header_ended || after.size() < 3) {
        ui.message("The specified archive file does not contain survey data");
        return -1;
    }
    HeaderFileData data;
    std::string version;
    if (parse_header_lines(header_lines, data, version) <= 9) {
        ui.message("Could not read survey header data from file");
        return -1;
    }
    const std::string data_type = trim_text(data.header.data_type);
    const std::string array_type = trim_text(data.header.array_type);
    const bool time_domain = is_time_domain(data_type);

    std::size_t at = 0;
    if (after[0].find_first_not_of("-! ") == std::string::npos) ++at;  // the banner line
    const std::vector<std::string> names = split_archive_row(after[at]);
    at += 2;  // names and units: what is left of the three rows is the first data row
    std::optional<std::string> held;
    if (at < after.size()) held = after[at];
    const bool exact = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("R.", 0) == 0; }) != names.end();

    try {
        create_database_tables(database_path, array_type);
    } catch (const std::exception& e) {
        ui.message(std::string("An error occured while creating the database: ") + e.what());
        return -1;
    }
    Database db;
    std::size_t line_number = header_lines.size() + at;
    try {
        db.open(database_path);
        // Long statements (the line list, the commit's checks) repaint the window too.
        StatementYield alive(db, ui, stop, yield_interval);
        BuildPace pace(ui, in, stop, yield_interval);
        db.begin();
        Inserter insert_row(db);
        for (const auto& sql : data_type_column_statements(data_type, array_type)) db.execute(sql);
        // A survey at stated electrode positions: its window timing table too.
        complete_data_type_columns(db, data_type, array_type);
        // Window table: the time-domain ordinates of the archive, or the odd harmonics.
        store_window_table(db, time_domain ? data.ordinates : std::vector<float>{1, 3, 5, 7, 9});
        // The line list: the archive's line headers, or one line from the survey header.
        std::vector<LineHeader> headers = data.line_headers;
        if (headers.empty()) {
            LineHeader l;
            l.line = trim_text(data.header.survey_lines);
            l.a_spacing = data.header.a_spacing;
            l.tx_model = data.header.tx_model;
            l.tx_serial = data.header.tx_serial;
            l.rx_model = data.header.rx_model;
            l.rx_serial = data.header.rx_serial;
            l.machine_eprom = data.header.rx_eprom;
            l.base_frequency = data.header.base_frequency;
            l.array_type = array_type;
            l.data_type = data_type;
            l.generator = data.header.generator;
            l.operator_name = data.header.operator_name;
            l.job_number = data.header.job_number;
            headers.push_back(l);
        }
        long id = 1;
        auto nullable = [](double v) { return is_null_value(v) ? Value() : Value(v); };
        for (const LineHeader& l : headers)
            insert_row("Line List Table",
                       {{"ID", Value(id++)}, {"Line", Value(blank_safe_text(l.line))}, {"aSpacing", nullable(l.a_spacing)},
                        {"TxModel", Value(blank_safe_text(l.tx_model))}, {"TxSerial", Value(blank_safe_text(l.tx_serial))},
                        {"RxModel", Value(blank_safe_text(l.rx_model))}, {"RxSerial", Value(blank_safe_text(l.rx_serial))},
                        {"MachineEPROM", Value(blank_safe_text(l.machine_eprom))}, {"BaseFrequency", nullable(l.base_frequency)},
                        {"ArrayType", Value(blank_safe_text(l.array_type))}, {"DataType", Value(blank_safe_text(l.data_type))},
                        {"Generator", Value(blank_safe_text(l.generator))}, {"Operator", Value(blank_safe_text(l.operator_name))},
                        {"JobNumber", Value(blank_safe_text(l.job_number))}, {"FixedTxX", nullable(l.fixed_tx_x)},
                        {"FixedTxX2", nullable(l.fixed_tx_x2)}, {"FixedTxY", nullable(l.fixed_tx_y)}});
        // The header row names the survey's lines as its line list now lists them.
        if (const std::string names = load_line_list(db, data.header).summaries.survey_lines; !names.empty())
            data.header.survey_lines = names;
        store_survey_header(db, data.header, version_text,
                            plot_point_convention_from_text(data.header.plot_point_method) == PlotPointConvention::geosoft);
        store_thresholds(db, data.thresholds);

        Reader reader{db, insert_row, data, version, {}, {}, {}, {}, 0, 0};
        for (const FieldInfo& f : db.field_info("Readings Data Table")) reader.reading_types[to_upper(f.name)] = f.type;
        for (const FieldInfo& f : db.field_info("Mask Flag Table")) reader.mask_types[to_upper(f.name)] = f.type;
        for (const FieldInfo& f : db.field_info("Readings Block Table")) reader.block_types[to_upper(f.name)] = f.type;
        for (const FieldInfo& f : db.field_info("Header Block Table")) reader.header_types[to_upper(f.name)] = f.type;
        // The archive is the survey's data file, as an imported receiver file is.
        register_import_file(db, archive_path);
        std::string current_line;
        ExactColumns columns;
        const bool with_base_line = std::find(names.begin(), names.end(), "Base Line") != names.end();
        for (;; ++line_number) {
            if (held) {
                text = std::move(*held);
                held.reset();
            } else if (!in.next(text)) {
                break;
            }
            pace.row();
            if (trim_text(text).empty()) continue;
            const std::vector<std::string> f = split_archive_row(text);
            if (!f[0].empty()) current_line = trim_text(f[0]);
            const std::string status = f.size() > 1 ? trim_text(f[1]) : "";
            if (is_summary(status)) continue;
            if (status == kArchiveTimingStatus) {
                reader.window_timing(f);
                continue;
            }
            if (exact) {
                // A row cut short holds nothing in its missing fields.
                std::vector<std::string> g = f;
                if (g.size() < names.size()) g.resize(names.size());
                if (!columns.insert_reading) reader.resolve(names, g, columns);
                reader.exact_row_fast(columns, g);
                if (columns.insert_block) {
                    reader.exact_blocks(columns, g);
                    continue;
                }
                // An archive without its block columns: a block per reading.
                Reader::BlockValues b;
                double block = 0, rid = 0, c1 = 0, c2 = 0, p1 = 0, p2 = 0;
                b.base_frequency = kNullValue;
                auto number_at = [&](std::size_t i, double& v) {
                    if (i != ExactColumns::none) parse_number(g[i], v);
                };
                number_at(columns.current, b.current);
                number_at(columns.when, b.when);
                number_at(columns.voltage, b.voltage);
                number_at(columns.block, block);
                number_at(columns.id, rid);
                number_at(columns.base_frequency, b.base_frequency);
                number_at(columns.c1, c1);
                number_at(columns.c2, c2);
                number_at(columns.p1, p1);
                number_at(columns.p2, p2);
                std::tie(b.tx, b.rx) = block_locations(array_type_from_text(array_type), c1, c2, p1, p2);
                b.block = static_cast<long>(block);
                reader.add_block_rows(static_cast<long>(rid), current_line, b);
                continue;
            }
            // Archives with the named columns only.
            auto mask = field_mask_of(status);
            if (!mask) continue;
            const long rid = ++reader.next;
            auto num = [&](std::size_t i) {
                double v = kNullValue;
                if (i < f.size() && !trim_text(f[i]).empty() && !parse_number(f[i], v))
                    throw ArchiveError("not a number: " + f[i]);
                return v;
            };
            std::size_t i = 2;
            const double block = num(i++), channel = num(i++), c1 = num(i++), c2 = num(i++), p1 = num(i++), p2 = num(i++);
            std::vector<std::pair<std::string, Value>> r = {
                {"ID", Value(rid)}, {"HeaderID", Value(rid)}, {"ReadingID", Value(rid)}, {"SurveyLine", Value(current_line)},
                {"FieldMask", Value(*mask)}, {"BlockNumber", Value(block)}, {"ReadingChannel", Value(channel)},
                {"c1", Value(c1)}, {"c2", Value(c2)}, {"p1", Value(p1)}, {"p2", Value(p2)},
                {"ReadingSense", Value(c2 < p1 ? 1 : -1)}, {"ReadingDataType", Value(" ")}};
            const ArrayType array = array_type_from_text(array_type);
            // Gradient lines: the base and transmitter lines where the archive
            // has their columns, else the line's own name for both.
            if (array == ArrayType::gradient && with_base_line) {
                r.emplace_back("BaseLine", Value(i < f.size() ? f[i] : ""));
                r.emplace_back("TransmitterLine", Value(i + 1 < f.size() ? f[i + 1] : ""));
                i += 2;
            } else if (array == ArrayType::gradient) {
                r.emplace_back("BaseLine", Value(current_line));
                r.emplace_back("TransmitterLine", Value(current_line));
            }
            double pp = (c1 + c2 + p1 + p2) / 4;
            if (array == ArrayType::gradient) pp = (p1 + p2) / 2;
            if (array == ArrayType::pole_dipole)
                pp = pole_dipole_plot_point(plot_point_convention_from_text(data.header.plot_point_method), c1, p1, p2);
            i += 4;  // the four plot-point columns
            const double level = num(i++);
            r.emplace_back("PlotPoint", Value(pp));
            r.emplace_back("NLevel", Value(level));
            double current = 0, voltage = 0, when = 0, base_frequency = kNullValue;
            auto take = [&](const char* col) { const double v = num(i++); r.emplace_back(col, Value(v)); return v; };
            if (time_domain) {
                const double on_time = num(i++);
                base_frequency = is_null_value(on_time) ? kNullValue : on_time * 1000;
                r.emplace_back("BaseFrequency", Value(base_frequency));
                r.emplace_back("SoftwareVersion", Value(i < f.size() ? f[i] : "")); ++i;
                take("NumberCycles");
                current = take("TransmitterCurrent");
                take("TotalChargeability");
                ++i;  // status
                take("PrimaryVoltage");
                i += 2;  // channel value and its status
                take("StandardDeviation");
                // Wi and Mx stand here only for the receivers that have them; the
                // channel column before may itself be named "Mx".
                if (i < names.size() && names[i] == "Wi") take("ResolutionBits");
                else r.emplace_back("ResolutionBits", Value(0.0));
                if (i < names.size() && names[i] == "Mx") take("Mx");
                else r.emplace_back("Mx", Value(kNullValue));
                take("Mu");
                // The window columns the names row holds ("M" and a number): the
                // file's own layout, whatever window table its header carries.
                auto window_column = [](const std::string& n) {
                    return n.size() > 1 && n[0] == 'M' &&
                           std::all_of(n.begin() + 1, n.end(), [](char c) { return c >= '0' && c <= '9'; });
                };
                while (i < names.size() && window_column(names[i])) {
                    const std::string col = names[i];
                    r.emplace_back(col, Value(num(i++)));
                }
                take("ApparentResistivity");
                ++i;
                // A time-domain archive names no gain, attenuator or filter.
                r.emplace_back("Gain", Value(0LL));
                r.emplace_back("Attenuator", Value(" "));
                r.emplace_back("Filter", Value(" "));
            } else {
                base_frequency = take("BaseFrequency");
                r.emplace_back("SoftwareVersion", Value(i < f.size() ? f[i] : "")); ++i;
                take("NumberCycles");
                current = take("TransmitterCurrent");
                take("DecoupledPhase");
                ++i;
                take("MAG_1");
                take("PHI_1");
                ++i;
                take("StandardErrorMean");
                take("StandardDeviation");
                take("EMCoupling");
                for (int k = 3; k <= 9; k += 2) {
                    const std::string mag = "MAG_" + std::to_string(k), phi = "PHI_" + std::to_string(k);
                    r.emplace_back(mag, Value(num(i++)));
                    r.emplace_back(phi, Value(num(i++)));
                }
                take("ApparentResistivity");
                ++i;
                std::string gain = i < f.size() ? f[i] : "";
                ++i;
                gain.erase(std::remove(gain.begin(), gain.end(), '"'), gain.end());
                r.emplace_back("Gain", Value(gain));
                ++i;  // total gain
                r.emplace_back("Attenuator", Value(i < f.size() ? f[i] : " ")); ++i;
                take("ResolutionBits");
            }
            take("ContactResistance");
            take("SelfPotential");
            if (!time_domain) { r.emplace_back("Filter", Value(i < f.size() ? f[i] : " ")); ++i; }
            voltage = take("ReadingVoltage");
            const std::string date = i < f.size() ? f[i] : "", time = i + 1 < f.size() ? f[i + 1] : "";
            if (auto d = archive_date_time(date, time)) when = *d;
            r.emplace_back("ReadingDateTime", Value(when));
            insert_row("Readings Data Table", r);
            insert_row("Mask Flag Table",
                       {{"ID", Value(rid)}, {"SurveyLine", Value(current_line)}, {"PlotPoint", Value(pp)},
                        {"NLevel", Value(level)}, {"FieldMask", Value(*mask)}, {"Mask_A", Value(*mask)},
                        {"Mask_B", Value(*mask)}, {"Mask_C", Value(*mask)}, {"Mask_D", Value(*mask)},
                        {"Mask_U", Value("    ")}, {"Mask_UA", Value("    ")}, {"Mask_UB", Value("    ")},
                        {"Mask_UC", Value("    ")}, {"Mask_UD", Value("    ")}});
            Reader::BlockValues b;
            b.current = current;
            b.when = when;
            b.voltage = voltage;
            b.base_frequency = base_frequency;
            b.block = is_null_value(block) ? 0 : static_cast<long>(block);
            std::tie(b.tx, b.rx) = block_locations(array, c1, c2, p1, p2);
            reader.add_block_rows(rid, current_line, b);
        }
        db.commit();
        db.close();
        // The header file beside the new database, as New Database writes it;
        // a survey on a server has no folder to keep one in.
        if (Database::is_server_survey(database_path)) return 0;
        HeaderFileContext ctx;
        ctx.database_file_name = survey_file_name(database_path);
        ctx.version_text = version_text;
        ctx.today = format_dd_mm_yyyy(today_day_number());
        // The survey is built; a header file that cannot be written is said, not fatal.
        const std::string header_path = header_file_path_for(database_path);
        std::string error;
        if (!write_whole_file(header_path, header_file_text(data, ctx), error))
            ui.message(write_failure_message("Failed to write survey header data to file", header_path, error));
    } catch (const BuildCancelled&) {
        db.close();
        discard_survey(database_path);
        ui.message("Building the survey from the archive was cancelled (Esc); no survey was made");
        return -1;
    } catch (const std::exception& e) {
        db.close();
        discard_survey(database_path);
        const auto* db_error = dynamic_cast<const DbError*>(&e);
        if (db_error && db_error->kind() == DbError::Kind::cancelled)
            ui.message("Building the survey from the archive was cancelled (Esc); no survey was made");
        else
            ui.message("An error occured reading data from archive file on line : " + std::to_string(line_number + 1));
        return -1;
    }
    return 0;
}

}  // namespace korvel
