#pragma once
// Decoupled phase of complex-resistivity readings and the two corrections
// of stored phases.

#include <array>
#include <optional>

namespace korvel {

// Replaces a real part by the magnitude and an imaginary part by the phase
// in milliradians, the phase lying from -1570.8 up to 4712.4 mrad.
void magnitude_phase_from_real_imaginary(float& real, float& imaginary);

enum class DecouplingMethod { three_point = 0, coggon = 1 };  // DC_Method
enum class DecouplingMode { magnitude_phase = 0, real_imaginary = 1 };  // DC_Mode

struct DecouplingSettings {
    DecouplingMethod method = DecouplingMethod::three_point;
    DecouplingMode mode = DecouplingMode::magnitude_phase;
    // Weights of harmonics 1, 3 and 5.
    std::array<float, 3> coefficients{1.875f, -1.25f, 0.375f};
    // Powers of the harmonic number in the fitted phase model.
    std::array<float, 3> powers{0.0f, 1.0f, 2.0f};

    static DecouplingSettings for_method(DecouplingMethod method, DecouplingMode mode);
};

// The five harmonics 1, 3, 5, 7, 9 of a reading; -99999 marks a missing value.
using HarmonicValues = std::array<float, 5>;

// The decoupled phase of a reading, or nothing when a value it needs
// (phase of harmonic 1, 3 or 5, or in real/imaginary mode their
// magnitudes) is missing.
std::optional<float> decoupled_phase(const HarmonicValues& phases, const HarmonicValues& magnitudes,
                                     const DecouplingSettings& settings);

// A reading whose phases have flipped through -pi: when a present phase is
// below -1500 mrad, every present negative phase gains 6283.2. Returns
// whether the reading was changed.
bool remove_phase_flip(HarmonicValues& phases);

// Reverses the polarity of a reading: every present phase moves by pi
// (3141.5926 mrad) towards the other sign.
void flip_polarity(HarmonicValues& phases);

}  // namespace korvel
