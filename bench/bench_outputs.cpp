// Times each writer over one survey line of N readings against a plain
// ordered SELECT of the columns that writer writes, formatted at its widths
// into as many files, in the same run; and building a survey from the
// archive against the same rows inserted directly. Run with the reading
// counts to compare (default 100000 1000000): each writer's time should
// scale with N, and the growth of each is printed at the end.

#include "database/engine.h"
#include "database/lifecycle.h"
#include "database/schema.h"
#include "output/archive.h"
#include "output/batch_export.h"
#include "output/output_job.h"
#include "shell/interaction.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

namespace {

using namespace korvel;

class FileAnswers : public Interaction {
public:
    std::string path;
    void message(const std::string&, const std::string&, MessageIcon) override {}
    Answer ask_yes_no(const std::string&, const std::string&, MessageIcon) override { return Answer::yes; }
    Answer ask_yes_no_cancel(const std::string&, const std::string&, MessageIcon) override { return Answer::yes; }
    std::optional<std::string> input_box(const std::string&, const std::string&, const std::string& d) override { return d; }
    std::vector<std::string> choose_files(const FileRequest&) override { return {path}; }
    std::optional<std::string> choose_folder(const std::string&, const std::string&) override { return std::nullopt; }
    void set_busy(bool) override {}
    void yield() override {}
    bool edit_time_channels(TimeChannelsEditor&) override { return false; }
    bool line_header_form(LineInfoForm&) override { return false; }
};

// The process's CPU time: the machine is shared, and the wall clock of one
// pass counts what other processes did meanwhile. The wall time is printed
// beside it.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double last_wall = 0;
double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_now();
    work();
    last_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return cpu_now() - cpu;
}
// The best of a few runs of a pass that can be repeated: what the pass
// costs, with less of what the neighbours cost it.
int repeats = 3;
double best_of(const std::function<void()>& work) {
    double best = seconds(work), wall = last_wall;
    for (int i = 1; i < repeats; ++i) {
        best = std::min(best, seconds(work));
        wall = std::min(wall, last_wall);
    }
    last_wall = wall;
    return best;
}

// A dipole-dipole time-domain line of n readings: 10 levels, two readings
// per cell.
void fill(Database& db, long n) {
    db.begin();
    create_schema(db, "Dipole-Dipole");
    for (const auto& sql : data_type_column_statements("Time Domain", "Dipole-Dipole")) db.execute(sql);
    db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, aSpacing, SurveyRxModel) "
               "VALUES (1, 'Time Domain', 'Dipole-Dipole', 25, 'IPR-12')");
    db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, ArrayType, DataType) VALUES (1, 'L1', 25, 'Dipole-Dipole', 'Time Domain')");
    Statement r = db.prepare("INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, c1, c2, p1, p2, "
                             "ApparentResistivity, TransmitterCurrent, TotalChargeability, PrimaryVoltage, FieldMask, ReadingSense) "
                             "VALUES (?, 'L1', ?, ?, ?, ?, ?, ?, ?, 1.5, ?, 120, 'RAW', 1)");
    // Some readings fail a test, so that the masks decide what is written.
    Statement m = db.prepare("INSERT INTO [Mask Flag Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, Mask_A, Mask_B, Mask_C, Mask_D) "
                             "VALUES (?, 'L1', ?, ?, 'RAW', ?, ?, ?, ?)");
    for (long i = 1; i <= n; ++i) {
        const long cell = (i - 1) / 2;
        const long level = 1 + cell % 10;
        const double c1 = 25.0 * static_cast<double>(cell / 10);
        const double p1 = c1 + 25.0 * static_cast<double>(level + 1);
        const double pp = (c1 + 25 + p1) / 2;
        r.reset(true);
        r.bind(1, static_cast<long long>(i)).bind(2, pp).bind(3, static_cast<long long>(level)).bind(4, c1).bind(5, c1 + 25)
            .bind(6, p1).bind(7, p1 + 25).bind(8, 100.0 + static_cast<double>(i % 97)).bind(9, 5.0 + static_cast<double>(i % 13));
        r.execute();
        m.reset(true);
        m.bind(1, static_cast<long long>(i)).bind(2, pp).bind(3, static_cast<long long>(level));
        m.bind(4, i % 19 == 0 ? "SKPA" : "RAW").bind(5, i % 7 == 0 ? "SKPB" : "RAW")
            .bind(6, i % 5 == 0 ? "SKPA" : "RAW").bind(7, i % 11 == 0 ? "SKPB" : "RAW");
        m.execute();
    }
    db.commit();
}

