// Home-platform (Jet/ACE) databases converted into survey files: the real
// files of the shared test data against what mdb-export prints for them,
// the original left as it was, and no file left behind when a conversion
// stops or fails. The table stream also copies the program's own surveys.

#include "database/batch_convert.h"
#include "database/jet_convert.h"
#include "database/jet_open.h"
#include "database/jet_pipe.h"
#include "database/jet_values.h"
#include "database/lifecycle.h"
#include "database/schema.h"
#include "database/table_stream.h"
#include "shell/run_state.h"
#include "scripted_interaction.h"
#include "survey_tables.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <sstream>

using namespace korvel;
namespace fs = std::filesystem;
using korvel::testing::ScriptedInteraction;

namespace {

const fs::path kJetData = KORVEL_JET_DATA;

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Stamp {
    std::string bytes;
    timespec modified{};
};
Stamp stamp(const fs::path& p) {
    Stamp s;
    s.bytes = read_bytes(p);
    struct stat st {};
    ::stat(p.c_str(), &st);
    s.modified = st.st_mtim;
    return s;
}

// One mdb-export cell: its text and whether it was quoted (text-like).
struct Cell {
    std::string text;
    bool quoted = false;
};
using CsvRow = std::vector<Cell>;

// mdb-export's CSV: comma separated, text in double quotes (doubled inside),
// a line break inside quotes belongs to the text.
std::vector<CsvRow> parse_csv(const std::string& s) {
    std::vector<CsvRow> rows;
    CsvRow row;
    Cell cell;
    bool in_quotes = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (in_quotes) {
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                cell.text += '"';
                ++i;
            } else if (c == '"') {
                in_quotes = false;
            } else {
                cell.text += c;
            }
        } else if (c == '"') {
            in_quotes = true;
            cell.quoted = true;
        } else if (c == ',') {
            row.push_back(cell);
            cell = Cell{};
        } else if (c == '\n') {
            row.push_back(cell);
            rows.push_back(row);
            row.clear();
            cell = Cell{};
        } else {
            cell.text += c;
        }
    }
    if (!row.empty() || !cell.text.empty()) {
        row.push_back(cell);
        rows.push_back(row);
    }
    return rows;
}

std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

std::vector<CsvRow> mdb_export(const fs::path& file, const std::string& table) {
    return parse_csv(run_command("mdb-export -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' '" + file.string() +
                                 "' '" + table + "'"));
}

std::string date_text(double days) {
    const DateTimeParts p = from_day_number(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return text;
}

// The rows of a table in the order they were added (of the columns named).
std::vector<std::vector<Value>> rows_of(Database& db, const std::string& table,
                                        const std::vector<std::string>& columns = {}) {
    std::vector<std::vector<Value>> rows;
    std::string list;
    for (const std::string& c : columns) list += (list.empty() ? "[" : ", [") + c + "]";
    Statement st = db.prepare("SELECT " + (list.empty() ? std::string("*") : list) + " FROM [" + table +
                              "] ORDER BY rowid");
    while (st.step()) {
        std::vector<Value> row;
        for (int i = 0; i < st.column_count(); ++i) row.push_back(st.get(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string real_text(double d) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

// The tables of an open survey file in the order they were made, every
// column with the type it was declared with, rows in the order they were
// added; system objects left out. The source that copies the program's own
// surveys through the writer.
class SurveyTableSource : public TableSource {
public:
    explicit SurveyTableSource(Database& db) : db_(db) {
        Statement st = db_.prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid");
        while (st.step()) {
            std::string name = st.get_text(0);
            if (name.rfind("sqlite_", 0) != 0) names_.push_back(std::move(name));
        }
    }
    bool next_table(StreamTable& table) override {
        rows_ = Statement();
        if (next_ >= names_.size()) return false;
        table = StreamTable{};
        table.name = names_[next_++];
        for (const FieldInfo& f : db_.field_info(table.name)) table.columns.push_back({f.name, f.declared_type});
        table.row_count = db_.scalar_long("SELECT COUNT(*) FROM [" + table.name + "]");
        rows_ = db_.prepare("SELECT * FROM [" + table.name + "] ORDER BY rowid");
        columns_ = static_cast<int>(table.columns.size());
        return true;
    }
    bool next_row(std::vector<Value>& values) override {
        if (!rows_.step()) return false;
        values.resize(static_cast<size_t>(columns_));
        for (int i = 0; i < columns_; ++i) values[static_cast<size_t>(i)] = rows_.get(i);
        return true;
    }

private:
    Database& db_;
    std::vector<std::string> names_;
    size_t next_ = 0;
    Statement rows_;
    int columns_ = 0;
};

// Everything a table stream gives, as one comparable text.
std::string stream_text(TableSource& source) {
    std::ostringstream out;
    StreamTable t;
    std::vector<Value> row;
    while (source.next_table(t)) {
        out << "table " << t.name << " (" << t.row_count << ")\n";
        for (const auto& c : t.columns) out << "  " << c.name << " " << c.declared_type << "\n";
        while (source.next_row(row)) {
            for (const Value& v : row)
                out << static_cast<int>(v.type()) << ":" << (v.type() == Value::Type::real
                                                                  ? real_text(v.as_double())
                                                                  : v.as_text())
                    << "|";
            out << "\n";
        }
    }
    return out.str();
}

// The programs this process's children run (their executable files).
std::set<std::string> child_programs() {
    std::set<std::string> programs;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
        // pid (name) state ppid ...: the name may hold blanks, so read after its ")".
        std::istringstream rest(stat.substr(stat.rfind(')') + 1));
        std::string state;
        long parent = 0;
        if (!(rest >> state >> parent) || parent != ::getpid()) continue;
        std::error_code ec;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
        if (!ec) programs.insert(exe.string());
    }
    return programs;
}

class JetConvert : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kJetData / "nwind.mdb")) GTEST_SKIP() << "no Jet test files at " << kJetData;
        dir_ = fs::temp_directory_path() / ("korvel_jet_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::set<std::string> folder() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
        return names;
    }

    fs::path dir_;
    ScriptedInteraction ui_;
};

}  // namespace

