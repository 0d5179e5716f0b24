#pragma once
// The short system texts of the About box, taken from the running Linux.
//   memory_free_percent()  available / total physical memory, "57% Free"
//   memory_free_mb()       memory a program can still commit (available
//                          physical memory plus free swap), "1234MB Free"
//   os_version_text()      kernel name and version, "Linux 6.1"
// The *_from variants work on the given /proc/meminfo text or uname fields.

#include <string>
#include <string_view>

namespace korvel {

std::string memory_free_percent();
std::string memory_free_mb();
std::string os_version_text();

std::string memory_free_percent_from(std::string_view meminfo);
std::string memory_free_mb_from(std::string_view meminfo);
std::string os_version_text_from(std::string_view system_name, std::string_view release);

}  // namespace korvel
