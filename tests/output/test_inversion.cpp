// The inversion files: the unified data file as pyGIMLi's DataContainer
// loads it, and the Res2dinv file as pyGIMLi's importRes2dInv and ResIPy's
// parser each read it. The small readers below follow those descriptions
// (comment handling, fixed line positions, number patterns), so a layout
// that one of them would misread fails here.
#include "output_survey.h"

#include "output/batch_command.h"
#include "output/batch_export.h"
#include "output/inversion_data.h"
#include "output/output_commands.h"
#include "output/output_file.h"
#include "qc/batch_masks.h"
#include "shell/form_state.h"
#include "shell/number_text.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <set>
#include <tuple>
#include <numbers>
#include <regex>

using ::testing::HasSubstr;

namespace korvel {

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A datum as an inversion code sees it: electrode positions (x, z) of A B M
// N, nothing for a remote one, and the values.
struct ReadDatum {
    std::vector<std::optional<std::pair<double, double>>> abmn;
    double rhoa = 0, ip = 0;
};

// pyGIMLi's DataContainer::load: rows cut at '#', empty rows skipped; a
// count row holds one word; a '#' right after a count row names the columns.
struct UnifiedFile {
    std::vector<std::string> sensor_tokens, data_tokens;
    std::vector<std::pair<double, double>> sensors;  // x and z
    std::vector<std::array<double, 3>> positions;    // x, y (0 when not given) and z
    std::vector<std::map<std::string, double>> data;
};
UnifiedFile read_unified(const std::string& path) {
    std::vector<std::string> lines = OutputSurveyTest::lines_of(path);
    std::size_t i = 0;
    auto next_row = [&]() {
        while (i < lines.size()) {
            auto w = words(lines[i].substr(0, lines[i].find('#')));
            ++i;
            if (!w.empty()) return w;
        }
        return std::vector<std::string>{};
    };
    auto header = [&]() {
        if (i < lines.size() && !lines[i].empty() && lines[i][0] == '#') return words(lines[i++].substr(1));
        return std::vector<std::string>{};
    };
    UnifiedFile f;
    auto count = next_row();
    EXPECT_EQ(count.size(), 1u);
    f.sensor_tokens = header();
    for (long k = 0; k < std::stol(count.at(0)); ++k) {
        auto r = next_row();
        std::map<std::string, double> v;
        for (std::size_t j = 0; j < r.size() && j < f.sensor_tokens.size(); ++j) v[f.sensor_tokens[j]] = std::stod(r[j]);
        f.sensors.push_back({v["x"], v["z"]});
        f.positions.push_back({v["x"], v["y"], v["z"]});
    }
    count = next_row();
    EXPECT_EQ(count.size(), 1u);
    f.data_tokens = header();
    for (long k = 0; k < std::stol(count.at(0)); ++k) {
        auto r = next_row();
        EXPECT_EQ(r.size(), f.data_tokens.size());
        std::map<std::string, double> row;
        for (std::size_t j = 0; j < r.size() && j < f.data_tokens.size(); ++j) row[f.data_tokens[j]] = std::stod(r[j]);
        f.data.push_back(row);
    }
    return f;
}

// pyGIMLi's importRes2dInv: one value per header row (rows opening with ';'
// skipped), a general-array row "count x z ... rho ip" with 4, 3 or 2
// electrodes, the classic dipole-dipole row "x a n rho ip".
std::vector<ReadDatum> read_res2dinv_pygimli(const std::string& path) {
    std::vector<std::string> lines = OutputSurveyTest::lines_of(path);
    std::size_t i = 0;
    auto row = [&]() {
        while (i < lines.size() && !lines[i].empty() && lines[i][0] == ';') ++i;
        return lines.at(i++);
    };
    row();                                  // title
    std::stod(row());                       // unit spacing
    const int type = std::stoi(row());
    if (type == 11) {
        std::stoi(row());                   // sub-array type
        row();                              // measurement header
        EXPECT_EQ(std::stoi(row()), 0);     // apparent resistivity
    }
    const int n = std::stoi(row());
    const double x_location = std::stod(row());
    const int ip = std::stoi(row());
    if (ip) {
        row();
        row();
        std::string times = row();
        EXPECT_LE(words(times).size(), 2u) << "more than two words read as spectral gates";
    }
    std::vector<ReadDatum> out;
    for (int k = 0; k < n; ++k) {
        std::string text = row();
        std::replace(text.begin(), text.end(), ',', ' ');
        auto w = words(text);
        ReadDatum d;
        if (type == 11) {
            const int count = std::stoi(w.at(0));
            std::size_t at = 1;
            for (int e = 0; e < 4; ++e) {
                const bool missing = (count == 3 && e == 1) || (count == 2 && (e == 1 || e == 3));
                if (missing) { d.abmn.push_back(std::nullopt); continue; }
                d.abmn.push_back(std::make_pair(std::stod(w.at(at)), std::stod(w.at(at + 1))));
                at += 2;
            }
            d.rhoa = std::stod(w.at(at));
            d.ip = std::stod(w.at(at + 1));
        } else if (type == 6) {
            // The pole-dipole array: n negative with the receivers before the pole.
            const double x = std::stod(w.at(0)), a = std::stod(w.at(1)), sp = std::stod(w.at(2));
            const double aa = x - x_location * sp * a - (sp - 1) * (sp < 0 ? 1 : 0) * a;
            const double mm = aa + sp * a, nn = mm + (sp > 0 ? a : -a);
            d.abmn = {std::make_pair(aa, 0.0), std::nullopt, std::make_pair(mm, 0.0), std::make_pair(nn, 0.0)};
            d.rhoa = std::stod(w.at(3));
            d.ip = std::stod(w.at(4));
        } else {
            EXPECT_EQ(type, 3);
            const double x = std::stod(w.at(0)), a = std::stod(w.at(1)), sp = std::stod(w.at(2));
            const double aa = x - x_location * a * (sp / 2 + 1);
            for (double p : {aa, aa + a, aa + a + sp * a, aa + 2 * a + sp * a}) d.abmn.push_back(std::make_pair(p, 0.0));
            d.rhoa = std::stod(w.at(3));
            d.ip = std::stod(w.at(4));
        }
        out.push_back(d);
    }
    EXPECT_EQ(std::stoi(row()), 0);  // no topography
    return out;
}

// ResIPy's res2invInputParser: header values at fixed rows, the measurement
// type from the row after any row holding "Type", numbers taken from each
// data row by the pattern [-+]?\d*\.\d+|\d+ (no exponents, and no sign on a
// number without a decimal point).
std::vector<ReadDatum> read_res2dinv_resipy(const std::string& path) {
    std::vector<std::string> dump = OutputSurveyTest::lines_of(path);
    const int type = std::stoi(dump.at(2));
    std::size_t idx = 3;
    if (type == 11) {
        idx = 6;
        for (std::size_t i = 0; i + 1 < dump.size(); ++i)
            if (dump[i].find("Type") != std::string::npos) {
                EXPECT_EQ(std::stoi(dump.at(i + 1)), 0) << dump[i];
            }
    }
    const int n = std::stoi(dump.at(idx));
    const int x_location = std::stoi(dump.at(idx + 1));
    idx += 2;
    idx += std::stoi(dump.at(idx)) == 0 ? 1 : 4;
    const std::regex number(R"([-+]?\d*\.\d+|\d+)");
    std::vector<ReadDatum> out;
    for (int k = 0; k < n; ++k) {
        const std::string& line = dump.at(idx + static_cast<std::size_t>(k));
        std::vector<double> v;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
            v.push_back(std::stod(it->str()));
        ReadDatum d;
        if (type == 11) {
            for (int e = 0; e < 4; ++e) d.abmn.push_back(std::make_pair(v.at(1 + 2 * e), v.at(2 + 2 * e)));
            d.rhoa = v.at(9);
            d.ip = v.at(10);
        } else if (type == 6) {
            const double x = v.at(0), a = v.at(1), sp = v.at(2);
            const auto at = [](double p) { return std::make_optional(std::make_pair(p, 0.0)); };
            if (sp > 0) d.abmn = {at(x), std::nullopt, at(x + sp * a), at(x + a * (1 + sp))};
            else d.abmn = {at(x + a * (1 - sp)), std::nullopt, at(x + a), at(x)};
            d.rhoa = v.at(3);
            d.ip = v.at(4);
        } else {
            const double x = v.at(0), a = v.at(1), sp = v.at(2);
            EXPECT_EQ(x_location, 0);
            // ResIPy names the outer current electrode C2: the same four positions.
            for (double p : {x + a, x, x + a * (1 + sp), x + a * (2 + sp)}) d.abmn.push_back(std::make_pair(p, 0.0));
            d.rhoa = v.at(3);
            d.ip = v.at(4);
        }
        out.push_back(d);
    }
    const std::size_t topo = idx + static_cast<std::size_t>(n);
    EXPECT_EQ(std::stoi(dump.at(topo)), 0);
    return out;
}

// The electrodes of a datum as sets of the current pair and the potential
// pair (the readers differ in which of a pair comes first).
std::pair<std::set<std::pair<double, double>>, std::set<std::pair<double, double>>> dipoles(const ReadDatum& d) {
    std::set<std::pair<double, double>> c, p;
    for (int e = 0; e < 4; ++e)
        if (d.abmn[static_cast<std::size_t>(e)]) (e < 2 ? c : p).insert(*d.abmn[static_cast<std::size_t>(e)]);
    return {c, p};
}

void expect_same_reading(const std::vector<ReadDatum>& a, const std::vector<ReadDatum>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(dipoles(a[i]), dipoles(b[i])) << "datum " << i;
        EXPECT_DOUBLE_EQ(a[i].rhoa, b[i].rhoa) << "datum " << i;
        EXPECT_DOUBLE_EQ(a[i].ip, b[i].ip) << "datum " << i;
    }
}