// Every table, row and value of the three real files equals what mdb-export
// prints; dates mdb-export cannot print are checked against the day number
// of the date the row names.
TEST_F(JetConvert, EveryValueOfTheRealFilesMatchesMdbExport) {
    struct HandDate {
        std::string table, column;
        size_t row;
        double day;
    };
    struct File {
        const char* name;
        std::set<std::string> tables;
        std::set<std::string> skipped;  // columns left out: table.column
        std::vector<HandDate> hand;
    };
    const File files[] = {
        {"nwind.mdb",
         {"Order Details", "Orders", "Products", "Shippers", "Categories", "Customers", "Employees", "Suppliers",
          "Umsätze"},
         {"Categories.Picture", "Employees.Photo"},
         {}},
        {"DateTestDatabase.mdb",
         {"DateTest"},
         {},
         // Rows 2-4: "Year 9999", "Pre-1900 years", "Pre-1000 years".
         {{"DateTest", "DateTimeCol", 1, day_number(9999, 1, 1)}, {"DateTest", "DateCol", 1, day_number(9999, 1, 1)},
          {"DateTest", "TimeCol", 1, day_number(9999, 1, 1)}, {"DateTest", "DateTimeCol", 2, day_number(1898, 1, 1)},
          {"DateTest", "DateCol", 2, day_number(1899, 1, 1)}, {"DateTest", "DateTimeCol", 3, day_number(632, 1, 1)},
          {"DateTest", "DateCol", 3, day_number(633, 1, 1)}, {"DateTest", "TimeCol", 3, day_number(634, 1, 1)}}},
        {"ASampleDatabase.accdb", {"Asset Items"}, {}, {}},
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const fs::path original = kJetData / f.name;
        const Stamp before = stamp(original);
        const std::string target = path(std::string(f.name) + "-survey.mdb");
        const ConversionResult r = convert_jet_database(original.string(), target, ui_);
        ASSERT_EQ(r.status, ConversionResult::Status::converted) << r.message;

        // The original: same bytes, same time stamp.
        const Stamp after = stamp(original);
        EXPECT_TRUE(before.bytes == after.bytes);
        EXPECT_EQ(before.modified.tv_sec, after.modified.tv_sec);
        EXPECT_EQ(before.modified.tv_nsec, after.modified.tv_nsec);

        std::set<std::string> noted;
        for (const std::string& note : r.notes) {
            for (const std::string& s : f.skipped) {
                const std::string table = s.substr(0, s.find('.')), column = s.substr(s.find('.') + 1);
                if (note == "The column " + column + " of the table " + table + " holds OLE objects and was not copied.")
                    noted.insert(s);
            }
        }
        EXPECT_EQ(noted, f.skipped);
        EXPECT_EQ(r.notes.size(), f.skipped.size());

        Database db;
        db.open(target);
        std::set<std::string> tables;
        for (const auto& t : db.tables())
            if (!t.system) tables.insert(t.name);
        EXPECT_EQ(tables, f.tables);

        std::set<std::string> checked_by_hand;
        long long rows_compared = 0;
        for (const std::string& table : f.tables) {
            SCOPED_TRACE(table);
            const auto exported = mdb_export(original, table);
            ASSERT_FALSE(exported.empty());
            const CsvRow& header = exported[0];
            const auto fields = db.field_info(table);
            // Columns in the file's order, less the ones left out.
            std::vector<size_t> export_column;
            for (size_t k = 0; k < header.size(); ++k)
                if (!f.skipped.count(table + "." + header[k].text)) export_column.push_back(k);
            ASSERT_EQ(export_column.size(), fields.size());
            for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(header[export_column[i]].text, fields[i].name);

            const auto rows = rows_of(db, table);
            ASSERT_EQ(rows.size() + 1, exported.size());
            for (size_t n = 0; n < rows.size(); ++n) {
                for (size_t i = 0; i < fields.size(); ++i) {
                    const Cell& cell = exported[n + 1][export_column[i]];
                    const Value& v = rows[n][i];
                    const std::string& type = fields[i].declared_type;
                    SCOPED_TRACE("row " + std::to_string(n) + " " + fields[i].name + " " + type + " [" + cell.text + "]");
                    if (cell.text.empty() && !cell.quoted) {
                        EXPECT_TRUE(v.is_null());
                    } else if (type.rfind("TEXT", 0) == 0) {
                        EXPECT_EQ(v.type(), Value::Type::text);
                        EXPECT_EQ(v.as_text(), cell.text);
                    } else if (type == "LONG" || type == "INTEGER" || type == "BYTE" || type == "YESNO") {
                        EXPECT_EQ(v.as_long(), std::stoll(cell.text));
                        EXPECT_EQ(v.type(), Value::Type::integer);
                    } else if (type == "SINGLE") {
                        EXPECT_EQ(static_cast<float>(v.as_double()), std::strtof(cell.text.c_str(), nullptr));
                    } else if (type == "DOUBLE") {
                        const double expected = std::strtod(cell.text.c_str(), nullptr);
                        const size_t dot = cell.text.find('.');
                        if (dot != std::string::npos && cell.text.size() - dot == 5)
                            EXPECT_EQ(v.as_double(), expected);  // Currency: the four decimals exactly
                        else
                            EXPECT_NEAR(v.as_double(), expected, 1e-15 * std::max(1.0, std::fabs(expected)));
                    } else if (type == "DATETIME") {
                        if (cell.text.rfind("1900-01-00", 0) == 0) {
                            bool found = false;
                            for (const HandDate& h : f.hand) {
                                if (h.table == table && h.column == fields[i].name && h.row == n) {
                                    EXPECT_EQ(v.as_double(), h.day);
                                    checked_by_hand.insert(h.column + std::to_string(h.row));
                                    found = true;
                                }
                            }
                            EXPECT_TRUE(found) << "a date mdb-export cannot print";
                        } else {
                            EXPECT_EQ(date_text(v.as_double()), cell.text);
                        }
                    } else {
                        ADD_FAILURE() << "unexpected column type";
                    }
                }
            }
            rows_compared += static_cast<long long>(rows.size());
        }
        EXPECT_EQ(rows_compared, r.rows);
        EXPECT_EQ(checked_by_hand.size(), f.hand.size());
    }
}

