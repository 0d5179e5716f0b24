#pragma once
// File > Open of a home-platform (Jet/ACE) database: what the file is, the
// offer to convert it into a new survey file, and what becomes of a
// converted file that the open procedure refuses. The conversion itself is
// jet_convert.h.

#include <optional>
#include <string>

namespace korvel {

class Interaction;

// Says what the file is and offers the conversion; asks for the new file's
// name (suggested_survey_path proposed); an existing file is replaced only
// after "That file already exists, do you wish to overwrite?" (default No);
// converts with progress; shows the notes and any failure. The converted
// file's path, or nothing (declined, stopped or failed; no new file is left).
std::optional<std::string> offer_jet_conversion(Interaction& ui, const std::string& jet_path,
                                                const bool* stop = nullptr);

// The question after a converted file was refused by the open procedure
// (it is not a survey): keep it or not.
bool keep_refused_conversion(Interaction& ui, const std::string& converted_path);

// Message texts.
std::string jet_conversion_offer_text(const std::string& jet_path);
inline constexpr const char* kJetConversionTitle = "Convert Database";

}  // namespace korvel
