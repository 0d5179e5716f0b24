// The Geosoft column definitions file applied to the definitions of a DAT
// file's columns: any text is refused with a message or applied, and an
// applied file leaves every target within the database-name list.

#include "fuzz_support.h"

#include "import/geosoft_format.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = korvel::fuzz::scratch_file(data, size, ".gdf");
    const std::vector<std::string> names = {"F1", "F2", "M1", "M2", "RES", "IP0", "IP1", "VP", "I", "MX_DC"};
    for (const bool time_domain : {true, false}) {
        std::vector<korvel::GeosoftDefinition> defs;
        for (const auto& n : names) {
            korvel::GeosoftDefinition d;
            d.column = static_cast<int>(defs.size()) + 1;
            d.name = n;
            d.target = korvel::geosoft_default_target(n, d.column, time_domain);
            defs.push_back(d);
        }
        korvel::apply_geosoft_definitions_file(path, time_domain, defs);
        const size_t count = korvel::geosoft_database_names(time_domain).size();
        for (const auto& d : defs)
            if (d.target < 0 || static_cast<size_t>(d.target) >= count) std::abort();
        // What was applied writes out and reads back to the same targets.
        const std::string text = korvel::geosoft_definitions_text(defs, time_domain);
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        auto again = defs;
        if (!korvel::apply_geosoft_definitions_text(lines, time_domain, again).empty()) std::abort();
        for (size_t i = 0; i < defs.size(); ++i)
            if (again[i].target != defs[i].target) std::abort();
    }
    return 0;
}
