// Every output of surveys made from the real multi-electrode receiver files
// (as `korvel-batch --new` makes them), each read back by a small reader of
// its format written here: the electrodes written are the file's, the
// 2-D inversion files' positions give the survey's geometric factors, and
// the archive gives back the same survey table for table.

#include "database/engine.h"
#include "import/batch_import.h"
#include "import/electrode_measurements.h"
#include "import/file_kind.h"
#include "output/archive.h"
#include "output/batch_command.h"
#include "output/batch_export.h"
#include "processing/geometry.h"
#include "output/output_commands.h"
#include "database/survey_header_store.h"
#include "shell/form_state.h"
#include "scripted_interaction.h"
#include "shell/null_value.h"
#include "unified_reader.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace korvel {
namespace {

namespace fs = std::filesystem;

std::string receiver_file(const std::string& name) { return std::string(KORVEL_RECEIVER_DATA) + "/" + name; }

// An electrode as the tests compare them: its place to 0.1 mm, or remote.
struct Place {
    bool remote = false;
    double x = 0, y = 0, z = 0;
};

std::string text_of(const Place& p, bool with_y) {
    if (p.remote) return "R";
    auto n = [](double v) { return fmt::format("{:.4f}", std::fabs(v) < 5e-5 ? 0.0 : v); };
    return n(p.x) + "," + (with_y ? n(p.y) + "," : "") + n(p.z);
}

// The four electrodes of a measurement, whichever of a pair a file names
// first (a writer may turn a pair to keep k positive).
std::string geometry(Place a, Place b, Place m, Place n, bool with_y) {
    std::string ab[2] = {text_of(a, with_y), text_of(b, with_y)};
    std::string mn[2] = {text_of(m, with_y), text_of(n, with_y)};
    if (ab[1] < ab[0]) std::swap(ab[0], ab[1]);
    if (mn[1] < mn[0]) std::swap(mn[0], mn[1]);
    return ab[0] + "|" + ab[1] + "|" + mn[0] + "|" + mn[1];
}

// Half-space factor of written positions, remote terms dropped.
double half_space_factor(const std::vector<Place>& e) {
    auto inverse = [&](int i, int j) {
        if (e[static_cast<std::size_t>(i)].remote || e[static_cast<std::size_t>(j)].remote) return 0.0;
        const Place& p = e[static_cast<std::size_t>(i)];
        const Place& q = e[static_cast<std::size_t>(j)];
        return 1.0 / std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
    };
    return 2.0 * M_PI / (inverse(0, 2) - inverse(0, 3) - inverse(1, 2) + inverse(1, 3));
}

// A reading of the survey: its electrodes and the values its geometry has.
struct Stored {
    std::string line;
    std::vector<Place> e;
    double rhoa = kNullValue, k = kNullValue, ip = kNullValue;
    bool used = true;  // not masked in the field (an overloaded receiver)
};

std::vector<Stored> stored_readings(Database& db) {
    std::vector<Stored> out;
    for (const auto& r : db.query("SELECT SurveyLine, C1, C1Y, C1Z, C2, C2Y, C2Z, P1, P1Y, P1Z, P2, P2Y, P2Z, "
                                  "RemoteElectrodes, ApparentResistivity, GeometricFactor, TotalChargeability, FieldMask "
                                  "FROM [Readings Data Table] ORDER BY ID")) {
        Stored s;
        s.line = r[0].as_text();
        const long long remote = r[13].as_long_or(0);
        for (int e = 0; e < 4; ++e)
            s.e.push_back({(remote >> e & 1) != 0, r[1 + 3 * e].as_double(), r[2 + 3 * e].as_double(),
                           r[3 + 3 * e].as_double()});
        s.rhoa = r[14].as_double_or(kNullValue);
        s.k = r[15].as_double_or(kNullValue);
        s.ip = r[16].as_double_or(kNullValue);
        s.used = r[17].as_text().rfind("RAW", 0) == 0;
        out.push_back(s);
    }
    return out;
}

// ------------------------------------------------------------- the readers

std::vector<std::string> file_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A datum of a file as read back: four electrodes (y 0 in 2-D files) and
// the values the file gives.
struct Written {
    std::vector<Place> e;
    std::map<std::string, double> values;
};

// Res2dinv general array: header, a count, then "n x z ... rhoa [ip]".
std::vector<Written> read_res2dinv(const std::string& path, bool& with_ip) {
    const auto lines = file_lines(path);
    EXPECT_EQ(lines.at(2), "11");
    EXPECT_EQ(lines.at(3), "0");  // non-conventional
    const long count = std::stol(lines.at(6));
    with_ip = lines.at(8) == "1";
    const std::size_t first = with_ip ? 12 : 9;
    std::vector<Written> out;
    for (long i = 0; i < count; ++i) {
        const auto w = words(lines.at(first + static_cast<std::size_t>(i)));
        const int n = std::stoi(w.at(0));
        Written d;
        for (int k = 0; k < n; ++k) d.e.push_back({false, std::stod(w.at(1 + 2 * k)), 0, std::stod(w.at(2 + 2 * k))});
        // Three electrodes: the remote one is B; two: B and N.
        if (n == 3) d.e.insert(d.e.begin() + 1, Place{true});
        if (n == 2) d.e = {d.e[0], Place{true}, d.e[1], Place{true}};
        d.values["rhoa"] = std::stod(w.at(1 + 2 * static_cast<std::size_t>(n)));
        if (with_ip) d.values["ip"] = std::stod(w.at(2 + 2 * static_cast<std::size_t>(n)));
        out.push_back(d);
    }
    return out;
}

// UBC-GIF observations: COMMON_CURRENT, a comment, the source count, then
// each source "a b n" (general: "ax az bx bz n") and its receivers
// "m n d u" ("mx mz nx nz d u"). A pole's remote electrode stands at its
// partner's place.
std::vector<Written> read_ubc(const std::string& path) {
    const auto lines = file_lines(path);
    EXPECT_EQ(lines.at(0), "COMMON_CURRENT");
    const long sources = std::stol(lines.at(2));
    std::size_t at = 3;
    if (lines.at(at).rfind("IPTYPE", 0) == 0) ++at;
    std::vector<Written> out;
    for (long s = 0; s < sources; ++s) {
        const auto src = words(lines.at(at++));
        const bool general = src.size() == 5;
        auto place = [&](const std::vector<std::string>& w, std::size_t i) {
            return general ? Place{false, std::stod(w.at(2 * i)), 0, std::stod(w.at(2 * i + 1))}
                           : Place{false, std::stod(w.at(i)), 0, 0};
        };
        const long receivers = std::stol(src.back());
        for (long r = 0; r < receivers; ++r) {
            const auto rx = words(lines.at(at++));
            Written d;
            d.e = {place(src, 0), place(src, 1), place(rx, 0), place(rx, 1)};
            if (text_of(d.e[0], false) == text_of(d.e[1], false)) d.e[1].remote = true;
            if (text_of(d.e[2], false) == text_of(d.e[3], false)) d.e[3].remote = true;
            d.values["datum"] = std::stod(rx.at(rx.size() - 2));
            out.push_back(d);
        }
    }
    return out;
}

// XYZ and Geosoft DAT: a heading of column names, rows of fields ("*" is no
// value); the electrodes from their columns AX [AY] AZ ... (Geosoft the same).
struct ColumnFile {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};

std::vector<Written> electrodes_of(const ColumnFile& f) {
    std::vector<Written> out;
    auto at = [&](const std::string& name) {
        for (std::size_t i = 0; i < f.names.size(); ++i)
            if (f.names[i] == name) return static_cast<long>(i);
        return -1L;
    };
    for (const auto& row : f.rows) {
        Written d;
        for (const char* e : {"A", "B", "M", "N"}) {
            const std::string x = row.at(static_cast<std::size_t>(at(std::string(e) + "X")));
            const long y = at(std::string(e) + "Y");
            if (x == "*") {
                d.e.push_back(Place{true});
                continue;
            }
            d.e.push_back({false, std::stod(x), y < 0 ? 0.0 : std::stod(row.at(static_cast<std::size_t>(y))),
                           std::stod(row.at(static_cast<std::size_t>(at(std::string(e) + "Z"))))});
        }
        for (std::size_t i = 0; i < f.names.size(); ++i)
            if (row.at(i) != "*") d.values[f.names[i]] = std::stod(row.at(i));
        out.push_back(d);
    }
    return out;
}

ColumnFile read_xyz(const std::string& path) {
    ColumnFile f;
    for (const std::string& l : file_lines(path)) {
        if (l.rfind("/", 0) == 0) {
            if (f.names.empty()) f.names = words(l.substr(1));
        } else if (l.rfind("LINE", 0) != 0 && !l.empty()) {
            f.rows.push_back(words(l));
        }
    }
    return f;
}

ColumnFile read_geosoft_dat(const std::string& path) {
    ColumnFile f;
    const auto lines = file_lines(path);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind("LINE:", 0) == 0) {
            f.names = words(lines.at(++i));
            continue;
        }
        if (!lines[i].empty()) f.rows.push_back(words(lines[i]));
    }
    return f;
}

