#include "output/output_job.h"

#include "output/writers.h"

#include "database/server_address.h"
#include "database/engine.h"
#include "database/server_address.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <cmath>

namespace korvel {

std::string spaced_field(const std::string& text, int width) {
    return " " + align_right_min(text, width - 1);
}

const char* value_pattern(int value_code) {
    if (value_code <= 3) return "0.00";
    if (value_code <= 7) return "0.000";
    return "0";
}

double statistic_value(const CellStatistics& s, int value_code) {
    if (value_code >= kValueCount) return static_cast<double>(s.count);
    return s.value;
}

std::string line_file_stem(const std::string& line) {
    std::string name = trim_text(line).substr(0, 8);
    const std::size_t cut = name.find_first_of("./\\:");
    if (cut != std::string::npos) name.erase(cut);
    return name;
}

std::string output_title(const OutputSurvey& survey) {
    return "IP DATA FROM : " + survey_file_name(survey.database_path) + " (KORVEL  V" + survey.version +
           ") " + format_dd_mm_yyyy(survey.today);
}

bool load_output_line(OutputJob& job, const std::string& line, const std::string& tx_id,
                      std::vector<int> value_slots) {
    LineLoadSurvey load = job.survey.load;
    load.value_slots = std::move(value_slots);
    load.section_shown = false;  // outputs always read the line again
    job.arrays.invalidate();
    return load_survey_line(job.db, job.arrays, load, line, tx_id, job.ui) >= 0;
}

OutputPace::OutputPace(OutputJob& job, std::string caption, long long total)
    : job_(job), turns_(job.ui, std::move(caption), total, job.yield_interval) {
    if (!turns_.caption().empty()) turns_.show(0);
}

void OutputPace::report(long long done, std::string caption) {
    turns_.set_caption(std::move(caption));
    turns_.show(done);
}

void OutputPace::check(long long done) {
    if (turns_(done) && job_.stop && *job_.stop) throw DbError::cancelled_by_user();
}

namespace {

bool needs_line(const OutputSurvey& s, OutputKind kind) {
    const ArrayType a = array_type_from_text(s.load.array_type);
    if (kind == OutputKind::archive) return false;
    if (kind == OutputKind::geosoft) return true;
    // The inversion files hold one line, a gradient survey's too.
    if (kind == OutputKind::unified || kind == OutputKind::res2dinv) return true;
    if (a == ArrayType::gradient) return false;
    if (kind == OutputKind::zonge && a == ArrayType::rip) return false;
    return true;
}

const char* rip_refusal(OutputKind kind) {
    switch (kind) {
        case OutputKind::geosoft: return "Geosoft output for RIP data is not supported";
        case OutputKind::ubc: return "UBC output for RIP data is not supported";
        case OutputKind::archive: return "Archive output for RIP data is not supported";
        case OutputKind::xyz: return "XYZ output for RIP data is not suppoorted";
        case OutputKind::unified: return "Unified data output for RIP data is not supported";
        case OutputKind::res2dinv: return "Res2dinv output for RIP data is not supported";
        case OutputKind::zonge: return nullptr;
    }
    return nullptr;
}

}  // namespace

int write_output(OutputJob& job) {
    job.counter = 0;
    job.negative_left_out = 0;
    const OutputSettings& s = job.settings;
    if (needs_line(job.survey, s.kind) && s.line.empty()) {
        job.ui.message("Please select which survey line to output");
        return -1;
    }
    if ((s.kind == OutputKind::ubc || s.kind == OutputKind::zonge || s.kind == OutputKind::unified ||
         s.kind == OutputKind::res2dinv) &&
        s.value_code < 0) {
        job.ui.message("Please select which data value to output");
        return -1;
    }
    const bool rip = is_rip(job.survey.load.array_type);
    if (rip) {
        if (const char* refusal = rip_refusal(s.kind)) {
            job.ui.message(refusal);
            return -1;
        }
    }
    int result = -1;
    job.ui.set_busy(true);
    try {
        switch (s.kind) {
            case OutputKind::xyz: result = write_xyz_output(job); break;
            case OutputKind::geosoft: result = write_geosoft_output(job); break;
            case OutputKind::ubc: result = write_ubc_output(job); break;
            case OutputKind::zonge: result = write_zonge_output(job); break;
            case OutputKind::archive: result = write_archive_output(job); break;
            case OutputKind::unified: result = write_unified_output(job); break;
            case OutputKind::res2dinv: result = write_res2dinv_output(job); break;
        }
    } catch (const std::exception& e) {
        job.ui.set_busy(false);
        job.ui.progress(0, 0, "");
        const auto* db_error = dynamic_cast<const DbError*>(&e);
        if (db_error && db_error->kind() == DbError::Kind::cancelled)
            job.ui.message("Output cancelled by the user (Esc); no file was written");
        else
            job.ui.message(std::string("An error occured while writing the output: ") + e.what());
        job.arrays.release_arrays();
        return -1;
    }
    job.ui.set_busy(false);
    job.ui.progress(0, 0, "");  // the writer's count leaves the status bar
    job.arrays.release_arrays();
    if (job.show_counter) job.show_counter(job.counter);
    if (result > 0) job.ui.message("Data output completed");
    return result > 0 ? result : -1;
}

}  // namespace korvel
