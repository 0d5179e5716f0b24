#include "processing/decay.h"
#include "processing/commands.h"
#include "processing/recalculate.h"
#include "processing/time_channels.h"

#include "survey_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace korvel {
namespace {

// Ten windows after a 20 ms delay; window 0 and the last are unused.
WindowTable ten_windows() {
    return WindowTable::from_widths({0, 20, 20, 40, 40, 80, 80, 160, 160, 320, 0}, 20, 0, 0, 0, 0);
}

std::vector<double> power_law(const std::vector<double>& centres, double a, double k) {
    std::vector<double> m(centres.size(), kNullValue);
    for (std::size_t i = 0; i < centres.size(); ++i)
        if (centres[i] > 0) m[i] = a * std::pow(centres[i], -k);
    return m;
}

// The misfit of a decay whose log values are an exact power law plus delta,
// by the hat matrix of the straight-line fit: the log residuals are
// (I - H) delta with H_ij = 1/n + (x_i - mean)(x_j - mean) / Sxx.
double misfit_by_hand(const std::vector<double>& times, const std::vector<double>& delta) {
    const std::size_t n = times.size();
    std::vector<double> x(n);
    double mean = 0;
    for (std::size_t i = 0; i < n; ++i) mean += (x[i] = std::log(times[i])) / n;
    double sxx = 0;
    for (double xi : x) sxx += (xi - mean) * (xi - mean);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double e = delta[i];
        for (std::size_t j = 0; j < n; ++j) e -= (1.0 / n + (x[i] - mean) * (x[j] - mean) / sxx) * delta[j];
        sum += (std::exp(e) - 1) * (std::exp(e) - 1);
    }
    return 100 * std::sqrt(sum / n);
}

TEST(DecayFit, WindowCentresAreTheMiddleOfEachUsedWindow) {
    const auto c = window_centres(WindowTable::from_widths({0, 10, 20, 40, 0}, 20, 0, 0, 0, 0));
    EXPECT_EQ(c, (std::vector<double>{0, 25, 40, 70, 0}));
}

TEST(DecayFit, PowerLawGivesBackItsAmplitudeAndExponent) {
    const auto centres = window_centres(ten_windows());
    for (auto [a, k] : {std::pair{50.0, 0.5}, {1200.0, 1.3}, {3.0, 0.05}, {0.2, 2.0}}) {
        const auto m = power_law(centres, a, k);
        const DecayFit fit = fit_decay(centres, m.data(), m.size());
        ASSERT_TRUE(fit.fitted());
        EXPECT_NEAR(fit.amplitude / a, 1.0, 1e-6) << a << " " << k;
        EXPECT_NEAR(fit.exponent / k, 1.0, 1e-6) << a << " " << k;
        EXPECT_NEAR(fit.misfit, 0.0, 1e-9);
    }
}

TEST(DecayFit, OneWindowOutOfLineCountsWithItsResidual) {
    const auto centres = window_centres(ten_windows());
    std::vector<double> times;
    for (double c : centres)
        if (c > 0) times.push_back(c);
    const std::size_t n = times.size();  // 9
    for (std::size_t bad : {1u, 5u, 9u}) {
        SCOPED_TRACE(bad);
        // Flipped: left out of the fit, which stays exact; its residual is -2.
        auto m = power_law(centres, 40, 0.7);
        m[bad] = -m[bad];
        DecayFit fit = fit_decay(centres, m.data(), m.size());
        EXPECT_NEAR(fit.amplitude / 40, 1.0, 1e-9);
        EXPECT_NEAR(fit.misfit, 100 * std::sqrt(4.0 / n), 1e-9);
        // Scaled by 3: the fit leans towards it.
        m = power_law(centres, 40, 0.7);
        m[bad] *= 3;
        std::vector<double> delta(n, 0.0);
        delta[bad - 1] = std::log(3.0);
        fit = fit_decay(centres, m.data(), m.size());
        EXPECT_NEAR(fit.misfit, misfit_by_hand(times, delta), 1e-9);
        EXPECT_GT(fit.misfit, 10.0);
    }
}

TEST(DecayFit, FewerThanFourPositiveWindowsHaveNoValue) {
    const auto centres = window_centres(ten_windows());
    auto m = power_law(centres, 40, 0.7);
    // Four positive windows are enough; values missing or not positive do not count.
    for (std::size_t i : {2u, 4u, 6u}) m[i] = kNullValue;
    m[8] = 0;
    m[9] = -1;
    EXPECT_TRUE(fit_decay(centres, m.data(), m.size()).fitted());
    m[7] = -m[7];
    const DecayFit none = fit_decay(centres, m.data(), m.size());
    EXPECT_FALSE(none.fitted());
    EXPECT_EQ(none.misfit, kNullValue);
    EXPECT_EQ(none.amplitude, kNullValue);
    EXPECT_EQ(none.exponent, kNullValue);
    // Fewer values than windows: the rest are missing.
    EXPECT_FALSE(fit_decay(centres, power_law(centres, 40, 0.7).data(), 4).fitted());
    EXPECT_TRUE(fit_decay(centres, power_law(centres, 40, 0.7).data(), 5).fitted());
}

