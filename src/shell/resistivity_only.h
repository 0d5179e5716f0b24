#pragma once
// Which surveys hold resistivities only.

#include "shell/vocabulary.h"

#include <string>

namespace korvel {

// A survey of four electrodes at stated positions whose receiver recorded
// no decay window holds resistivities only: no chargeability, time channel
// or decay check applies to it. (Every other receiver records windows.)
inline bool is_resistivity_only(const std::string& array_type, const WindowRange& windows) {
    return trim_text(array_type) == "Electrode Positions" && windows.last < windows.first;
}

}  // namespace korvel
