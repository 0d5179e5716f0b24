// Error models from the reciprocal pairs a survey stores, and the unified
// file's errors taken from them: on the real Syscal pair (the models match
// a fit made here from the pairs, and every datum's error follows the
// model) and on a survey of generated measurements whose normal and
// reciprocal errors are known.

#include "../import/import_test_support.h"
#include "import/electrode_measurements.h"
#include "import/syscal_import.h"
#include "output/batch_command.h"
#include "output/batch_export.h"
#include "processing/error_model.h"
#include "processing/reciprocal_store.h"
#include "unified_reader.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace korvel {
namespace {

std::string receiver_file(const std::string& name) { return std::string(KORVEL_RECEIVER_DATA) + "/" + name; }

// The mean |difference| of two readings with normal errors of deviation s is
// s sqrt(2) sqrt(2 / pi).
const double kMeanAbsoluteDifference = 2.0 / std::sqrt(std::numbers::pi);

// A law fitted here, step by step from the pairs: sort by |R|, cut into
// round(sqrt(n)) bins (5 to 20) of equal counts, and solve the normal
// equations of the bins' means weighted by 1 / (standard error of the
// mean)^2 (relative, for the power law's logarithms).
struct HandFit {
    double a = 0, b = 0, log_misfit = 0;
};

HandFit fit_by_hand(const std::vector<ReciprocalPair>& pairs, bool power) {
    std::vector<std::pair<double, double>> points;  // |R|, |Rn - Rr|
    for (const auto& p : pairs)
        points.push_back({(std::fabs(p.resistance_normal) + std::fabs(p.resistance_reciprocal)) / 2,
                          std::fabs(p.resistance_normal - p.resistance_reciprocal)});
    std::sort(points.begin(), points.end());
    const std::size_t n = points.size();
    const std::size_t k = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(std::sqrt(double(n)))), 5, 20);
    struct Bin {
        double x, y, se;
    };
    std::vector<Bin> bins;
    for (std::size_t b = 0; b < k; ++b) {
        const std::size_t from = b * n / k, to = (b + 1) * n / k;
        const double count = double(to - from);
        double x = 0, y = 0, squares = 0;
        for (std::size_t i = from; i < to; ++i) x += points[i].first, y += points[i].second;
        x /= count, y /= count;
        for (std::size_t i = from; i < to; ++i) squares += (points[i].second - y) * (points[i].second - y);
        bins.push_back({x, y, std::sqrt(squares / (count - 1) / count)});
    }
    double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Bin& bin : bins) {
        if (power && !(bin.y > 0)) continue;
        const double u = power ? std::log10(bin.x) : bin.x, v = power ? std::log10(bin.y) : bin.y;
        const double se = power ? bin.se / (bin.y * std::log(10.0)) : bin.se;
        const double w = 1 / (se * se);
        s += w, sx += w * u, sy += w * v, sxx += w * u * u, sxy += w * u * v;
    }
    HandFit f;
    f.b = (s * sxy - sx * sy) / (s * sxx - sx * sx);
    f.a = (sy - f.b * sx) / s;
    if (power) f.a = std::pow(10.0, f.a);
    double misfit = 0;
    int counted = 0;
    for (const Bin& bin : bins) {
        if (!(bin.y > 0)) continue;
        const double m = power ? f.a * std::pow(bin.x, f.b) : f.a + f.b * bin.x;
        if (!(m > 0)) return {f.a, f.b, INFINITY};
        misfit += std::pow(std::log10(bin.y / m), 2), ++counted;
    }
    f.log_misfit = std::sqrt(misfit / counted);
    return f;
}

