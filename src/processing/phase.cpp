/*
 * Converts complex harmonic values into magnitude and milliradian phase and combines harmonics 1,
 * 3 and 5 into one decoupled phase with method-dependent weights. It also shifts stored phases to
 * undo a wrap through -pi or a reversed polarity. In real/imaginary mode, decoupled_phase passes
 * its weighted complex sum through magnitude_phase_from_real_imaginary.
 */
#include "processing/phase.h"

#include "shell/null_value.h"

#include <cmath>

namespace korvel {

void magnitude_phase_from_real_imaginary(float& real, float& imaginary) {
    const double r = real, i = imaginary;
    const double magnitude = std::sqrt(r * r + i * i);
    double phase;
    // For a negative real part, atan's result is moved by 3141.6 mrad into the other half-plane:
    // real -1 and imaginary -0.1 give 99.7 - 3141.6 = -3041.9, which the wrap below turns into
    // 3241.3.
    if (r > 0.0)
        phase = 1000.0 * std::atan(i / r);
    else if (r < 0.0)
        phase = 1000.0 * std::atan(i / r) + (i < 0.0 ? -3141.6 : 3141.6);
    else
        phase = i < 0.0 ? -1570.8 : 1570.8;
    // Phases near -pi come out positive, small negative ones stay negative.
    float held = static_cast<float>(phase);
    if (held < -1570.8f) held = static_cast<float>(static_cast<double>(held) + 6283.2);
    real = static_cast<float>(magnitude);
    imaginary = held;
}

DecouplingSettings DecouplingSettings::for_method(DecouplingMethod method, DecouplingMode mode) {
    DecouplingSettings s;
    s.method = method;
    s.mode = mode;
    // Both weight sets sum to 1, so equal phases on harmonics 1, 3 and 5 decouple to that same
    // phase; three-point keeps the member defaults.
    if (method == DecouplingMethod::coggon) {
        s.coefficients = {2.1141f, -1.7282f, 0.6141f};
        s.powers = {0.0f, 1.0f, 1.5f};
    }
    return s;
}

std::optional<float> decoupled_phase(const HarmonicValues& phases, const HarmonicValues& magnitudes,
                                     const DecouplingSettings& settings) {
    // Harmonics 7 and 9 are never read.
    for (int k = 0; k < 3; ++k)
        if (is_null_value(phases[k])) return std::nullopt;
    const auto& c = settings.coefficients;
    if (settings.mode == DecouplingMode::magnitude_phase) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum += static_cast<double>(c[k]) * phases[k];
        return static_cast<float>(sum);
    }
    for (int k = 0; k < 3; ++k)
        if (is_null_value(magnitudes[k])) return std::nullopt;
    // Weights the harmonics as complex values of magnitude and phase (mrad turned into radians),
    // then keeps only the phase of the sum.
    double re = 0.0, im = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double angle = phases[k] / 1000.0;
        re += static_cast<double>(c[k]) * magnitudes[k] * std::cos(angle);
        im += static_cast<double>(c[k]) * magnitudes[k] * std::sin(angle);
    }
    float r = static_cast<float>(re), i = static_cast<float>(im);
    magnitude_phase_from_real_imaginary(r, i);
    return i;
}

bool remove_phase_flip(HarmonicValues& phases) {
    bool flipped = false;
    for (float p : phases)
        if (!is_null_value(p) && p < -1500.0f) flipped = true;
    if (!flipped) return false;
    for (float& p : phases)
        if (!is_null_value(p) && p < 0.0f) p = static_cast<float>(p + 6283.2);
    return true;
}

void flip_polarity(HarmonicValues& phases) {
    for (float& p : phases) {
        if (is_null_value(p)) continue;
        p = static_cast<float>(p < 0.0f ? p + 3141.5926 : p - 3141.5926);
    }
}

}  // namespace korvel