// Each fixed-width Jet type from the bytes a row stores (little-endian), and
// the survey type it is declared with.
TEST(JetValues, FixedWidthFieldsAndTheirTypes) {
    struct Case {
        JetType type;
        std::vector<unsigned char> bytes;
        Value expected;
        const char* declared;
    };
    const Case cases[] = {
        {JetType::byte, {0xfe}, Value(254), "BYTE"},
        {JetType::integer, {0x18, 0xfc}, Value(-1000), "INTEGER"},
        {JetType::long_integer, {0x00, 0x94, 0x35, 0x77}, Value(2000000000), "LONG"},
        {JetType::long_integer, {0xff, 0xff, 0xff, 0xff}, Value(-1), "LONG"},
        // 12345.6789 and -0.0001 as ten-thousandths.
        {JetType::currency, {0x15, 0xcd, 0x5b, 0x07, 0, 0, 0, 0}, Value(12345.6789), "DOUBLE"},
        {JetType::currency, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, Value(-0.0001), "DOUBLE"},
        {JetType::single, {0xcd, 0xcc, 0xcc, 0x3d}, Value(static_cast<double>(0.1f)), "SINGLE"},
        {JetType::double_, {0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0x3f}, Value(0.1), "DOUBLE"},
        // 1899-12-29 06:00: the day before day 0, time running forward.
        {JetType::date_time, {0, 0, 0, 0, 0, 0, 0xf4, 0xbf}, Value(-1.25), "DATETIME"},
        {JetType::replication_id,
         {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff},
         Value("{00112233-4455-6677-8899-AABBCCDDEEFF}"), "TEXT(38)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(jet_fixed_value(c.type, c.bytes.data(), c.bytes.size()), c.expected);
        EXPECT_EQ(survey_type_for(c.type, 0).value_or("skipped"), c.declared);
        // A field of the wrong width is damage, not a value.
        EXPECT_THROW(jet_fixed_value(c.type, c.bytes.data(), c.bytes.size() - 1), DbError);
    }
    EXPECT_EQ(day_number(1899, 12, 29, 6), -1.25);
    EXPECT_EQ(jet_yes_no(true), Value(1));
    EXPECT_EQ(survey_type_for(JetType::text, 40), "TEXT(40)");
    EXPECT_EQ(survey_type_for(JetType::memo, 0), "TEXT");
    for (JetType skipped : {JetType::ole, JetType::attachment, JetType::binary})
        EXPECT_FALSE(survey_type_for(skipped, 0));
    EXPECT_EQ(skipped_kind(JetType::attachment), "attachments");
}

// The pipe gives back what the reader sent, value by value (texts holding
// any byte, the ends of the whole numbers, nulls), and its notes; the
// reader's reason when the file cannot be read; and a byte that opens no
// message, or a stream cut short, is an error rather than a wait.
TEST(JetPipe, WhatTheReaderSendsComesBackAndAnythingElseIsAnError) {
    struct Case {
        const char* name;
        std::function<void(JetPipeWriter&, int fd)> send;
        std::string expected;  // stream_text of what comes back, or the error
    };
    const std::vector<Value> row = {Value(), Value(std::numeric_limits<long long>::min()),
                                    Value(std::numeric_limits<long long>::max()), Value(-0.1),
                                    Value(std::string("a\0b\xc3\xa4\n", 6)), Value(std::string())};
    StreamTable table;
    table.name = "Umsätze";
    table.row_count = 1;
    for (const char* c : {"N", "Lo", "Hi", "R", "T", "E"}) table.columns.push_back({c, "TEXT"});
    const std::string row_text = "0:|1:-9223372036854775808|1:9223372036854775807|2:-0.10000000000000001|3:" +
                                 std::string("a\0b\xc3\xa4\n", 6) + "|3:|\n";
    const std::string table_text = "table Umsätze (1)\n  N TEXT\n  Lo TEXT\n  Hi TEXT\n  R TEXT\n  T TEXT\n  E TEXT\n";
    const Case cases[] = {
        {"a table",
         [&](JetPipeWriter& w, int) {
             w.opened(1);
             w.note("left out");
             w.table(table);
             w.row(row);
             w.end_of_table();
             w.done();
         },
         table_text + row_text + "notes: left out\n"},
        {"unreadable", [](JetPipeWriter& w, int) { w.failed("The file cannot be read"); },
         "error: The file cannot be read"},
        {"a stray byte",
         [&](JetPipeWriter& w, int fd) {
             w.opened(1);
             w.table(table);
             ASSERT_EQ(::write(fd, "Q", 1), 1);
         },
         "error: The reader of the file sent a message that is not one of its own (81)"},
        {"cut short", [&](JetPipeWriter& w, int) { w.opened(1); w.table(table); },
         "error: gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        {
            JetPipeWriter w(fds[1]);
            c.send(w, fds[1]);
        }
        ::close(fds[1]);
        JetPipeSource source([fd = fds[0]](char* buffer, std::size_t capacity) {
            const ssize_t n = ::read(fd, buffer, capacity);
            if (n <= 0) throw DbError(DbError::Kind::engine, "gone");
            return static_cast<std::size_t>(n);
        });
        std::string got;
        try {
            EXPECT_EQ(source.open(), 1u);
            got = stream_text(source);
            for (const std::string& note : source.notes()) got += "notes: " + note + "\n";
        } catch (const DbError& e) {
            got = "error: " + std::string(e.what());
        }
        ::close(fds[0]);
        EXPECT_EQ(got, c.expected);
    }
}

// Text keeps its line breaks and its non-ASCII letters; names keep their
// blanks; Currency keeps its four decimals.
TEST_F(JetConvert, TextNamesAndAmountsComeThroughUnchanged) {
    const std::string target = path("dates.mdb");
    ASSERT_EQ(convert_jet_database((kJetData / "DateTestDatabase.mdb").string(), target, ui_).status,
              ConversionResult::Status::converted);
    Database db;
    db.open(target);
    EXPECT_EQ(db.scalar("SELECT LongTextCol FROM DateTest WHERE IDCol = 6").as_text(), "New line\r\nin field");
    EXPECT_EQ(db.scalar("SELECT LongTextCol FROM DateTest WHERE IDCol = 5").as_text(),
              "Escaped new line \\r\\n in field");
    db.close();

    const std::string north = path("north.mdb");
    ASSERT_EQ(convert_jet_database((kJetData / "nwind.mdb").string(), north, ui_).status,
              ConversionResult::Status::converted);
    db.open(north);
    EXPECT_GT(db.scalar_long("SELECT COUNT(*) FROM [Umsätze]"), 0);
    EXPECT_EQ(db.fields("Order Details"),
              (std::vector<std::string>{"OrderID", "ProductID", "UnitPrice", "Quantity", "Discount"}));
    // 9.8 as an amount: the double nearest 9.8000, not a single's 9.80000019.
    EXPECT_EQ(db.scalar("SELECT UnitPrice FROM [Order Details] WHERE OrderID = 10248 AND ProductID = 42").as_double(),
              9.8);
    // Non-ASCII letters of the data (German customers) arrive as UTF-8.
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM Customers WHERE City = 'München'"), 1);
}

// Esc part way, a damaged page, a full disk: no new file, nothing left in the
// folder, an existing file of the chosen name untouched.
TEST_F(JetConvert, AStoppedOrFailedConversionLeavesNoFile) {
    const std::string nwind = (kJetData / "nwind.mdb").string();
    const std::string data = read_bytes(nwind);
    // The middle one of the file's data pages (page type 1): rows of the table Umsätze.
    const size_t page = 2048;
    std::vector<size_t> data_pages;
    for (size_t p = 0; p < data.size() / page; ++p)
        if (data[p * page] == 1) data_pages.push_back(p);
    ASSERT_FALSE(data_pages.empty());
    const size_t data_page = data_pages[data_pages.size() / 2];
    std::string zeroed = data;
    std::fill(zeroed.begin() + static_cast<long>(data_page * page),
              zeroed.begin() + static_cast<long>((data_page + 1) * page), '\0');
    std::string scrambled = data;
    std::fill(scrambled.begin() + static_cast<long>(data_page * page + 200),
              scrambled.begin() + static_cast<long>(data_page * page + 600), '\xff');
    const std::string truncated = data.substr(0, data.size() * 3 / 10);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case damaged[] = {{"zeroed.mdb", zeroed}, {"scrambled.mdb", scrambled}, {"truncated.mdb", truncated}};
    const fs::path sources = dir_ / "sources";
    fs::create_directories(sources);

    std::ofstream(path("new.mdb"), std::ios::binary) << "kept as it was";
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        std::ofstream((sources / c.name).string(), std::ios::binary) << c.bytes;
        const ConversionResult r = convert_jet_database((sources / c.name).string(), path("new.mdb"), ui_);
        EXPECT_EQ(r.status, ConversionResult::Status::failed);
        EXPECT_NE(r.message.find("the file is damaged. No new file was made."), std::string::npos) << r.message;
        EXPECT_EQ(folder(), (std::set<std::string>{"new.mdb", "sources"}));
        EXPECT_TRUE(read_bytes(path("new.mdb")) == "kept as it was");
    }

    // Esc at the first turn of the event loop.
    bool stop = false;
    ui_.on_yield = [&] { stop = true; };
    ConversionResult r = convert_jet_database(nwind, path("new.mdb"), ui_, &stop);
    EXPECT_EQ(r.status, ConversionResult::Status::stopped);
    EXPECT_EQ(r.message, kJetConversionStopped);
    EXPECT_EQ(folder(), (std::set<std::string>{"new.mdb", "sources"}));
    EXPECT_TRUE(read_bytes(path("new.mdb")) == "kept as it was");
    ui_.on_yield = nullptr;

    // A full disk: no file may grow beyond 64 KB while the copy runs.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
    r = convert_jet_database(nwind, path("new.mdb"), ui_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(r.status, ConversionResult::Status::failed);
    EXPECT_NE(r.message.find("No new file was made."), std::string::npos);
    EXPECT_EQ(folder(), (std::set<std::string>{"new.mdb", "sources"}));
    EXPECT_TRUE(read_bytes(path("new.mdb")) == "kept as it was");

    // A file that is not a Jet database at all, and one that is not there.
    r = convert_jet_database(path("new.mdb"), path("other.mdb"), ui_);
    EXPECT_EQ(r.status, ConversionResult::Status::failed);
    EXPECT_EQ(r.message, "The file " + path("new.mdb") + " is not a Microsoft Access (Jet/ACE) database.");
    EXPECT_FALSE(fs::exists(path("other.mdb")));
    r = convert_jet_database(path("gone.mdb"), path("other.mdb"), ui_);
    EXPECT_EQ(r.status, ConversionResult::Status::failed);
    EXPECT_EQ(r.message, "The file " + path("gone.mdb") + " does not exist.");
    EXPECT_FALSE(fs::exists(path("other.mdb")));
}

// A damaged file that sends mdbtools round in circles while it reads the
// table list (found by fuzzing): the reader's process is given up after its
// silence, or at Esc, and no file is left.
TEST_F(JetConvert, AReaderThatNeverEndsIsGivenUp) {
    const std::string looping = std::string(KORVEL_TEST_DATA) + "/jet_catalog_loop.mdb";
    std::set<std::string> reader_runs;
    ui_.on_yield = [&] {
        // Once is enough (the reader runs from its start): the turns stay quick.
        if (reader_runs.empty()) reader_runs = child_programs();
    };
    const auto started = std::chrono::steady_clock::now();
    ConversionResult r = convert_jet_database(looping, path("loop.mdb"), ui_, nullptr, 1.0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(r.status, ConversionResult::Status::failed);
    EXPECT_NE(r.message.find("mdbtools found no end in a part of the file: the file is damaged"), std::string::npos)
        << r.message;
    EXPECT_GT(ui_.yields, 5);  // the window kept its turns meanwhile
    EXPECT_TRUE(folder().empty());
    // What ran meanwhile was the reader program itself, not a copy of this one.
    EXPECT_EQ(reader_runs, std::set<std::string>{fs::canonical(jet_reader_beside_program()).string()});
    ui_.on_yield = nullptr;

    bool stop = false;
    ui_.on_yield = [&] { stop = ui_.yields > 3; };
    r = convert_jet_database(looping, path("loop.mdb"), ui_, &stop, 60.0);
    EXPECT_EQ(r.status, ConversionResult::Status::stopped);
    EXPECT_TRUE(folder().empty());
}

// The reader program is the one beside the running program: one of its name
// beside the file, or in the working folder, never runs, and the file's path
// reaches the reader as it is, however many quotes, blanks and shell words it
// holds. Without its reader the conversion fails and says so.
TEST_F(JetConvert, TheReaderComesFromBesideTheProgramAndTakesThePathAsItIs) {
    const fs::path odd = dir_ / "it's a $(folder)";
    fs::create_directories(odd);
    const fs::path jet = odd / "north; touch made `touch made` $HOME.mdb";
    fs::copy_file(kJetData / "nwind.mdb", jet);
    const fs::path decoy = odd / kJetReaderProgram;
    std::ofstream(decoy) << "#!/bin/sh\ntouch '" << (dir_ / "decoy-ran").string() << "'\n";
    fs::permissions(decoy, fs::perms::owner_all);
    const fs::path before = fs::current_path();
    fs::current_path(odd);
    const ConversionResult r = convert_jet_database(jet.string(), path("north.mdb"), ui_);
    fs::current_path(before);
    ASSERT_EQ(r.status, ConversionResult::Status::converted) << r.message;
    EXPECT_EQ(r.tables, 9);
    EXPECT_EQ(folder(), (std::set<std::string>{"it's a $(folder)", "north.mdb"}));
    EXPECT_EQ(fs::exists(odd / "made") || fs::exists(before / "made"), false);

    const ConversionResult missing =
        convert_jet_database(jet.string(), path("none.mdb"), ui_, nullptr, 20.0, path("no-reader"));
    EXPECT_EQ(missing.status, ConversionResult::Status::failed);
    EXPECT_EQ(missing.message, "The file " + jet.string() + " could not be converted: The reader program " +
                                   path("no-reader") + " cannot be started (No such file or directory). No new "
                                   "file was made.");
    EXPECT_FALSE(fs::exists(path("none.mdb")));
}

// Progress names each table and counts its rows up to the table's size.
TEST_F(JetConvert, ProgressGoesByTableAndRow) {
    ASSERT_EQ(convert_jet_database((kJetData / "nwind.mdb").string(), path("n.mdb"), ui_).status,
              ConversionResult::Status::converted);
    const auto& reports = ui_.progress_reports();
    ASSERT_FALSE(reports.empty());
    bool order_details_done = false;
    for (const auto& p : reports) {
        EXPECT_LE(p.done, p.total);
        if (p.done == 2155 && p.total == 2155) order_details_done = true;
    }
    EXPECT_TRUE(order_details_done);
    EXPECT_GT(ui_.yields, 9);  // at least one turn of the event loop per table
}

// The table stream copies one of the program's own surveys table by table
// into a file equal to it in every table, indexes included.
TEST_F(JetConvert, TheTableStreamCopiesASurveyIntoAnEqualFile) {
    Database db;
    const std::string original = path("own.mdb");
    db.create(original);
    korvel::testing::create_survey_tables(db, true);
    db.begin();
    db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, SurveyStart) "
               "VALUES (1, 'V4.01', 'Time Domain', 'Gradient Array', ?)",
               {Value(day_number(2004, 7, 1, 13, 45, 10))});
    db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, DataType) VALUES (1, '100N', 25, 'It''s \"TD\"')");
    for (int i = 1; i <= 600; ++i)
        db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, TransmitterCurrent, "
                   "ReadingDateTime, Mx, FieldMask) VALUES (?, '100N', ?, ?, ?, ?, ?, ?)",
                   {Value(i), Value(i * 12.5), Value(i % 6 + 1), Value(1.1 * i), Value(38000.25 + i / 1440.0),
                    i % 7 ? Value(0.1 * i) : Value(), Value(i % 5 ? "    " : "SKPF")});
    db.commit();
    db.close();

    db.open(original);
    SurveyTableSource source(db);
    const std::string copy = path("copy.mdb");
    const StreamResult r = write_table_stream(source, copy, ui_);
    ASSERT_EQ(r.status, StreamResult::Status::done) << r.error;
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(folder(), (std::set<std::string>{"own.mdb", "copy.mdb"}));

    Database other;
    other.open(copy);
    SurveyTableSource a(db), b(other);
    const std::string left = stream_text(a), right = stream_text(b);
    EXPECT_NE(left.find("table Readings Data Table (600)"), std::string::npos);
    EXPECT_EQ(left, right);
    const char* indexes = "SELECT name FROM sqlite_schema WHERE type = 'index' ORDER BY name";
    EXPECT_EQ(db.query(indexes), other.query(indexes));
    EXPECT_FALSE(db.query(indexes).empty());
}