TEST(DecayReference, MedianShapeScaledToTheReading) {
    const auto centres = window_centres(WindowTable::from_widths({10, 10, 10, 10}, 10, 0, 0, 0, 0));
    DecayReference reference(centres.size());
    // Totals 1, 2 and 4: normalised {8,4,2,1}, {8,8,2,1}, {8,2,2,2}; the medians {8,4,2,1}.
    const std::vector<std::vector<double>> decays = {{8, 4, 2, 1}, {16, 16, 4, 2}, {32, 8, 8, 8}};
    const double totals[] = {1, 2, 4};
    for (std::size_t r = 0; r < decays.size(); ++r) reference.add(centres, decays[r].data(), 4, totals[r]);
    // Not taken: a reading without a positive total, one with too few windows.
    const std::vector<double> odd = {100, 100, 100, 100};
    reference.add(centres, odd.data(), 4, 0.0);
    const std::vector<double> short_one = {100, 100, 100, -1};
    reference.add(centres, short_one.data(), 4, 1.0);
    const auto shape = reference.shape();
    EXPECT_EQ(shape, (std::vector<double>{8, 4, 2, 1}));

    // A reading of that shape deviates by nothing, at any total.
    const std::vector<double> same = {24, 12, 6, 3};
    EXPECT_NEAR(decay_deviation(centres, shape, same.data(), 4, 3.0), 0.0, 1e-12);
    // One window twice the reference: RMS of {0, 1, 0, 0}.
    const std::vector<double> off = {24, 24, 6, 3};
    EXPECT_NEAR(decay_deviation(centres, shape, off.data(), 4, 3.0), 50.0, 1e-9);
    // No value: a reading with three positive windows, without a positive
    // total, or on a line without a reference.
    const std::vector<double> flipped = {24, 12, 6, -3};
    EXPECT_EQ(decay_deviation(centres, shape, flipped.data(), 4, 3.0), kNullValue);
    EXPECT_EQ(decay_deviation(centres, shape, same.data(), 4, 0.0), kNullValue);
    EXPECT_EQ(decay_deviation(centres, {}, same.data(), 4, 3.0), kNullValue);
}

TEST(DecayReference, EvenCountTakesTheMeanOfTheMiddleTwo) {
    const std::vector<double> centres = {10, 20, 30, 40};
    DecayReference reference(4);
    for (double v : {1.0, 4.0, 2.0, 10.0}) {
        const std::vector<double> m = {v, 1, 1, 1};
        reference.add(centres, m.data(), 4, 1.0);
    }
    EXPECT_EQ(reference.shape()[0], 3.0);
}

// A stored survey: line 10 holds three decays of one shape and one whose
// window 5 is doubled; line 20 one decay and one with three positive windows.
class DecayPass : public Readings {
protected:
    WindowTable table = ten_windows();
    std::vector<double> centres = window_centres(table);

    void add_decay(int id, const std::string& line, std::vector<double> m, double total) {
        std::string columns = "SurveyLine, TotalChargeability", values = "'" + line + "', " + std::to_string(total);
        for (std::size_t i = 0; i < m.size(); ++i) {
            columns += ", M" + std::to_string(i);
            values += ", " + (m[i] == kNullValue ? std::string("-99999") : fmt_number(m[i]));
        }
        add(id, columns, values);
    }
    static std::string fmt_number(double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }
    void fill() {
        for (int id = 1; id <= 3; ++id) add_decay(id, "10", power_law(centres, 10.0 * id, 0.7), 2.0 * id);
        auto odd = power_law(centres, 40, 0.7);
        odd[5] *= 2;
        add_decay(4, "10", odd, 8.0);
        add_decay(5, "20", power_law(centres, 25, 1.1), 1.0);
        auto few = power_law(centres, 25, 1.1);
        for (std::size_t i : {1u, 2u, 3u, 4u, 5u, 6u}) few[i] = -few[i];
        add_decay(6, "20", few, 1.0);
    }
};

TEST_F(DecayPass, StoresEachReadingsFitAndItsDeviationFromItsLine) {
    fill();
    EXPECT_EQ(recalculate_decay_rows(db, ui, table, {}), 6);
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        // Window values are single precision.
        EXPECT_NEAR(value(id, "DecayAmplitude") / (10.0 * id), 1.0, 1e-6);
        EXPECT_NEAR(value(id, "DecayExponent"), 0.7, 1e-6);
        EXPECT_NEAR(value(id, "DecayMisfit"), 0.0, 1e-4);
        EXPECT_NEAR(value(id, "DecayDeviation"), 0.0, 1e-4);
    }
    // The doubled window leaves the line's median where it was.
    EXPECT_NEAR(value(4, "DecayDeviation"), 100.0 / 3.0, 1e-3);
    EXPECT_GT(value(4, "DecayMisfit"), 10.0);
    EXPECT_NEAR(value(5, "DecayExponent"), 1.1, 1e-6);
    EXPECT_NEAR(value(5, "DecayDeviation"), 0.0, 1e-4);
    for (const char* c : {"DecayMisfit", "DecayDeviation", "DecayAmplitude", "DecayExponent"})
        EXPECT_EQ(value(6, c), kNullValue) << c;
}

