#pragma once
// The data that the inversion files (pyGIMLi/BERT unified data and
// Res2dinv) are written from: one datum per pseudosection cell of a line
// whose resistivity and chargeability both pass the masks, with its four
// electrodes along the line and an error estimated from its repeats.

#include "database/line_loader.h"
#include "processing/chargeability.h"
#include "processing/geometry.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct OutputJob;
struct OutputSettings;

// The error of a value read once: a percentage of the value plus an
// absolute value in its unit.
struct ErrorFloor {
    double percent = 3;
    double absolute = 0;
};

// The frame's floor (percentage and absolute value); the refusal's message
// when either is not a number or both are zero.
std::optional<std::string> parse_error_floor(const std::string& percent, const std::string& absolute, ErrorFloor& floor);

// The absolute error of a cell value from the readings behind it (the
// statistics' count and population standard deviation): with repeats, the
// standard error of their mean, never below the floor's
// absolute part; a single reading, or repeats that agree exactly with no
// absolute part, takes the floor.
double repeat_error(const CellStatistics& s, double value, const ErrorFloor& floor);

// The error a cell's chargeability takes from its readings' decay curves:
// |value| times the mean decay misfit (%) of the cell's used readings; 0
// when none of them has one. The line must be loaded with kSlotDecayMisfit.
double decay_misfit_error(const LineArrays& arrays, const LineLoadSurvey& survey, int p, int n, double value);

// An electrode of a datum: its position along the line and its height;
// a remote electrode has none.
struct Electrode {
    bool remote = false;
    double x = 0, z = 0;
};

struct InversionDatum {
    std::array<Electrode, 4> e;  // A B M N
    double rhoa = 0;             // apparent resistivity
    double k = 0;                // geometric factor of the electrodes (remote ones at infinity)
    double ip = 0;               // the chosen chargeability (mV/V) or phase (mrad)
    double error = 0;            // relative error of rhoa
    double ip_error = 0;         // absolute error of ip in its unit, when the settings ask for one
};

struct InversionLine {
    ArrayType array = ArrayType::dipole_dipole;
    double a_spacing = 0;
    std::vector<InversionDatum> data;
    Electrode remote_current;     // the line's remote current electrode where it has one (pole-dipole)
    bool several_receiver_lines = false;  // a gradient line read on more than one receiver line
};

// Geometric factor 2 pi / (1/AM - 1/BM - 1/AN + 1/BN), remote terms left out.
double geometric_factor(const std::array<Electrode, 4>& e);

// The data of the loaded line (job.arrays) for the settings' value code and
// chargeability variable, in plot-point then level order; electrode heights
// from the survey's imported locations where it has them.
InversionLine inversion_line(OutputJob& job, const ErrorFloor& floor);

// The distinct electrode positions of the data, ascending along the line
// (positions within 1 cm are one electrode).
std::vector<Electrode> electrode_positions(const std::vector<InversionDatum>& data);

// Delay and integration time (seconds) of a time-domain chargeability
// variable from the window table; both 0 when the variable has none.
std::pair<double, double> chargeability_times(const WindowTable& windows, const WindowRange& range, int variable);

}  // namespace korvel
