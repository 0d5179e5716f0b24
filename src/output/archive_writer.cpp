// The archive writer: the survey header section, then every reading of
// every line with six summary rows per cell.
#include "output/archive.h"
#include "output/output_file.h"
#include "output/writers.h"

#include "database/server_address.h"
#include "database/engine.h"
#include "database/header_file.h"
#include "database/line_store.h"
#include "database/schema.h"
#include "database/survey_header_store.h"
#include "database/threshold_store.h"
#include "database/server_address.h"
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
#include <iterator>
#include <map>
#include <set>

namespace korvel {

// Quotes a field only when it holds a comma or a double quote, doubling each inner quote, so
// split_archive_row reads it back whole. For example a,"b becomes "a,""b", and plain text comes
// back unchanged.
std::string archive_field(const std::string& text) {
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Splits one archive row at commas outside quotes, the inverse of archive_field. A quote opens
// quoting only at the start of a field. Inside quoting, a doubled quote gives one quote and a
// single quote ends the quoting; later characters are kept as plain text. For example x,"a,b",
// gives x, then a,b, then an empty field.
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
    // The last field is pushed even when empty, so an empty row gives one empty field and a
    // trailing comma gives a trailing empty field.
    out.push_back(field);
    return out;
}

// Renames two stored field-status codes for the Data Type column and passes any other code through
// trimmed. The summary rows' labels and the timing rows' status are written in that same column.
std::string archive_field_status(const std::string& code) {
    const std::string t = trim_text(code);
    if (t == "SKPF") return "FLAG";
    if (t == "RAWF") return "USEF";
    return t;
}

// The same renaming for the mask Status columns, with three more codes. Unknown codes pass through
// trimmed, so an empty code stays empty.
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
// Appended to the row being built: no string of its own per value.
void append_exact(std::string& row, const Value& v) {
    // A null value appends nothing, which leaves an empty field between its commas. fmt's "{}"
    // prints a double in the shortest form that reads back to the same value, so 0.1 stays "0.1".
    switch (v.type()) {
        case Value::Type::null: return;
        case Value::Type::integer: fmt::format_to(std::back_inserter(row), "{}", v.as_long()); return;
        case Value::Type::real: fmt::format_to(std::back_inserter(row), "{}", v.as_double()); return;
        case Value::Type::text: {
            const std::string_view t = v.text_view();
            // Text without a comma or quote is appended straight from the view, skipping the copy
            // that archive_field needs.
            if (t.find_first_of(",\"") == std::string_view::npos) row.append(t);
            else row += archive_field(std::string(t));
            return;
        }
    }
}

// Column names compare without case, as the engine's do.
struct NoCase {
    // Orders by upper-cased characters, so "surveyline" and "SurveyLine" are equal keys, and a map
    // using it keeps only one of two names that differ only in case.
    bool operator()(const std::string& a, const std::string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
        });
    }
};

// One reading's values by position: the query's columns, then the derived
// plot-point and level texts. Columns are found by name once, before the
// first row, and read by position after.
struct Row {
    std::vector<Value> values;
    // A negative position is what col() returns for a name the query lacks; it gives no value, so
    // every text function writes an empty field for it. Positions are not checked against the
    // size.
    const Value* at(int i) const { return i < 0 ? nullptr : &values[static_cast<std::size_t>(i)]; }
};

// One named column: its heading, units, the reading row's text and, for the
// statistics columns, the variable and governing mask columns.
struct Column {
    std::string name, units;
    // Builds this column's field for one reading; it runs once per reading row.
    std::function<std::string(const Row&)> text;
    // The line-load variable that the summary rows describe. A value of -1 marks a column with no
    // statistics, whose fields stay empty in those rows.
    int variable = -1;
    // Mask column numbers, passed to cell_statistics_masked together with the variable.
    std::vector<int> masks;
};

// A missing column or a null value gives an empty field; otherwise the number is formatted in the
// given pattern, such as "0.0000".
std::string number(const Row& r, int col, const char* pattern) {
    const Value* v = r.at(col);
    if (!v || v->is_null()) return "";
    return format_number(v->as_double(), pattern);
}
// Numbers the Part's layout gave few decimals (electrodes, currents,
// magnitudes) keep their stored precision.
std::string full(const Row& r, int col) {
    const Value* v = r.at(col);
    if (!v || v->is_null()) return "";
    // The value goes through float, so the text carries single precision, not every digit of the
    // stored double.
    return format_general_single(static_cast<float>(v->as_double()));
}
// The value is trimmed and quoted by archive_field where needed; a missing column gives an empty
// field.
std::string text(const Row& r, int col) {
    const Value* v = r.at(col);
    return v ? archive_field(trim_text(v->as_text())) : "";
}

