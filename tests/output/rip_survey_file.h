#pragma once
// The RIP survey of the output tests: the GDP complex-resistivity survey
// header with its array type changed to RIP.

#include <fstream>
#include <string>

namespace korvel::testing {

inline void write_rip_survey_header(const std::string& gdp_header, const std::string& path) {
    std::ifstream in(gdp_header);
    std::ofstream out(path);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" Array type ") == 0) line = " Array type                 : RIP";
        out << line << "\n";
    }
}

}  // namespace korvel::testing
