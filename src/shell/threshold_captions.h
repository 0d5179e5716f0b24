#pragma once
// Captions of the decay-curve and reciprocal-error thresholds: the working
// form sets them as it shows or hides those rows, the threshold checks name
// them in their messages.

namespace korvel {

inline constexpr const char* kMaxDecayMisfitCaption = "Max decay misfit (%)";
inline constexpr const char* kMaxDecayDeviationCaption = "Max decay deviation (%)";
inline constexpr const char* kMaxReciprocalErrorCaption = "Max reciprocal error (%)";

}  // namespace korvel
