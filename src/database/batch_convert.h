#pragma once
// korvel-batch --convert=OLD.mdb NEW.mdb [--keep] [-q]: a home-platform
// (Jet/ACE) database converted into a new survey file without the window
// (jet_convert.h), then opened by the normal procedure.

#include <cstdio>
#include <string>

namespace korvel {

class Interaction;

// Converts OLD into NEW (an existing NEW is left alone and nothing is
// converted), then opens NEW by the normal procedure. The summary goes to
// `out`; failures, and unless `quiet` the columns left out, to `err`.
// Exit statuses:
inline constexpr int kConvertedSurvey = 0;     // NEW is a survey and opened
inline constexpr int kConvertFailed = 1;       // nothing was converted, or NEW was refused and removed
inline constexpr int kConvertUsage = 2;        // a usage error
inline constexpr int kConvertedNotSurvey = 3;  // NEW was refused by the open procedure and kept (--keep)
int batch_convert(const std::string& jet_path, const std::string& target_path, bool keep, bool quiet,
                  Interaction& ui, std::FILE* out, std::FILE* err);
// The lines korvel-batch --help gives for it.
std::string batch_convert_usage();

}  // namespace korvel