// The four electrodes of a unified file's datum (y 0 in a 2-D file).
std::vector<Place> places_of(const UnifiedFile& f, const std::map<std::string, double>& d) {
    std::vector<Place> e;
    for (const char* c : {"a", "b", "m", "n"}) {
        const int number = static_cast<int>(d.at(c));
        if (number == 0) {
            e.push_back(Place{true});
            continue;
        }
        const auto& p = f.electrodes.at(static_cast<std::size_t>(number - 1));
        e.push_back({false, p[0], p.size() == 3 ? p[1] : 0.0, p.back()});
    }
    return e;
}

// ---------------------------------------------------------------- the test

struct Survey {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> flags;
};

const Survey kSurveys[] = {
    {"syscal", {"syscal_normal.bin", "syscal_reciprocal.bin"}, {"--append", "--duplicates=replace"}},
    {"abem_ip", {"abem_ls_ip_gradient.txt"}, {}},
    {"abem_3d", {"abem_ls_3d_dc.txt"}, {}},
    {"das1", {"das1_td_2000ms.Data"}, {}},
    {"sting", {"sting_pole_dipole_3d.stg"}, {}},
};

class StatedOutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("stated_outputs_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        db.close();
        fs::remove_all(dir);
    }

    // The survey as `korvel-batch --new` makes it, opened; the file's
    // measurements as its reader parses them.
    void make(const Survey& s) {
        db.close();
        path = (dir / (std::string(s.name) + ".mdb")).string();
        std::vector<std::string> args = {"-q", "--new=" + path};
        for (const auto& f : s.files) args.push_back(receiver_file(f));
        args.insert(args.end(), s.flags.begin(), s.flags.end());
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_EQ(korvel_batch_main(args, out, err), 0);
        std::fclose(out);
        std::fclose(err);
        file_geometries.clear();
        for (const auto& f : s.files) {
            ElectrodeFile parsed;
            ASSERT_EQ(read_electrode_file(receiver_file(f), file_kind_of(receiver_file(f)), parsed), "");
            for (const auto& m : parsed.measurements) {
                std::vector<Place> e;
                for (const ElectrodePosition* p : {&m.a, &m.b, &m.m, &m.n}) e.push_back({p->remote, p->x, p->y, p->z});
                file_geometries.insert(geometry(e[0], e[1], e[2], e[3], true));
                file_geometries_2d.insert(geometry(e[0], e[1], e[2], e[3], false));
                // A line along y is written along its own axis.
                for (Place& p : e) std::swap(p.x, p.y);
                file_geometries_2d.insert(geometry(e[0], e[1], e[2], e[3], false));
            }
        }
        db.open(path);
        readings = stored_readings(db);
        lines.clear();
        for (const auto& r : db.query("SELECT DISTINCT SurveyLine FROM [Readings Data Table] ORDER BY SurveyLine"))
            lines.push_back(r[0].as_text());
    }

    // One output of a line ("": every line) through the batch tool's
    // flags; its status (0 written).
    int export_one(const std::string& flag, const std::string& line = "", const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {flag, "--overwrite"};
        args.insert(args.end(), more.begin(), more.end());
        ExportOptions o;
        std::string archive, error;
        EXPECT_EQ(take_output_flags(args, o, archive, error), 0) << error;
        if (!line.empty()) o.lines = {line};
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = run_exports(db, o, out, err, true);
        std::fclose(out);
        std::fclose(err);
        return status;
    }

    // The survey's readings of a line by geometry: the mean rhoa of those
    // with a positive one, and the factor.
    struct Cell {
        double rhoa_sum = 0, all_sum = 0;  // positive ones, all
        int rhoa_count = 0, all_count = 0;
        double k = 0;
        bool with_ip = false;
        std::vector<double> values;  // every used reading's rhoa
        double rhoa() const { return rhoa_sum / rhoa_count; }
        double mean() const { return all_sum / all_count; }
    };
    // In 2-D (with_y false) only the readings whose placed electrodes lie
    // at one y: those a 2-D file can hold.
    // A line most of whose readings lie at one x instead runs along y: its
    // y is the 2-D file's x.
    std::map<std::string, Cell> cells_of(const std::string& line, bool with_y) const {
        auto on_one = [](const std::vector<Place>& e, bool x) {
            std::set<std::string> at;
            for (const Place& p : e)
                if (!p.remote) at.insert(fmt::format("{:.4f}", x ? p.x : p.y));
            return at.size() <= 1;
        };
        long on_x = 0, on_y = 0;
        for (const Stored& s : readings)
            if (s.line == line) on_x += on_one(s.e, true), on_y += on_one(s.e, false);
        const bool across = !with_y && on_x > on_y;
        std::map<std::string, Cell> cells;
        for (const Stored& s : readings) {
            if (s.line != line) continue;
            std::vector<Place> e = s.e;
            if (across)
                for (Place& p : e) std::swap(p.x, p.y);
            if (!with_y && !on_one(e, false)) continue;
            Cell& c = cells[geometry(e[0], e[1], e[2], e[3], with_y)];
            c.k = std::fabs(s.k);
            if (!s.used) continue;
            if (s.rhoa > 0) c.rhoa_sum += s.rhoa, ++c.rhoa_count;
            if (s.rhoa != kNullValue) c.all_sum += s.rhoa, ++c.all_count, c.values.push_back(s.rhoa);
            if (s.ip != kNullValue) c.with_ip = true;
        }
        return cells;
    }

    fs::path dir;
    std::string path;
    Database db;
    std::vector<Stored> readings;
    std::vector<std::string> lines;
    std::set<std::string> file_geometries, file_geometries_2d;
};

