// A survey file copied onto a server (korvel-batch --copy-to) against a
// plain COPY of the same rows into tables of the same shape on the same
// server, and the copy back to a file with the memory it took.
//
//   bench_survey_copy [READINGS]      (default 200,000; KORVEL_TEST_PG_URL names the server)
//
// The copy back runs in a process of its own (this program again, with
// --back), so that its peak memory is the copy's alone.

#include "bench_survey.h"
#include "database/engine/pg_connection.h"
#include "database/engine/survey_copy.h"

#include <libpq-fe.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

using namespace korvel;
namespace fs = std::filesystem;

namespace {

int copy_back(const std::string& from, const std::string& to) {
    bench::QuietInteraction ui;
    const SurveyCopyResult r = copy_survey(from, to, true, ui);
    if (r.status != SurveyCopyResult::Status::done) {
        std::fprintf(stderr, "copy back failed: %s\n", r.error.c_str());
        return 1;
    }
    return 0;
}

PGresult* must(PGconn* c, PGresult* r, const std::string& sql) {
    const ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_OUT && s != PGRES_COPY_IN) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), PQerrorMessage(c));
        std::exit(1);
    }
    return r;
}

void quiet(void*, const char*) {}

void run(PGconn* c, const std::string& sql) { PQclear(must(c, PQexec(c, sql.c_str()), sql)); }

std::string quoted(PGconn* c, const std::string& name) {
    char* q = PQescapeIdentifier(c, name.c_str(), name.size());
    std::string out = q;
    PQfreemem(q);
    return out;
}

struct TableRows {
    std::string name, columns, rows;
};

// Every table of the survey's schema as COPY text, without the row key the
// server gives each row.
std::vector<TableRows> read_as_copy_text(PGconn* c, const std::string& schema) {
    std::vector<TableRows> out;
    const std::string list =
        "SELECT c.relname, string_agg(quote_ident(a.attname), ', ' ORDER BY a.attnum) FROM pg_class c "
        "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid "
        "WHERE n.nspname = $1 AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped "
        "AND a.attname <> 'korvel_rowid' GROUP BY c.relname";
    const char* v[] = {schema.c_str()};
    PGresult* r = must(c, PQexecParams(c, list.c_str(), 1, nullptr, v, nullptr, nullptr, 0), list);
    for (int i = 0; i < PQntuples(r); ++i) out.push_back({PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), ""});
    PQclear(r);
    for (TableRows& t : out) {
        const std::string sql =
            "COPY " + quoted(c, schema) + "." + quoted(c, t.name) + " (" + t.columns + ") TO STDOUT";
        PQclear(must(c, PQexec(c, sql.c_str()), sql));
        char* line = nullptr;
        int n = 0;
        while ((n = PQgetCopyData(c, &line, 0)) > 0) {
            t.rows.append(line, static_cast<size_t>(n));
            PQfreemem(line);
        }
        PQclear(PQgetResult(c));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--back") return copy_back(argv[2], argv[3]);
    const char* url = std::getenv("KORVEL_TEST_PG_URL");
    if (!url) {
        std::fprintf(stderr, "KORVEL_TEST_PG_URL names no server (source scripts/test_server.sh; start_test_server)\n");
        return 1;
    }
    const long long readings = argc > 1 ? std::atoll(argv[1]) : 200000;
    const std::string tag = std::to_string(::getpid());
    const fs::path dir = fs::temp_directory_path() / ("korvel_bench_copy_" + tag);
    fs::create_directories(dir);
    const std::string file = (dir / "survey.mdb").string();
    const std::string back = (dir / "back.mdb").string();
    const std::string survey = "bench_copy_" + tag;
    const std::string target = std::string(url) + (std::string(url).find('?') == std::string::npos ? "?" : "&") +
                               "survey=" + survey;
    {
        Database db;
        db.create(file);
        bench::fill(db, readings);
    }
    bench::QuietInteraction ui;
    SurveyCopyResult copied;
    const double copy_s = bench::seconds([&] { copied = copy_survey(file, target, false, ui); });
    if (copied.status != SurveyCopyResult::Status::done) {
        std::fprintf(stderr, "copy failed: %s\n", copied.error.c_str());
        return 1;
    }

    // The same rows by plain COPY, into bare tables of the same columns.
    PGconn* c = PQconnectdb(engine::parse_server_url(target).conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(c));
        return 1;
    }
    PQsetNoticeProcessor(c, quiet, nullptr);
    const std::vector<TableRows> tables = read_as_copy_text(c, survey);
    const std::string plain = "bench_plain_" + tag;
    run(c, "CREATE SCHEMA " + quoted(c, plain));
    long long plain_rows = 0;
    for (const TableRows& t : tables)
        run(c, "CREATE TABLE " + quoted(c, plain) + "." + quoted(c, t.name) + " (LIKE " + quoted(c, survey) + "." +
                   quoted(c, t.name) + " INCLUDING DEFAULTS INCLUDING IDENTITY)");
    const double plain_s = bench::seconds([&] {
        run(c, "BEGIN");
        for (const TableRows& t : tables) {
            const std::string sql = "COPY " + quoted(c, plain) + "." + quoted(c, t.name) + " (" + t.columns + ") FROM STDIN";
            PQclear(must(c, PQexec(c, sql.c_str()), sql));
            PQputCopyData(c, t.rows.data(), static_cast<int>(t.rows.size()));
            PQputCopyEnd(c, nullptr);
            PGresult* r = must(c, PQgetResult(c), sql);
            plain_rows += std::atoll(PQcmdTuples(r));
            PQclear(r);
        }
        run(c, "COMMIT");
    });

    // Back to a file, in a process of its own.
    pid_t child = 0;
    char* child_argv[] = {argv[0], const_cast<char*>("--back"), const_cast<char*>(target.c_str()),
                          const_cast<char*>(back.c_str()), nullptr};
    int status = 0;
    const double back_s = bench::seconds([&] {
        if (posix_spawn(&child, argv[0], nullptr, nullptr, child_argv, environ) == 0) ::waitpid(child, &status, 0);
    });
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);

    std::printf("survey of %lld readings: %lld tables, %lld rows\n", readings, copied.tables, copied.rows);
    std::printf("file to server (--copy-to):  %8.2f s\n", copy_s);
    std::printf("plain COPY of the same rows: %8.2f s (%lld rows)\n", plain_s, plain_rows);
    std::printf("ratio copy / plain COPY:     %8.2f\n", copy_s / plain_s);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        std::printf("server to file:              %8.2f s, peak memory %.1f MB (the file %.1f MB)\n", back_s,
                    static_cast<double>(usage.ru_maxrss) / 1024.0,
                    static_cast<double>(fs::file_size(back)) / (1024.0 * 1024.0));
    else
        std::printf("server to file: failed\n");

    run(c, "DROP SCHEMA " + quoted(c, plain) + " CASCADE");
    run(c, "DROP SCHEMA " + quoted(c, survey) + " CASCADE");
    PQfinish(c);
    fs::remove_all(dir);
    return 0;
}
