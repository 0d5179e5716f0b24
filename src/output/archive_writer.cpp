// The archive writer: the survey header section, then every reading of
// every line with six summary rows per cell.
#include "output/archive.h"
#include "output/output_file.h"
#include "output/writers.h"

#include "database/engine.h"
#include "database/header_file.h"
#include "database/line_store.h"
#include "database/survey_header_store.h"
#include "database/threshold_store.h"
#include "processing/recalculate.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/null_value.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

namespace korvel {

std::string archive_field(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::vector<std::string> split_archive_row(const std::string& row) {
    std::vector<std::string> out;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < row.size() && row[i + 1] == '"') { field += '"'; ++i; }
                else quoted = false;
            } else field += c;
        } else if (c == '"' && field.empty()) quoted = true;
        else if (c == ',') { out.push_back(field); field.clear(); }
        else field += c;
    }
    out.push_back(field);
    return out;
}

std::string archive_field_status(const std::string& code) {
    const std::string t = trim_text(code);
    if (t == "SKPF") return "FLAG";
    if (t == "RAWF") return "USEF";
    return t;
}

std::string archive_mask_status(const std::string& code) {
    const std::string t = trim_text(code);
    if (t == "SKPF") return "FLAG";
    if (t == "RAW") return "PASS";
    if (t == "RAWF") return "USEF";
    if (t == "RAWA") return "USEA";
    if (t == "RAWB") return "USEB";
    return t;
}

namespace {

// A database value written without losing a digit: integers whole, reals
// in their shortest exact form, texts as they are.
std::string exact(const Value& v) {
    switch (v.type()) {
        case Value::Type::null: return "";
        case Value::Type::integer: return std::to_string(v.as_long());
        case Value::Type::real: return fmt::format("{}", v.as_double());
        case Value::Type::text: return archive_field(std::string(v.text_view()));
    }
    return "";
}

// Column names compare without case, as the engine's do.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
        });
    }
};
using Row = std::map<std::string, Value, NoCase>;

// One named column: its heading, units, the reading row's text and, for the
// statistics columns, the variable and governing mask columns.
struct Column {
    std::string name, units;
    std::function<std::string(const Row&)> text;
    int variable = -1;
    std::vector<int> masks;
};

std::string number(const Row& r, const std::string& col, const char* pattern) {
    auto it = r.find(col);
    if (it == r.end() || it->second.is_null()) return "";
    return format_number(it->second.as_double(), pattern);
}
// Numbers the Part's layout gave few decimals (electrodes, currents,
// magnitudes) keep their stored precision.
std::string full(const Row& r, const std::string& col) {
    auto it = r.find(col);
    if (it == r.end() || it->second.is_null()) return "";
    return format_general_single(static_cast<float>(it->second.as_double()));
}
std::string text(const Row& r, const std::string& col) {
    auto it = r.find(col);
    return it == r.end() ? "" : archive_field(trim_text(it->second.as_text()));
}

struct Layout {
    std::vector<Column> columns;
};

}  // namespace

