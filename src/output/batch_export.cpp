#include "output/batch_export.h"
#include "output/inversion_data.h"
#include "output/output_file.h"

#include "database/server_address.h"
#include "database/engine.h"
#include "database/survey_header_store.h"
#include "database/threshold_store.h"
#include "database/server_address.h"
#include "processing/recalculate.h"
#include "shell/date_time.h"
#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/text_utils.h"
#include "shell/vocabulary.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace korvel {

namespace {

// A user with no window: the file dialog takes the --export path, the
// overwrite question the --overwrite flag, input boxes their proposal.
class ExportInteraction : public Interaction {
public:
    ExportInteraction(std::string path, bool overwrite, std::FILE* err, bool quiet)
        : path_(std::move(path)), overwrite_(overwrite), err_(err), quiet_(quiet) {}
    void message(const std::string& text, const std::string&, MessageIcon) override {
        if (text == "Data output completed") return;
        said_anything_ = true;
        // Quiet runs hold the writer's messages back: an output that fails
        // prints them (print_held), one that is written says nothing.
        if (quiet_) held_.push_back(text);
        else std::fprintf(err_, "korvel-batch: %s\n", text.c_str());
    }
    void print_held() {
        for (const std::string& text : held_) std::fprintf(err_, "korvel-batch: %s\n", text.c_str());
        held_.clear();
    }
    Answer ask_yes_no(const std::string& text, const std::string&, MessageIcon) override { return decide(text); }
    Answer ask_yes_no_cancel(const std::string& text, const std::string&, MessageIcon) override {
        const Answer a = decide(text);
        return a == Answer::yes ? a : Answer::cancel;
    }
    std::optional<std::string> input_box(const std::string&, const std::string&, const std::string& d) override {
        return d;
    }
    PerLineInput input_box_per_line(const std::string&, const std::string&, const std::string& d,
                                    const LinePosition&) override {
        return {d, true};
    }
    std::vector<std::string> choose_files(const FileRequest& request) override {
        // A folder (ending in a separator) takes every file a writer proposes,
        // one per variable for the Geosoft pseudosections; several lines to
        // one folder are named after their lines.
        if (to_folder(path_)) {
            if (!line_stem_.empty()) return {path_ + line_stem_ + "." + file_extension(request.file_name)};
            return {path_ + request.file_name};
        }
        // A file name answers the first dialog; a second one (after a refusal) ends the writer.
        if (answered_) return {};
        answered_ = true;
        return {path_};
    }
    std::optional<std::string> choose_folder(const std::string&, const std::string&) override { return std::nullopt; }
    void set_busy(bool) override {}
    void yield() override {}
    bool edit_time_channels(TimeChannelsEditor&) override { return false; }
    bool line_header_form(LineInfoForm&) override { return false; }
    // The stem of the files a folder takes (a line's or the survey's name).
    void name_files(std::string stem) { line_stem_ = std::move(stem); }