// A survey whose tables carry Jet's column types (Long Integer, Integer,
// Single, Double, Date/Time, Text) as its stored bytes: through the type
// mapping, the field decoding and the table stream, it opens by the normal
// procedure with its readings, lines and thresholds in place. (No Jet file
// of the survey schema can be written here: mdbtools cannot make tables.)
namespace {

class JetTypedSurvey : public TableSource {
public:
    explicit JetTypedSurvey(Database& db) : inner_(db) {}
    bool next_table(StreamTable& table) override {
        if (!inner_.next_table(table)) return false;
        types_.clear();
        for (auto& c : table.columns) {
            const std::string d = c.declared_type;
            JetType t = JetType::text;
            int width = 0;
            if (d == "LONG") t = JetType::long_integer;
            else if (d == "INTEGER") t = JetType::integer;
            else if (d == "SINGLE" || d == "Single") t = JetType::single;
            else if (d == "DOUBLE" || d == "Double") t = JetType::double_;
            else if (d == "DATETIME") t = JetType::date_time;
            else width = std::stoi(d.substr(d.find('(') + 1));
            types_.push_back(t);
            c.declared_type = *survey_type_for(t, width);
        }
        return true;
    }
    bool next_row(std::vector<Value>& values) override {
        if (!inner_.next_row(values)) return false;
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].is_null() || types_[i] == JetType::text) continue;
            // The bytes Jet stores for the value, little-endian.
            unsigned char b[8] = {};
            size_t n = 0;
            switch (types_[i]) {
                case JetType::long_integer: {
                    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(values[i].as_long()));
                    std::memcpy(b, &v, n = 4);
                    break;
                }
                case JetType::integer: {
                    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(values[i].as_long()));
                    std::memcpy(b, &v, n = 2);
                    break;
                }
                case JetType::single: {
                    const float v = static_cast<float>(values[i].as_double());
                    std::memcpy(b, &v, n = 4);
                    break;
                }
                default: {
                    const double v = values[i].as_double();
                    std::memcpy(b, &v, n = 8);
                }
            }
            values[i] = jet_fixed_value(types_[i], b, n);
        }
        return true;
    }

