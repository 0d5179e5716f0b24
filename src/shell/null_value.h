#pragma once
// The number that stands for a missing value in reading columns, in-memory
// values, thresholds and plot limits.

namespace korvel {

inline constexpr double kNullValue = -99999.0;
inline constexpr long kNullLong = -99999;

inline bool is_null_value(double v) { return v == kNullValue; }

}  // namespace korvel