std::string where(const std::string& survey, const std::string& line) { return survey + " line " + line; }

TEST_F(StatedOutputsTest, InversionFilesHoldTheFilesElectrodesAndTheSurveysFactors) {
    for (const Survey& s : kSurveys) {
        SCOPED_TRACE(s.name);
        make(s);
        ASSERT_FALSE(lines.empty());
        long res2dinv_data = 0, ubc_data = 0;
        for (const std::string& line : lines) {
            SCOPED_TRACE(where(s.name, line));
            const auto cells3 = cells_of(line, true), cells2 = cells_of(line, false);
            long positive = 0;
            bool line_ip = false;
            for (const auto& [key, c] : cells3) {
                positive += c.rhoa_count > 0;
                line_ip = line_ip || (c.with_ip && c.all_count > 0);
            }
            if (positive == 0) continue;
            const std::string stem = (dir / "l").string();

            // Unified per line: x (y) z of every electrode; every reading
            // with a rhoa, negative ones too (and a chargeability, when the
            // line has them), is one datum, its k the survey's and r = rhoa / k.
            ASSERT_EQ(export_one("--export=unified:" + stem + ".ohm", line), 0);
            const UnifiedFile u = read_unified(stem + ".ohm");
            std::set<std::string> seen;
            for (const auto& d : u.data) {
                const std::vector<Place> e = places_of(u, d);
                const bool with_y = u.position_columns.size() == 3;
                const std::string key = geometry(e[0], e[1], e[2], e[3], with_y);
                EXPECT_TRUE((with_y ? file_geometries : file_geometries_2d).count(key)) << key;
                const auto& cells = with_y ? cells3 : cells2;
                ASSERT_TRUE(cells.count(key)) << key;
                const Cell& c = cells.at(key);
                EXPECT_NEAR(d.at("k"), c.k, 1e-5 * c.k) << key;  // written to six digits
                EXPECT_NEAR(half_space_factor(e), d.at("k"), 1e-4 * c.k) << key;
                const bool a_reading = std::any_of(c.values.begin(), c.values.end(), [&](double v) {
                    return std::fabs(d.at("rhoa") - v) <= 1e-4 * std::fabs(v);
                });
                EXPECT_TRUE(a_reading) << key << " " << d.at("rhoa");
                EXPECT_NEAR(d.at("r") * d.at("k"), d.at("rhoa"), 2e-5 * std::fabs(d.at("rhoa"))) << key;
                EXPECT_EQ(d.count("ip"), line_ip ? 1u : 0u);
                seen.insert(key);
            }
            long geometries = 0, data = 0;
            for (const auto& [key, c] : u.position_columns.size() == 3 ? cells3 : cells2)
                if (c.with_ip || !line_ip) {
                    const auto non_zero = std::count_if(c.values.begin(), c.values.end(), [](double v) { return v != 0; });
                    geometries += non_zero > 0;
                    data += non_zero;
                }
            EXPECT_EQ(static_cast<long>(seen.size()), geometries);
            EXPECT_EQ(static_cast<long>(u.data.size()), data);

            // Res2dinv general array, 2-D: each datum's positions give the
            // survey's factor.
            export_one("--export=res2dinv:" + stem + ".dat", line);
            // The 3-D layout's cable along y is a 2-D line too.
            if (line == "x24") EXPECT_TRUE(fs::exists(stem + ".dat"));
            if (fs::exists(stem + ".dat")) {
                bool with_ip = false;
                for (const Written& d : read_res2dinv(stem + ".dat", with_ip)) {
                    const std::string key = geometry(d.e[0], d.e[1], d.e[2], d.e[3], false);
                    EXPECT_TRUE(file_geometries_2d.count(key)) << key;
                    ASSERT_TRUE(cells2.count(key)) << key;
                    const Cell& c = cells2.at(key);
                    EXPECT_NEAR(half_space_factor(d.e), c.k, 1e-5 * c.k) << key;
                    EXPECT_NEAR(d.values.at("rhoa"), c.rhoa(), 5e-4 + 1e-6 * c.rhoa()) << key;
                    ++res2dinv_data;
                }
                EXPECT_EQ(with_ip, line_ip);
                fs::remove(stem + ".dat");
            }

            // UBC-GIF: normalised voltages rhoa / k at the file's positions.
            export_one("--export=ubc:" + stem + "pt.obs", line, {"--ubc-layout=gif"});
            if (fs::exists(stem + "pt.obs")) {
                for (const Written& d : read_ubc(stem + "pt.obs")) {
                    const std::string key = geometry(d.e[0], d.e[1], d.e[2], d.e[3], false);
                    EXPECT_TRUE(file_geometries_2d.count(key)) << key;
                    ASSERT_TRUE(cells2.count(key)) << key;
                    const Cell& c = cells2.at(key);
                    EXPECT_NEAR(half_space_factor(d.e), c.k, 1e-5 * c.k) << key;
                    EXPECT_NEAR(d.values.at("datum"), c.rhoa() / c.k, 1e-5 * c.rhoa() / c.k) << key;
                    ++ubc_data;
                }
                fs::remove(stem + "pt.obs");
            }
        }
        // The 2-D files hold data of every survey (a 3-D survey's lines
        // along x and along y).
        EXPECT_GT(res2dinv_data, 0);
        EXPECT_GT(ubc_data, 0);
    }
}