// A dipole-dipole line of a = 10: n = 1 and 2 from the current at 0/10, and
// a repeated cell from 10/20 whose third reading failed its tests.
class InversionLineTest : public OutputSurveyTest {
public:
    void SetUp() override {
        prepare("Time Domain", "Dipole-Dipole");
        add_line("100N");
        auto reading = [&](long id, double c1, double c2, double p1, double p2, long n, double res, double chg) {
            add(id, "100N", (c2 + p1) / 2, n,
                {{"c1", c1}, {"c2", c2}, {"p1", p1}, {"p2", p2}, {"ApparentResistivity", res}, {"TotalChargeability", chg},
                 {"TransmitterCurrent", 1}});
        };
        reading(1, 0, 10, 20, 30, 1, 100, 5);
        reading(2, 0, 10, 30, 40, 2, 200, 6);
        reading(3, 10, 20, 30, 40, 1, 300, 7);
        reading(4, 10, 20, 30, 40, 1, 500, 9);
        reading(5, 10, 20, 30, 40, 1, 10000, 90);
        for (const char* c : {"Mask_A", "Mask_B", "Mask_C", "Mask_D"}) set_mask(5, c, "SKPA");
        sv.lines = {"100N"};
        sv.database_path = "/surveys/Types.mdb";  // the title names it; "Type" must not reach a Res2dinv file
        st.line = "100N";
        st.value_code = kValueMean;
        st.ip_variable = 1;
    }
};

