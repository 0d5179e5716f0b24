#pragma once
// korvel-batch with the outputs: the import's flags and run, then the
// outputs of --export over the survey, and a survey built from an archive
// with --create-from-archive.

#include "import/batch_import.h"

#include <cstdio>
#include <string>
#include <vector>

namespace korvel {

struct ExportOptions;

// Removes the output flags from args into options; archive receives the
// --create-from-archive file. 0, or 2 with error set.
int take_output_flags(std::vector<std::string>& args, ExportOptions& options, std::string& archive,
                      std::string& error);

std::string output_flags_usage();

// The whole program: arguments after the program name; statistics prints
// the survey statistics of --statistics, header_statistics gives the
// figures the header file written after an import carries.
int korvel_batch_command(std::vector<std::string> args, std::FILE* out, std::FILE* err,
                         const BatchStatisticsRunner& statistics = {},
                         const BatchHeaderStatistics& header_statistics = {},
                         const BatchMaskStep& masks = {}, const BatchSurveyStep& locations = {});

}  // namespace korvel
