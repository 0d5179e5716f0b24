// The survey server's benchmark, in one run against a PostgreSQL server
// (the throwaway test cluster: scripts/test_server.sh):
//  1. the first import of N generated IPR-12 readings (1,000,000 by
//     default) into a new server survey through the program's own import,
//     against COPY of exactly the rows that import stored into the same
//     tables of another new survey (indexes as the schema makes them), in
//     one transaction;
//  2. on that survey, loading one line and mask generation against the
//     same SQL run raw through libpq; beside them the same two ratios on a
//     survey file holding the same import, through the file engine;
//  3. four imports of M readings (250,000 by default), each its own
//     process, connection and file, at once, against the same four one
//     after another; both into a survey that has had its first import.
// Figures only: nothing here passes or fails.
//
//   bench_server [URL] [READINGS] [CREW_READINGS]
// The URL is a server address without survey= (its surveys are made and
// dropped here); without one, KORVEL_TEST_PG_URL is taken.

#include "bench_support.h"
#include "bench_survey.h"
#include "database/engine.h"
#include "database/engine/pg_connection.h"
#include "database/line_list.h"
#include "database/line_loader.h"
#include "database/line_store.h"
#include "database/schema.h"
#include "database/survey_header.h"
#include "database/survey_header_store.h"
#include "import/ipr_import.h"
#include "ipr_dump_writer.h"
#include "processing/chargeability.h"
#include "qc/masks.h"
#include "shell/run_state.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace korvel;
using korvel::bench::seconds;
using korvel::bench::seconds_since;