struct Layout {
    std::vector<Column> columns;
};

}  // namespace

// Returns -1 after a message when there is no folder (frequency domain only) or when the file
// cannot be opened or committed. Returns 0 when the path prompt is cancelled, and 1 once the file
// is written and its path added to job.written.
int write_archive_output(OutputJob& job) {
    const OutputSurvey& sv = job.survey;
    const OutputSettings& st = job.settings;
    Database& db = job.db;
    const bool time_domain = is_time_domain(sv.load.data_type);
    const bool gradient = array_type_from_text(sv.load.array_type) == ArrayType::gradient;
    // Only the frequency-domain layout requires a selected folder; time-domain runs go on to the
    // prompt even with an empty folder.
    if (!time_domain && trim_text(st.folder).empty()) {
        job.ui.message("No file location has been selected");
        return -1;
    }
    OutputPathRequest req;
    req.title = "Enter Name Output Archive Data File";
    req.filter = output_filter("Output data File", "ipa");
    req.default_path = output_default_path(st.folder, survey_file_stem(sv.database_path), "ipa");
    req.extension = "ipa";
    auto chosen = ask_output_path(job.ui, req);
    if (!chosen) return 0;
    std::string path = *chosen;
    // The extension is compared without case, so "x.IPA" is kept as given. Any other extension is
    // replaced: the name is rebuilt from its folder and trimmed stem with ".ipa", so survey.txt
    // becomes survey.ipa.
    if (to_upper(file_extension(path)) != "IPA") path = file_folder(path) + trim_text(file_stem(path)) + ".ipa";

    // The header section, exactly as the header file carries it.
    HeaderFileData data;
    load_survey_header(db, data.header);
    load_thresholds(db, data.thresholds);
    data.ordinates = load_ordinates(db);
    // The line headers in the line list's own order, so the survey built
    // from the archive lists its lines as this one does.
    data.line_headers = read_line_rows(db);
    {
        // Maps each listed line to its ID. Because rows arrive in ID order and emplace keeps the
        // first entry, a repeated trimmed name keeps its lowest ID.
        std::map<std::string, long long> order;
        for (auto& r : db.query("SELECT Line, ID FROM [Line List Table] ORDER BY ID"))
            order.emplace(trim_text(r[0].as_text()), r[1].as_long());
        // Lines missing from the list sort with key 0. stable_sort leaves lines with equal keys in
        // the order read_line_rows gave them.
        std::stable_sort(data.line_headers.begin(), data.line_headers.end(), [&](const LineHeader& a, const LineHeader& b) {
            const auto x = order.find(trim_text(a.line)), y = order.find(trim_text(b.line));
            return (x == order.end() ? 0 : x->second) < (y == order.end() ? 0 : y->second);
        });
    }
    HeaderFileContext ctx;
    ctx.database_file_name = survey_file_name(sv.database_path);
    ctx.version_text = sv.version;
    ctx.today = format_dd_mm_yyyy(sv.today);

    // Every stored column, after the named ones: the reading's, its mask
    // row's, and those of the block row it names and that block's header
    // row, so the survey read back has the same blocks.
    std::vector<std::string> reading_columns, mask_columns, block_columns, header_columns;
    // These four lists set both the heading suffixes and the stored values written per row, so
    // they have to stay in step with the select built from them below.
    for (const FieldInfo& f : db.field_info("Readings Data Table")) reading_columns.push_back(f.name);
    // Skips the mask row's keys, which repeat the reading's own columns.
    for (const FieldInfo& f : db.field_info("Mask Flag Table"))
        if (f.name != "ID" && f.name != "SurveyLine" && f.name != "PlotPoint" && f.name != "NLevel") mask_columns.push_back(f.name);
    for (const FieldInfo& f : db.field_info("Readings Block Table")) block_columns.push_back(f.name);
    for (const FieldInfo& f : db.field_info("Header Block Table")) header_columns.push_back(f.name);
    std::string select = "SELECT R.*";
    // Each joined column is aliased with its table letter, such as F.Mask_C, so it cannot clash
    // with a reading column of the same name in the position map. Reading columns keep their bare
    // names.
    for (const std::string& c : mask_columns) select += ", F.[" + c + "] AS [F." + c + "]";
    for (const std::string& c : block_columns) select += ", B.[" + c + "] AS [B." + c + "]";
    for (const std::string& c : header_columns) select += ", H.[" + c + "] AS [H." + c + "]";
    // The LEFT JOINs keep readings that have no mask, block or header row; the joined columns then
    // come back null and are written as empty fields. The block join also matches the line, so a
    // block ID used on another line is not picked up. The ordering fixes each reading's slot,
    // which is used below as an index into level_of_row and cell_ending.
    select += " FROM [Readings Data Table] AS R LEFT JOIN [Mask Flag Table] AS F ON F.ID = R.ID "
              "LEFT JOIN [Readings Block Table] AS B ON B.ID = R.HeaderID AND B.SurveyLine = R.SurveyLine "
              "LEFT JOIN [Header Block Table] AS H ON H.ID = B.HeaderID "
              "WHERE R.SurveyLine = ? ORDER BY R.PlotPoint, R.NLevel, R.ID";
    Statement q = db.prepare(select);
    const int ncols = q.column_count();
    // Positions by name (the first of equal names); the derived texts after the query's columns.
    std::map<std::string, int, NoCase> position;
    // emplace keeps the first of names that are equal without case, and R.* comes first in the
    // select, so a bare name finds the reading's own column.
    for (int c = 0; c < ncols; ++c) position.emplace(q.column_name(c), c);
    const char* const kDerived[] = {"@Local East Plot Point", "@Local North Plot Point", "@Map East Plot Point",
                                    "@Map North Plot Point", "@n Level"};
    // The five derived texts take positions ncols to ncols + 4, which matches the Row sized to
    // ncols + 5 below.
    for (int k = 0; k < 5; ++k) position.emplace(kDerived[k], ncols + k);
    auto col = [&](const std::string& name) {
        auto it = position.find(name);
        return it == position.end() ? -1 : it->second;
    };

    // The named columns of the data type.
    const WindowTable& w = sv.windows;
    const std::string receiver = sv.receiver_model;
    std::vector<Column> cols;
    // A column's variable and masks default to none, so only columns given a variable get summary
    // statistics.
    auto add = [&](std::string name, std::string units, auto f, int variable = -1, std::vector<int> masks = {}) {
        cols.push_back({std::move(name), std::move(units), f, variable, std::move(masks)});
    };
    // The field name describe_variable gives to variable 0 for this load. It serves as the
    // heading, as the stored column read, and as statistics variable 0.
    const std::string channel_column = [&] {
        VariableDescription d;
        describe_variable(0, 0, sv.load, d);
        return d.field;
    }();
    // The two layouts name the first columns differently. The time-domain one heads SurveyLine
    // "Survey Line" and BlockNumber "Line Number"; the frequency-domain one heads SurveyLine "Line
    // Number" and BlockNumber "Block Number".
    if (time_domain) {
        add("Survey Line", "", [c = col("SurveyLine")](auto& r) { return text(r, c); });
        add("Data Type", "", [c = col("F.FieldMask")](auto& r) { return archive_field_status(text(r, c)); });
        add("Line Number", "", [c = col("BlockNumber")](auto& r) { return number(r, c, "0"); });
        add("Reading Channel", "", [c = col("ReadingChannel")](auto& r) { return number(r, c, "0"); });
        // Electrode positions are written in full stored precision.
        for (const char* e : {"C1", "C2", "P1", "P2"}) add(e, "m", [c = col(e)](auto& r) { return full(r, c); });
    } else {
        add("Line Number", "", [c = col("SurveyLine")](auto& r) { return text(r, c); });
        add("Data Type", "", [c = col("F.FieldMask")](auto& r) { return archive_field_status(text(r, c)); });
        add("Block Number", "", [c = col("BlockNumber")](auto& r) { return number(r, c, "0"); });
        add("Reading Channel", "", [c = col("ReadingChannel")](auto& r) { return number(r, c, "0"); });
        for (const char* e : {"C1", "C2", "P1", "P2"}) add(e, "m", [c = col(e)](auto& r) { return full(r, c); });
        // Only gradient arrays get base-line and transmitter-line columns.
        if (gradient) {
            add("Base Line", "m", [c = col("BaseLine")](auto& r) { return text(r, c); });
            add("Transmitter Line", "m", [c = col("TransmitterLine")](auto& r) { return text(r, c); });
        }
    }
    // The plot points and the level are read from the derived texts filled in for each reading,
    // not from stored columns.
    for (const char* pp : {"Local East Plot Point", "Local North Plot Point", "Map East Plot Point", "Map North Plot Point"})
        add(pp, "m", [c = col(std::string("@") + pp)](auto& r) { return text(r, c); });
    add("n Level", "", [c = col("@n Level")](auto& r) { return text(r, c); });
    if (time_domain) {
        // Writes the stored BaseFrequency divided by 1000 with four decimals, so 2000 becomes
        // "2.0000".
        add("On-time", "s", [c = col("BaseFrequency")](auto& r) {
            const Value* v = r.at(c);
            return !v || v->is_null() ? std::string() : format_number(v->as_double() / 1000.0, "0.0000");
        });
        // Time-domain rows leave the version field empty.
        add("Software Version", "", [](auto&) { return std::string(); });
        add("Number of Cycles", "", [c = col("NumberCycles")](auto& r) { return number(r, c, "0"); });
        add("Transmitter Current", "A", [c = col("TransmitterCurrent")](auto& r) { return full(r, c); });
        add("Total Chargeability", "mV/V", [c = col("TotalChargeability")](auto& r) { return number(r, c, "0.0000"); }, 1, {4});
        add("Status", "", [c = col("F.Mask_D")](auto& r) { return archive_mask_status(text(r, c)); });
        add("Vp", "mV", [c = col("PrimaryVoltage")](auto& r) { return full(r, c); }, 15, {1});
        add(channel_column, "mV/V", [c = col(channel_column)](auto& r) { return number(r, c, "0.0000"); }, 0, {3});
        add("Status", "", [c = col("F.Mask_C")](auto& r) { return archive_mask_status(text(r, c)); });
        add("Standard Deviation", "mV/V", [c = col("StandardDeviation")](auto& r) { return number(r, c, "0.00"); });
        if (is_ipr(receiver)) add("Wi", "", [c = col("ResolutionBits")](auto& r) { return number(r, c, "0"); });
        // Mx is written for IPR or GDP receivers, or when the window table has an Mx range whose
        // end is past its start. Mu is always written.
        if (is_ipr(receiver) || is_gdp(receiver) || w.mx_end() > w.mx_start())
            add("Mx", "mV/V", [c = col("Mx")](auto& r) { return number(r, c, "0.0000"); }, 17, {3, 4});
        add("Mu", "mV/V", [c = col("Mu")](auto& r) { return number(r, c, "0.0000"); }, 18, {3, 4});
        // Adds one column per window from first to last, stopping below count. Window j uses
        // variable slot kFirstWindowSlot + (j - first), so with first 3, window M5 uses
        // kFirstWindowSlot + 2.
        for (int j = w.first(); j <= w.last() && j < w.count(); ++j) {
            const std::string name = "M" + std::to_string(j);
            add(name, "mV/V", [c = col(name)](auto& r) { return number(r, c, "0.0000"); }, kFirstWindowSlot + (j - w.first()), {1});
        }
        add("Apparent Resistivity", "Ohm - m", [c = col("ApparentResistivity")](auto& r) { return number(r, c, "0.0000"); }, 2, {2});
        add("Status", "", [c = col("F.Mask_B")](auto& r) { return archive_mask_status(text(r, c)); });
        add("Contact Resistance", "kOhm", [c = col("ContactResistance")](auto& r) { return number(r, c, "0.00"); });
        add("Self Potential", " mV", [c = col("SelfPotential")](auto& r) { return number(r, c, "0.0"); });
        add("Instrument Voltage", "V", [c = col("ReadingVoltage")](auto& r) { return number(r, c, "0.00"); });
    } else {
        add("Base Frequency", "Hz", [c = col("BaseFrequency")](auto& r) { return full(r, c); });
        add("Software Version", "", [c = col("SoftwareVersion")](auto& r) { return text(r, c); });
        add("Number of Cycles", "", [c = col("NumberCycles")](auto& r) { return number(r, c, "0"); });
        add("Transmitter Current", "A", [c = col("TransmitterCurrent")](auto& r) { return full(r, c); }, 5, {1});
        add("DC Phase", "mrad", [c = col("DecoupledPhase")](auto& r) { return number(r, c, "0.0000"); }, 1, {4});
        add("Status", "", [c = col("F.Mask_D")](auto& r) { return archive_mask_status(text(r, c)); });
        add("Fundamental Magnitude", "mV", [c = col("MAG_1")](auto& r) { return full(r, c); }, 19, {1});
        add("Raw Phase", "mrad", [c = col("PHI_1")](auto& r) { return number(r, c, "0.0000"); }, 24, {3});
        add("Status", "", [c = col("F.Mask_C")](auto& r) { return archive_mask_status(text(r, c)); });
        add("SEM", "mrad", [c = col("StandardErrorMean")](auto& r) { return number(r, c, "0.00"); });
        add("Standard Deviation", "mrad", [c = col("StandardDeviation")](auto& r) { return number(r, c, "0.00"); });
        add("EM Coupling", "mrad", [c = col("EMCoupling")](auto& r) { return number(r, c, "0.00"); }, 17, {3, 4});
        // Covers harmonics 3, 5, 7 and 9, with magnitude variables 20 to 23 and phase variables 25
        // to 28; for example, harmonic 7 uses 22 and 27.
        for (int k = 3; k <= 9; k += 2) {
            const std::string mag = "MAG_" + std::to_string(k), phi = "PHI_" + std::to_string(k);
            add("Harmonic " + std::to_string(k) + " Magnitude", "mV", [c = col(mag)](auto& r) { return full(r, c); }, 20 + (k - 3) / 2, {1});
            add("Harmonic " + std::to_string(k) + " Phase", "mrad", [c = col(phi)](auto& r) { return number(r, c, "0.0000"); }, 25 + (k - 3) / 2, {1});
        }
        add("Apparent Resistivity", "Ohm-m", [c = col("ApparentResistivity")](auto& r) { return number(r, c, "0.0000"); }, 2, {2});
        add("Status", "", [c = col("F.Mask_B")](auto& r) { return archive_mask_status(text(r, c)); });
        // The gain text is written between quotes.
        add("Gain", "", [c = col("Gain")](auto& r) { return "\"" + text(r, c) + "\""; });
        // Multiplies 2 to the power of each nonzero digit among the gain's first three characters;
        // other characters add nothing. For "243" this is 4 × 16 × 8 = 512, and for "100" the
        // total is 2.
        add("Total Gain", "", [c = col("Gain")](auto& r) {
            const std::string g = trim_text(text(r, c)).substr(0, 3);
            long total = 1;
            for (char c : g)
                if (c >= '1' && c <= '9') total *= 1L << (c - '0');
            return std::to_string(total);
        });
        add("Attenuator", "", [c = col("Attenuator")](auto& r) { return text(r, c); });
        add("Bits of Resolution", "", [c = col("ResolutionBits")](auto& r) { return number(r, c, "0"); });
        add("Contact Resistance", "kOhm", [c = col("ContactResistance")](auto& r) { return number(r, c, "0.00"); });
        add("Self Potential", "mV", [c = col("SelfPotential")](auto& r) { return number(r, c, "0.0"); });
        add("Notch Filter", "", [c = col("Filter")](auto& r) { return text(r, c); });
        add("Instrument Voltage", "V", [c = col("ReadingVoltage")](auto& r) { return number(r, c, "0.00"); });
    }
    // Four-digit years: "yyyy-mm-dd" reads back without a century guess.
    add("Reading Date", "", [c = col("ReadingDateTime")](auto& r) {
        const Value* v = r.at(c);
        if (!v || v->is_null()) return std::string();
        const DateParts d = split_day_number(v->as_double());
        // Month and day are zero-padded to two digits and the year to four.
        return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
    });
    add("Reading Time", "", [c = col("ReadingDateTime")](auto& r) {
        const Value* v = r.at(c);
        return !v || v->is_null() ? std::string() : format_hh_nn_ss(v->as_double());
    });

    OutputFile out(path);
    if (!out.is_open()) {
        job.ui.message(write_failure("An error occured while writing data to the archive output file", out));
        return -1;
    }
    // Trailing CR and LF are stripped and one CRLF is added, so exactly one line break separates
    // the header section from the column headings.
    std::string header_text = header_file_text(data, ctx);
    while (!header_text.empty() && (header_text.back() == '\n' || header_text.back() == '\r')) header_text.pop_back();
    out.stream() << header_text << "\r\n";
    std::string names, units;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        names += (i ? "," : "") + cols[i].name;
        units += (i ? "," : "") + cols[i].units;
    }
    // Stored columns are headed with their table letter and given empty units, so both heading
    // rows have as many fields as each reading row.
    for (const std::string& c : reading_columns) { names += ",R." + c; units += ","; }
    for (const std::string& c : mask_columns) { names += ",F." + c; units += ","; }
    for (const std::string& c : block_columns) { names += ",B." + c; units += ","; }
    for (const std::string& c : header_columns) { names += ",H." + c; units += ","; }
    out.line(names);
    out.line(units);

    // Lines: the line list's, then any the readings name that it lacks.
    std::vector<std::string> lines = sv.lines;
    {
        // Lines already in the survey's list are not repeated. Extra lines found in the readings
        // follow, trimmed, in SurveyLine order.
        std::set<std::string> known(lines.begin(), lines.end());
        for (auto& r : db.query("SELECT DISTINCT SurveyLine FROM [Readings Data Table] ORDER BY SurveyLine")) {
            const std::string l = trim_text(r[0].as_text());
            if (known.insert(l).second) lines.push_back(l);
        }
    }
    // The labels are in the same order as the statistic chosen by k below.
    const char* const kSummary[] = {"MIN", "MAX", "AVG", "MED", "SE", "SDEV"};
    // The positions of the stored columns written after the named ones.
    std::vector<int> stored;
    // A stored column the query lacks gets -1 and is written as an empty field.
    for (const std::string& c : reading_columns) stored.push_back(col(c));
    for (const std::string& c : mask_columns) stored.push_back(col("F." + c));
    for (const std::string& c : block_columns) stored.push_back(col("B." + c));
    for (const std::string& c : header_columns) stored.push_back(col("H." + c));
    const int plot_point_col = col("PlotPoint"), level_col = col("NLevel");
    // The statistics columns' variables, units and the slots the line load reads.
    std::vector<std::string> col_units(cols.size());
    std::vector<int> slots;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].variable < 0) continue;
        VariableDescription d;
        describe_variable(cols[i].variable, 1, sv.load, d);
        col_units[i] = d.units;
        slots.push_back(cols[i].variable);
    }
    // Adds one comma per stored column. This pads each summary row to the reading rows' field
    // count: a leading empty field, the label, cols.size() - 2 statistics fields, then this tail.
    const std::string empty_tail(stored.size(), ',');
    Row r;
    // One Row is reused for every reading, with room for the five derived texts.
    r.values.resize(static_cast<std::size_t>(ncols) + 5);
    std::string row;
    long long line_number = 0;
    OutputPace pace(job, "Archive output: lines", static_cast<long long>(lines.size()));
    for (const std::string& line : lines) {
        pace.report(line_number++, "Archive output: lines");
        // A line that load_output_line cannot give is skipped, and no rows are written for it.
        if (!load_output_line(job, line, "", slots)) continue;
        const LineArrays& a = job.arrays;
        const double line_coordinate = korvel::line_coordinate(line);
        const std::string upper = to_upper(line);
        const bool named_for_northing = upper.find_first_of("NS") != std::string::npos;
        // The cell each row slot ends, and each slot's level, for the summary rows.
        std::vector<const LineCell*> cell_ending(static_cast<std::size_t>(a.num_rows()) + 2, nullptr);
        std::vector<int> level_of_row(static_cast<std::size_t>(a.num_rows()) + 2, -1);
        for (const LineCell& c : a.cells()) {
            const int end = c.first_row + c.row_count - 1;
            if (end >= 1 && end <= a.num_rows()) cell_ending[static_cast<std::size_t>(end)] = &c;
            for (int i = c.first_row; i < c.first_row + c.row_count; ++i)
                if (i >= 1 && i <= a.num_rows()) level_of_row[static_cast<std::size_t>(i)] = c.n;
        }

        int slot = 0;
        // The statement is reset and rebound for each line, so the same prepared query serves
        // every line.
        q.reset(true);
        q.bind(1, Value(line));
        while (q.step()) {
            pace.step(line_number - 1);
            // slot is this reading's 1-based position among the line's ordered rows.
            ++slot;
            for (int c = 0; c < ncols; ++c) r.values[static_cast<std::size_t>(c)] = q.get(c);
            // A query without PlotPoint places every reading at 0.
            const double pp = plot_point_col < 0 ? 0.0 : r.values[static_cast<std::size_t>(plot_point_col)].as_double();
            const double east = named_for_northing ? pp : line_coordinate;
            const double north = named_for_northing ? line_coordinate : pp;
            double me = 0, mn = 0;
            grid::local_to_map(sv.header, east, north, me, mn, kPi);
            Value* derived = &r.values[static_cast<std::size_t>(ncols)];
            derived[0] = Value(format_number(east, "0.0"));
            derived[1] = Value(format_number(north, "0.0"));
            derived[2] = Value(format_number(me, "0.0"));
            derived[3] = Value(format_number(mn, "0.0"));
            // A reading past the loaded rows gets no level from the cells.
            const int lv = slot <= a.num_rows() ? level_of_row[static_cast<std::size_t>(slot)] : -1;
            // Gradient readings with a cell level take it from level_values. Other readings use
            // the stored NLevel, or 0 when that column is absent.
            const double level = gradient && lv >= 0 ? a.level_values[static_cast<std::size_t>(lv)]
                                 : level_col < 0     ? 0.0
                                                     : r.values[static_cast<std::size_t>(level_col)].as_double();
            derived[4] = Value(format_number(level, "0"));
            row.clear();
            for (std::size_t i = 0; i < cols.size(); ++i) {
                if (i) row += ',';
                row += cols[i].text(r);
            }
            // Stored values are appended exactly, not through the display patterns of the named
            // columns.
            for (int c : stored) {
                row += ',';
                if (c >= 0) append_exact(row, r.values[static_cast<std::size_t>(c)]);
            }
            out.line(row);
            // Summary rows follow the reading that ends a cell; a reading past the loaded rows
            // ends no cell.
            const LineCell* end = slot <= a.num_rows() ? cell_ending[static_cast<std::size_t>(slot)] : nullptr;
            if (!end) continue;
            const LineCell& cell = *end;
            std::vector<CellStatistics> stats(cols.size());
            for (std::size_t i = 0; i < cols.size(); ++i) {
                if (cols[i].variable < 0) continue;
                // Computes statistics for each statistics column over the cell, using that
                // column's variable, units and masks.
                stats[i] = cell_statistics_masked(a, sv.load, kValueMedian, cell.p, cell.n, cols[i].variable, col_units[i],
                                                  cols[i].masks);
            }
            for (int k = 0; k < 6; ++k) {
                std::string s = std::string(",") + kSummary[k];
                // Starts at column 2, because the leading empty field and the label fill columns 0
                // and 1.
                for (std::size_t i = 2; i < cols.size(); ++i) {
                    s += ",";
                    if (cols[i].variable < 0) continue;
                    const CellStatistics& c = stats[i];
                    const double v = k == 0 ? c.minimum : k == 1 ? c.maximum : k == 2 ? c.mean : k == 3 ? c.median
                                   : k == 4 ? c.std_error : c.std_dev;
                    // Empty cells and null statistics are written as #N/A.
                    s += c.count == 0 || is_null_value(v) ? "#N/A" : format_number(v, "0.0000");
                }
                s += empty_tail;
                out.line(s);
            }
            // job.counter counts the cells that were given summary rows.
            ++job.counter;
        }
    }
    // The decay windows' own timings of surveys at stated electrode
    // positions, which the readings name by number: after the readings, one
    // row per window, status TIMING (readers of the named columns skip a
    // status they do not know).
    if (db.table_exists(kWindowTimingTable)) {
        Statement timings =
            db.prepare("SELECT ID, Window, Start, Width FROM [" + std::string(kWindowTimingTable) + "] ORDER BY ID, Window");
        while (timings.step()) {
            // A timing row is an empty field, the status, then ID, window, start and width written
            // exactly, so it fills only the first six columns.
            row = "," + std::string(kArchiveTimingStatus);
            for (int c = 0; c < 4; ++c) {
                row += ',';
                append_exact(row, timings.get(c));
            }
            out.line(row);
        }
    }
    // A failed commit reports the error and leaves the path out of job.written.
    if (!out.commit()) {
        job.ui.message(write_failure("An error occured while writing data to the archive output file", out));
        return -1;
    }
    job.written.push_back(path);
    return 1;
}

}  // namespace korvel
