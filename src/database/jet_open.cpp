// File > Open's offer to convert a home-platform database.

#include "database/jet_open.h"

#include "database/jet_convert.h"
#include "shell/interaction.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace korvel {

std::string jet_conversion_offer_text(const std::string& jet_path) {
    return "The file " + jet_path +
           " is a Microsoft Access (Jet/ACE) database. This program keeps each survey in its own database "
           "format; the file can be converted into a new survey file, and is itself not changed. Convert it now?";
}

std::optional<std::string> offer_jet_conversion(Interaction& ui, const std::string& jet_path, const bool* stop) {
    namespace fs = std::filesystem;
    if (ui.ask_yes_no(jet_conversion_offer_text(jet_path), kJetConversionTitle) != Answer::yes) return std::nullopt;

    const std::string suggested = suggested_survey_path(jet_path);
    const std::size_t sep = suggested.find_last_of("/\\");
    FileRequest request;
    request.title = "Enter Name of the New Survey File";
    request.filter = "Database Files (*.mdb)|*.mdb|All files (*.*)|*.*";
    request.initial_folder = sep == std::string::npos ? "." : suggested.substr(0, sep);
    request.file_name = sep == std::string::npos ? suggested : suggested.substr(sep + 1);
    request.default_extension = "mdb";
    request.for_saving = true;
    const auto chosen = ui.choose_files(request);
    if (chosen.empty() || chosen.front().empty()) return std::nullopt;
    std::string target = chosen.front();
    // The program opens survey files by their .mdb extension.
    const std::size_t dot = target.rfind('.');
    std::string extension = dot == std::string::npos ? "" : target.substr(dot);
    for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (extension != ".mdb") target += ".mdb";

    std::error_code ec;
    if (fs::exists(target, ec)) {
        if (fs::equivalent(target, jet_path, ec)) {
            ui.message("The new survey file cannot be the file being converted.");
            return std::nullopt;
        }
        if (ui.ask_overwrite("That file already exists, do you wish to overwrite?") != Answer::yes)
            return std::nullopt;
    }

    ui.set_busy(true);
    const ConversionResult r = convert_jet_database(jet_path, target, ui, stop);
    ui.set_busy(false);
    if (r.status != ConversionResult::Status::converted) {
        ui.message(r.message, kJetConversionTitle);
        return std::nullopt;
    }
    if (!r.notes.empty()) {
        std::string text = "The file was converted into " + target + ". Left out:";
        for (const std::string& note : r.notes) text += "\n" + note;
        ui.message(text, kJetConversionTitle);
    }
    return target;
}

bool keep_refused_conversion(Interaction& ui, const std::string& converted_path) {
    if (ui.ask_yes_no("The converted file " + converted_path + " is not a survey database. Keep it?",
                      kJetConversionTitle) == Answer::yes)
        return true;
    std::error_code ec;
    std::filesystem::remove(converted_path, ec);
    return false;
}

}  // namespace korvel
