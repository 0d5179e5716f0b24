#pragma once
// The writer of each output kind. Each returns the number of files it
// wrote (0 when the user cancelled or nothing was written, -1 on an error
// already reported); the dispatcher in output_job.h calls them.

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

// Pieces of the writers' layouts that tests check on their own.
std::string zonge_frequency(double f, int width);
std::vector<std::string> zonge_mde_lines(const OutputSurvey& survey, const std::string& line, double stn_lo,
                                         double stn_hi, bool time_domain);
std::string ubc_ip_file_path(const std::string& resistivity_path);

}  // namespace korvel
