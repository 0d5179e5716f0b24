#include "shell/file_paths.h"

namespace korvel {

namespace {

std::string::size_type last_separator(const std::string& path) {
    return path.find_last_of("/\\");
}

std::string trim_blanks(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string file_folder(const std::string& path) {
    const auto cut = last_separator(path);
    return cut == std::string::npos ? std::string{} : path.substr(0, cut + 1);
}

std::string file_name(const std::string& path) {
    const auto cut = last_separator(path);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (!name.empty() && name.back() == '\0') name.pop_back();
    return trim_blanks(name);
}

std::string file_extension(const std::string& path) {
    const std::string name = file_name(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return name.substr(dot + 1);
}

std::string file_stem(const std::string& path) {
    const std::string name = file_name(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace korvel
