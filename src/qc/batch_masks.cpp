#include "qc/batch_masks.h"

#include "database/engine.h"
#include "database/line_list.h"
#include "database/line_store.h"
#include "database/survey_header.h"
#include "database/threshold_store.h"
#include "processing/chargeability.h"
#include "shell/resistivity_only.h"
#include "shell/run_state.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <fmt/format.h>

namespace korvel {

int apply_batch_masks(BatchMaskRequest& r) {
    Thresholds t;
    if (r.thresholds) {
        t = *r.thresholds;
    } else if (!load_thresholds(r.db, t)) {
        set_null_thresholds(t);
    }
    const std::string model = trim(r.header.rx_model);
    // A set given without a channel works on the survey's channel.
    if (t.mask_channel == kMaskChannelUnset) t.mask_channel = survey_time_channel(r.db, model);
    LineLoadSurvey survey;
    survey.array_type = trim(r.run.survey_array_type);
    survey.data_type = trim(r.run.survey_data_type);
    survey.mask_channel = t.mask_channel;
    survey.windows = window_range(r.windows);
    LineArrays arrays;
    MaskJob job{r.db, t, arrays, survey, model, r.lines.names(), {}, {}, r.run, r.ui};
    if (survey.array_type == "RIP") {
        const RipLists rip = load_rip_lists(r.db);
        job.rip_transmitters = rip.transmitters;
        job.rip_channels = rip.channels;
    }
    MaskCounts counts;
    if (apply_thresholds(job, counts) != 0) return -1;
    r.summary = mask_summary(t, counts, survey.data_type, model, is_resistivity_only(survey.array_type, survey.windows));
    return 0;
}

std::string mask_summary(const Thresholds& t, const MaskCounts& c, const std::string& data_type,
                         const std::string& receiver_model, bool resistivity_only) {
    const bool td = trim(data_type) == "Time Domain";
    std::string s = "  thresholds        " + (trim(t.file_name).empty() ? std::string("(no name)") : trim(t.file_name));
    if (!trim(t.description).empty()) s += "  " + trim(t.description);
    s += "\n";
    std::string failed;
    for (int i = 0; i < kTypeACount; ++i) {
        if (c.failed[static_cast<std::size_t>(i)] < 0) continue;
        failed += fmt::format("{}{} {}", failed.empty() ? "" : ", ",
                              type_a_threshold_caption(i, data_type, receiver_model), c.failed[static_cast<std::size_t>(i)]);
    }
    if (c.reciprocal_failed >= 0)
        failed += fmt::format("{}{} {}", failed.empty() ? "" : ", ", kMaxReciprocalErrorCaption, c.reciprocal_failed);
    s += "  Type A failures   " + (failed.empty() ? std::string("none tested") : failed) + "\n";
    if (resistivity_only) {
        const char* fmt_line = "  {:<17} Type A {}, App Res {}, Field {} (of {})\n";
        s += fmt::format(fmt::runtime(fmt_line), "readings skipped", c.masked[0], c.masked[1], c.masked[4], c.total);
        s += fmt::format(fmt::runtime(fmt_line), "points left out", c.points_masked[0], c.points_masked[1],
                         c.points_masked[4], c.points);
        return s;
    }
    const std::string raw = td ? mask_channel_label(t.mask_channel, receiver_model) : "Raw";
    const std::string dc = td ? "M" : "DC";
    const char* fmt_line = "  {:<17} Type A {}, App Res {}, {} {}, {} {}, Field {} (of {})\n";
    s += fmt::format(fmt::runtime(fmt_line), "readings skipped", c.masked[0], c.masked[1], raw, c.masked[2], dc,
                     c.masked[3], c.masked[4], c.total);
    s += fmt::format(fmt::runtime(fmt_line), "points left out", c.points_masked[0], c.points_masked[1], raw,
                     c.points_masked[2], dc, c.points_masked[3], c.points_masked[4], c.points);
    return s;
}

}  // namespace korvel