class ReciprocalOutputTest : public testing::ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        hooks.append_to_existing = true;
        db.create((dir / "survey.mdb").string());
        create_schema(db, kStatedPositionsArray);
        upgrade_structure(db, run);
        run.new_database = false;
        run.survey_receiver_model = kSyscalReceiver;
    }
    void pair_readings() {
        ASSERT_TRUE(store_reciprocal_errors(db, ui, nullptr, 46000.0).has_value())
            << ::testing::PrintToString(ui.texts());
    }
    // The whole survey's unified file, as `korvel-batch --export` writes it.
    UnifiedFile unified_with_model_errors(double floor_percent) {
        const std::string out = (dir / "all.ohm").string();
        std::vector<std::string> args = {"--export=unified:" + out, "--overwrite", "--error-model=reciprocal",
                                         "--error-floor=" + std::to_string(floor_percent) + ":0"};
        ExportOptions o;
        std::string archive, error;
        EXPECT_EQ(take_output_flags(args, o, archive, error), 0) << error;
        std::FILE* so = std::tmpfile();
        std::FILE* se = std::tmpfile();
        EXPECT_EQ(run_exports(db, o, so, se, false), 0);
        std::fclose(so);
        std::fclose(se);
        return read_unified(out);
    }
};

TEST_F(ReciprocalOutputTest, SyscalPairModelsMatchAFitByHandAndTheUnifiedErrorsFollowThem) {
    ASSERT_EQ(import_with(&import_syscal_file, receiver_file("syscal_normal.bin")), kImportStored);
    im.reversed_cable = true;
    ASSERT_EQ(import_with(&import_syscal_file, receiver_file("syscal_reciprocal.bin")), kImportStored);
    pair_readings();
    const std::vector<ReciprocalPair> pairs = load_reciprocal_pairs(db);
    ASSERT_GE(pairs.size(), 20u);
    const ReciprocalModels models = fit_reciprocal_models(pairs);
    ASSERT_TRUE(models.resistance.fitted());

    const HandFit linear = fit_by_hand(pairs, false), power = fit_by_hand(pairs, true);
    EXPECT_NEAR(models.resistance.linear.a, linear.a, 1e-9 * std::max(1.0, std::fabs(linear.a)));
    EXPECT_NEAR(models.resistance.linear.b, linear.b, 1e-9 * std::max(1.0, std::fabs(linear.b)));
    EXPECT_NEAR(models.resistance.power.a, power.a, 1e-9 * power.a);
    EXPECT_NEAR(models.resistance.power.b, power.b, 1e-9 * std::max(1.0, std::fabs(power.b)));
    const bool power_kept = power.log_misfit < linear.log_misfit;
    EXPECT_EQ(models.resistance.kept, power_kept ? ErrorLaw::power : ErrorLaw::linear);

    // Every measurement's relative error is the kept law's at its |r|, or
    // the 1 % floor where that is larger; iperr the chargeability model's.
    const UnifiedFile f = unified_with_model_errors(1);
    ASSERT_EQ(f.data_columns, (std::vector<std::string>{"a", "b", "m", "n", "r", "rhoa", "k", "ip", "err", "iperr"}));
    ASSERT_EQ(f.data.size(), static_cast<std::size_t>(db.scalar_long("SELECT COUNT(*) FROM [Readings Data Table]")));
    long above_floor = 0;
    for (std::size_t i = 0; i < f.data.size(); ++i) {
        const auto& d = f.data[i];
        const double r = std::fabs(d.at("r"));
        const double law = power_kept ? power.a * std::pow(r, power.b) : linear.a + linear.b * r;
        const double expected = std::max(law > 0 ? law / r : 0.0, 0.01);
        // Written to six significant digits, as r is.
        EXPECT_NEAR(d.at("err"), expected, 2e-5 * expected) << i;
        if (law / r > 0.01) ++above_floor;
        EXPECT_GT(d.at("err"), 0) << i;
        if (models.chargeability.fitted() && d.at("ip") != kNullValue) {
            // Written to six significant digits.
            EXPECT_GE(d.at("iperr") * (1 + 2e-5), models.chargeability.error(r)) << i;
            EXPECT_GE(d.at("iperr") * (1 + 2e-5), 0.01 * std::fabs(d.at("ip"))) << i;
            EXPECT_GT(d.at("iperr"), 0) << i;
        }
    }
    EXPECT_GT(above_floor, 0);  // the model, not the floor, sets some errors
}

