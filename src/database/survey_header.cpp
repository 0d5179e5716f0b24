#include "database/survey_header.h"

namespace korvel {

void clear_survey_header_values(SurveyHeader& header) {
    header = SurveyHeader{};
}

std::vector<std::string> comment_rows(const std::string& comments) {
    // Pieces of 255 characters; a character of several UTF-8 bytes is
    // never split between two rows.
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < comments.size()) {
        std::size_t end = start;
        int count = 0;
        while (end < comments.size() && count < 255) {
            ++end;
            while (end < comments.size() && (static_cast<unsigned char>(comments[end]) & 0xC0) == 0x80)
                ++end;
            ++count;
        }
        rows.push_back(comments.substr(start, end - start));
        start = end;
    }
    return rows;
}

}  // namespace korvel
