/*
 * Keeps the loaded line's block and date range in the selection, and the first load after a reset
 * also sets the selected ranges from it.
 */
#include "database/section_marking.h"

namespace korvel {

void SectionSelection::line_loaded(long long first_block, long long last_block, double first_date,
                                   double last_date) {
    line_first_block = first_block;
    line_last_block = last_block;
    line_first_date = first_date;
    line_last_date = last_date;
    line_known = true;
    // A flag of -1 means no line has loaded since the reset; later loads leave the user's chosen
    // ranges alone.
    if (start_block_on == -1) {
        start_block = first_block;
        end_block = last_block;
        start_date = first_date;
        end_date = last_date;
        start_block_on = end_block_on = start_date_on = end_date_on = 0;
        marking_active = false;
    }
}

}  // namespace korvel