namespace {

// Lines of 3,000 readings: a line of 500 blocks, the most one day of the
// generated clock holds.
constexpr int kBlocksPerLine = 500;

std::string survey_url(const std::string& base, const std::string& survey) {
    return base + (base.find('?') == std::string::npos ? "?" : "&") + "survey=" + survey;
}

void drop(const std::string& url) {
    if (Database::survey_exists(url)) Database::remove_survey(url);
}

void make_survey(Database& db, const std::string& name) {
    if (!Database::is_server_survey(name)) fs::remove(name);
    db.create(name);
    create_schema(db, "Dipole-Dipole");
    add_data_type_columns(db, "Time Domain", "Dipole-Dipole");
}

std::string write_dump(const fs::path& folder, const std::string& name, long readings, int first_line) {
    bench::DumpShape shape;
    shape.readings = readings;
    shape.blocks_per_line = kBlocksPerLine;
    shape.first_line = first_line;
    const std::string path = (folder / name).string();
    if (bench::write_ipr_dump(path, shape) != readings) {
        std::fprintf(stderr, "bench_server: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

// The survey's lines and windows as an import into it starts from them.
struct OpenSurvey {
    SurveyHeader header;
    LineList lines;
    WindowTable windows;
    explicit OpenSurvey(Database& db) {
        load_survey_header(db, header);
        lines = load_line_list(db, header);
        std::vector<float> ordinates;
        for (const auto& row : db.query("SELECT Ordinate FROM [Readings Ordinate Table] ORDER BY ID"))
            ordinates.push_back(static_cast<float>(row.at(0).as_double()));
        if (!ordinates.empty()) windows = WindowTable::from_ordinates(ordinates);
    }
};

// One import of a dump through the program's reader; the survey must be open.
int import_dump(Database& db, const std::string& dump, bool existing) {
    bench::ImportRun r(db, "IPR-12", 25, "bench_server");
    if (existing) {
        OpenSurvey s(db);
        r.header = s.header;
        r.lines = s.lines;
        r.windows = s.windows;
    }
    r.im.import_file_path = dump;
    const int status = import_ipr_file(r.ctx);
    if (status < 0)
        for (const std::string& m : r.ui.messages()) std::fprintf(stderr, "bench_server: %s\n", m.c_str());
    return status;
}

// ---------------------------------------------------------------- raw libpq

class Raw {
public:
    explicit Raw(const std::string& url) {
        const engine::ServerAddress a = engine::parse_server_url(url);
        conn_ = PQconnectdb(a.conninfo.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) die("connect", PQerrorMessage(conn_));
        char* schema = PQescapeIdentifier(conn_, a.survey.c_str(), a.survey.size());
        exec("SET search_path = " + std::string(schema));
        PQfreemem(schema);
        exec("SET extra_float_digits = 3");
    }
    ~Raw() { PQfinish(conn_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;

    PGresult* query(const std::string& sql, const std::vector<std::string>& params = {}) {
        std::vector<const char*> v;
        for (const auto& p : params) v.push_back(p.c_str());
        PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0);
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) die(sql, PQresultErrorMessage(r));
        return r;
    }
    void exec(const std::string& sql) { PQclear(query(sql)); }
    std::vector<std::string> column(const std::string& sql) {
        PGresult* r = query(sql);
        std::vector<std::string> out;
        for (int i = 0; i < PQntuples(r); ++i) out.emplace_back(PQgetvalue(r, i, 0));
        PQclear(r);
        return out;
    }
    // The rows of a table (its own columns, in stored order) in COPY's text form.
    std::string copy_out(const std::string& table, const std::string& columns) {
        PGresult* r = PQexec(conn_, ("COPY (SELECT " + columns + " FROM " + table + " ORDER BY korvel_rowid) TO STDOUT").c_str());
        if (PQresultStatus(r) != PGRES_COPY_OUT) die("COPY TO " + table, PQresultErrorMessage(r));
        PQclear(r);
        std::string out;
        char* buf = nullptr;
        int n;
        while ((n = PQgetCopyData(conn_, &buf, 0)) > 0) {
            out.append(buf, static_cast<size_t>(n));
            PQfreemem(buf);
        }
        PQclear(PQgetResult(conn_));
        return out;
    }
    void copy_in(const std::string& table, const std::string& columns, const std::string& data) {
        PGresult* r = PQexec(conn_, ("COPY " + table + " (" + columns + ") FROM STDIN").c_str());
        if (PQresultStatus(r) != PGRES_COPY_IN) die("COPY FROM " + table, PQresultErrorMessage(r));
        PQclear(r);
        // Sent in pieces, as a client streaming a file would.
        for (size_t at = 0; at < data.size(); at += 1 << 20) {
            const size_t n = std::min<size_t>(1 << 20, data.size() - at);
            if (PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) != 1) die("COPY data", PQerrorMessage(conn_));
        }
        if (PQputCopyEnd(conn_, nullptr) != 1) die("COPY end", PQerrorMessage(conn_));
        PGresult* last = PQgetResult(conn_);
        if (PQresultStatus(last) != PGRES_COMMAND_OK) die("COPY " + table, PQresultErrorMessage(last));
        PQclear(last);
        while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    }

private:
    [[noreturn]] static void die(const std::string& what, const char* why) {
        std::fprintf(stderr, "bench_server: %s: %s\n", what.c_str(), why);
        std::exit(1);
    }
    PGconn* conn_ = nullptr;
};

// The tables the import filled (every table of a new survey that was empty),
// each as (server name, its columns less the row key).
std::vector<std::pair<std::string, std::string>> imported_tables(Raw& imported, Raw& fresh) {
    const std::string tables =
        "SELECT quote_ident(c.relname) FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace "
        "AND c.relkind = 'r' ORDER BY c.relname";
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& t : imported.column(tables)) {
        const std::string count = "SELECT COUNT(*) FROM " + t;
        if (std::stoll(imported.column(count).at(0)) == 0 || std::stoll(fresh.column(count).at(0)) != 0) continue;
        std::string columns;
        for (const std::string& c : imported.column(
                 "SELECT quote_ident(attname) FROM pg_attribute WHERE attrelid = '" + t +
                 "'::regclass AND attnum > 0 AND NOT attisdropped AND attname <> 'korvel_rowid' ORDER BY attnum"))
            columns += (columns.empty() ? "" : ", ") + c;
        out.emplace_back(t, columns);
    }
    return out;
}

// ---------------------------------------------------------------- line load and masks

// The reference SQL of the file engine's mask benchmark, in the home
// dialect: the station statistics of every Type B variable in one grouped
// pass, and one line's rows joined to their masks in load order.
const char* const kGroupedSql =
    "SELECT r.SurveyLine, r.PlotPoint, r.NLevel, COUNT(*), AVG(r.ApparentResistivity), "
    "MIN(r.ApparentResistivity), MAX(r.ApparentResistivity), SUM(r.ApparentResistivity * r.ApparentResistivity), "
    "AVG(r.Mx), MIN(r.Mx), MAX(r.Mx), SUM(r.Mx * r.Mx), AVG(r.TotalChargeability), "
    "MIN(r.TotalChargeability), MAX(r.TotalChargeability), SUM(r.TotalChargeability * r.TotalChargeability), "
    "SUM(CASE WHEN r.TransmitterCurrent < 2 THEN 1 ELSE 0 END) "
    "FROM [Readings Data Table] AS r JOIN [Mask Flag Table] AS m ON m.ID = r.ID "
    "WHERE m.Mask_A LIKE 'RAW*' GROUP BY r.SurveyLine, r.PlotPoint, r.NLevel";
const char* const kLineSql =
    "SELECT r.*, m.* FROM [Readings Data Table] AS r LEFT JOIN [Mask Flag Table] AS m ON m.ID = r.ID "
    "WHERE r.SurveyLine = ? ORDER BY r.PlotPoint, r.NLevel, r.ID";

Thresholds both_types() {
    Thresholds t;
    t.values[0] = 1;     // minimum current
    t.values[11] = 3;    // minimum repeats
    t.values[14] = 50;   // apparent resistivity range
    t.values[16] = 2;    // channel standard deviation
    return t;
}

// The best of three: the figures compare work, not a neighbour's load.
double best(const std::function<double()>& run) {
    double b = run();
    for (int i = 0; i < 2; ++i) b = std::min(b, run());
    return b;
}

struct CommandTimes {
    double load = 0, masks = 0;
};

// Loading `line` and generating masks through the program, on either engine.
CommandTimes command_times(const std::string& name, const std::string& line) {
    Database db;
    db.open(name);
    OpenSurvey s(db);
    LineLoadSurvey survey;
    survey.array_type = "Dipole-Dipole";
    survey.data_type = "Time Domain";
    survey.mask_channel = -1;
    survey.windows = window_range(s.windows);
    bench::QuietInteraction ui;
    CommandTimes t;
    t.load = best([&] {
        LineArrays arrays;
        return seconds([&] {
            if (load_survey_line(db, arrays, survey, line, "", ui) != 0) std::abort();
        });
    });
    t.masks = best([&] {
        RunState run;
        LineArrays arrays;
        Thresholds set = both_types();
        MaskJob job{db, set, arrays, survey, "IPR-12", s.lines.names(), {}, {}, run, ui};
        MaskCounts counts;
        return seconds([&] {
            if (apply_thresholds(job, counts) != 0) std::abort();
        });
    });
    return t;
}

// The reference SQL through the file engine's own statements.
CommandTimes file_sql_times(const std::string& path, const std::string& line) {
    Database db;
    db.open(path);
    CommandTimes t;
    t.load = best([&] {
        return seconds([&] {
            Statement st = db.prepare(kLineSql);
            st.bind(1, line);
            double sum = 0;
            while (st.step())
                for (int c = 0; c < st.column_count(); ++c) sum += st.get_double(c);
            if (sum == 0) std::abort();
        });
    });
    t.masks = best([&] {
        return seconds([&] {
            Statement st = db.prepare(kGroupedSql);
            long long groups = 0;
            while (st.step()) ++groups;
            if (groups == 0) std::abort();
        });
    });
    return t;
}

// The same SQL, in the server's dialect, sent raw through libpq.
CommandTimes raw_sql_times(const std::string& url, const std::string& line) {
    Raw raw(url);
    const std::string line_sql = engine::translate_for_postgresql(kLineSql);
    const std::string grouped_sql = engine::translate_for_postgresql(kGroupedSql);
    CommandTimes t;
    t.load = best([&] {
        return seconds([&] {
            PGresult* r = raw.query(line_sql, {line});
            double sum = 0;
            for (int i = 0; i < PQntuples(r); ++i)
                for (int c = 0; c < PQnfields(r); ++c)
                    if (!PQgetisnull(r, i, c)) sum += std::strtod(PQgetvalue(r, i, c), nullptr);
            PQclear(r);
            if (sum == 0) std::abort();
        });
    });
    t.masks = best([&] {
        return seconds([&] {
            PGresult* r = raw.query(grouped_sql);
            const int groups = PQntuples(r);
            PQclear(r);
            if (groups == 0) std::abort();
        });
    });
    return t;
}

// ---------------------------------------------------------------- crews

// Four crews' imports into a survey that has had its first import: at once
// or one after another, each its own process and connection. Returns the
// whole time; `finished` gets each crew's end since the start.
double crews(const std::string& url, const std::vector<std::string>& dumps, bool together,
             std::vector<double>& finished) {
    finished.clear();
    auto crew = [&](const std::string& dump) {
        const pid_t pid = fork();
        if (pid == 0) {
            int status = 1;
            try {
                Database db;
                db.open(url);
                status = import_dump(db, dump, true) < 0 ? 1 : 0;
                db.close();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "crew: %s\n", e.what());
            }
            std::fflush(nullptr);
            _exit(status);
        }
        return pid;
    };
    auto wait_one = [&](pid_t pid, std::chrono::steady_clock::time_point t0) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, 0);
        if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "bench_server: a crew's import failed\n");
            std::exit(1);
        }
        finished.push_back(seconds_since(t0));
    };
    const auto t0 = std::chrono::steady_clock::now();
    if (together) {
        for (const std::string& d : dumps) crew(d);
        for (size_t k = 0; k < dumps.size(); ++k) wait_one(-1, t0);
    } else {
        for (const std::string& d : dumps) wait_one(crew(d), t0);
    }
    return seconds_since(t0);
}

