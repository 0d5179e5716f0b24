/*
 * Builds a fixture for the output writers on top of LoaderSurvey. prepare() makes the loaded
 * survey, gives the test its own scratch folder and fills the OutputSurvey and OutputSettings.
 * run() hands those to write_output and keeps what it reports. Call prepare() before run(),
 * because the folder and survey values are set only there.
 */
#pragma once
// A small survey for the writers: the loader fixture plus the survey values
// every writer reads, and a scratch folder for the files.

#include "../qc/loader_survey.h"
#include "output/output_job.h"
#include "shell/text_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvel {

class OutputSurveyTest : public LoaderSurvey {
public:
    OutputSurvey sv;
    OutputSettings st;
    std::string folder;

    void prepare(const std::string& data_type, const std::string& array_type) {
        make(data_type, array_type);
        // The folder holds the process id and the test name, and it is wiped first, so leftovers
        // from an earlier run never mix in.
        folder = ::testing::TempDir() + "out_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        sv.database_path = path;
        sv.load = survey;
        sv.header.a_spacing = 10;
        sv.header.survey_name = "Test Hill";
        sv.header.job_number = "J42";
        sv.today = 45000;  // 15/03/2023
        sv.windows = WindowTable::from_widths({20, 40, 80}, 10, 0, 0, 0, 1);
        st.folder = folder;
    }
    void TearDown() override {
        LoaderSurvey::TearDown();
        std::filesystem::remove_all(folder);
    }
    int run() {
        // A fresh job is built on each call, and last_written is cleared, so a failed write cannot
        // show the files of an earlier run.
        OutputJob job{db, ui, arrays, sv, st};
        last_written.clear();
        const int r = write_output(job);
        last_written = job.written;
        counter = job.counter;
        return r;
    }
    // Read in binary with any trailing CR dropped, so CRLF and LF files give the same lines.
    static std::vector<std::string> lines_of(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> out;
        std::string l;
        while (std::getline(in, l)) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            out.push_back(l);
        }
        return out;
    }
    // Results of the latest run(): the files the job wrote and its counter.
    std::vector<std::string> last_written;
    long counter = 0;
};

}  // namespace korvel