    static bool to_folder(const std::string& path) {
        return !path.empty() && (path.back() == '/' || path.back() == '\\');
    }

private:
    Answer decide(const std::string& text) {
        if (overwrite_) return Answer::yes;
        std::fprintf(err_, "korvel-batch: %s -- refused; give --overwrite to replace the file\n", text.c_str());
        return Answer::no;
    }
    std::string path_;
    bool overwrite_;
    std::FILE* err_;
    bool quiet_;
    bool answered_ = false;
    std::string line_stem_;
    std::vector<std::string> held_;
    bool said_anything_ = false;

public:
    bool said_anything() const { return said_anything_; }
};

const char* kind_name(OutputKind kind) {
    switch (kind) {
        case OutputKind::xyz: return "xyz";
        case OutputKind::geosoft: return "geosoft";
        case OutputKind::ubc: return "ubc";
        case OutputKind::zonge: return "zonge";
        case OutputKind::archive: return "archive";
        case OutputKind::unified: return "unified";
        case OutputKind::res2dinv: return "res2dinv";
    }
    return "";
}

// A flag whose value is not one the survey takes: a usage error.
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

int value_code_of(const std::string& name, const char* flag) {
    const std::string error = statistic_error(name, flag);
    if (!error.empty()) throw UsageError(error);
    for (const ListEntry& e : output_value_list())
        if (to_upper(e.text) == to_upper(trim_text(name))) return e.code;
    return 0;
}

constexpr int kLastVariable = 64;

// The variable index whose label is the given one ("RES", "CHG", "IP3").
int variable_of(const std::string& label, const LineLoadSurvey& load, const char* flag) {
    std::string accepted;
    std::vector<std::string> seen;
    for (int v = 0; v <= kLastVariable; ++v) {
        VariableDescription d;
        describe_variable(v, 0, load, d);
        if (d.label.empty()) continue;
        if (to_upper(d.label) == to_upper(trim_text(label))) return v;
        if (std::find(seen.begin(), seen.end(), d.label) != seen.end()) continue;
        seen.push_back(d.label);
        accepted += (accepted.empty() ? "" : ", ") + d.label;
    }
    throw UsageError(std::string(flag) + ": unknown variable \"" + label + "\"; this survey takes " + accepted);
}

// What xyz writes when no --variables names its columns: the survey's
// apparent resistivity, selected chargeability (raw phase) and total
// chargeability (decoupled phase), as the statistics frame shows them.
const int kMainVariables[] = {2, 0, 1};

OutputSettings settings_for(const ExportRequest& request, const ExportOptions& o, const OutputSurvey& sv,
                            const std::string& line) {
    OutputSettings st;
    st.kind = request.kind;
    st.line = line;
    st.folder = file_folder(request.path);
    st.value_code = value_code_of(o.value, "--value");
    for (const std::string& spec : o.variables) {
        const auto colon = spec.find(':');
        OutputEntry e;
        e.variable = variable_of(spec.substr(0, colon), sv.load, "--variables");
        e.position = e.variable;
        e.value_code = colon == std::string::npos ? st.value_code : value_code_of(spec.substr(colon + 1), "--variables");
        st.entries.push_back(e);
    }
    if (o.variables.empty() && request.kind == OutputKind::xyz)
        for (int v : kMainVariables) st.entries.push_back({v, v, st.value_code});
    if (!st.entries.empty()) st.variable = st.entries.front().variable;
    st.line_is_local_y = o.line_axis == grid::LineAxis::line_is_local_y;
    st.use_locations = o.use_locations;
    st.geosoft_format = o.geosoft_format;
    st.ubc_layout = o.ubc_layout;
    st.ip_error_from_decay = o.ip_error_from_decay;
    st.errors_from_reciprocals = o.errors_from_reciprocals;
    st.drop_negative_rhoa = o.drop_negative_rhoa;
    st.decouple_real_imaginary = o.decouple_real_imaginary.value_or(is_rip(sv.load.array_type));
    st.ask_line_numbers = true;
    auto phase = [&]() {
        const std::string ip = to_upper(o.ip_variable.empty() ? "RAW" : o.ip_variable);
        if (ip != "RAW" && ip != "DECOUPLED")
            throw UsageError("--ip-variable: \"" + o.ip_variable + "\" is not one this output takes: raw or decoupled");
        return ip == "RAW" ? 0 : 1;
    };
    if (request.kind == OutputKind::ubc) {
        st.ip_variable = phase();
        st.base_name = file_stem(request.path).substr(0, 6);
        if (st.base_name.size() >= 2 && to_upper(st.base_name.substr(st.base_name.size() - 2)) == "PT" &&
            file_stem(request.path).size() <= 8)
            st.base_name = file_stem(request.path).substr(0, file_stem(request.path).size() - 2).substr(0, 6);
    } else if (request.kind == OutputKind::zonge && is_time_domain(sv.load.data_type)) {
        st.ip_variable = variable_of(o.ip_variable.empty() ? "CHG" : o.ip_variable, sv.load, "--ip-variable");
    } else if (request.kind == OutputKind::unified || request.kind == OutputKind::res2dinv) {
        if (is_time_domain(sv.load.data_type))
            st.ip_variable = variable_of(o.ip_variable.empty() ? "CHG" : o.ip_variable, sv.load, "--ip-variable");
        else
            st.ip_variable = phase();
        const auto colon = o.error_floor.find(':');
        if (colon == std::string::npos) throw UsageError("--error-floor takes P:ABS, e.g. 3:0");
        st.error_floor_percent = o.error_floor.substr(0, colon);
        st.error_floor_absolute = o.error_floor.substr(colon + 1);
        st.res2dinv_classic = o.res2dinv_classic;
    }
    if (!o.uncertainty.empty()) {
        std::vector<std::string> parts;
        std::string rest = o.uncertainty;
        for (std::size_t c; (c = rest.find(':')) != std::string::npos; rest.erase(0, c + 1)) parts.push_back(rest.substr(0, c));
        parts.push_back(rest);
        if (parts[0] == "stdev" && parts.size() == 2) {
            st.uncertainty_option = 0;
            st.uncertainty_stdev = parts[1];
        } else if ((parts[0] == "percent" || parts[0] == "repeats") && parts.size() == 3) {
            st.uncertainty_option = parts[0] == "percent" ? 1 : 2;
            st.uncertainty_percent = parts[1];
            st.uncertainty_offset = parts[2];
        } else {
            throw UsageError("--uncertainty takes stdev:S, percent:P:OFFSET or repeats:P:ABS");
        }
    }
    return st;
}

}  // namespace

