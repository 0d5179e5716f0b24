#pragma once
// The section marking selection: a block range, a date range and four
// mask-code conditions that highlight stations of the loaded line. It is
// one run-wide value kept with the line arrays: the line loader hands it
// each loaded line's block and date range (the first load after a reset
// also starts the selected ranges from it), the section frame's boxes edit
// it, and the section draws with it.

namespace korvel {

struct SectionSelection {
    long long start_block = 0, end_block = 0;
    double start_date = 0, end_date = 0;
    // -1 not yet initialised, 0 off, 1 on.
    int start_block_on = -1, end_block_on = -1, start_date_on = -1, end_date_on = -1;
    bool failed_a = false, override_a = false, failed_b = false, override_b = false;
    bool marking_active = false;
    // The loaded line's ranges.
    long long line_first_block = 0, line_last_block = 0;
    double line_first_date = 0, line_last_date = 0;
    bool line_known = false;  // a line has been loaded since the reset

    bool initialised() const { return start_block_on != -1; }
    // The line loader's report of the loaded line's block and date ranges;
    // on the first load after a reset the selected ranges take them.
    void line_loaded(long long first_block, long long last_block, double first_date, double last_date);
};

}  // namespace korvel
