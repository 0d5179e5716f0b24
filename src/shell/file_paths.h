#pragma once
// Parts of a file path. Both "/" and "\" separate folders, so paths typed
// on either platform are cut the same way.

#include <string>

namespace korvel {

// Everything up to and including the last separator; empty when there is none.
std::string file_folder(const std::string& path);
// Everything after the last separator, trimmed; a trailing NUL is removed.
std::string file_name(const std::string& path);
// Text after the last dot of the file name; empty when there is no dot or
// the name ends with its only dot.
std::string file_extension(const std::string& path);
// The file name up to its last dot; the whole name when it has no dot.
std::string file_stem(const std::string& path);

}  // namespace korvel
