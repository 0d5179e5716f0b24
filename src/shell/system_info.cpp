/*
 * Builds the About box's memory and system texts from the running Linux. The live functions read
 * /proc/meminfo or call uname and pass the raw text to the *_from functions, which do all the
 * parsing and formatting. The memory figures come from the kB values of named meminfo lines, found
 * by one shared line scanner.
 */
#include "shell/system_info.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace korvel {

namespace {

// The value in kB of one "Name:   123 kB" line of /proc/meminfo, or -1.
long long meminfo_kb(std::string_view meminfo, std::string_view name) {
    std::size_t at = 0;
    while (at < meminfo.size()) {
        std::size_t end = meminfo.find('\n', at);
        if (end == std::string_view::npos) end = meminfo.size();
        const std::string_view line = meminfo.substr(at, end - at);
        // The name must end exactly at the colon, so "Active" does not match an "Active(anon):"
        // line; the first matching line wins.
        if (line.size() > name.size() && line.substr(0, name.size()) == name &&
            line[name.size()] == ':') {
            long long value = 0;
            bool any = false;
            // Blanks before the number are skipped, and the first non-digit after it ends it:
            // "MemTotal:  16384 kB" gives 16384.
            for (char c : line.substr(name.size() + 1)) {
                if (c >= '0' && c <= '9') {
                    value = value * 10 + (c - '0');
                    any = true;
                } else if (any) {
                    break;
                }
            }
            return any ? value : -1;
        }
        at = end + 1;
    }
    return -1;
}

std::string read_meminfo() {
    // A file that cannot be opened gives an empty text, which the callers turn into "% Free" and
    // "0MB Free".
    std::ifstream in("/proc/meminfo");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string memory_free_percent_from(std::string_view meminfo) {
    const long long total = meminfo_kb(meminfo, "MemTotal");
    long long available = meminfo_kb(meminfo, "MemAvailable");
    // Falls back to MemFree when the MemAvailable line is absent. Example: 8000000 of 16000000 kB
    // rounds to 50, giving "50% Free".
    if (available < 0) available = meminfo_kb(meminfo, "MemFree");
    if (total <= 0 || available < 0) return "% Free";
    const long long percent = std::llround(100.0 * static_cast<double>(available) /
                                           static_cast<double>(total));
    // Written without leading zeros: a zero leaves no digits at all.
    return (percent == 0 ? std::string{} : std::to_string(percent)) + "% Free";
}

std::string memory_free_mb_from(std::string_view meminfo) {
    long long available = meminfo_kb(meminfo, "MemAvailable");
    if (available < 0) available = meminfo_kb(meminfo, "MemFree");
    const long long swap_free = meminfo_kb(meminfo, "SwapFree");
    // Missing or negative figures count as zero, and the MB are truncated: 2000000 kB plus 1048576
    // kB of swap is 3048576 kB, so "2977MB Free".
    long long kb = (available > 0 ? available : 0) + (swap_free > 0 ? swap_free : 0);
    return std::to_string(kb / 1024) + "MB Free";
}

std::string os_version_text_from(std::string_view system_name, std::string_view release) {
    // Major and minor number of the release ("6.1.0-18-amd64" -> "6.1").
    std::string version;
    int dots = 0;
    for (char c : release) {
        if (c >= '0' && c <= '9') {
            version.push_back(c);
        } else if (c == '.' && dots == 0 && !version.empty()) {
            version.push_back(c);
            ++dots;
        } else {
            break;
        }
    }
    // A dot is taken only after a digit, so it never comes first; a trailing dot is dropped, so
    // "6." gives "6".
    if (!version.empty() && version.back() == '.') version.pop_back();
    if (system_name.empty()) return version;
    return std::string(system_name) + " " + version;
}

std::string memory_free_percent() { return memory_free_percent_from(read_meminfo()); }

std::string memory_free_mb() { return memory_free_mb_from(read_meminfo()); }

std::string os_version_text() {
    struct utsname names {};
    // A failing uname gives an empty text.
    if (::uname(&names) != 0) return {};
    return os_version_text_from(names.sysname, names.release);
}

}  // namespace korvel