TEST_F(DecayPass, SelectedLinesTakeTheirReferenceFromTheirOwnReadings) {
    fill();
    recalculate_decay_rows(db, ui, table, {"SurveyLine = ?", {Value("20")}});
    EXPECT_NEAR(value(5, "DecayDeviation"), 0.0, 1e-4);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(DecayMisfit) FROM [Readings Data Table] WHERE SurveyLine = '10'"), 0);
}

TEST_F(DecayPass, SurveyWithoutTheColumnsIsLeftAlone) {
    fill();
    db.execute("ALTER TABLE [Readings Data Table] DROP COLUMN DecayExponent");
    EXPECT_EQ(recalculate_decay_rows(db, ui, table, {}), 0);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(DecayMisfit) FROM [Readings Data Table]"), 0);
}

// Recalculate Chargeabilities changes the totals and Edit Time Channels the
// window centres: both leave the decay columns as a fresh refit of the
// whole survey gives them, not as they were.
TEST_F(DecayPass, ChargeabilityCommandsRefitTheDecays) {
    const char* decay = "SELECT DecayMisfit, DecayDeviation, DecayAmplitude, DecayExponent "
                        "FROM [Readings Data Table] ORDER BY ID";
    const struct {
        const char* name;
        std::function<CommandOutcome(ProcessingState&, const ReadingSelection&)> run;
    } commands[] = {
        {"recalculate chargeabilities",
         [&](ProcessingState& state, const ReadingSelection& selection) {
             return recalculate_chargeabilities(db, ui, state, selection, 46000);
         }},
        {"edit time channels",
         [&](ProcessingState& state, const ReadingSelection& selection) {
             ui.time_channels([this](TimeChannelsEditor& editor) {
                 editor.commit_width(ui, 2, "60");
                 return editor.done(ui);
             });
             return edit_time_channels(db, ui, state, selection, 46000);
         }},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        db.execute("DELETE FROM [Readings Data Table]");
        fill();
        ProcessingState state;
        state.windows = table;
        state.on_time_ms = 2000;
        store_window_table(db, table.ordinates());
        recalculate_decay_rows(db, ui, table, {});
        const auto before = db.query(decay);
        // Line 10 alone: the new centres reach line 20's fits too.
        const auto outcome = c.run(state, {"SurveyLine = ?", {Value("10")}});
        ASSERT_TRUE(outcome.ran) << ::testing::PrintToString(ui.texts());
        EXPECT_TRUE(outcome.regenerate_mask);
        const auto after = db.query(decay);
        EXPECT_NE(after, before);
        recalculate_decay_rows(db, ui, state.windows, {});
        EXPECT_EQ(db.query(decay), after);
    }
    EXPECT_TRUE(ui.script_done());
}

TEST_F(DecayPass, EscInEitherWalkRollsTheCommandBack) {
    db.begin();
    for (int id = 1; id <= 5000; ++id) add_decay(id, id % 2 ? "10" : "20", power_law(centres, id, 0.7), id);
    db.commit();
    const auto before = db.query("SELECT * FROM [Readings Data Table] ORDER BY ID");
    ProcessingState state;
    state.windows = table;
    // Yields 1 to 4 fall in the walk that gathers the references, the rest in the UPDATE.
    for (int stop_at : {1, 6}) {
        SCOPED_TRACE(stop_at);
        bool esc = false;
        ReadingSelection selection;
        selection.stop = &esc;
        selection.yield_interval = std::chrono::milliseconds(0);
        ui.yields = 0;
        ui.on_yield = [&] { esc = ui.yields == stop_at; };
        const auto outcome = recalculate_decay_curves(db, ui, state, selection, 46000);
        EXPECT_FALSE(outcome.ran);
        EXPECT_EQ(ui.messages().back(), "Recalculating decay curves cancelled by user");
        EXPECT_EQ(db.query("SELECT * FROM [Readings Data Table] ORDER BY ID"), before);
        EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Processing Details]"), 0);
        EXPECT_FALSE(db.in_transaction());
    }
    ui.on_yield = nullptr;
    ReadingSelection selection;
    const auto outcome = recalculate_decay_curves(db, ui, state, selection, 46000);
    EXPECT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.regenerate_mask);
    EXPECT_GT(ui.yields, 5);
    EXPECT_NEAR(value(4321, "DecayAmplitude"), 4321, 0.01);
    EXPECT_EQ(db.scalar_long("SELECT COUNT(*) FROM [Processing Details] WHERE Operation = 'Decay Curves'"), 1);
}

}  // namespace
}  // namespace korvel