// Dipole-dipole measurements on 64 electrodes, each with its reciprocal,
// at resistances over nearly three decades; every reading off its true
// value by a normal error whose deviation is known.
ElectrodeFile generated_survey(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    auto sd_resistance = [](double r) { return 0.0005 + 0.02 * r; };
    auto sd_chargeability = [](double r) { return 0.3 + 0.01 / r; };
    ElectrodeFile f;
    f.instrument = "Syscal Pro";
    auto add = [&](double a, double b, double m, double n, double r, double ip) {
        ElectrodeMeasurement e;
        e.a.x = a, e.b.x = b, e.m.x = m, e.n.x = n;
        e.current_ma = 100;
        e.voltage_mv = r * e.current_ma;
        e.total_chargeability = ip;
        for (int w = 0; w < 2; ++w) e.windows.push_back({40.0 + 20 * w, 20, ip, kNullValue});
        f.measurements.push_back(e);
    };
    for (int a = 1; a <= 4; ++a)
        for (int n = 1; n <= 8; ++n)
            for (int s = 0; s + a * (n + 2) <= 63; s += 2) {
                const double k = std::numbers::pi * a * n * (n + 1) * (n + 2);
                const double r = 100.0 / k;
                const double A = s, B = s + a, M = s + a * (n + 1), N = s + a * (n + 2);
                add(A, B, M, N, -(r + sd_resistance(r) * unit(random)), 20 + sd_chargeability(r) * unit(random));
                add(M, N, A, B, -(r + sd_resistance(r) * unit(random)), 20 + sd_chargeability(r) * unit(random));
            }
    return f;
}

TEST_F(ReciprocalOutputTest, KnownNormalAndReciprocalErrorsComeBackWithinTheModelsStatedUncertainty) {
    const ElectrodeFile file = generated_survey(11);
    im.import_file_path = (dir / "generated.bin").string();
    ImportContext ctx = context();
    ASSERT_EQ(store_electrode_file(ctx, file), kImportStored) << ::testing::PrintToString(ui.texts());
    pair_readings();
    const std::vector<ReciprocalPair> pairs = load_reciprocal_pairs(db);
    ASSERT_EQ(pairs.size(), file.measurements.size() / 2);
    const ReciprocalModels m = fit_reciprocal_models(pairs);
    ASSERT_TRUE(m.resistance.fitted());
    ASSERT_TRUE(m.chargeability.fitted());
    // The truth of the mean |Rn - Rr| is c (0.0005 + 0.02 |R|): a straight line.
    const double c = kMeanAbsoluteDifference;
    EXPECT_EQ(m.resistance.kept, ErrorLaw::linear);
    const LawFit& r = m.resistance.linear;
    EXPECT_LE(std::fabs(r.a - c * 0.0005), 2 * r.a_error) << r.a << " ± " << r.a_error;
    EXPECT_LE(std::fabs(r.b - c * 0.02), 2 * r.b_error) << r.b << " ± " << r.b_error;
    // And of the mean |Mn - Mr|, c (0.3 + 0.01 / |R|) mV/V.
    const LawFit& ip = m.chargeability.fit;
    EXPECT_LE(std::fabs(ip.a - c * 0.3), 2 * ip.a_error) << ip.a << " ± " << ip.a_error;
    EXPECT_LE(std::fabs(ip.b - c * 0.01), 2 * ip.b_error) << ip.b << " ± " << ip.b_error;

    // The unified file carries them: a datum at |r| well above the floor's
    // reach takes the model's relative error.
    const UnifiedFile f = unified_with_model_errors(0.5);
    ASSERT_EQ(f.data.size(), file.measurements.size());
    for (const auto& d : f.data) {
        const double at = std::fabs(d.at("r"));
        const double expected = std::max(m.resistance.error(at) / at, 0.005);
        EXPECT_NEAR(d.at("err"), expected, 2e-5 * expected);
        EXPECT_GE(d.at("iperr") * (1 + 2e-5), m.chargeability.error(at));
    }
}

}  // namespace
}  // namespace korvel