std::string statistic_error(const std::string& name, const char* flag) {
    std::string accepted;
    for (const ListEntry& e : output_value_list()) {
        if (to_upper(e.text) == to_upper(trim_text(name))) return {};
        accepted += (accepted.empty() ? "" : ", ") + e.text;
    }
    return std::string(flag) + ": unknown statistic \"" + name + "\"; one of " + accepted;
}

bool parse_export_flag(const std::string& value, ExportRequest& request, std::string& error) {
    const auto colon = value.find(':');
    if (colon == std::string::npos || colon + 1 >= value.size()) {
        error = "--export takes KIND:PATH (KIND one of xyz, geosoft, ubc, zonge, archive, unified, res2dinv)";
        return false;
    }
    const std::string kind = to_upper(value.substr(0, colon));
    if (kind == "XYZ") request.kind = OutputKind::xyz;
    else if (kind == "GEOSOFT") request.kind = OutputKind::geosoft;
    else if (kind == "UBC") request.kind = OutputKind::ubc;
    else if (kind == "ZONGE") request.kind = OutputKind::zonge;
    else if (kind == "ARCHIVE") request.kind = OutputKind::archive;
    else if (kind == "UNIFIED") request.kind = OutputKind::unified;
    else if (kind == "RES2DINV") request.kind = OutputKind::res2dinv;
    else {
        error = "unknown output kind \"" + value.substr(0, colon) +
                "\" (xyz, geosoft, ubc, zonge, archive, unified, res2dinv)";
        return false;
    }
    request.path = value.substr(colon + 1);
    return true;
}

OutputSurvey load_output_survey(Database& db) {
    OutputSurvey sv;
    sv.database_path = db.path();
    load_survey_header(db, sv.header);
    sv.receiver_model = sv.header.rx_model;
    const bool time_domain = is_time_domain(sv.header.data_type);
    sv.windows = WindowTable::from_ordinates(load_ordinates(db), time_domain);
    sv.convention = plot_point_convention_from_text(sv.header.plot_point_method);
    sv.today = today_day_number();
    for (auto& r : db.query("SELECT Line FROM [Line List Table] ORDER BY ID")) sv.lines.push_back(trim_text(r[0].as_text()));
    for (auto& r : db.query("SELECT MaskFile FROM [Mask Definition Table] ORDER BY ID")) {
        sv.mask_file_name = trim_text(r[0].as_text());
        break;
    }
    sv.load.array_type = trim_text(sv.header.array_type);
    sv.load.data_type = trim_text(sv.header.data_type);
    sv.load.mask_channel = time_domain ? survey_time_channel(db, sv.receiver_model) : kMaskChannelMx;
    sv.load.windows = window_range(sv.windows);
    return sv;
}

