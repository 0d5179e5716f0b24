// The errors an inversion file takes from the reciprocal error models:
// the model's where it is larger than the floor, never below the floor,
// never 0, and the repeats' where a model has no fit.

#include "output/reciprocal_errors.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvel {
namespace {

ReciprocalModels linear_models(double a, double b, double ca, double cb) {
    ReciprocalModels m;
    m.resistance.pairs = 40;
    m.resistance.linear = LawFit{ErrorLaw::linear, true, a, b};
    m.resistance.power = LawFit{ErrorLaw::power, false};
    m.resistance.kept = ErrorLaw::linear;
    m.resistance.bins = {{1, 0.1, 20}, {10, 0.3, 20}};
    m.chargeability.pairs = 40;
    m.chargeability.fit = LawFit{ErrorLaw::inverse, true, ca, cb};
    m.chargeability.bins = {{1, 0.4, 20}, {0.1, 0.25, 20}};
    return m;
}

InversionDatum datum(double rhoa, double k, double ip) {
    InversionDatum d;
    d.rhoa = rhoa;
    d.k = k;
    d.ip = ip;
    d.error = 0.5;  // what the repeats gave
    d.ip_error = 9;
    return d;
}

TEST(ReciprocalErrors, TheModelWhereItIsLargerNeverBelowTheFloorNeverZero) {
    struct Case {
        const char* name;
        ReciprocalModels models;
        ErrorFloor floor;
        InversionDatum d;
        double error, ip_error;  // relative error of rhoa; absolute of ip (mV/V)
    };
    const Case cases[] = {
        // R = 100/10 = 10 ohm: err 0.01 + 0.02*10 = 0.21 ohm, 2.1 %; s = 0.5 + 2/10 = 0.7 mV/V.
        {"model above the floor", linear_models(0.01, 0.02, 0.5, 2), {1, 0}, datum(100, 10, 5), 0.021, 0.7},
        {"floor above the model", linear_models(0.01, 0.02, 0.5, 2), {3, 0}, datum(100, 10, 50), 0.03, 1.5},
        // The floor's absolute part is in ohm-m: 2 ohm-m of 100 is 2 %, on top of 1 %.
        {"absolute part of the floor", linear_models(0.01, 0.02, 0.5, 2), {1, 2}, datum(100, 10, 5), 0.03, 0.7},
        // A law that falls below zero at the datum's |R| gives it nothing:
        // the floor for rhoa, the smallest bin error (0.25) for ip.
        {"model below zero", linear_models(-1, 0.02, -1, 0.1), {2, 0}, datum(100, 10, 5), 0.02, 0.25},
        // A negative rhoa (kept by the unified file) takes the model at its |R|.
        {"negative rhoa at its |R|", linear_models(0.01, 0.02, 0.5, 2), {1, 0}, datum(-100, 10, 5), 0.021, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<InversionDatum> data = {c.d};
        apply_reciprocal_errors(data, c.models, c.floor);
        EXPECT_NEAR(data[0].error, c.error, 1e-12);
        EXPECT_NEAR(data[0].ip_error, c.ip_error, 1e-12);
        EXPECT_GT(data[0].error, 0);
        EXPECT_GT(data[0].ip_error, 0);
    }
}

TEST(ReciprocalErrors, AModelWithoutAFitLeavesTheRepeatsErrorsAndSaysSo) {
    ReciprocalModels models = linear_models(0.01, 0.02, 0.5, 2);
    models.chargeability.fit.valid = false;
    models.chargeability.pairs = 12;
    std::vector<InversionDatum> data = {datum(100, 10, 5)};
    apply_reciprocal_errors(data, models, {1, 0});
    EXPECT_NEAR(data[0].error, 0.021, 1e-12);
    EXPECT_EQ(data[0].ip_error, 9);  // the repeats' error stays
    const auto said = reciprocal_fallback_messages(models);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("chargeability error model: 12 pairs"), std::string::npos) << said[0];

    // Neither model: both keep theirs, two sentences.
    ReciprocalModels none;
    none.resistance.pairs = 3;
    data = {datum(100, 10, 5)};
    apply_reciprocal_errors(data, none, {1, 0});
    EXPECT_EQ(data[0].error, 0.5);
    EXPECT_EQ(reciprocal_fallback_messages(none).size(), 2u);
    // Without a fit the relative error is the floor, read at any resistance.
    EXPECT_NEAR(modelled_relative_error(none.resistance, 10, 100, {3, 1}), 0.04, 1e-12);
    EXPECT_EQ(modelled_chargeability_error(none.chargeability, 10, 5, {3, 0}), 0);
}

}  // namespace
}  // namespace korvel
