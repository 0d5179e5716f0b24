#pragma once
// The RIP survey of the output tests: the GDP complex-resistivity survey
// header with its array type changed to RIP, imported with its location
// files by korvel-batch, which writes the Zonge files too.

#include "import/batch_import.h"
#include "output/batch_command.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace korvel::testing {

inline void write_rip_survey_header(const std::string& gdp_header, const std::string& path) {
    std::ifstream in(gdp_header);
    std::ofstream out(path);
    for (std::string line; std::getline(in, line);) {
        if (line.find(" Array type ") == 0) line = " Array type                 : RIP";
        out << line << "\n";
    }
}

struct BatchRun {
    int status = 0;
    std::string errors;  // what the command wrote to its error stream
};

// Creates `database` (its header file at `header`) from the fixtures in
// `data`, imports the RIP file and writes --export=zonge:`avg`.
inline BatchRun build_rip_survey(const std::string& data, const std::string& header, const std::string& database,
                                 const std::string& avg) {
    write_rip_survey_header(data + "survey_gdp_cr.iph", header);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    BatchRun run;
    run.status = korvel_batch_command({"-q", "--transmitters=" + data + "rip_tx.txc", "--receivers=" + data + "rip_rx.stn",
                                       "-c", header, database, data + "rip_cr.raw", "--export=zonge:" + avg},
                                      out, err);
    std::rewind(err);
    char buf[2048] = {};
    run.errors.assign(buf, std::fread(buf, 1, sizeof buf - 1, err));
    std::fclose(out);
    std::fclose(err);
    return run;
}

}  // namespace korvel::testing