// The unified file holds every measurement of a receiver file: its four
// positions, its resistance with its sign and its chargeability.
TEST_F(StatedOutputsTest, UnifiedFileOfTheWholeSurveyGivesEveryMeasurementOfTheFile) {
    for (const char* name : {"syscal_normal.bin", "syscal_dc.bin", "syscal_normal.txt", "syscal_old_dialect.csv",
                             "sting_pole_dipole_3d.stg", "das1_td_2000ms.Data"}) {
        SCOPED_TRACE(name);
        make(Survey{name, {name}, {}});
        ElectrodeFile parsed;
        ASSERT_EQ(read_electrode_file(receiver_file(name), file_kind_of(receiver_file(name)), parsed), "");
        // The file's measurements by their electrodes: R = V / I and the chargeability.
        std::multimap<std::string, std::pair<double, double>> in_file;
        for (const ElectrodeMeasurement& m : parsed.measurements) {
            std::vector<Place> e;
            for (const ElectrodePosition* p : {&m.a, &m.b, &m.m, &m.n}) e.push_back({p->remote, p->x, p->y, p->z});
            in_file.insert({geometry(e[0], e[1], e[2], e[3], true), {m.voltage_mv / m.current_ma, m.total_chargeability}});
        }
        const std::string out = (dir / "all.ohm").string();
        ASSERT_EQ(export_one("--export=unified:" + out), 0);
        const UnifiedFile f = read_unified(out);
        const bool with_ip = std::any_of(parsed.measurements.begin(), parsed.measurements.end(),
                                         [](const ElectrodeMeasurement& m) {
                                             return m.total_chargeability != kNullValue || !m.windows.empty();
                                         });
        const std::vector<std::string> columns =
            with_ip ? std::vector<std::string>{"a", "b", "m", "n", "r", "rhoa", "k", "ip", "err"}
                    : std::vector<std::string>{"a", "b", "m", "n", "r", "rhoa", "k", "err"};
        EXPECT_EQ(f.data_columns, columns);
        ASSERT_EQ(f.data.size(), parsed.measurements.size());
        for (const auto& d : f.data) {
            const std::vector<Place> e = places_of(f, d);
            const std::string key = geometry(e[0], e[1], e[2], e[3], true);
            // A pair turned to keep k positive turns the sign of R; a
            // measurement repeated in the file is a datum each time.
            const auto [from, to] = in_file.equal_range(key);
            const auto found = std::find_if(from, to, [&](const auto& f) {
                return std::fabs(std::fabs(d.at("r")) - std::fabs(f.second.first)) <= 2e-5 * std::fabs(f.second.first);
            });
            ASSERT_NE(found, to) << key << " r " << d.at("r");
            const double r = found->second.first, m = found->second.second;
            EXPECT_NEAR(std::fabs(d.at("r")), std::fabs(r), 2e-5 * std::fabs(r)) << key;
            EXPECT_EQ(d.at("r") < 0, (d.at("rhoa") < 0)) << key;
            EXPECT_NEAR(d.at("r") * d.at("k"), d.at("rhoa"), 2e-5 * std::fabs(d.at("rhoa"))) << key;
            // (Without a stated total the import forms it from the windows.)
            if (with_ip && m != kNullValue) EXPECT_NEAR(d.at("ip"), m, 1e-4 * std::max(1.0, std::fabs(m))) << key;
            in_file.erase(found);
        }
        EXPECT_TRUE(in_file.empty());
    }
}

