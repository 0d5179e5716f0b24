// korvel-batch: survey databases built, filled, summarised and written out
// from the command line.

#include "database/survey_header.h"
#include "import/batch_import.h"
#include "processing/chargeability.h"
#include "output/batch_command.h"
#include "qc/batch_statistics.h"
#include "qc/survey_statistics.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace korvel;

int statistics(const BatchOptions& o, std::FILE* out, std::FILE* err) {
    return run_batch_statistics({o.database, o.statistics.value_or(""), o.lines}, out, err);
}

std::vector<HeaderStatisticsRow> header_statistics(Database& db, const SurveyHeader& h, const WindowTable& w) {
    SurveyDescription survey;
    survey.data_type = h.data_type;
    survey.array_type = h.array_type;
    survey.receiver_model = h.rx_model;
    return survey_header_statistics(db, survey, w);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return korvel_batch_command(args, stdout, stderr, statistics, header_statistics);
}
