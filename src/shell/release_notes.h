#pragma once
// The release notes shown by Help > What's New, newest version first.

#include <string>
#include <vector>

namespace korvel {

struct ReleaseNote {
    std::string heading;             // "Version 3.17: 8/4/2004"
    std::vector<std::string> notes;  // one change per line
};

const std::vector<ReleaseNote>& release_notes();

// Every heading, an empty line, its notes one per line, an empty line after
// the last note of each version; lines end CR LF.
std::string release_notes_text();

}  // namespace korvel