// The window's unified output and `korvel-batch --export=unified` are one
// call: the same file for a line and for the whole survey, the same columns,
// and the same choice to leave out negative apparent resistivities; the
// batch's several lines are those lines' data in one file.
TEST_F(StatedOutputsTest, UnifiedFileIsTheSameFromTheWindowAndTheBatch) {
    for (const Survey& s : {kSurveys[2], kSurveys[4]}) {
        SCOPED_TRACE(s.name);
        make(s);
        SurveyHeader header;
        load_survey_header(db, header);
        FormState form;
        EntryList line_entries;
        for (std::size_t i = 0; i < lines.size(); ++i) line_entries.push_back({lines[i], static_cast<int>(i)});
        form[output_controls::kLineList].set_entries(line_entries, 0);
        form[output_controls::kIpVariable].set_entries({{"Total Chargeability", 1}}, 0);
        form[output_controls::kValue].set_entries(output_value_list(), 0);
        prepare_output_frame(form, OutputKind::unified, header.array_type, header.data_type, dir.string(), "");
        ASSERT_EQ(form[output_controls::kLineList].entries.front().text, "ALL");
        EXPECT_TRUE(form[output_controls::kDropNegativeRhoa].visible);
        // "Output to File" with the frame's choices; the data left out for
        // a negative rhoa.
        auto window = [&](int line_entry, bool drop, const std::string& out) {
            form[output_controls::kLineList].selected = line_entry;
            form[output_controls::kDropNegativeRhoa].checked = drop;
            const OutputSettings st = output_settings_from_form(form, OutputKind::unified, VariableGrid{});
            const OutputSurvey sv = load_output_survey(db);
            LineArrays arrays;
            testing::ScriptedInteraction ui;
            ui.files({out});
            OutputJob job{db, ui, arrays, sv, st};
            EXPECT_EQ(write_output(job), 1) << ::testing::PrintToString(ui.texts());
            return job.negative_left_out;
        };
        auto bytes = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        auto check_r = [](const UnifiedFile& f) {
            for (const auto& d : f.data)
                EXPECT_NEAR(d.at("r") * d.at("k"), d.at("rhoa"), 2e-5 * std::fabs(d.at("rhoa")));
        };
        long negative = 0;
        for (const Stored& r : readings) negative += r.used && r.rhoa < 0 && r.rhoa != kNullValue;

        // The whole survey, negative apparent resistivities kept.
        const std::string stem = (dir / s.name).string();
        const std::string all_window = stem + "all_w.ohm", all_batch = stem + "all_b.ohm";
        EXPECT_EQ(window(0, false, all_window), 0);
        ASSERT_EQ(export_one("--export=unified:" + all_batch), 0);
        EXPECT_EQ(bytes(all_window), bytes(all_batch));
        const UnifiedFile all = read_unified(all_batch);
        check_r(all);
        const long written_negative =
            std::count_if(all.data.begin(), all.data.end(), [](const auto& d) { return d.at("rhoa") < 0; });
        EXPECT_EQ(written_negative > 0, negative > 0);

        // Left out and counted, alike.
        const std::string kept_window = stem + "kept_w.ohm", kept_batch = stem + "kept_b.ohm";
        EXPECT_EQ(window(0, true, kept_window), written_negative);
        ASSERT_EQ(export_one("--export=unified:" + kept_batch, "", {"--negative-rhoa=drop"}), 0);
        EXPECT_EQ(bytes(kept_window), bytes(kept_batch));
        const UnifiedFile kept = read_unified(kept_batch);
        EXPECT_EQ(static_cast<long>(kept.data.size()), static_cast<long>(all.data.size()) - written_negative);
        for (const auto& d : kept.data) EXPECT_GT(d.at("rhoa"), 0);

        // Each line alone, and the batch's lines together.
        std::size_t per_line = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            const std::string one_window = stem + "w" + std::to_string(i) + ".ohm";
            const std::string one_batch = stem + "b" + std::to_string(i) + ".ohm";
            window(static_cast<int>(i) + 1, false, one_window);
            ASSERT_EQ(export_one("--export=unified:" + one_batch, lines[i]), 0);
            EXPECT_EQ(bytes(one_window), bytes(one_batch));
            const UnifiedFile one = read_unified(one_batch);
            EXPECT_EQ(one.data_columns, all.data_columns);
            check_r(one);
            per_line += one.data.size();
        }
        EXPECT_EQ(per_line, all.data.size());
        if (lines.size() > 1) {
            const std::string two = stem + "two.ohm";
            std::vector<std::string> args = {"--export=unified:" + two, "--overwrite"};
            ExportOptions o;
            std::string archive, error;
            ASSERT_EQ(take_output_flags(args, o, archive, error), 0) << error;
            o.lines = {lines[0], lines[1]};  // --lines
            std::FILE* so = std::tmpfile();
            std::FILE* se = std::tmpfile();
            EXPECT_EQ(run_exports(db, o, so, se, true), 0);
            std::fclose(so);
            std::fclose(se);
            const UnifiedFile both = read_unified(two);
            EXPECT_EQ(both.data.size(), read_unified(stem + "b0.ohm").data.size() + read_unified(stem + "b1.ohm").data.size());
            EXPECT_EQ(both.position_columns.size(), 3u);
            check_r(both);
        }
    }
}

