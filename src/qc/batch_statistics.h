#pragma once
// korvel-batch --statistics: the survey statistics of one or more
// quantities for chosen lines, printed in the statistics frame's row order.

#include <cstdio>
#include <string>
#include <vector>

namespace korvel {

struct BatchStatisticsRequest {
    std::string database;
    // Readings columns or "ALL", separated by commas; empty: apparent resistivity.
    std::string variables;
    std::vector<std::string> lines;  // empty: every line
};

// Exit status as korvel-batch gives it: 0 printed, 1 failed, 2 bad request.
int run_batch_statistics(const BatchStatisticsRequest& request, std::FILE* out, std::FILE* err);

}  // namespace korvel