private:
    SurveyTableSource inner_;
    std::vector<JetType> types_;
};

}  // namespace

TEST_F(JetConvert, ASurveyOfJetColumnTypesOpensWithReadingsLinesAndThresholds) {
    Database db;
    const std::string original = path("home.mdb");
    db.create(original);
    korvel::testing::create_survey_tables(db);
    // The threshold table's DC columns come with the upgrade on the first open.
    db.begin();
    db.execute("INSERT INTO [Survey Header] (ID, KorvelVersion, SurveyDataType, SurveyArrayType, SurveyRxModel) "
               "VALUES (1, 'V3.20', 'Time Domain', 'Dipole-Dipole', 'IPR-12')");
    db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, BaseFrequency) VALUES (1, '100', 25, 0.125)");
    db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, BaseFrequency) VALUES (2, '200', 25, 0.125)");
    db.execute("INSERT INTO [Mask Definition Table] (ID, MaskFile, CurrentMin, SignalMax, Repeat_MaskChannelNumber, "
               "Failed_0) VALUES (1, 'north.udt', 0.05, 3.3, 7, 0)");
    for (int i = 1; i <= 40; ++i)
        db.execute("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, ApparentResistivity, "
                   "ReadingDateTime, C1, M5) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {Value(i), Value(i <= 20 ? "100" : "200"), Value(i * 25.0), Value(i % 4 + 1), Value(123.456 * i),
                    Value(37000.5 + i / 86400.0), Value(-1e-7 * i), Value(3.25)});
    db.commit();
    db.close();
    db.open(original);

    JetTypedSurvey source(db);
    const std::string converted = path("home-survey.mdb");
    const StreamResult r = write_table_stream(source, converted, ui_);
    ASSERT_EQ(r.status, StreamResult::Status::done) << r.error;

    SurveyDatabase sdb;
    RunState run;
    run.database_path = converted;
    ASSERT_EQ(open_database(sdb, run, ui_), 0) << (ui_.messages().empty() ? "" : ui_.messages().back());
    EXPECT_EQ(sdb.summary.reading_count, 40);
    EXPECT_EQ(run.survey_data_type, "Time Domain");
    for (const char* table : {"Readings Data Table", "Line List Table", "Mask Definition Table"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(rows_of(sdb.db, table, db.fields(table)), rows_of(db, table, db.fields(table)));
    }
    EXPECT_FALSE(column_missing(sdb.db, "Mask Definition Table", "DC_Method"));
    EXPECT_EQ(sdb.db.scalar("SELECT CurrentMin FROM [Mask Definition Table]").as_double(),
              static_cast<double>(0.05f));
    close_database(sdb, run, ui_);
}