void first_import(const std::string& url, const std::string& dump) {
    drop(url);
    Database db;
    make_survey(db, url);
    if (import_dump(db, dump, false) < 0) {
        std::fprintf(stderr, "bench_server: the first import into %s failed\n", url.c_str());
        std::exit(1);
    }
}

std::string finish_list(const std::vector<double>& finished) {
    std::string s;
    for (double f : finished) s += (s.empty() ? "" : ", ") + std::to_string(f).substr(0, std::to_string(f).find('.') + 3);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    std::string base;
    if (argc > arg && Database::is_server_survey(argv[arg])) base = argv[arg++];
    if (base.empty()) {
        const char* env = std::getenv("KORVEL_TEST_PG_URL");
        if (!env || !*env) {
            std::fprintf(stderr,
                         "bench_server: no server given. Give its address as the first argument, or start the "
                         "test cluster (source scripts/test_server.sh; start_test_server) so that "
                         "KORVEL_TEST_PG_URL names it.\n"
                         "usage: bench_server [URL] [READINGS] [CREW_READINGS]\n");
            return 2;
        }
        base = env;
        std::printf("server                 %s (from KORVEL_TEST_PG_URL)\n", base.c_str());
    } else {
        std::printf("server                 %s\n", base.c_str());
    }
    const long n = argc > arg ? std::strtol(argv[arg++], nullptr, 10) : 1000000;
    const long m = argc > arg ? std::strtol(argv[arg++], nullptr, 10) : 250000;
    if (n <= 0 || m <= 0) {
        std::fprintf(stderr, "usage: bench_server [URL] [READINGS] [CREW_READINGS]\n");
        return 2;
    }
    const fs::path folder = fs::temp_directory_path() / ("korvel_bench_server_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Surveys of this run alone: two runs on one server never meet.
    const std::string run = "_" + std::to_string(::getpid());
    const std::string first_url = survey_url(base, "bench_first" + run), copy_url = survey_url(base, "bench_copy" + run);
    const std::string seq_url = survey_url(base, "bench_crews_apart" + run),
                      con_url = survey_url(base, "bench_crews_together" + run);

    // 1. The first import against COPY of the same rows.
    const std::string dump = write_dump(folder, "survey.dmp", n, 1);
    drop(first_url);
    drop(copy_url);
    double t_import = 0;
    {
        Database db;
        make_survey(db, first_url);
        const auto t0 = std::chrono::steady_clock::now();
        const int status = import_dump(db, dump, false);
        t_import = seconds_since(t0);
        const long long stored = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
        if (status < 0 || stored != n) {
            std::fprintf(stderr, "bench_server: import failed (status %d, %lld readings stored)\n", status, stored);
            return 1;
        }
        Database copy;
        make_survey(copy, copy_url);
    }
    double t_copy = 0;
    long long copied_rows = 0;
    std::string copied_tables;
    {
        Raw imported(first_url), target(copy_url);
        std::vector<std::pair<std::string, std::string>> tables = imported_tables(imported, target);
        std::vector<std::string> rows;
        for (const auto& [table, columns] : tables) {
            rows.push_back(imported.copy_out(table, columns));
            copied_rows += std::count(rows.back().begin(), rows.back().end(), '\n');
            copied_tables += (copied_tables.empty() ? "" : ", ") + table;
        }
        const auto t0 = std::chrono::steady_clock::now();
        target.exec("BEGIN");
        for (size_t k = 0; k < tables.size(); ++k) target.copy_in(tables[k].first, tables[k].second, rows[k]);
        target.exec("COMMIT");
        t_copy = seconds_since(t0);
    }
    drop(copy_url);
    std::printf("readings               %ld\n", n);
    std::printf("first import           %.3f s  %.0f readings/s\n", t_import, n / t_import);
    std::printf("COPY of its rows       %.3f s  %lld rows into %s, indexed, one transaction\n", t_copy, copied_rows,
                copied_tables.c_str());
    std::printf("import / COPY          %.2f (target <= 1.5)\n", t_import / t_copy);
    std::fflush(stdout);

    // 2. Line load and masks, server against raw libpq, beside the file engine.
    const std::string line = "100N";
    const std::string file = (folder / "survey.mdb").string();
    double t_file_import = 0;
    {
        Database db;
        make_survey(db, file);
        const auto t0 = std::chrono::steady_clock::now();
        if (import_dump(db, dump, false) < 0) return 1;
        t_file_import = seconds_since(t0);
    }
    const CommandTimes server = command_times(first_url, line), raw = raw_sql_times(first_url, line);
    const CommandTimes on_file = command_times(file, line), file_sql = file_sql_times(file, line);
    std::printf("(the same import into a survey file: %.3f s)\n", t_file_import);
    std::printf("load line %s (%d readings)   server %.4f s, raw SQL %.4f s: ratio %.2f   | file %.4f s, SQL %.4f s: "
                "ratio %.2f\n",
                line.c_str(), kBlocksPerLine * 6, server.load, raw.load, server.load / raw.load, on_file.load,
                file_sql.load, on_file.load / file_sql.load);
    std::printf("mask generation A+B     server %.3f s, grouped SQL %.3f s: ratio %.2f   | file %.3f s, SQL %.3f s: "
                "ratio %.2f\n",
                server.masks, raw.masks, server.masks / raw.masks, on_file.masks, file_sql.masks,
                on_file.masks / file_sql.masks);
    std::fflush(stdout);
    drop(first_url);

    // 3. Four crews at once against one after another.
    const std::string start_dump = write_dump(folder, "first.dmp", 600, 900);
    std::vector<std::string> dumps;
    for (int k = 0; k < 4; ++k)
        dumps.push_back(write_dump(folder, "crew" + std::to_string(k) + ".dmp", m, 1 + k * 100));
    first_import(seq_url, start_dump);
    first_import(con_url, start_dump);
    std::vector<double> apart_ends, together_ends;
    const double t_apart = crews(seq_url, dumps, false, apart_ends);
    const double t_together = crews(con_url, dumps, true, together_ends);
    for (const std::string& url : {seq_url, con_url}) {
        Database db;
        db.open(url);
        const long long stored = db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]");
        if (stored != 600 + 4 * m) {
            std::fprintf(stderr, "bench_server: %lld readings in %s, not %ld\n", stored, url.c_str(), 600 + 4 * m);
            return 1;
        }
    }
    drop(seq_url);
    drop(con_url);
    std::printf("four imports of %ld     one after another %.3f s (ends %s)\n", m, t_apart,
                finish_list(apart_ends).c_str());
    std::printf("                        at once %.3f s (ends %s)\n", t_together, finish_list(together_ends).c_str());
    std::printf("at once / one after another  %.2f (target <= 1.2)\n", t_together / t_apart);
    fs::remove_all(folder);
    return 0;
}
