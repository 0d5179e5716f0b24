#pragma once
// The writer of each output kind. Each returns the number of files it
// wrote (0 when the user cancelled or nothing was written, -1 on an error
// already reported); the dispatcher in output_job.h calls them.

#include "database/line_loader.h"
#include "shell/null_value.h"

#include <array>
#include <string>
#include <vector>

namespace korvel {

struct OutputJob;
struct OutputSurvey;

int write_xyz_output(OutputJob& job);
int write_geosoft_output(OutputJob& job);
int write_ubc_output(OutputJob& job);
int write_zonge_output(OutputJob& job);
int write_archive_output(OutputJob& job);
int write_unified_output(OutputJob& job);
int write_res2dinv_output(OutputJob& job);

// Pieces of the writers' layouts that tests check on their own.
std::string zonge_frequency(double f, int width);
std::vector<std::string> zonge_mde_lines(const OutputSurvey& survey, const std::string& line, double stn_lo,
                                         double stn_hi, bool time_domain);
std::string ubc_ip_file_path(const std::string& resistivity_path);

// One harmonic's cell value (or the decoupled DC value): magnitude, phase
// in mrad, the magnitude's relative spread in % and the phase's sample
// standard deviation; magnitude and phase kNullValue when the cell has none.
struct HarmonicValue {
    double magnitude = kNullValue, phase = kNullValue;
    double magnitude_spread = 0, phase_sd = 0;
    long count = 0;
};

// The harmonics 1, 3, 5, 7, 9 of a cell's readings that pass Mask_C and
// hold both magnitude and phase, each phase unwrapped against the first
// reading's; value codes 0-3 pick mean, median, minimum or maximum. With
// real_imaginary the picked real and imaginary parts are turned back into
// magnitude and phase. per_ampere (RIP) divides each magnitude by the
// reading's current and by 1000, leaving out readings without a current.
// The DC value is (15 H1 - 10 H3 + 3 H5) / 8; its spreads are those of the
// same combination taken reading by reading.
struct HarmonicStatistics {
    std::array<HarmonicValue, 5> harmonics;
    HarmonicValue dc;
};
HarmonicStatistics harmonic_cell_statistics(const LineArrays& arrays, int first_row, int row_count,
                                            int value_code, bool real_imaginary, bool per_ampere);

// (real, imaginary) as (magnitude, phase in mrad), the phase kept at or
// above -1570.8.
void magnitude_and_phase(double re, double im, double& magnitude, double& phase);

}  // namespace korvel