// The plain pass of each writer: an ordered SELECT of the columns that
// writer writes, each row formatted at the writer's widths and precisions
// into the same number of files.
struct PlainPass {
    const char* select;
    std::function<void(Statement&, std::string&, std::string&)> row;  // a line for each file
    bool two_files = false;
};

double plain_pass(Database& db, const PlainPass& pass, const std::string& path) {
    return best_of([&] {
        std::ofstream out(path, std::ios::binary), second;
        if (pass.two_files) second.open(path + ".2", std::ios::binary);
        Statement q = db.prepare(std::string("SELECT ") + pass.select +
                                 " FROM [Readings Data Table] WHERE SurveyLine = 'L1' ORDER BY PlotPoint, NLevel, ID");
        std::string first_line, second_line;
        while (q.step()) {
            first_line.clear();
            second_line.clear();
            pass.row(q, first_line, second_line);
            out << first_line;
            if (pass.two_files) second << second_line;
        }
    });
}

auto out_to(std::string& s) { return std::back_inserter(s); }

// XYZ: position, level and the two values.
const PlainPass kXyzPass{"PlotPoint, NLevel, ApparentResistivity, TotalChargeability",
                         [](Statement& q, std::string& a, std::string&) {
                             fmt::format_to(out_to(a), "{:10.1f}{:10.1f}{:11.2f}{:11.2f}\r\n", q.get_double(0),
                                            q.get_double(1), q.get_double(2), q.get_double(3));
                         }};
// Geosoft: the four electrodes, position, level, the two values and the
// dummy metal factor.
const PlainPass kGeosoftPass{"c1, c2, p1, p2, PlotPoint, NLevel, ApparentResistivity, TotalChargeability",
                             [](Statement& q, std::string& a, std::string&) {
                                 fmt::format_to(out_to(a), "{:10.1f}{:10.1f}{:10.1f}{:10.1f}{:10.1f}{:10d}{:11.3f}{:11.3f}{:11.3f}\r\n",
                                                q.get_double(0), q.get_double(1), q.get_double(2), q.get_double(3),
                                                q.get_double(4), q.get_long(5), q.get_double(6), q.get_double(7), -99999.0);
                             }};
// UBC: two files, each with the potential electrodes, a datum and its
// uncertainty.
const PlainPass kUbcPass{"p1, p2, ApparentResistivity, TotalChargeability",
                         [](Statement& q, std::string& a, std::string& b) {
                             const double m = q.get_double(0), n = q.get_double(1);
                             fmt::format_to(out_to(a), "{:8.1f}{:8.1f}{:14.6e}{:14.6e}\r\n", m, n, q.get_double(2),
                                            q.get_double(2) * 0.05);
                             fmt::format_to(out_to(b), "{:8.1f}{:8.1f}{:14.6e}{:14.6e}\r\n", m, n, q.get_double(3), 1.0);
                         },
                         true};
// Zonge: the AVG row (transmitter, receiver, position, level, frequency,
// current, the two values, metal factor, spreads) and the SGC row.
const PlainPass kZongePass{"c1, p1, PlotPoint, NLevel, TransmitterCurrent, ApparentResistivity, TotalChargeability",
                           [](Statement& q, std::string& a, std::string& b) {
                               const double pp = q.get_double(2), res = q.get_double(5), chg = q.get_double(6);
                               const long long n = q.get_long(3);
                               fmt::format_to(out_to(a), " 2{:10.2f}{:9.2f}{:9.2f}{:6.1f}{:6.4g}{:5.1f}{:12.4e}{:8.1f}{:8d}{:7.1f}{:7.1f}\r\n",
                                              q.get_double(0), q.get_double(1), pp, static_cast<double>(n), 0.125,
                                              q.get_double(4), res, chg, 100, 0.5, 0.5);
                               fmt::format_to(out_to(b), "{:.2f}\t{}\t{:.4e}\t{:.1f}\r\n", pp, n, res, chg);
                           },
                           true};

// Unified data: electrode numbers, apparent resistivity, geometric factor,
// chargeability and relative error of each datum.
const PlainPass kUnifiedPass{"c1, c2, p1, p2, ApparentResistivity, TotalChargeability",
                             [](Statement& q, std::string& a, std::string&) {
                                 fmt::format_to(out_to(a), "{}\t{}\t{}\t{}\t{:.6g}\t{:.6g}\t{:.6g}\t{:.5f}\n",
                                                static_cast<long>(q.get_double(0) / 25) + 1,
                                                static_cast<long>(q.get_double(1) / 25) + 1,
                                                static_cast<long>(q.get_double(2) / 25) + 1,
                                                static_cast<long>(q.get_double(3) / 25) + 1, q.get_double(4), 188.496,
                                                q.get_double(5), 0.03);
                             }};
