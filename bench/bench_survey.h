#pragma once
// A time-domain dipole-dipole survey of any size for the benchmarks that
// run commands over the whole survey, and an interaction that answers
// nothing and shows messages on stderr.

#include "database/engine.h"
#include "database/line_loader.h"
#include "database/schema.h"
#include "shell/interaction.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvel::bench {

class QuietInteraction : public Interaction {
public:
    void message(const std::string& text, const std::string&, MessageIcon) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    Answer ask_yes_no(const std::string&, const std::string&, MessageIcon) override { return Answer::yes; }
    Answer ask_yes_no_cancel(const std::string&, const std::string&, MessageIcon) override { return Answer::yes; }
    std::optional<std::string> input_box(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::vector<std::string> choose_files(const FileRequest&) override { return {}; }
    std::optional<std::string> choose_folder(const std::string&, const std::string&) override { return std::nullopt; }
    void set_busy(bool) override {}
    void yield() override {}
    bool edit_time_channels(TimeChannelsEditor&) override { return false; }
    bool line_header_form(LineInfoForm&) override { return false; }
};

inline double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr long kReadingsPerLine = 10000;

// A time-domain dipole-dipole survey: lines of 10,000 readings, stations of
// three repeats, a few readings out of range so that both layers fail some.
inline void fill(Database& db, long long rows) {
    db.begin();
    create_schema(db, "Dipole-Dipole");
    for (const auto& sql : data_type_column_statements("Time Domain", "Dipole-Dipole")) db.execute(sql);
    Statement reading = db.prepare(
        "INSERT INTO [Readings Data Table] (ID, SurveyLine, PlotPoint, NLevel, FieldMask, ReadingSense, BlockNumber, "
        "TransmitterCurrent, NumberCycles, ResolutionBits, ContactResistance, PrimaryVoltage, StandardDeviation, "
        "ApparentResistivity, TotalChargeability, Mx, M1, M2, M3) "
        "VALUES (?, ?, ?, ?, 'RAW', 1, 1, ?, 20, 12, 2, 50, 0.1, ?, ?, ?, ?, ?, ?)");
    Statement mask = db.prepare(
        "INSERT INTO [Mask Flag Table] (ID, FieldMask, SurveyLine, PlotPoint, NLevel, Mask_A, Mask_B, Mask_C, Mask_D, "
        "Mask_U, Mask_UA, Mask_UB, Mask_UC, Mask_UD) VALUES (?, 'RAW', ?, ?, ?, 'RAW', 'RAW', 'RAW', 'RAW', "
        "'    ', '    ', '    ', '    ', '    ')");
    for (long long i = 0; i < rows; ++i) {
        const std::string line = "L" + std::to_string(100 + i / kReadingsPerLine);
        const long long in_line = i % kReadingsPerLine;
        const long long station = in_line / 3;
        const double pp = 25.0 * static_cast<double>(station / 6);
        const long n = 1 + static_cast<long>(station % 6);
        const double current = i % 97 == 0 ? 0.2 : 2.5;           // some fail the minimum current
        const double rho = 100.0 + (i % 211 == 0 ? 400.0 : static_cast<double>(i % 3));  // some stations spread
        const double m = 10.0 + static_cast<double>(i % 5);
        reading.reset(true);
        reading.bind(1, i + 1).bind(2, line).bind(3, pp).bind(4, n).bind(5, current).bind(6, rho)
            .bind(7, m).bind(8, m).bind(9, m).bind(10, m + 1).bind(11, m + 2);
        reading.execute();
        mask.reset(true);
        mask.bind(1, i + 1).bind(2, line).bind(3, pp).bind(4, n);
        mask.execute();
    }
    db.execute("INSERT INTO [Line List Table] (ID, Line, aSpacing, ArrayType, DataType) VALUES (1, 'L100', 25, "
               "'Dipole-Dipole', 'Time Domain')");
    db.commit();
}

// Creates the survey file at path, fills it with rows readings, and
// describes it as the line loader sees it, with its lines.
inline void make_filled_survey(Database& db, const std::string& path, long long rows, LineLoadSurvey& survey,
                               std::vector<std::string>& lines) {
    std::filesystem::remove(path);
    db.create(path);
    fill(db, rows);
    survey.array_type = "Dipole-Dipole";
    survey.data_type = "Time Domain";
    survey.mask_channel = -1;
    survey.windows = WindowRange{1, 3, false};
    for (long long k = 0; k * kReadingsPerLine < rows; ++k) lines.push_back("L" + std::to_string(100 + k));
}

}  // namespace korvel::bench