TEST_F(StatedOutputsTest, ColumnFilesGiveEachReadingsElectrodesAsStated) {
    for (const Survey& s : kSurveys) {
        SCOPED_TRACE(s.name);
        make(s);
        const std::string line = lines.front();
        SCOPED_TRACE(line);
        long on_line = 0;
        std::set<std::string> geometries;
        for (const Stored& r : readings)
            if (r.line == line) ++on_line, geometries.insert(geometry(r.e[0], r.e[1], r.e[2], r.e[3], true));
        const auto cells = cells_of(line, true);

        // XYZ: a row per set of electrodes of each cell, RES its readings' mean.
        const std::string xyz = (dir / "a.xyz").string();
        ASSERT_EQ(export_one("--export=xyz:" + xyz, line), 0);
        const auto rows = electrodes_of(read_xyz(xyz));
        std::set<std::string> written;
        for (const Written& d : rows) {
            const std::string key = geometry(d.e[0], d.e[1], d.e[2], d.e[3], true);
            EXPECT_TRUE(file_geometries.count(key)) << key;
            written.insert(key);
            const Cell& c = cells.at(key);
            EXPECT_EQ(d.values.count("RES_Avg"), c.all_count > 0 ? 1u : 0u) << key;
            if (c.all_count > 0) {
                EXPECT_NEAR(d.values.at("RES_Avg"), c.mean(), 0.005 + 1e-6 * std::fabs(c.mean())) << key;
            }
        }
        EXPECT_EQ(written, geometries);

        // Geosoft DAT, a row per reading.
        const std::string dat = (dir / "a.dat").string();
        ASSERT_EQ(export_one("--export=geosoft:" + dat, line, {"--geosoft-format=dat-all", "--variables=RES"}), 0);
        const ColumnFile dat_file = read_geosoft_dat(dat);
        const auto readings_written = electrodes_of(dat_file);
        EXPECT_EQ(static_cast<long>(readings_written.size()), on_line);
        // Its levels are the line's n's, or where a level names a shape their
        // places shallow to deep: never the number a shape is kept under.
        const auto level_column = std::find(dat_file.names.begin(), dat_file.names.end(), "Nlevel");
        ASSERT_NE(level_column, dat_file.names.end());
        std::set<long> levels_written;
        for (const auto& row : dat_file.rows)
            levels_written.insert(std::stol(row.at(static_cast<std::size_t>(level_column - dat_file.names.begin()))));
        std::set<long> stored_levels;
        for (const auto& row : db.query("SELECT DISTINCT NLevel FROM [Readings Data Table] WHERE SurveyLine = ?",
                                          {Value(line)}))
            stored_levels.insert(static_cast<long>(row[0].as_long()));
        if (*stored_levels.rbegin() < kShapeLevelBase) {
            EXPECT_EQ(levels_written, stored_levels);
        } else {
            EXPECT_EQ(*levels_written.begin(), 1);
            EXPECT_EQ(*levels_written.rbegin(), static_cast<long>(stored_levels.size()));
        }
        std::set<std::string> dat_geometries;
        for (const Written& d : readings_written) dat_geometries.insert(geometry(d.e[0], d.e[1], d.e[2], d.e[3], true));
        EXPECT_EQ(dat_geometries, geometries);
    }
}