int write_archive_output(OutputJob& job) {
    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    Database& db = job.db;
    const bool time_domain = is_time_domain(sv.load.data_type);
    const bool gradient = array_type_from_text(sv.load.array_type) == ArrayType::gradient;
    if (!time_domain && trim_text(st.folder).empty()) {
        job.ui.message("No file location has been selected");
        return -1;
    }
    OutputPathRequest req;
    req.title = "Enter Name Output Archive Data File";
    req.filter = output_filter("Output data File", "ipa");
    req.default_path = output_default_path(st.folder, file_stem(sv.database_path), "ipa");
    req.extension = "ipa";
    auto chosen = ask_output_path(job.ui, req);
    if (!chosen) return 0;
    std::string path = *chosen;
    if (to_upper(file_extension(path)) != "IPA") path = file_folder(path) + trim_text(file_stem(path)) + ".ipa";

    // The header section, exactly as the header file carries it.
    HeaderFileData data;
    load_survey_header(db, data.header);
    load_thresholds(db, data.thresholds);
    data.ordinates = load_ordinates(db);
    data.line_headers = read_line_rows(db);
    HeaderFileContext ctx;
    ctx.database_file_name = file_name(sv.database_path);
    ctx.version_text = sv.version;
    ctx.today = format_dd_mm_yyyy(sv.today);

    // The named columns of the data type.
    const WindowTable& w = sv.windows;
    const std::string receiver = sv.receiver_model;
    std::vector<Column> cols;
    auto add = [&](std::string name, std::string units, auto f, int variable = -1, std::vector<int> masks = {}) {
        cols.push_back({std::move(name), std::move(units), f, variable, std::move(masks)});
    };
    const std::string channel_column = [&] {
        VariableDescription d;
        describe_variable(0, 0, sv.load, d);
        return d.field;
    }();
    if (time_domain) {
        add("Survey Line", "", [](auto& r) { return text(r, "SurveyLine"); });
        add("Data Type", "", [](auto& r) { return archive_field_status(text(r, "F.FieldMask")); });
        add("Line Number", "", [](auto& r) { return number(r, "BlockNumber", "0"); });
        add("Reading Channel", "", [](auto& r) { return number(r, "ReadingChannel", "0"); });
        for (const char* e : {"C1", "C2", "P1", "P2"}) add(e, "m", [e](auto& r) { return full(r, e); });
    } else {
        add("Line Number", "", [](auto& r) { return text(r, "SurveyLine"); });
        add("Data Type", "", [](auto& r) { return archive_field_status(text(r, "F.FieldMask")); });
        add("Block Number", "", [](auto& r) { return number(r, "BlockNumber", "0"); });
        add("Reading Channel", "", [](auto& r) { return number(r, "ReadingChannel", "0"); });
        for (const char* e : {"C1", "C2", "P1", "P2"}) add(e, "m", [e](auto& r) { return full(r, e); });
        if (gradient) {
            add("Base Line", "m", [](auto& r) { return text(r, "BaseLine"); });
            add("Transmitter Line", "m", [](auto& r) { return text(r, "TransmitterLine"); });
        }
    }
    for (const char* pp : {"Local East Plot Point", "Local North Plot Point", "Map East Plot Point", "Map North Plot Point"})
        add(pp, "m", [pp](auto& r) { return text(r, std::string("@") + pp); });
    add("n Level", "", [](auto& r) { return text(r, "@n Level"); });
    if (time_domain) {
        add("On-time", "s", [](auto& r) {
            auto it = r.find("BaseFrequency");
            return it == r.end() || it->second.is_null() ? std::string() : format_number(it->second.as_double() / 1000.0, "0.0000");
        });
        add("Software Version", "", [](auto&) { return std::string(); });
        add("Number of Cycles", "", [](auto& r) { return number(r, "NumberCycles", "0"); });
        add("Transmitter Current", "A", [](auto& r) { return full(r, "TransmitterCurrent"); });
        add("Total Chargeability", "mV/V", [](auto& r) { return number(r, "TotalChargeability", "0.0000"); }, 1, {4});
        add("Status", "", [](auto& r) { return archive_mask_status(text(r, "F.Mask_D")); });
        add("Vp", "mV", [](auto& r) { return full(r, "PrimaryVoltage"); }, 15, {1});
        add(channel_column, "mV/V", [channel_column](auto& r) { return number(r, channel_column, "0.0000"); }, 0, {3});
        add("Status", "", [](auto& r) { return archive_mask_status(text(r, "F.Mask_C")); });
        add("Standard Deviation", "mV/V", [](auto& r) { return number(r, "StandardDeviation", "0.00"); });
        if (is_ipr(receiver)) add("Wi", "", [](auto& r) { return number(r, "ResolutionBits", "0"); });
        if (is_ipr(receiver) || is_gdp(receiver) || w.mx_end() > w.mx_start())
            add("Mx", "mV/V", [](auto& r) { return number(r, "Mx", "0.0000"); }, 17, {3, 4});
        add("Mu", "mV/V", [](auto& r) { return number(r, "Mu", "0.0000"); }, 18, {3, 4});
        for (int j = w.first(); j <= w.last() && j < w.count(); ++j) {
            const std::string name = "M" + std::to_string(j);
            add(name, "mV/V", [name](auto& r) { return number(r, name, "0.0000"); }, kFirstWindowSlot + (j - w.first()), {1});
        }
        add("Apparent Resistivity", "Ohm - m", [](auto& r) { return number(r, "ApparentResistivity", "0.0000"); }, 2, {2});
        add("Status", "", [](auto& r) { return archive_mask_status(text(r, "F.Mask_B")); });
        add("Contact Resistance", "kOhm", [](auto& r) { return number(r, "ContactResistance", "0.00"); });
        add("Self Potential", " mV", [](auto& r) { return number(r, "SelfPotential", "0.0"); });
        add("Instrument Voltage", "V", [](auto& r) { return number(r, "ReadingVoltage", "0.00"); });
    } else {
        add("Base Frequency", "Hz", [](auto& r) { return full(r, "BaseFrequency"); });
        add("Software Version", "", [](auto& r) { return text(r, "SoftwareVersion"); });
        add("Number of Cycles", "", [](auto& r) { return number(r, "NumberCycles", "0"); });
        add("Transmitter Current", "A", [](auto& r) { return full(r, "TransmitterCurrent"); }, 5, {1});
        add("DC Phase", "mrad", [](auto& r) { return number(r, "DecoupledPhase", "0.0000"); }, 1, {4});
        add("Status", "", [](auto& r) { return archive_mask_status(text(r, "F.Mask_D")); });
        add("Fundamental Magnitude", "mV", [](auto& r) { return full(r, "MAG_1"); }, 19, {1});
        add("Raw Phase", "mrad", [](auto& r) { return number(r, "PHI_1", "0.0000"); }, 24, {3});
        add("Status", "", [](auto& r) { return archive_mask_status(text(r, "F.Mask_C")); });
        add("SEM", "mrad", [](auto& r) { return number(r, "StandardErrorMean", "0.00"); });
        add("Standard Deviation", "mrad", [](auto& r) { return number(r, "StandardDeviation", "0.00"); });
        add("EM Coupling", "mrad", [](auto& r) { return number(r, "EMCoupling", "0.00"); }, 17, {3, 4});
        for (int k = 3; k <= 9; k += 2) {
            const std::string mag = "MAG_" + std::to_string(k), phi = "PHI_" + std::to_string(k);
            add("Harmonic " + std::to_string(k) + " Magnitude", "mV", [mag](auto& r) { return full(r, mag); }, 20 + (k - 3) / 2, {1});
            add("Harmonic " + std::to_string(k) + " Phase", "mrad", [phi](auto& r) { return number(r, phi, "0.0000"); }, 25 + (k - 3) / 2, {1});
        }
        add("Apparent Resistivity", "Ohm-m", [](auto& r) { return number(r, "ApparentResistivity", "0.0000"); }, 2, {2});
        add("Status", "", [](auto& r) { return archive_mask_status(text(r, "F.Mask_B")); });
        add("Gain", "", [](auto& r) { return "\"" + text(r, "Gain") + "\""; });
        add("Total Gain", "", [](auto& r) {
            const std::string g = trim_text(text(r, "Gain")).substr(0, 3);
            long total = 1;
            for (char c : g)
                if (c >= '1' && c <= '9') total *= 1L << (c - '0');
            return std::to_string(total);
        });
        add("Attenuator", "", [](auto& r) { return text(r, "Attenuator"); });
        add("Bits of Resolution", "", [](auto& r) { return number(r, "ResolutionBits", "0"); });
        add("Contact Resistance", "kOhm", [](auto& r) { return number(r, "ContactResistance", "0.00"); });
        add("Self Potential", "mV", [](auto& r) { return number(r, "SelfPotential", "0.0"); });
        add("Notch Filter", "", [](auto& r) { return text(r, "Filter"); });
        add("Instrument Voltage", "V", [](auto& r) { return number(r, "ReadingVoltage", "0.00"); });
    }
    // Four-digit years: "yyyy-mm-dd" reads back without a century guess.
    add("Reading Date", "", [](auto& r) {
        auto it = r.find("ReadingDateTime");
        if (it == r.end() || it->second.is_null()) return std::string();
        const DateParts d = split_day_number(it->second.as_double());
        return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
    });
    add("Reading Time", "", [](auto& r) {
        auto it = r.find("ReadingDateTime");
        return it == r.end() || it->second.is_null() ? std::string() : format_hh_nn_ss(it->second.as_double());
    });

    // Every stored column, after the named ones.
    std::vector<std::string> reading_columns, mask_columns;
    for (const FieldInfo& f : db.field_info("Readings Data Table")) reading_columns.push_back(f.name);
    for (const FieldInfo& f : db.field_info("Mask Flag Table"))
        if (f.name != "ID" && f.name != "SurveyLine" && f.name != "PlotPoint" && f.name != "NLevel") mask_columns.push_back(f.name);

    OutputFile out(path);
    if (!out.is_open()) {
        job.ui.message("An error occured while writing data to the archive output file");
        return -1;
    }
    std::string header_text = header_file_text(data, ctx);
    while (!header_text.empty() && (header_text.back() == '\n' || header_text.back() == '\r')) header_text.pop_back();
    out.stream() << header_text << "\r\n";
    std::string names, units;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        names += (i ? "," : "") + cols[i].name;
        units += (i ? "," : "") + cols[i].units;
    }
    for (const std::string& c : reading_columns) { names += ",R." + c; units += ","; }
    for (const std::string& c : mask_columns) { names += ",F." + c; units += ","; }
    out.line(names);
    out.line(units);

    // Lines: the line list's, then any the readings name that it lacks.
    std::vector<std::string> lines = sv.lines;
    {
        std::set<std::string> known(lines.begin(), lines.end());
        for (auto& r : db.query("SELECT DISTINCT SurveyLine FROM [Readings Data Table] ORDER BY SurveyLine")) {
            const std::string l = trim_text(r[0].as_text());
            if (known.insert(l).second) lines.push_back(l);
        }
    }
    const char* const kSummary[] = {"MIN", "MAX", "AVG", "MED", "SE", "SDEV"};
    std::string select = "SELECT R.*";
    for (const std::string& c : mask_columns) select += ", F.[" + c + "] AS [F." + c + "]";
    select += " FROM [Readings Data Table] AS R LEFT JOIN [Mask Flag Table] AS F ON F.ID = R.ID "
              "WHERE R.SurveyLine = ? ORDER BY R.PlotPoint, R.NLevel, R.ID";
    for (const std::string& line : lines) {
        if (!load_output_line(job, line)) continue;
        const LineArrays& a = job.arrays;
        const double line_coordinate = leading_number(line.substr(0, line.empty() ? 0 : line.size() - 1));
        const std::string upper = to_upper(line);
        const bool named_for_northing = upper.find_first_of("NS") != std::string::npos;
        // The cell each row slot ends, for the summary rows.
        std::map<int, const LineCell*> cell_ending;
        for (const LineCell& c : a.cells()) cell_ending[c.first_row + c.row_count - 1] = &c;
        std::map<int, int> level_of_row;
        for (const LineCell& c : a.cells())
            for (int i = c.first_row; i < c.first_row + c.row_count; ++i) level_of_row[i] = c.n;

        int slot = 0;
        Statement q = db.prepare(select);
        q.bind(1, Value(line));
        Row r;
        const int ncols = q.column_count();
        std::vector<std::string> names_of_columns;
        for (int c = 0; c < ncols; ++c) names_of_columns.push_back(q.column_name(c));
        while (q.step()) {
            ++slot;
            // The same columns every row: the map's entries are reused.
            for (int c = 0; c < ncols; ++c) r[names_of_columns[static_cast<std::size_t>(c)]] = q.get(c);
            const double pp = r["PlotPoint"].as_double();
            const double east = named_for_northing ? pp : line_coordinate;
            const double north = named_for_northing ? line_coordinate : pp;
            double me = 0, mn = 0;
            grid::local_to_map(sv.header, east, north, me, mn, kPi);
            r["@Local East Plot Point"] = Value(format_number(east, "0.0"));
            r["@Local North Plot Point"] = Value(format_number(north, "0.0"));
            r["@Map East Plot Point"] = Value(format_number(me, "0.0"));
            r["@Map North Plot Point"] = Value(format_number(mn, "0.0"));
            auto lv = level_of_row.find(slot);
            const double level = gradient && lv != level_of_row.end() ? a.level_values[static_cast<std::size_t>(lv->second)]
                                                                     : r["NLevel"].as_double();
            r["@n Level"] = Value(format_number(level, "0"));
            std::string row;
            for (std::size_t i = 0; i < cols.size(); ++i) row += (i ? "," : "") + cols[i].text(r);
            for (const std::string& c : reading_columns) row += "," + exact(r[c]);
            for (const std::string& c : mask_columns) row += "," + exact(r["F." + c]);
            out.line(row);
            auto end = cell_ending.find(slot);
            if (end == cell_ending.end()) continue;
            const LineCell& cell = *end->second;
            std::vector<CellStatistics> stats(cols.size());
            for (std::size_t i = 0; i < cols.size(); ++i) {
                if (cols[i].variable < 0) continue;
                VariableDescription d;
                describe_variable(cols[i].variable, 1, sv.load, d);
                stats[i] = cell_statistics_masked(a, sv.load, kValueMedian, cell.p, cell.n, cols[i].variable, d.units,
                                                  cols[i].masks);
            }
            for (int k = 0; k < 6; ++k) {
                std::string s = std::string(",") + kSummary[k];
                for (std::size_t i = 2; i < cols.size(); ++i) {
                    s += ",";
                    if (cols[i].variable < 0) continue;
                    const CellStatistics& c = stats[i];
                    const double v = k == 0 ? c.minimum : k == 1 ? c.maximum : k == 2 ? c.mean : k == 3 ? c.median
                                   : k == 4 ? c.std_error : c.std_dev;
                    s += c.count == 0 || is_null_value(v) ? "#N/A" : format_number(v, "0.0000");
                }
                for (std::size_t i = 0; i < reading_columns.size() + mask_columns.size(); ++i) s += ",";
                out.line(s);
            }
            ++job.counter;
        }
    }
    if (!out.commit()) {
        job.ui.message("An error occured while writing data to the archive output file");
        return -1;
    }
    job.written.push_back(path);
    return 1;
}

}  // namespace korvel
