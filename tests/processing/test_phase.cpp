#include "processing/phase.h"

#include "shell/null_value.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(Phase, MagnitudePhaseFromRealImaginary) {
    struct Case { float r, i, magnitude, phase; };
    const Case cases[] = {
        {0, 0, 0, 1570.8f},
        {0, -2, 2, -1570.8f},
        {3, 4, 5, 927.295f},
        {-1, -0.001f, 1.0000005f, 3142.6f},   // -3140.6 wraps to the positive side
        {-1, 0.001f, 1.0000005f, 3140.6f},
        {1, -0.01f, 1.00005f, -9.99967f},     // small negative phases stay negative
    };
    for (const Case& c : cases) {
        float r = c.r, i = c.i;
        magnitude_phase_from_real_imaginary(r, i);
        EXPECT_NEAR(r, c.magnitude, 1e-4) << c.r << "," << c.i;
        EXPECT_NEAR(i, c.phase, 2e-3) << c.r << "," << c.i;
    }
}

TEST(Phase, DecoupledPhase) {
    const HarmonicValues magnitudes{100, 50, 20, 10, 5};
    const auto three_point = DecouplingSettings::for_method(DecouplingMethod::three_point,
                                                            DecouplingMode::magnitude_phase);
    EXPECT_FLOAT_EQ(*decoupled_phase({-10, -14, -16, 0, 0}, magnitudes, three_point), -7.25f);
    // Phases that do not change with frequency decouple to themselves: the
    // weights of both methods sum to one, in both modes.
    for (auto method : {DecouplingMethod::three_point, DecouplingMethod::coggon})
        for (auto mode : {DecouplingMode::magnitude_phase, DecouplingMode::real_imaginary}) {
            const auto s = DecouplingSettings::for_method(method, mode);
            EXPECT_NEAR(*decoupled_phase({-20, -20, -20, -20, -20}, {7, 7, 7, 7, 7}, s), -20, 1e-3);
        }
    const auto coggon = DecouplingSettings::for_method(DecouplingMethod::coggon,
                                                       DecouplingMode::magnitude_phase);
    EXPECT_NEAR(*decoupled_phase({-10, -14, -16, 0, 0}, magnitudes, coggon),
                2.1141 * -10 - 1.7282 * -14 + 0.6141 * -16, 1e-4);
    EXPECT_EQ(coggon.powers[2], 1.5f);

    // Missing values leave the reading without a new value.
    EXPECT_FALSE(decoupled_phase({-10, kNullValue, -16, 0, 0}, magnitudes, three_point));
    const HarmonicValues no_mag5{100, 50, kNullValue, 10, 5};
    EXPECT_TRUE(decoupled_phase({-10, -14, -16, 0, 0}, no_mag5, three_point));
    const auto real_imaginary = DecouplingSettings::for_method(DecouplingMethod::three_point,
                                                               DecouplingMode::real_imaginary);
    EXPECT_FALSE(decoupled_phase({-10, -14, -16, 0, 0}, no_mag5, real_imaginary));
}

TEST(Phase, RemovePhaseFlips) {
    HarmonicValues flipped{-3100, -10, -12, kNullValue, 5};
    EXPECT_TRUE(remove_phase_flip(flipped));
    EXPECT_NEAR(flipped[0], 3183.2f, 1e-3);
    EXPECT_NEAR(flipped[1], 6273.2f, 1e-3);
    EXPECT_NEAR(flipped[2], 6271.2f, 1e-3);
    EXPECT_EQ(flipped[3], kNullValue);
    EXPECT_EQ(flipped[4], 5.0f);

    HarmonicValues fine{-1400, -10, -12, -20, kNullValue};
    const HarmonicValues before = fine;
    EXPECT_FALSE(remove_phase_flip(fine));
    EXPECT_EQ(fine, before);
}

TEST(Phase, FlipPolarityTwiceRestores) {
    const HarmonicValues original{-10, 14, 0, -3000, kNullValue};
    HarmonicValues phases = original;
    flip_polarity(phases);
    EXPECT_NEAR(phases[0], 3131.5926f, 1e-3);
    EXPECT_NEAR(phases[1], -3127.5926f, 1e-3);
    EXPECT_EQ(phases[4], kNullValue);
    flip_polarity(phases);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(phases[k], original[k], 1e-3) << k;
}

}  // namespace
}  // namespace korvel