TEST_F(StatedOutputsTest, ArchiveGivesBackTheSameSurveyTableForTable) {
    for (const Survey& s : kSurveys) {
        SCOPED_TRACE(s.name);
        make(s);
        const std::string ipa = (dir / "a.ipa").string(), rebuilt = (dir / "rebuilt.mdb").string();
        ASSERT_EQ(export_one("--export=archive:" + ipa), 0);
        fs::remove(rebuilt);
        testing::ScriptedInteraction ui;
        ASSERT_EQ(build_survey_from_archive(ipa, rebuilt, ui, "4.01"), 0) << ::testing::PrintToString(ui.texts());
        Database back;
        back.open(rebuilt);
        for (const char* table : {"Readings Data Table", "Mask Flag Table", "Window Timing Table", "Line List Table"}) {
            SCOPED_TRACE(table);
            // Column by column by name: the rebuilt table may order them otherwise.
            std::string columns;
            for (const std::string& name : db.fields(table)) columns += (columns.empty() ? "[" : ", [") + name + "]";
            const auto names = db.fields(table);
            const std::string select = "SELECT " + columns + " FROM [" + table + "] ORDER BY ID, rowid";
            const auto before = db.query(select);
            const auto after = back.query(select);
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t r = 0; r < before.size(); ++r)
                for (std::size_t c = 0; c < names.size(); ++c) {
                    const Value& x = before[r][c];
                    const Value& y = after[r].at(c);
                    if (x.is_null() || y.is_null()) {
                        EXPECT_EQ(x.is_null(), y.is_null()) << names[c] << " row " << r;
                    } else if (x.type() == Value::Type::text) {
                        EXPECT_EQ(x.as_text(), y.as_text()) << names[c] << " row " << r;
                    } else {
                        EXPECT_DOUBLE_EQ(x.as_double(), y.as_double()) << names[c] << " row " << r;
                    }
                }
        }
        back.close();
    }
}

}  // namespace
}  // namespace korvel
