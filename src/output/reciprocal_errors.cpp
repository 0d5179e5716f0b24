#include "output/reciprocal_errors.h"

#include "output/output_job.h"
#include "shell/interaction.h"
#include "shell/null_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel {

ReciprocalModels survey_error_models(Database& db) { return fit_reciprocal_models(load_reciprocal_pairs(db)); }

double modelled_relative_error(const ResistanceModel& model, double resistance, double value, const ErrorFloor& floor) {
    const double magnitude = std::fabs(value);
    const double floor_relative =
        floor.percent / 100.0 + (magnitude > 0 ? floor.absolute / magnitude : 0.0);
    if (!model.fitted() || !(std::fabs(resistance) > 0) || !std::isfinite(resistance)) return floor_relative;
    const double e = model.error(resistance);
    if (!(e > 0) || !std::isfinite(e)) return floor_relative;
    return std::max(e / std::fabs(resistance), floor_relative);
}

double modelled_chargeability_error(const ChargeabilityModel& model, double resistance, double ip,
                                    const ErrorFloor& floor) {
    if (!model.fitted()) return 0;
    // The smallest error the pairs showed stands for the model where it
    // reaches below it (or where |R| is unknown): no chargeability is exact.
    double smallest = std::numeric_limits<double>::infinity();
    for (const ErrorBin& b : model.bins)
        if (b.error > 0) smallest = std::min(smallest, b.error);
    if (!std::isfinite(smallest)) smallest = 0;
    double e = std::fabs(resistance) > 0 && std::isfinite(resistance) ? model.error(resistance) : 0.0;
    if (!std::isfinite(e)) e = 0;
    const double floor_part = is_null_value(ip) ? 0.0 : std::fabs(ip) * floor.percent / 100.0;
    return std::max({e, floor_part, smallest});
}

void apply_reciprocal_errors(std::vector<InversionDatum>& data, const ReciprocalModels& models, const ErrorFloor& floor) {
    for (InversionDatum& d : data) {
        // A negative rhoa (kept by the unified file) has the error of its |R|.
        if (!(d.k > 0) || is_null_value(d.rhoa) || d.rhoa == 0) continue;
        const double resistance = d.rhoa / d.k;
        if (models.resistance.fitted())
            d.error = modelled_relative_error(models.resistance, resistance, d.rhoa, floor);
        if (models.chargeability.fitted() && !is_null_value(d.ip))
            d.ip_error = std::max(modelled_chargeability_error(models.chargeability, resistance, d.ip, floor),
                                  d.ip_decay_error);
    }
}

void take_reciprocal_errors(OutputJob& job, std::vector<InversionDatum>& data, const ErrorFloor& floor) {
    const ReciprocalModels models = survey_error_models(job.db);
    for (const std::string& m : reciprocal_fallback_messages(models)) job.ui.message(m);
    apply_reciprocal_errors(data, models, floor);
}

std::vector<std::string> reciprocal_fallback_messages(const ReciprocalModels& models) {
    std::vector<std::string> out;
    for (const std::string& line : reciprocal_model_lines(models))
        if (line.find("fewer than the") != std::string::npos) out.push_back(line);
    return out;
}

}  // namespace korvel