int run_exports(Database& db, const ExportOptions& o, std::FILE* out, std::FILE* err, bool quiet) {
    OutputSurvey sv = load_output_survey(db);
    // A flag the survey cannot take is a usage error, found before anything is written.
    for (const ExportRequest& request : o.exports) {
        try {
            settings_for(request, o, sv, "");
        } catch (const UsageError& e) {
            std::fprintf(err, "korvel-batch: %s\nTry 'korvel-batch --help' for more information.\n", e.what());
            return kExportUsage;
        } catch (const std::exception&) {
            // the run below reports it with its output
        }
    }
    LineArrays arrays;
    int failures = 0;
    for (const ExportRequest& request : o.exports) {
        const ArrayType array = array_type_from_text(sv.load.array_type);
        const bool one_line = request.kind == OutputKind::unified || request.kind == OutputKind::res2dinv;
        const bool whole_survey = request.kind == OutputKind::archive || (array == ArrayType::gradient && !one_line) ||
                                  (request.kind == OutputKind::zonge && array == ArrayType::rip);
        const bool to_folder = ExportInteraction::to_folder(request.path);
        const bool stated_unified = array == ArrayType::stated_positions && request.kind == OutputKind::unified;
        const bool section = request.kind == OutputKind::geosoft && o.geosoft_format == 2;
        auto refuse = [&](const std::string& why) {
            std::fprintf(err, "korvel-batch: --export=%s:%s %s\n", kind_name(request.kind), request.path.c_str(),
                         why.c_str());
            ++failures;
        };
        // Each run writes one line (or the Geosoft DAT file of the lines chosen).
        std::vector<std::string> runs;
        if (whole_survey) runs = {"ALL"};
        else if (request.kind == OutputKind::geosoft) runs = {o.lines.size() == 1 ? o.lines.front() : std::string("ALL")};
        // A survey at stated electrode positions goes into one unified file
        // whole, or the lines chosen together, every electrode where it stands.
        else if (stated_unified && !to_folder) runs = {o.lines.size() == 1 ? o.lines.front() : std::string("ALL")};
        else runs = o.lines.empty() ? sv.lines : o.lines;
        if (!to_folder && runs.size() > 1) {
            refuse("names one file, and " + std::string(kind_name(request.kind)) +
                   " writes one line per file: give one line with --lines, or a folder path ending in / "
                   "for a file per line");
            continue;
        }
        if (!to_folder && section && (runs.front() == "ALL" || o.variables.size() > 1)) {
            refuse("names one file, and a Geosoft section writes a file per line and variable: give one line and "
                   "one variable, or a folder path ending in / for a file each");
            continue;
        }
        // The folder written into is made when it does not exist yet.
        const std::string folder = to_folder ? request.path : file_folder(request.path);
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec) {
                refuse("cannot be written: the folder " + folder + " cannot be made (" + ec.message() + ")");
                continue;
            }
        }
        for (const std::string& line : runs) {
            ExportInteraction ui(request.path, o.overwrite, err, quiet);
            try {
                OutputSettings st = settings_for(request, o, sv, line);
                if ((request.kind == OutputKind::geosoft || stated_unified) && o.lines.size() > 1) st.lines = o.lines;
                if (request.kind == OutputKind::geosoft && !section && !to_folder) st.path = request.path;
                // A folder takes files named after the line, or for a
                // gradient survey (every line in one file) after the survey:
                // UBC has no other name to propose.
                const bool ubc_to_folder = request.kind == OutputKind::ubc && to_folder;
                if (runs.size() > 1 || ubc_to_folder) {
                    const std::string stem = line == "ALL" ? survey_file_stem(sv.database_path) : line_file_stem(line);
                    ui.name_files(stem);
                    if (request.kind == OutputKind::ubc) st.base_name = line_file_stem(stem).substr(0, 6);
                }
                OutputJob job{db, ui, arrays, sv, st};
                const int written = write_output(job);
                if (written <= 0) {
                    ui.print_held();
                    if (!ui.said_anything())
                        std::fprintf(err, "korvel-batch: nothing was written for --export=%s\n", request.path.c_str());
                    ++failures;
                    continue;
                }
                for (const std::string& f : job.written) std::fprintf(out, "written: %s\n", f.c_str());
                std::fprintf(out, "points written: %ld\n", job.counter);
                if (request.kind == OutputKind::unified && o.drop_negative_rhoa)
                    std::fprintf(out, "negative apparent resistivities left out: %ld\n", job.negative_left_out);
            } catch (const std::exception& e) {
                ui.print_held();
                std::fprintf(err, "korvel-batch: %s\n", e.what());
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace korvel
