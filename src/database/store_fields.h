#pragma once
// Reading and writing single fields the way every survey table stores them.

#include "database/engine.h"
#include "shell/null_value.h"
#include "shell/text_utils.h"

#include <string>

namespace korvel {

// Stored texts are trimmed, and never empty (" ").
inline Value text_value(const std::string& text) { return Value(blank_safe_text(text)); }

inline double number_or_null(Recordset& rs, const char* field) {
    return rs.has_field(field) ? rs.get_double(field, kNullValue) : kNullValue;
}

inline std::string text_field(Recordset& rs, const char* field) {
    return rs.has_field(field) ? trim(rs.get_text(field)) : std::string{};
}

}  // namespace korvel
