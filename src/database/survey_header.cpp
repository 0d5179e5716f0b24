/*
 * Prepares a SurveyHeader for storage. It cuts its texts to the header_width limits, resets every
 * value to its default, and splits the comment text into the pieces stored one per comment row.
 */
#include "database/survey_header.h"

#include "database/header_text.h"

namespace korvel {

void fit_survey_header_widths(SurveyHeader& h) {
    using namespace header_width;
    using header_text::cut;
    h.array_type = cut(h.array_type, array_type);
    // Fields that share a width are cut in one loop over their addresses.
    for (std::string* t : {&h.survey_name, &h.contact, &h.report_number, &h.contractor, &h.operator_name,
                           &h.topo_comment})
        *t = cut(*t, name);
    h.cost_code = cut(h.cost_code, cost_code);
    h.job_number = cut(h.job_number, job_number);
    h.generator = cut(h.generator, generator);
    for (std::string* t : {&h.tx_model, &h.tx_serial, &h.rx_model, &h.rx_serial}) *t = cut(*t, model);
    h.rx_eprom = cut(h.rx_eprom, eprom);
    h.map_sheets = cut(h.map_sheets, map_sheets);
    for (std::string* t : {&h.map_projection, &h.hemisphere, &h.datum, &h.spheroid}) *t = cut(*t, map_text);
}

void clear_survey_header_values(SurveyHeader& header) {
    // Assigning a fresh value also empties the topography points and the comments.
    header = SurveyHeader{};
}

std::vector<std::string> comment_rows(const std::string& comments) {
    // Pieces of 255 characters; a character of several UTF-8 bytes is
    // never split between two rows.
    std::vector<std::string> rows;
    std::size_t start = 0;
    // Empty comments give no rows. For 600 ASCII characters the rows hold 255, 255 and 90
    // characters.
    while (start < comments.size()) {
        std::size_t end = start;
        int count = 0;
        while (end < comments.size() && count < 255) {
            ++end;
            // Continuation bytes (10xxxxxx) stay with the byte before them. For "é" (C3 A9), end
            // moves from 0 to 2 while count rises by only 1.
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