// A Jet file that is not a survey converts, is refused by the open
// procedure, and is removed unless kept; korvel-batch's exit statuses.
TEST_F(JetConvert, BatchConversionOfAFileThatIsNotASurvey) {
    const std::string nwind = (kJetData / "nwind.mdb").string();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(batch_convert(nwind, path("n.mdb"), false, false, ui_, out, err), kConvertFailed);
    EXPECT_FALSE(fs::exists(path("n.mdb")));
    EXPECT_EQ(ui_.messages().back(), "This database does not have the required form");

    EXPECT_EQ(batch_convert(nwind, path("n.mdb"), true, false, ui_, out, err), kConvertedNotSurvey);
    EXPECT_TRUE(fs::exists(path("n.mdb")));
    // An existing file is never replaced without a question: the batch refuses.
    const std::string kept = read_bytes(path("n.mdb"));
    EXPECT_EQ(batch_convert(nwind, path("n.mdb"), true, false, ui_, out, err), kConvertFailed);
    EXPECT_TRUE(read_bytes(path("n.mdb")) == kept);
    std::fclose(out);
    std::fclose(err);
}

// File > Open's questions: what the file is, the new name (suggested
// beside it), the overwrite question with No as default, the notes.
TEST_F(JetConvert, TheOfferAsksForTheNameAndNeverOverwritesUnasked) {
    const std::string nwind = (kJetData / "nwind.mdb").string();
    EXPECT_EQ(suggested_survey_path("/data/old/north.mdb"), "/data/old/north-survey.mdb");
    EXPECT_EQ(suggested_survey_path("C:\\old.v2\\north"), "C:\\old.v2\\north-survey.mdb");

    {  // Declined: nothing asked further, nothing made.
        ScriptedInteraction ui;
        ui.answer(Answer::no);
        EXPECT_FALSE(offer_jet_conversion(ui, nwind));
        EXPECT_EQ(ui.texts(), std::vector<std::string>{jet_conversion_offer_text(nwind)});
        EXPECT_TRUE(folder().empty());
    }
    std::ofstream(path("taken.mdb")) << "mine";
    {  // An existing name: No keeps it.
        ScriptedInteraction ui;
        ui.answer(Answer::yes).files({path("taken.mdb")}).answer(Answer::no);
        EXPECT_FALSE(offer_jet_conversion(ui, nwind));
        EXPECT_EQ(ui.last_file_request().file_name, "nwind-survey.mdb");
        EXPECT_EQ(ui.last_file_request().initial_folder, kJetData.string());
        EXPECT_TRUE(ui.last_file_request().for_saving);
        ASSERT_EQ(ui.shown().size(), 3u);
        EXPECT_EQ(ui.shown()[2].text, "That file already exists, do you wish to overwrite?");
        EXPECT_TRUE(ui.shown()[2].default_no);
        EXPECT_TRUE(read_bytes(path("taken.mdb")) == "mine");
    }
    {  // Yes replaces it; the OLE columns left out are named.
        ScriptedInteraction ui;
        ui.answer(Answer::yes).files({path("taken.mdb")}).answer(Answer::yes);
        EXPECT_EQ(offer_jet_conversion(ui, nwind), path("taken.mdb"));
        ASSERT_EQ(ui.messages().size(), 1u);
        EXPECT_NE(ui.messages()[0].find("The column Photo of the table Employees holds OLE objects and was not copied."),
                  std::string::npos);
        EXPECT_TRUE(Database::is_jet_file(nwind));
        EXPECT_FALSE(Database::is_jet_file(path("taken.mdb")));
    }
    {  // A name without the survey extension gets it.
        ScriptedInteraction ui;
        ui.answer(Answer::yes).files({path("plain")});
        EXPECT_EQ(offer_jet_conversion(ui, (kJetData / "DateTestDatabase.mdb").string()), path("plain.mdb"));
    }
}
