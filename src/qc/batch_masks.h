#pragma once
// korvel-batch's last step: the mask flags made current with the survey's
// thresholds (or the set the command line gave), as closing the survey in
// the program does, and the thresholds frame's pass and fail counts as
// lines of the summary.

#include "import/batch_import.h"
#include "qc/masks.h"

#include <string>

namespace korvel {

int apply_batch_masks(BatchMaskRequest& request);

// The summary lines of an application: the set, each tested Type A
// threshold's failures, and the readings and points each column leaves out
// (of a survey of resistivities only, no time channel or M column).
std::string mask_summary(const Thresholds& t, const MaskCounts& counts, const std::string& data_type,
                         const std::string& receiver_model, bool resistivity_only = false);

}  // namespace korvel