// Res2dinv general array: the four electrodes' x and z, the two values.
const PlainPass kRes2dinvPass{"c1, c2, p1, p2, ApparentResistivity, TotalChargeability",
                              [](Statement& q, std::string& a, std::string&) {
                                  fmt::format_to(out_to(a), "4 {:.2f} {:.2f} {:.2f} {:.2f} {:.2f} {:.2f} {:.2f} {:.2f} {:.3f} {:.3f}\r\n",
                                                 q.get_double(0), 0.0, q.get_double(1), 0.0, q.get_double(2), 0.0,
                                                 q.get_double(3), 0.0, q.get_double(4), q.get_double(5));
                              }};

// The archive's own plain pass: every column of every reading and its mask
// row, each value formatted, one comma-separated line per reading.
double archive_baseline(Database& db, const std::string& path) {
    return best_of([&] {
        std::ofstream out(path, std::ios::binary);
        Statement q = db.prepare("SELECT R.*, F.* FROM [Readings Data Table] AS R LEFT JOIN [Mask Flag Table] AS F "
                                 "ON F.ID = R.ID WHERE R.SurveyLine = 'L1' ORDER BY R.PlotPoint, R.NLevel, R.ID");
        const int n = q.column_count();
        std::string line;
        while (q.step()) {
            line.clear();
            for (int c = 0; c < n; ++c) {
                if (c) line += ',';
                const Value v = q.get(c);
                if (v.type() == Value::Type::real) line += fmt::format("{}", v.as_double());
                else line += v.as_text();
            }
            out << line << "\r\n";
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> counts;
    std::string only;  // --only=xyz,zonge: those writers alone (for profiling)
    bool read_back = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--repeat=", 0) == 0) {
            repeats = std::max(1, std::atoi(a.c_str() + 9));
        } else if (a.rfind("--only=", 0) == 0) {
            only = "," + a.substr(7) + ",";
            read_back = only.find(",archive,") != std::string::npos;
        } else {
            counts.push_back(std::atol(argv[i]));
        }
    }
    if (counts.empty()) counts = {100000, 1000000};
    std::map<std::string, std::vector<std::pair<long, double>>> times;  // writer: (readings, seconds)
    // KORVEL_BENCH_DIR keeps the files written, to compare two builds' outputs.
    const char* keep = std::getenv("KORVEL_BENCH_DIR");
    const std::string dir = keep ? std::string(keep) : (std::filesystem::temp_directory_path() / "korvel_bench_outputs").string();
    std::filesystem::create_directories(dir);
    for (long n : counts) {
        const std::string path = dir + "/survey.mdb";
        std::filesystem::remove(path);
        Database db;
        db.create(path);
        fill(db, n);
        OutputSurvey sv = load_output_survey(db);
        LineArrays arrays;
        FileAnswers ui;
        auto writer = [&](OutputKind kind, const std::string& file) {
            OutputSettings st;
            st.kind = kind;
            st.line = "L1";
            st.folder = dir;
            st.value_code = 0;
            st.variable = 2;
            st.entries = {{2, 2, 0}, {1, 1, 0}};
            st.ip_variable = 1;
            st.base_name = "bench";
            st.uncertainty_offset = "1";
            st.ask_line_numbers = false;
            ui.path = dir + "/" + file;
            OutputJob job{db, ui, arrays, sv, st, 0, {}, {}};
            return best_of([&] { write_output(job); });
        };
        std::printf("readings %ld (CPU seconds; wall in brackets)\n", n);
        struct Kind {
            const char* name;
            OutputKind kind;
            const char* file;
            const PlainPass* plain;  // none: the archive's own pass over every column
        };
        const Kind kinds[] = {{"xyz", OutputKind::xyz, "out.xyz", &kXyzPass},
                              {"geosoft", OutputKind::geosoft, "out.dat", &kGeosoftPass},
                              {"ubc", OutputKind::ubc, "benchpt.obs", &kUbcPass},
                              {"zonge", OutputKind::zonge, "out.avg", &kZongePass},
                              {"archive", OutputKind::archive, "out.ipa", nullptr},
                              {"unified", OutputKind::unified, "out.ohm", &kUnifiedPass},
                              {"res2dinv", OutputKind::res2dinv, "out.dat", &kRes2dinvPass}};
        {
            // The line load a writer starts with, reading the columns the UBC writer reads.
            LineLoadSurvey load = sv.load;
            load.value_slots = {2, 1, 10, 12};
            const double base = plain_pass(db, kXyzPass, dir + "/plain.txt");
            const double t = best_of([&] { load_survey_line(db, arrays, load, "L1", "", ui); });
            std::printf("  line load alone %.3f s (%.2fx the XYZ plain pass, %.3f s)\n", t, t / base, base);
        }
        for (const Kind& k : kinds) {
            if (!only.empty() && only.find("," + std::string(k.name) + ",") == std::string::npos) continue;
            const double plain = k.plain ? plain_pass(db, *k.plain, dir + "/plain.txt") : archive_baseline(db, dir + "/plain.csv");
            const double plain_wall = last_wall;
            const double t = writer(k.kind, k.file);
            std::printf("  %-8s %.3f s [%.3f]   plain SELECT and write of its columns %.3f s [%.3f]   %.2fx\n", k.name, t,
                        last_wall, plain, plain_wall, t / plain);
            times[k.name].push_back({n, t});
        }
        if (!read_back) {
            db.close();
            continue;
        }
        // The archive read back, against the same rows inserted directly.
        const std::string copy = dir + "/copy.mdb";
        std::filesystem::remove(copy);
        const double read = seconds([&] { build_survey_from_archive(dir + "/out.ipa", copy, ui, "4.01"); });
        // The same rows the reader stored, inserted directly into the same
        // empty tables: one prepared insert per table, values already in memory.
        const char* const tables[] = {"Readings Data Table", "Mask Flag Table", "Readings Block Table", "Header Block Table"};
        struct TableRows {
            std::string insert;
            std::vector<std::vector<Value>> rows;
        };
        std::vector<TableRows> stored;
        {
            Database built;
            built.open(copy);
            for (const char* t : tables) {
                Statement q = built.prepare(std::string("SELECT * FROM [") + t + "]");
                std::string names, marks;
                for (int c = 0; c < q.column_count(); ++c) {
                    names += (c ? ", [" : "[") + q.column_name(c) + "]";
                    marks += c ? ", ?" : "?";
                }
                TableRows tr{std::string("INSERT INTO [") + t + "] (" + names + ") VALUES (" + marks + ")", {}};
                while (q.step()) {
                    std::vector<Value> row;
                    for (int c = 0; c < q.column_count(); ++c) row.push_back(q.get(c));
                    tr.rows.push_back(std::move(row));
                }
                stored.push_back(std::move(tr));
            }
        }
        std::filesystem::remove(copy);
        std::filesystem::remove(header_file_path_for(copy));
        const double same_inserts = seconds([&] {
            create_database_tables(copy, "Dipole-Dipole");
            Database d;
            d.open(copy);
            d.begin();
            for (const auto& sql : data_type_column_statements("Time Domain", "Dipole-Dipole")) d.execute(sql);
            for (const TableRows& tr : stored) {
                Statement ins = d.prepare(tr.insert);
                for (const auto& row : tr.rows) {
                    ins.reset(true);
                    for (std::size_t c = 0; c < row.size(); ++c) ins.bind(static_cast<int>(c + 1), row[c]);
                    ins.execute();
                }
            }
            d.commit();
        });
        std::filesystem::remove(copy);
        Database direct;
        direct.create(copy);
        const double inserts = seconds([&] { fill(direct, n); });
        std::printf("  archive read %.3f s, the same rows inserted directly %.3f s (%.2fx)\n", read, same_inserts,
                    read / same_inserts);
        std::printf("  (against the benchmark's own two-table fill %.3f s: %.2fx)\n", inserts, read / inserts);
        direct.close();
        db.close();
    }
    // How each writer's time grows from the first count to the last.
    if (counts.size() > 1) {
        std::printf("growth from %ld to %ld readings (%.0fx the readings):\n", counts.front(), counts.back(),
                    static_cast<double>(counts.back()) / static_cast<double>(counts.front()));
        for (const auto& [name, runs] : times)
            if (runs.size() > 1)
                std::printf("  %-8s %.2fx its time\n", name.c_str(), runs.back().second / runs.front().second);
    }
    if (!keep) std::filesystem::remove_all(dir);
    return 0;
}
