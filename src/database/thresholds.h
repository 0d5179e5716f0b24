#pragma once
// The current threshold set: 24 values (0-10 Type A, 11-23 Type B), the
// set's name and description, and the time channel the Type B channel
// column works on. Shared by the survey header, its file and the
// threshold mode of the working form.

#include "shell/null_value.h"
#include "shell/threshold_captions.h"
#include "shell/vocabulary.h"

#include <array>
#include <string>

namespace korvel {

inline constexpr int kThresholdCount = 24;
inline constexpr int kTypeACount = 11;
// kMaskChannelUnset and default_mask_channel come from shell/vocabulary.h.

struct Thresholds {
    std::array<double, kThresholdCount> values;
    std::string file_name;    // a file path, "DEFAULT" or "NULL"; empty when unnamed
    std::string description;  // at most 80 characters
    long user_overrides = 0;
    int mask_channel = kMaskChannelUnset;  // -1 Mx, -2 Mu, k >= 0 window k
    std::string mask_channel_label;        // "Mx", "Newmont M", "Mu", "M12", ...
    // "Max decay misfit (%)" and "Max decay deviation (%)": Type A tests of
    // time-domain readings beyond the 24 values, unset unless the user sets
    // them (a set without them masks as it always did).
    double max_decay_misfit = kNullValue;
    double max_decay_deviation = kNullValue;
    // "Max reciprocal error (%)": a Type A test of every reading that has
    // reciprocals (its stored ReciprocalError), unset unless the user sets it.
    double max_reciprocal_error = kNullValue;

    Thresholds() { values.fill(kNullValue); }
    bool is_set(int i) const { return values[i] > kNullValue; }
    bool decay_set() const { return max_decay_misfit > kNullValue || max_decay_deviation > kNullValue; }
    bool reciprocal_set() const { return max_reciprocal_error > kNullValue; }
};

// Row captions of the Type B grid, by (index - 12) % 4.
inline constexpr const char* kTypeBRowCaptions[4] = {
    "Max Std Deviation", "Max Mean-Median", "Max Data Range", "Max Std Error"};

// The set's name as Label_currentmask shows it: "NULL" and "DEFAULT" as
// they are, a file by its name without folder, empty for an unnamed set.
std::string threshold_set_caption(const Thresholds& t);

// Caption of Type A threshold box i of the thresholds frame for the given
// survey mode and receiver model, as the frame is built; opening a survey
// relabels some of them (the frame's checks name the labels as they stand).
std::string type_a_threshold_caption(int i, const std::string& data_type,
                                     const std::string& receiver_model);
// The same for the survey header form's Type A page.
std::string header_form_type_a_caption(int i, const std::string& data_type,
                                       const std::string& receiver_model);

// Range checks of a set of values whose text was already found numeric:
// the message of the first failure, empty when the set is valid.
std::string threshold_range_message(const std::array<double, kThresholdCount>& values);

// The default set for a receiver model (by its first three letters:
// "IPR", "ELR" or any other); values not set are the null value.
std::array<double, kThresholdCount> default_threshold_values(const std::string& receiver_model);
// The named sets: "NULL" ("No thresholds to be applied") and "DEFAULT"
// ("Typical Survey Thresholds").
void set_null_thresholds(Thresholds& t);
void set_default_thresholds(Thresholds& t, const std::string& receiver_model);

// Mask channel name by its number (-1 receiver chargeability, -2 Mu,
// k >= 0 window k); the receiver model decides the name of -1.
std::string mask_channel_name(int channel, const std::string& receiver_model);

}  // namespace korvel
