#include "shell/interaction.h"

#include "shell/file_paths.h"

#include <algorithm>

namespace korvel {

std::string line_position_text(const LinePosition& where) {
    return "line " + where.line + " (" + std::to_string(where.index) + " of " + std::to_string(where.count) + ")";
}

int choose_file(Interaction& ui, std::string& path, const std::string& filter,
                const std::string& title, bool for_saving) {
    FileRequest request;
    request.title = title;
    request.filter = filter;
    request.for_saving = for_saving;
    request.initial_folder = file_folder(path);
    request.file_name = file_name(path);
    std::replace(request.file_name.begin(), request.file_name.end(), ':', '_');
    request.default_extension = file_extension(path);
    // Callers test existence and ask about overwriting themselves.
    request.must_exist = false;
    request.confirm_overwrite = false;

    const auto chosen = ui.choose_files(request);
    if (chosen.empty()) return -1;
    path = chosen.front();
    return 0;
}

}  // namespace korvel
