#pragma once
// The data that the inversion files (pyGIMLi/BERT unified data, Res2dinv
// and UBC) are written from: one datum per pseudosection cell of a line
// whose resistivity (and chargeability) pass the masks, with its four
// electrodes where they stand and an error estimated from its repeats.

#include "database/line_loader.h"
#include "processing/chargeability.h"
#include "processing/electrode_layout.h"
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
// statistics' count and population standard deviation): the larger of the
// standard error of the repeats' mean and the floor (its percentage of
// |value| plus its absolute part); a single reading takes the floor.
double repeat_error(const CellStatistics& s, double value, const ErrorFloor& floor);

// The error a chargeability takes from its readings' decay curves: |value|
// times the mean decay misfit (%) of the used readings among rows
// first_row..first_row+row_count-1; 0 when none of them has one. The line
// must be loaded with kSlotDecayMisfit.
double decay_misfit_error(const LineArrays& arrays, const LineLoadSurvey& survey, int first_row, int row_count,
                          double value);

// How far a written geometric factor may stand from the survey's
// (apparent resistivity x I / V) before a datum is left out.
inline constexpr double kFactorTolerance = 0.005;
bool factor_agrees(double written, double survey);

struct InversionDatum {
    Electrodes e;                // A B M N where they are
    double k_survey = 0;         // the survey's factor: rhoa I / V of the cell's readings; 0 unknown
    double rhoa = 0;             // apparent resistivity
    double k = 0;                // geometric factor of the electrodes as written (set by written_data)
    double ip = kNullValue;      // the chosen chargeability (mV/V) or phase (mrad); null when the cell has none
    double error = 0;            // relative error of rhoa
    double ip_error = 0;         // absolute error of ip in its unit, when the settings ask for one
    CellStatistics res_stats, ip_stats;  // the cell's statistics, for the UBC uncertainty options
    double ip_decay_error = 0;   // the chargeability's error from its decays' misfit; 0 without
};

struct InversionLine {
    ArrayType array = ArrayType::dipole_dipole;
    double a_spacing = 0;
    std::vector<InversionDatum> data;
};

// The data of the loaded line (job.arrays) for the settings' value code and
// chargeability variable, in plot-point then level order; electrode heights
// from the survey's imported locations where it has them. A cell without
// a positive apparent resistivity is no datum (with_negative: without a
// non-zero one, its error relative to |rhoa|); one without the chosen
// chargeability is one only when with_ip_only is false (ip null).
// each_reading: stated electrodes give a datum per reading, each its own
// value, in place of one per set of electrodes of a cell.
InversionLine inversion_line(OutputJob& job, const ErrorFloor& floor, bool with_ip_only = true,
                             bool with_negative = false, bool each_reading = false);

// The value slots inversion_line reads, besides the chargeability's.
std::vector<int> inversion_slots(const OutputJob& job);

// What a writer left out of its file, by reason.
struct LeftOut {
    long factor = 0;    // the factor from the written positions is not the survey's
    long off_line = 0;  // not on the one line a 2-D file holds
};
// The sentences that say so (empty when nothing was left out).
std::vector<std::string> left_out_messages(const LeftOut& left);
// Shows them for the file of a line, then "No data to output" when the file
// would be empty; whether anything is left to write.
bool report_left_out(OutputJob& job, const std::string& line, const LeftOut& left, bool empty);

// How a file places the electrodes.
struct Placement {
    bool three_d = true;       // false: the data on one line only, y dropped
    bool heights = true;       // false: z written as 0
    double precision = 0.01;   // positions are written rounded to this
    bool place_remotes = true; // false: every remote electrode at infinity (layouts without its position)
};

// The data as a writer puts them in its file: positions rounded as written
// (stated electrodes as they were stated),
// M and N in the order that makes k positive (so rhoa / k keeps the sign of
// rhoa), k from those positions; a datum whose k is not the survey's
// within the tolerance, or that lies off the file's line, is left out and
// counted. A 2-D file holds the line with most data; a placed remote
// electrode off it is written as remote.
std::vector<InversionDatum> written_data(const InversionLine& line, const Placement& placement, LeftOut& left);

// A position as a file writes it: fixed to the layout's decimals, or,
// exact (stated electrodes, which written_data does not round), in plain
// decimals to the micrometre with at least one decimal.
std::string written_position(double v, int decimals, bool exact);

// Stated electrodes in the column files (XYZ, Geosoft): whether the loaded
// line's electrodes lie at more than one y (the files then give y as well);
// the headings "AX [AY] AZ ... NZ Depth" and a reading's values in fields
// of the width, each as stated, "*" for a remote electrode.
bool stated_electrodes_across(const LineArrays& arrays);
std::string stated_position_heading(bool across, int width);
std::string stated_position_fields(const StatedPositions& positions, bool across, int width);

// The distinct electrode positions of the data in ascending order (x, then
// y, then z; positions within 1 cm are one electrode), remote ones left out.
std::vector<Electrode> electrode_positions(const std::vector<InversionDatum>& data);

// Delay and integration time (seconds) of a time-domain chargeability
// variable from the window table; both 0 when the variable has none.
std::pair<double, double> chargeability_times(const WindowTable& windows, const WindowRange& range, int variable);

}  // namespace korvel