TEST_F(InversionLineTest, UnifiedFileIsPinnedAndLoadsWithDistinctOneBasedElectrodes) {
    st.kind = OutputKind::unified;
    ui.files({folder + "100N.ohm"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    // Single readings take the 3% floor; the repeated cell the standard
    // error of 300 and 500 (100) over their mean 400; the failed reading of
    // 10000 is left out. k is positive: M and N in the order that makes it so.
    EXPECT_EQ(file_text(folder + "100N.ohm"),
              "# IP DATA FROM : Types.mdb (KORVEL  V4.01) 15/03/2023 LINE : 100N\n"
              "# r: resistance V/I in ohm with its sign, rhoa / k\n"
              "# ip: TotalChargeability in mV/V (chargeability, as pyGIMLi's IP tools take it)\n"
              "# err: relative error of rhoa, the larger of the standard error of the mean of the repeats and 3% + 0 ohm-m\n"
              "5\n# x z\n0.00\t0.00\n10.00\t0.00\n20.00\t0.00\n30.00\t0.00\n40.00\t0.00\n"
              "3\n# a b m n r rhoa k ip err\n"
              "1\t2\t4\t3\t0.530516\t100\t188.496\t5\t0.03\n"
              "1\t2\t5\t4\t0.265258\t200\t753.982\t6\t0.03\n"
              "2\t3\t5\t4\t2.12207\t400\t188.496\t8\t0.25\n"
              "0\n");
    const UnifiedFile f = read_unified(folder + "100N.ohm");
    EXPECT_EQ(f.sensor_tokens, (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(f.data_tokens, (std::vector<std::string>{"a", "b", "m", "n", "r", "rhoa", "k", "ip", "err"}));
    std::set<double> xs;
    for (const auto& s : f.sensors) xs.insert(s.first);
    EXPECT_EQ(xs.size(), f.sensors.size());
    for (const auto& d : f.data) {
        std::array<Electrode, 4> e;
        for (int j = 0; j < 4; ++j) {
            const double number = d.at(std::string(1, "abmn"[j]));
            ASSERT_GE(number, 1);
            ASSERT_LE(number, static_cast<double>(f.sensors.size()));
            e[static_cast<std::size_t>(j)].x = f.sensors[static_cast<std::size_t>(number) - 1].first;
        }
        EXPECT_NEAR(d.at("k"), geometric_factor(e), 1e-3);
    }
    EXPECT_EQ(counter, 3);
}

TEST_F(InversionLineTest, Res2dinvGeneralArrayIsPinnedAndBothReadersAgree) {
    st.kind = OutputKind::res2dinv;
    ui.files({folder + "100N.dat"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    // The chargeability's delay is the first delay (10 ms), its integration
    // time the three windows (140 ms).
    EXPECT_EQ(file_text(folder + "100N.dat"),
              "IP DATA FROM : types.mdb (KORVEL  V4.01) 15/03/2023 LINE : 100N\r\n"
              "10.00\r\n11\r\n3\r\nType of measurement (0=app. resistivity,1=resistance)\r\n0\r\n3\r\n0\r\n1\r\n"
              "Chargeability\r\nmV/V\r\n0.01,0.14\r\n"
              "4 0.00 0.00 10.00 0.00 30.00 0.00 20.00 0.00 100.000 5.000\r\n"
              "4 0.00 0.00 10.00 0.00 40.00 0.00 30.00 0.00 200.000 6.000\r\n"
              "4 10.00 0.00 20.00 0.00 40.00 0.00 30.00 0.00 400.000 8.000\r\n"
              "0\r\n0\r\n0\r\n0\r\n");
    const auto py = read_res2dinv_pygimli(folder + "100N.dat");
    expect_same_reading(py, read_res2dinv_resipy(folder + "100N.dat"));
    ASSERT_EQ(py.size(), 3u);
    EXPECT_EQ(py[2].rhoa, 400);
    EXPECT_EQ(py[2].ip, 8);
}

TEST_F(InversionLineTest, ClassicDipoleDipoleLayoutReadsAsTheGeneralArray) {
    st.kind = OutputKind::res2dinv;
    ui.files({folder + "general.dat"});
    ASSERT_EQ(run(), 1);
    st.res2dinv_classic = true;
    ui.files({folder + "classic.dat"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    const auto l = lines_of(folder + "classic.dat");
    ASSERT_GE(l.size(), 9u);
    EXPECT_EQ(l[2], "3");
    EXPECT_EQ(l[9], "0.00 10.00 1.00 100.000 5.000");
    const auto general = read_res2dinv_pygimli(folder + "general.dat");
    expect_same_reading(read_res2dinv_pygimli(folder + "classic.dat"), general);
    expect_same_reading(read_res2dinv_resipy(folder + "classic.dat"), general);
}

TEST_F(InversionLineTest, RefusalsComeBeforeAnyDialog) {
    struct Case { OutputKind kind; int ip; int value; std::string percent, absolute, message; };
    const Case cases[] = {
        {OutputKind::unified, -1, kValueMean, "3", "0", "Please select which chargeability to output"},
        {OutputKind::unified, 1, kValueCount, "3", "0", "Please select the Mean, Median, Minimum or Maximum as the value to output"},
        {OutputKind::unified, 1, kValueMean, "x", "0", "Please specify a numeric value for the percentage of the error floor"},
        {OutputKind::unified, 1, kValueMean, "0", "0", "Please specify an error floor greater than 0, so that no datum has a zero error"},
        {OutputKind::unified, 1, kValueMean, "0", "2", "Please specify a percentage greater than 0 for the error floor, "
                                                       "so that no chargeability has a zero error"},
    };
    st.ip_error_from_decay = true;
    for (const Case& c : cases) {
        st.kind = c.kind;
        st.ip_variable = c.ip;
        st.value_code = c.value;
        st.error_floor_percent = c.percent;
        st.error_floor_absolute = c.absolute;
        EXPECT_EQ(run(), -1);
        ASSERT_FALSE(ui.messages().empty());
        EXPECT_EQ(ui.messages().back(), c.message);
    }
    EXPECT_TRUE(ui.script_done());
}

TEST_F(InversionLineTest, UbcRepeatsUncertaintyIsTheStandardErrorOfTheMean) {
    st.kind = OutputKind::ubc;
    st.base_name = "rep";
    st.uncertainty_option = 2;
    st.uncertainty_percent = "5";
    st.uncertainty_offset = "0";
    ui.files({folder + "repPT.obs"});
    ASSERT_EQ(run(), 2) << ::testing::PrintToString(ui.texts());
    const auto res = lines_of(folder + "repPT.obs");
    // Source at 10: the repeated cell, uncertainty 100 (not 5% of 400) over G.
    const double g = 10 * 6 * 3.1415926;
    EXPECT_THAT(res, ::testing::Contains("    40.0    30.0  " + format_number(400 / g, "0.000000e+00") + "  " +
                                         format_number(100 / g, "0.000000e+00")));
    // A single reading: 5% of 100.
    EXPECT_THAT(res, ::testing::Contains("    30.0    20.0  " + format_number(100 / g, "0.000000e+00") + "  " +
                                         format_number(5 / g, "0.000000e+00")));
}

TEST_F(InversionLineTest, DecayMisfitRaisesTheChargeabilityErrors) {
    // reading 1 fits its decay to 20 %, reading 2 has no fit, the repeated
    // cell's used readings 10 % and 30 % (mean 20 %); the failed one 90 %
    for (const auto& [id, misfit] : std::vector<std::pair<int, double>>{{1, 20}, {3, 10}, {4, 30}, {5, 90}})
        db.execute("UPDATE [Readings Data Table] SET DecayMisfit = ? WHERE ID = ?", {Value(misfit), Value(id)});
    st.ip_error_from_decay = true;

    st.kind = OutputKind::unified;
    ui.files({folder + "100N.ohm"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    const UnifiedFile f = read_unified(folder + "100N.ohm");
    ASSERT_EQ(f.data_tokens, (std::vector<std::string>{"a", "b", "m", "n", "r", "rhoa", "k", "ip", "err", "iperr"}));
    ASSERT_EQ(f.data.size(), 3u);
    EXPECT_NEAR(f.data[0].at("iperr"), 1.0, 1e-9);   // 20 % of 5, above the 3 % floor
    EXPECT_NEAR(f.data[1].at("iperr"), 0.18, 1e-9);  // no misfit: 3 % of 6
    EXPECT_NEAR(f.data[2].at("iperr"), 1.6, 1e-9);   // 20 % of 8, above the repeats' error of 1
    EXPECT_NEAR(f.data[0].at("err"), 0.03, 1e-9);    // rhoa's error as before

    // UBC: the IP file's uncertainty is at least the misfit's; resistivity keeps the option's
    st.kind = OutputKind::ubc;
    st.base_name = "dec";
    st.uncertainty_option = 1;
    st.uncertainty_percent = "5";
    st.uncertainty_offset = "0.1";
    ui.files({folder + "decPT.obs"});
    ASSERT_EQ(run(), 2) << ::testing::PrintToString(ui.texts());
    const auto ip = lines_of(folder + "decip.obs");
    EXPECT_THAT(ip, ::testing::Contains("    30.0    20.0  " + format_number(5, "0.000000e+00") + "  " +
                                        format_number(1, "0.000000e+00")));
    EXPECT_THAT(ip, ::testing::Contains("    40.0    30.0  " + format_number(6, "0.000000e+00") + "  " +
                                        format_number(0.3, "0.000000e+00")));
    const double g = 10 * 2 * 3 * 3.1415926;
    EXPECT_THAT(lines_of(folder + "decPT.obs"),
                ::testing::Contains("    30.0    20.0  " + format_number(100 / g, "0.000000e+00") + "  " +
                                    format_number(5 / g, "0.000000e+00")));

    // without the choice the files are as before: no iperr column
    st.ip_error_from_decay = false;
    st.kind = OutputKind::unified;
    ui.files({folder + "plain.ohm"});
    ASSERT_EQ(run(), 1);
    EXPECT_EQ(read_unified(folder + "plain.ohm").data_tokens.size(), 9u);  // a b m n r rhoa k ip err
}

TEST_F(InversionLineTest, BatchExportWritesOneLinePerFileWithTheFloorGiven) {
    db.execute("INSERT INTO [Survey Header] (ID, SurveyDataType, SurveyArrayType, aSpacing, SurveyRxModel) "
               "VALUES (1, 'Time Domain', 'Dipole-Dipole', 10, 'IPR-12')");
    std::vector<std::string> args = {"--export=unified:" + folder + "b.ohm", "--export=res2dinv:" + folder + "b.dat",
                                     "--error-floor=5:2", "--res2dinv-layout=dipole-dipole"};
    ExportOptions o;
    std::string archive, error;
    ASSERT_EQ(take_output_flags(args, o, archive, error), 0) << error;
    EXPECT_TRUE(o.res2dinv_classic);
    o.lines = {"100N"};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_exports(db, o, out, err, false), 0);
    const UnifiedFile f = read_unified(folder + "b.ohm");
    ASSERT_EQ(f.data.size(), 3u);
    EXPECT_DOUBLE_EQ(f.data[0].at("err"), 0.07);  // 5% + 2 ohm-m of 100
    EXPECT_EQ(lines_of(folder + "b.dat").at(2), "3");
    // Two lines at once are refused: one line per file.
    o.lines = {"100N", "200N"};
    o.overwrite = true;
    EXPECT_EQ(run_exports(db, o, out, err, false), 1);
    std::fclose(out);
    std::fclose(err);
    for (const char* bad : {"--error-floor", "--res2dinv-layout=wenner"}) {
        std::vector<std::string> a = {bad};
        EXPECT_EQ(take_output_flags(a, o, archive, error), 2) << bad;
    }
}

// A pole-dipole line: the remote current electrode is 0 in the unified file
// and k is that of a pole (2 pi a n (n + 1)); a Res2dinv general-array row
// leaves it out (three electrodes), or holds it where the line header puts it.
class PoleInversionTest : public OutputSurveyTest {
public:
    void SetUp() override {
        prepare("Time Domain", "Pole-Dipole");
        add_line("5E");
        add(1, "5E", 25, 1, {{"c1", 0}, {"c2", kNullValue}, {"p1", 10}, {"p2", 20}, {"ApparentResistivity", 50},
                             {"TotalChargeability", 4}});
        add(2, "5E", 30, 2, {{"c1", 0}, {"c2", kNullValue}, {"p1", 20}, {"p2", 30}, {"ApparentResistivity", 60},
                             {"TotalChargeability", 3}});
        sv.lines = {"5E"};
        st.line = "5E";
        st.value_code = kValueMean;
        st.ip_variable = 1;
    }
};

TEST_F(PoleInversionTest, RemoteElectrodeIsLeftOutOrPlacedWhereTheLineHeaderPutsIt) {
    st.kind = OutputKind::unified;
    ui.files({folder + "p.ohm"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    const UnifiedFile f = read_unified(folder + "p.ohm");
    ASSERT_EQ(f.data.size(), 2u);
    EXPECT_EQ(f.sensors.size(), 4u);
    EXPECT_EQ(f.data[0].at("b"), 0);
    EXPECT_NEAR(f.data[0].at("k"), 2 * std::numbers::pi * 10 * 1 * 2, 1e-3);
    EXPECT_NEAR(f.data[1].at("k"), 2 * std::numbers::pi * 10 * 2 * 3, 1e-3);

    st.kind = OutputKind::res2dinv;
    ui.files({folder + "p3.dat"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    EXPECT_EQ(lines_of(folder + "p3.dat").at(3), "6");  // pole-dipole sub-array
    EXPECT_EQ(lines_of(folder + "p3.dat").at(12).substr(0, 2), "3 ");
    const auto three = read_res2dinv_pygimli(folder + "p3.dat");
    ASSERT_EQ(three.size(), 2u);
    EXPECT_FALSE(three[0].abmn[1]);

    db.execute("UPDATE [Line List Table] SET FixedTxX = -500, FixedTxY = 5");
    ui.files({folder + "p.dat"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    const auto py = read_res2dinv_pygimli(folder + "p.dat");
    expect_same_reading(py, read_res2dinv_resipy(folder + "p.dat"));
    ASSERT_EQ(py.size(), 2u);
    EXPECT_EQ(py[0].abmn[1], std::make_pair(-500.0, 0.0));
    // A remote placed close by makes a factor the stored values do not
    // have: those data are left out, and the message says so.
    db.execute("UPDATE [Line List Table] SET FixedTxX = -20");
    ui.files({folder + "near.dat"});
    EXPECT_EQ(run(), -1);
    EXPECT_THAT(ui.messages(), ::testing::Contains("The line 5E : 2 data were left out: the geometric factor of their "
                                                   "electrode positions differs by more than 0.5 % from the survey's "
                                                   "apparent resistivity x I / V"));
    EXPECT_THAT(ui.messages(), ::testing::Contains("No data to output for the line : 5E"));
    // The classic layouts are for dipole-dipole and pole-dipole lines only.
    sv.load.array_type = "Pole-Pole";
    st.res2dinv_classic = true;
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(ui.messages().back(), "The classic layout is for dipole-dipole and pole-dipole lines; write the general array layout");
}

// A gradient line read on one receiver line (100) from the fixed current
// electrodes at -400 and 400 on line 0: heights come from the imported
// locations, 0 where a point has none.
class GradientInversionTest : public OutputSurveyTest {
public:
    void SetUp() override {
        prepare("Time Domain", "Gradient Array");
        add_line("100N");
        db.execute("UPDATE [Line List Table] SET FixedTxX = -400, FixedTxX2 = 400, FixedTxY = 0");
        add(1, "100N", 10, 100, {{"c1", -400}, {"c2", 400}, {"p1", 5}, {"p2", 15}, {"ApparentResistivity", 50},
                                 {"TotalChargeability", 4}});
        add(2, "100N", 20, 100, {{"c1", -400}, {"c2", 400}, {"p1", 15}, {"p2", 25}, {"ApparentResistivity", 60},
                                 {"TotalChargeability", 5}});
        if (!db.table_exists("Locations Table"))
            db.execute("CREATE TABLE [Locations Table] (ID LONG, LocalY DOUBLE, LocalX DOUBLE, Easting DOUBLE, "
                       "Northing DOUBLE, Elevation DOUBLE)");
        long id = 1;
        // The line is local X and the station local Y (the outputs' default).
        for (auto [x, y, z] : {std::tuple{100.0, 5.0, 12.5}, {100.0, 15.0, 13.0}, {100.0, 25.0, 14.0}, {0.0, -400.0, 3.0}})
            db.execute("INSERT INTO [Locations Table] (ID, LocalY, LocalX, Easting, Northing, Elevation) VALUES (?, ?, ?, 0, 0, ?)",
                       {Value(id++), Value(y), Value(x), Value(z)});
        sv.lines = {"100N"};
        st.line = "100N";
        st.value_code = kValueMean;
        st.ip_variable = 1;
    }
};

TEST_F(GradientInversionTest, ThreeDimensionsInUnifiedDataAndNoneInA2DFile) {
    st.kind = OutputKind::unified;
    ui.files({folder + "g.ohm"});
    ASSERT_EQ(run(), 1) << ::testing::PrintToString(ui.texts());
    const UnifiedFile f = read_unified(folder + "g.ohm");
    // The current electrodes on the transmitter line 0, the receivers on 100.
    EXPECT_EQ(f.positions, (std::vector<std::array<double, 3>>{
                               {-400, 0, 3}, {5, 100, 12.5}, {15, 100, 13}, {25, 100, 14}, {400, 0, 0}}));
    ASSERT_EQ(f.data.size(), 2u);
    EXPECT_EQ(f.data[0].at("a"), 1);
    EXPECT_EQ(f.data[0].at("b"), 5);

    // A 2D file holds what lies on one line: nothing of this one.
    st.kind = OutputKind::res2dinv;
    ui.files({folder + "g.dat"});
    EXPECT_EQ(run(), -1);
    EXPECT_THAT(ui.messages(), ::testing::Contains("The line 100N : 2 data were left out: their electrodes do not lie on "
                                                   "the one line a 2D file holds (a receiver line off the transmitter line)"));
    EXPECT_FALSE(std::filesystem::exists(folder + "g.dat"));
}


// ---- Surveys imported through the receiver readers by korvel-batch ----

const std::string kImportData = KORVEL_TEST_DATA "/../../import/data/";
const std::string kOutputData = KORVEL_TEST_DATA "/";

// UBC observation files, classic and UBC-GIF surface layouts: per source
// "A B count", per receiver "M N datum uncertainty"; a pole is a source
// whose two electrodes coincide (a pole receiver likewise).
struct UbcDatum {
    double a = 0, b = 0, m = 0, n = 0, v = 0, sd = 0;
};
std::vector<UbcDatum> read_ubc(const std::string& path) {
    std::vector<std::string> lines = OutputSurveyTest::lines_of(path);
    std::vector<std::vector<double>> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (i == 0 || l.empty() || l[0] == '!' || l.rfind("IPTYPE", 0) == 0) continue;  // title, comments, IP type
        std::vector<double> r;
        for (const std::string& w : words(l)) r.push_back(std::stod(w));
        rows.push_back(r);
    }
    std::vector<UbcDatum> out;
    std::size_t at = 0;
    const long sources = std::lround(rows.at(at++).at(0));
    for (long s = 0; s < sources; ++s) {
        const auto& src = rows.at(at++);
        for (long k = 0; k < std::lround(src.at(2)); ++k) {
            const auto& r = rows.at(at++);
            out.push_back({src.at(0), src.at(1), r.at(0), r.at(1), r.at(2), r.at(3)});
        }
    }
    EXPECT_EQ(at, rows.size());
    return out;
}

using Position = std::optional<std::array<double, 3>>;  // none: at infinity

// The half-space geometric factor of four electrodes, remote ones left out.
double half_space_factor(const std::array<Position, 4>& e) {
    auto inv = [&](int i, int j) {
        if (!e[static_cast<std::size_t>(i)] || !e[static_cast<std::size_t>(j)]) return 0.0;
        const auto& p = *e[static_cast<std::size_t>(i)];
        const auto& q = *e[static_cast<std::size_t>(j)];
        return 1.0 / std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    };
    return 2 * std::numbers::pi / (inv(0, 2) - inv(1, 2) - inv(0, 3) + inv(1, 3));
}

// A survey built by korvel-batch from a header file and receiver files, as
// a user builds it; its readings' rhoa and rhoa I / V read back.
class ImportedSurvey : public ::testing::Test {
public:
    std::string folder, db_path;
    void SetUp() override {
        folder = ::testing::TempDir() + "inv_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        db_path = folder + "survey.mdb";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    static std::string run_batch(std::vector<std::string> args, int& status) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        status = korvel_batch_command(std::move(args), out, err, {}, {}, apply_batch_masks);
        std::string text;
        for (std::FILE* f : {out, err}) {
            std::rewind(f);
            for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
            std::fclose(f);
        }
        return text;
    }
    // The dipole-dipole IPR-12 header with the array (and plot-point method) given.
    void build(const std::string& array, const std::vector<std::string>& files, bool zonge = false) {
        std::ifstream in(kImportData + "survey_dd.iph");
        std::ofstream header(folder + "survey.iph");
        for (std::string line; std::getline(in, line);) {
            if (line.find(" Array type ") == 0) line = " Array type                 : " + array;
            header << line << "\n";
        }
        header.close();
        int status = 0;
        std::string said = run_batch({"-q", "-c", folder + "survey.iph", db_path}, status);
        ASSERT_EQ(status, 0) << said;
        if (zonge) {
            Database db;
            db.open(db_path);
            db.execute("UPDATE [Survey Header] SET SurveyPlotPointMethod = 'Zonge'");
        }
        std::vector<std::string> args = {"-q", db_path};
        args.insert(args.end(), files.begin(), files.end());
        said = run_batch(args, status);
        ASSERT_EQ(status, 0) << said;
        Database db;
        db.open(db_path);
        for (auto& r : db.query("SELECT SurveyLine, ApparentResistivity, TransmitterCurrent, PrimaryVoltage "
                                "FROM [Readings Data Table] WHERE ApparentResistivity > 0"))
            for (const std::string& key : {r[0].as_text(), std::string("ALL")})
                stored[key].push_back(
                    {r[1].as_double(), r[1].as_double() * r[2].as_double() * 1000 / std::fabs(r[3].as_double())});
    }
    // Writes one file of a line by korvel-batch; what it said.
    std::string write(const std::string& kind, const std::string& line, const std::string& path,
                      std::vector<std::string> flags = {}) {
        std::vector<std::string> args = {db_path, "--export=" + kind + ":" + path, "--lines=" + line, "--overwrite"};
        args.insert(args.end(), flags.begin(), flags.end());
        int status = 0;
        return run_batch(args, status);
    }
    // A datum read back stands for a stored reading of the line: the
    // reading with its apparent resistivity has rhoa I / V equal to the
    // factor of the positions read back, within 0.5 %.
    // (The classic Res2dinv layouts name the electrodes in an order whose
    // factor may be negative: their readers take its size.)
    void expect_stands_for_a_reading(const std::string& line, double rhoa, const std::array<Position, 4>& e,
                                     const std::string& where, bool size_only = false) {
        const double k = size_only ? std::fabs(half_space_factor(e)) : half_space_factor(e);
        bool found = false, agrees = false;
        for (const auto& [r, kr] : stored[line]) {
            if (std::fabs(r - rhoa) > 1e-3 * r) continue;
            found = true;
            if (std::fabs(k - kr) <= 0.005 * kr) agrees = true;
        }
        EXPECT_TRUE(found) << where << ": no reading of " << line << " has rhoa " << rhoa;
        EXPECT_TRUE(agrees) << where << ": k " << k << " from the positions is not rhoa I / V of a reading with rhoa "
                            << rhoa;
    }
    // Every file of the line read back by its own reader; the number of data of each.
    struct Counts {
        std::size_t unified = 0, res2dinv = 0, ubc = 0;
    };
    // A gradient survey's UBC file holds the whole survey (ubc_line "ALL").
    Counts check_line(const std::string& line, const std::vector<std::string>& res2dinv_flags = {},
                      const std::string& ubc_line = "") {
        Counts c;
        const std::string stem = folder + line;
        for (const char* ext : {".ohm", ".dat"}) std::filesystem::remove(stem + ext);
        write("unified", line, stem + ".ohm");
        if (std::filesystem::exists(stem + ".ohm")) {
            const UnifiedFile f = read_unified(stem + ".ohm");
            for (std::size_t i = 0; i < f.data.size(); ++i) {
                const auto& d = f.data[i];
                std::array<Position, 4> e;
                for (int j = 0; j < 4; ++j) {
                    const long number = std::lround(d.at(std::string(1, "abmn"[j])));
                    if (number > 0) e[static_cast<std::size_t>(j)] = f.positions.at(static_cast<std::size_t>(number - 1));
                }
                expect_stands_for_a_reading(line, d.at("rhoa"), e, line + ".ohm datum " + std::to_string(i));
                EXPECT_NEAR(d.at("k"), half_space_factor(e), 1e-5 * half_space_factor(e));
                EXPECT_GT(d.at("err"), 0) << line << ".ohm datum " << i;
            }
            c.unified = f.data.size();
        }
        write("res2dinv", line, stem + ".dat", res2dinv_flags);
        if (std::filesystem::exists(stem + ".dat")) {
            const auto py = read_res2dinv_pygimli(stem + ".dat");
            for (std::size_t i = 0; i < py.size(); ++i) {
                std::array<Position, 4> e;
                for (std::size_t j = 0; j < 4; ++j)
                    if (py[i].abmn[j]) e[j] = std::array<double, 3>{py[i].abmn[j]->first, 0, py[i].abmn[j]->second};
                expect_stands_for_a_reading(line, py[i].rhoa, e, line + ".dat datum " + std::to_string(i),
                                            !res2dinv_flags.empty());
            }
            c.res2dinv = py.size();
        }
        const std::string obs_path = folder + "ulinept.obs";
        std::filesystem::remove(obs_path);
        write("ubc", line, obs_path, {"--uncertainty=repeats:3:0"});
        if (std::filesystem::exists(obs_path)) {
            const auto obs = read_ubc(obs_path);
            for (std::size_t i = 0; i < obs.size(); ++i) {
                const UbcDatum& o = obs[i];
                auto at = [](double x) { return std::make_optional(std::array<double, 3>{x, 0, 0}); };
                const std::array<Position, 4> e = {at(o.a), o.b == o.a ? std::nullopt : at(o.b), at(o.m),
                                                   o.n == o.m ? std::nullopt : at(o.n)};
                // The datum is V / I: rhoa = k V / I.
                expect_stands_for_a_reading(ubc_line.empty() ? line : ubc_line, half_space_factor(e) * o.v, e,
                                            "UBC datum " + std::to_string(i));
                EXPECT_GT(o.sd, 0) << "UBC datum " << i;
            }
            c.ubc = obs.size();
        }
        return c;
    }
    std::map<std::string, std::vector<std::pair<double, double>>> stored;  // line: (rhoa, rhoa I / V)
};

TEST_F(ImportedSurvey, DipoleDipoleLinesNorthAndSouthWest) {
    build("Dipole-Dipole", {kImportData + "south_west.dmp", kImportData + "dd_two_lines.dmp"});
    ASSERT_GE(stored.size(), 3u);  // 100S, a line north of the origin, and every line
    for (const auto& [line, readings] : stored) {
        if (line == "ALL") continue;
        SCOPED_TRACE(line);
        const Counts c = check_line(line, {"--res2dinv-layout=dipole-dipole"});
        EXPECT_GT(c.unified, 0u);
        EXPECT_EQ(c.res2dinv, c.unified);
        EXPECT_EQ(c.ubc, c.unified);
        if (line == "100S") EXPECT_EQ(c.unified, 3u);
    }
}

// Pole-dipole as the IPR-12 reader stores it (C2 = C1 + a), under either
// plot-point method: a pole at 50W before its receivers and one at 0E after
// them, on line 100S.
TEST_F(ImportedSurvey, PoleDipoleUnderEitherPlotPointMethod) {
    for (bool zonge : {false, true}) {
        SCOPED_TRACE(zonge ? "Zonge" : "Geosoft");
        std::filesystem::remove(db_path);
        stored.clear();
        build("Pole-Dipole", {kOutputData + "pd_100s.dmp"}, zonge);
        const Counts c = check_line("100S");
        EXPECT_EQ(c.unified, 6u);
        EXPECT_EQ(c.res2dinv, 6u);
        EXPECT_EQ(c.ubc, 6u);
        // The array's own Res2dinv layout reads the same.
        write("res2dinv", "100S", folder + "pd.dat", {"--res2dinv-layout=pole-dipole"});
        EXPECT_EQ(OutputSurveyTest::lines_of(folder + "pd.dat").at(2), "6");
        const auto classic = read_res2dinv_pygimli(folder + "pd.dat");
        expect_same_reading(read_res2dinv_resipy(folder + "pd.dat"), classic);
        expect_same_reading(classic, read_res2dinv_pygimli(folder + "100S.dat"));
    }
}

// A gradient survey: transmitter on 0N between 400W and 400E, receivers on
// 150S (reaching 400E, C2's station) and on 0N itself.
TEST_F(ImportedSurvey, GradientLinesOffAndOnTheTransmitterLine) {
    build("Gradient Array", {kOutputData + "grad_150s.dmp", kOutputData + "grad_0n.dmp"});
    const Counts off = check_line("150S", {}, "ALL");
    EXPECT_EQ(off.unified, 6u);  // in three dimensions
    EXPECT_EQ(off.res2dinv, 0u);  // a 2D file holds none of them
    EXPECT_EQ(off.ubc, 3u);       // the survey's data on one line: those of 0N
    const UnifiedFile f = read_unified(folder + "150S.ohm");
    EXPECT_EQ(f.sensor_tokens, (std::vector<std::string>{"x", "y", "z"}));
    int status = 0;
    const std::string said = run_batch({db_path, "--export=res2dinv:" + folder + "x.dat", "--lines=150S"}, status);
    EXPECT_THAT(said, HasSubstr("6 data were left out: their electrodes do not lie on the one line a 2D file holds"));
    const Counts on = check_line("0N", {}, "ALL");
    EXPECT_EQ(on.unified, 3u);
    EXPECT_EQ(on.res2dinv, 3u);
    EXPECT_EQ(on.ubc, 3u);  // the survey's data on one line
}

}  // namespace

TEST(InversionFrame, FloorLayoutAndRepeatsChoiceReachTheSettings) {
    FormState form;
    // A Res2dinv file holds no errors: its frame shows no floor, the unified one does.
    prepare_output_frame(form, OutputKind::res2dinv, "Dipole-Dipole", "Time Domain", "/surveys/", "");
    EXPECT_FALSE(form[output_controls::kErrorFloor].visible);
    EXPECT_EQ(form[output_controls::kVariables].text, "Res2dinv output");
    prepare_output_frame(form, OutputKind::unified, "Dipole-Dipole", "Time Domain", "/surveys/", "");
    EXPECT_TRUE(form[output_controls::kErrorFloor].visible);
    EXPECT_FALSE(form[output_controls::kUncertainty].visible);
    EXPECT_EQ(form[output_controls::kErrorPercent].text, "3");
    form[output_controls::kErrorPercent].text = "5";
    form[output_controls::kErrorAbsolute].text = "0.5";
    form[output_controls::kRes2dinvLayout].selected = 1;
    OutputSettings s = output_settings_from_form(form, OutputKind::res2dinv, VariableGrid{});
    EXPECT_EQ(s.error_floor_percent, "5");
    EXPECT_EQ(s.error_floor_absolute, "0.5");
    EXPECT_TRUE(s.res2dinv_classic);

    prepare_output_frame(form, OutputKind::ubc, "Dipole-Dipole", "Time Domain", "/surveys/", "");
    EXPECT_FALSE(form[output_controls::kErrorFloor].visible);
    form["Option_ubcout_1"].checked = false;
    form["Option_ubcout_2"].checked = true;
    EXPECT_EQ(output_settings_from_form(form, OutputKind::ubc, VariableGrid{}).uncertainty_option, 2);
}

TEST(RepeatError, TheLargerOfTheStandardErrorOfTheMeanAndTheFloor) {
    struct Case { long count; double sd; double value; ErrorFloor floor; double expected; };
    const Case cases[] = {
        {1, 0, 200, {3, 0}, 6},        // one reading: 3% of 200
        {1, 0, 200, {3, 1}, 7},        // plus the absolute part
        {2, 100, 400, {3, 0}, 100},    // two readings: sd / sqrt(1)
        {5, 40, 400, {3, 0}, 20},      // five: sd / sqrt(4), above the floor
        {5, 20, 400, {3, 0}, 12},      // scatter below the floor: the floor, 3% of 400
        {5, 20, 400, {3, 15}, 27},     // the floor's percentage plus its absolute part
        {3, 0, 400, {3, 0}, 12},       // repeats that agree exactly: the floor, never zero
        {4, 3e-5, 400, {0.001, 0}, 0.004},  // repeats agreeing to 3e-5: still the floor
    };
    for (const Case& c : cases) {
        CellStatistics s;
        s.count = c.count;
        s.std_dev = c.count > 1 ? c.sd : 0;
        EXPECT_DOUBLE_EQ(repeat_error(s, c.value, c.floor), c.expected) << c.count << " " << c.sd;
    }
}

TEST(ChargeabilityTimes, FromTheWindowTable) {
    // Windows of 20, 40, 80 ms after a 10 ms delay; Mx 30-70, Mu 100-200.
    const WindowTable w = WindowTable::from_widths({20, 40, 80}, 10, 30, 70, 100, 200);
    const WindowRange r = window_range(w);
    using T = std::pair<double, double>;
    EXPECT_EQ(chargeability_times(w, r, 1), T(0.01, 0.14));
    EXPECT_EQ(chargeability_times(w, r, 17), T(0.03, 0.04));
    EXPECT_EQ(chargeability_times(w, r, 18), T(0.1, 0.1));
    EXPECT_EQ(chargeability_times(w, r, kFirstWindowSlot + 1), T(0.03, 0.04));  // the second window
}


// The lists above the output grid act on its selected row: a new row takes
// both choices and stays selected, a chosen entry is rewritten, and clearing
// the list brings the choice back to a new row.
TEST(VariableGridChoice, ListsAboveTheGridEditTheSelectedRow) {
    VariableGrid g;
    g.choose(2, 2, kValueMean);  // nothing selected: a new entry
    g.choose(2, 2, kValueMedian);  // ... which stays selected: no second entry
    EXPECT_EQ(g.entries(), (std::vector<OutputEntry>{{2, 2, kValueMedian}}));
    g.select(2);  // the row after the last
    g.choose(1, 1, kValueMean);
    g.select(1);
    g.choose(4, 3, kValueMaximum);
    EXPECT_EQ(g.entries(), (std::vector<OutputEntry>{{4, 3, kValueMaximum}, {1, 1, kValueMean}}));
    g.select(9);  // beyond the row after the last: none
    EXPECT_EQ(g.selected(), 0);
    g.select(2);
    g.clear_last();
    EXPECT_EQ(g.selected(), 2);  // now the row after the last
    g.choose(5, 4, kValueMean);
    EXPECT_EQ(g.entries().size(), 2u);
    g.clear_all();
    EXPECT_EQ(g.selected(), 0);
    for (int i = 0; i < VariableGrid::kRows + 3; ++i) {
        g.select(0);
        g.choose(i % 10, i % 10, kValueMean);
    }
    EXPECT_EQ(static_cast<int>(g.entries().size()), VariableGrid::kRows);  // never more than the grid holds
}
}  // namespace korvel
