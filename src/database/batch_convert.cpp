// korvel-batch --convert.

#include "database/batch_convert.h"

#include "database/jet_convert.h"
#include "database/lifecycle.h"
#include "shell/interaction.h"
#include "shell/run_state.h"

#include <filesystem>
#include <system_error>

namespace korvel {

int batch_convert(const std::string& jet_path, const std::string& target_path, bool keep, bool quiet,
                  Interaction& ui, std::FILE* out, std::FILE* err) {
    std::error_code ec;
    if (std::filesystem::exists(target_path, ec)) {
        std::fprintf(err, "korvel-batch: %s exists already; nothing was converted\n", target_path.c_str());
        return kConvertFailed;
    }
    const ConversionResult r = convert_jet_database(jet_path, target_path, ui);
    if (r.status != ConversionResult::Status::converted) {
        std::fprintf(err, "korvel-batch: %s\n", r.message.c_str());
        return kConvertFailed;
    }
    if (!quiet)
        for (const std::string& note : r.notes) std::fprintf(err, "korvel-batch: %s\n", note.c_str());
    std::fprintf(out, "Converted %s into %s: %lld tables, %lld rows\n", jet_path.c_str(), target_path.c_str(),
                 r.tables, r.rows);

    // The new file is opened like any survey: validity check, upgrade, standing sets.
    SurveyDatabase sdb;
    RunState run;
    run.database_path = target_path;
    if (open_database(sdb, run, ui) == 0) {
        close_database(sdb, run, ui);
        return kConvertedSurvey;
    }
    if (keep) {
        std::fprintf(err, "korvel-batch: %s is not a survey database; kept as asked\n", target_path.c_str());
        return kConvertedNotSurvey;
    }
    std::filesystem::remove(target_path, ec);
    std::fprintf(err, "korvel-batch: %s is not a survey database; removed\n", target_path.c_str());
    return kConvertFailed;
}

std::string batch_convert_usage() {
    return "\nConverting a Microsoft Access (Jet/ACE) survey:\n"
           "  korvel-batch --convert=OLD.mdb NEW.mdb [--keep] [-q]\n"
           "      copies every table of OLD (read only, never changed) into the new\n"
           "      survey file NEW (which must not exist yet), then opens NEW as a survey.\n"
           "      --keep keeps NEW when it turns out not to be a survey database;\n"
           "      -q, --quiet prints only errors and the summary (no columns left out).\n"
           "      Exit status: 0 NEW is a survey, 1 failed (no NEW left), 2 usage error,\n"
           "      3 NEW is not a survey and was kept (--keep).\n";
}

}  // namespace korvel
