/*
 * Names the kind of a receiver file from its first bytes and lines, maps a survey's receiver model
 * to the kind it takes, and routes files of stated electrode positions to their readers.
 * file_kind_of reads at most 4096 bytes and refuses binary content other than Syscal binaries. It
 * splits the rest into at most 24 lines for file_kind_of_lines, which tries its detectors in a
 * fixed order. import_electrode_file and survey_header_of_receiver_file both go through
 * file_kind_of and read_electrode_file. A kind reaches a reader only through read_electrode_file's
 * switch, and is_electrode_file_kind accepts it only when receiver_of_file_kind gives it a
 * non-empty receiver (or it is syscal).
 */
#include "import/file_kind.h"

#include "import/abem_ls_format.h"
#include "import/das1_format.h"
#include "import/electrode_measurements.h"
#include "import/res2dinv_format.h"
#include "import/sting_format.h"
#include "import/syscal_format.h"
#include "database/survey_header.h"
#include "import/import_store.h"
#include "import/syscal_import.h"
#include "processing/chargeability.h"
#include "shell/interaction.h"
#include "shell/run_state.h"
#include "shell/number_text.h"
#include "shell/text_utils.h"

#include <fstream>

namespace korvel {

namespace {

// True only when s begins with prefix; rfind from position 0 tests no other place, so a match
// later in s does not count.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string upper_trimmed(const std::string& s) { return to_upper(trim(s)); }

// An ELREC text record: a record number, then some thirty fields.
bool elrec_record(const std::string& line) {
    // Needs at least 30 tokens and a field[1] made only of the decimal digits; an empty field[1]
    // is refused before the digit loop, which would otherwise let it pass.
    const Tokens fields = split_tokens(line);
    if (fields.count < 30 || fields.field[1].empty()) return false;
    for (char c : fields.field[1])
        if (c < '0' || c > '9') return false;
    return true;
}

// A Res2dinv data file: a title, a positive unit spacing, an array type
// from 1 to 15, then a number.
bool res2dinv_header(const std::vector<std::string>& lines) {
    // Only lines[1] to lines[3] are judged, by position, and lines[0] (the title) may be anything.
    // Example: "0.5", "3", "12" passes; a type of 3.5 or 16 fails, as does a spacing of 0.
    if (lines.size() < 4) return false;
    double spacing = 0, type = 0, next = 0;
    return parse_number(trim(lines[1]), spacing) && spacing > 0 && parse_number(trim(lines[2]), type) &&
           type >= 1 && type <= 15 && type == static_cast<int>(type) && parse_number(trim(lines[3]), next);
}

}  // namespace

ReceiverFileKind file_kind_of_lines(const std::vector<std::string>& lines) {
    // The three detectors that look at the whole set of lines run first, so their files are never
    // taken for one of the marker kinds below.
    if (looks_like_sting(lines)) return ReceiverFileKind::sting;
    if (looks_like_abem_ls(lines)) return ReceiverFileKind::abem_ls;
    if (looks_like_das1(lines)) return ReceiverFileKind::das1;
    bool slash_keys = false;
    bool first = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string u = upper_trimmed(lines[i]);
        // Blank lines are skipped but still count in i, so a file whose very first line is blank
        // is never judged an ELREC record (that test needs i == 0), while the Syscal text test
        // waits for the first non-blank line.
        if (u.empty()) continue;
        if (first && looks_like_syscal_text(lines[i])) return ReceiverFileKind::syscal;
        first = false;
        if (u.find("I P R - 1 2") != std::string::npos || starts_with(u, "IPR-12")) return ReceiverFileKind::ipr12_dump;
        if (u.find("HUNTEC") != std::string::npos && u.find("DUMP") != std::string::npos) return ReceiverFileKind::huntec;
        if (starts_with(u, "ZONGE") || starts_with(u, "TDIP") || starts_with(u, "CR ") || starts_with(u, "GDP"))
            return ReceiverFileKind::gdp_raw;
        if (starts_with(u, "! START OF SURVEY HEADER")) return ReceiverFileKind::archive;
        if (starts_with(u, "LINE:") && u.find("ARRAY:") != std::string::npos) return ReceiverFileKind::geosoft_dat;
        // Geoterrex keys do not end the scan: a later line with any marker above still wins, and
        // geoterrex is returned only after every line has been seen.
        if (starts_with(u, "/RX_LINE") || starts_with(u, "/SURVEY_TYPE") || starts_with(u, "/SURVEY_DOMAIN"))
            slash_keys = true;
        if (i == 0 && elrec_record(lines[i])) return ReceiverFileKind::elrec_text;
    }
    if (slash_keys) return ReceiverFileKind::geoterrex;
    // Numbers alone mark it, so the other kinds are judged first.
    return res2dinv_header(lines) ? ReceiverFileKind::res2dinv : ReceiverFileKind::unknown;
}

ReceiverFileKind file_kind_of(const std::string& path) {
    // Binary mode keeps the CR bytes, which the splitting below treats as line ends. At most 4096
    // bytes are read, and gcount gives the bytes actually read when the file is shorter.
    std::ifstream in(path, std::ios::binary);
    if (!in) return ReceiverFileKind::unknown;
    char buffer[4096];
    in.read(buffer, sizeof buffer);
    const std::string head(buffer, static_cast<std::size_t>(in.gcount()));
    if (looks_like_syscal_binary(head)) return ReceiverFileKind::syscal;
    // Other binary files (ELREC records, damaged files) are the readers' to judge.
    for (unsigned char c : head)
        if (c == 0) return ReceiverFileKind::unknown;
    // Each CR and each LF ends a line, so a CRLF ending yields an empty line between the two; the
    // list stops at 24 lines.
    std::vector<std::string> lines;
    std::string line;
    for (char c : head) {
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (lines.size() >= 24) break;
        } else {
            line += c;
        }
    }
    // A last line with no ending is kept unless 24 lines were already taken; it may be cut short
    // at the 4096-byte limit.
    if (lines.size() < 24 && !line.empty()) lines.push_back(line);
    const ReceiverFileKind kind = file_kind_of_lines(lines);
    if (kind != ReceiverFileKind::archive) return kind;
    // An archive begins with a survey header and goes on with its columns'
    // names row; a header file is the header alone.
    in.clear();
    in.seekg(0);
    while (std::getline(in, line))
        if (starts_with(upper_trimmed(line), "SURVEY LINE,")) return ReceiverFileKind::archive;
    return ReceiverFileKind::survey_header;
}

ReceiverFileKind expected_file_kind(const std::string& receiver_model, bool geosoft_file, bool geoterrex_file) {
    if (geosoft_file) return ReceiverFileKind::geosoft_dat;
    if (geoterrex_file) return ReceiverFileKind::geoterrex;
    // The Geosoft and Geoterrex flags win over the model text. The model tests then run in order
    // on the trimmed upper-case text, so "syscal pro" matches SYSCAL and any model beginning with
    // GDP maps to gdp_raw.
    const std::string model = upper_trimmed(receiver_model);
    if (starts_with(model, "GDP")) return ReceiverFileKind::gdp_raw;
    if (starts_with(model, "IPR")) return ReceiverFileKind::ipr12_dump;
    if (starts_with(model, "ELR")) return ReceiverFileKind::elrec_text;
    if (model.find("HUNTEC") != std::string::npos) return ReceiverFileKind::huntec;
    if (starts_with(model, "SYSCAL")) return ReceiverFileKind::syscal;
    if (starts_with(model, "ABEM")) return ReceiverFileKind::abem_ls;
    if (model.find("DAS-1") != std::string::npos) return ReceiverFileKind::das1;
    if (model.find("STING") != std::string::npos) return ReceiverFileKind::sting;
    if (starts_with(model, "RES2DINV")) return ReceiverFileKind::res2dinv;
    return ReceiverFileKind::unknown;
}

std::string file_kind_name(ReceiverFileKind kind) {
    switch (kind) {
        case ReceiverFileKind::ipr12_dump: return "a Scintrex IPR-12 dump file";
        case ReceiverFileKind::gdp_raw: return "a Zonge GDP file";
        case ReceiverFileKind::elrec_text: return "an ELREC file";
        case ReceiverFileKind::huntec: return "a Huntec Mk IV file";
        case ReceiverFileKind::geoterrex: return "a Geoterrex file";
        case ReceiverFileKind::geosoft_dat: return "a Geosoft DAT file";
        case ReceiverFileKind::archive: return "an archive file (*.ipa), which Create from Archive reads";
        case ReceiverFileKind::syscal: return "a Syscal Pro file";
        case ReceiverFileKind::survey_header:
            return "a survey header file (*.iph), which creates a survey or is read on the survey header form";
        case ReceiverFileKind::abem_ls: return "an ABEM Terrameter LS file";
        case ReceiverFileKind::das1: return "an MPT DAS-1 file";
        case ReceiverFileKind::sting: return "an AGI SuperSting file";
        case ReceiverFileKind::res2dinv: return "a Res2dinv data file";
        case ReceiverFileKind::unknown: break;
    }
    return "a file of unknown kind";
}

std::string file_kind_plural(ReceiverFileKind kind) {
    switch (kind) {
        case ReceiverFileKind::ipr12_dump: return "Scintrex IPR-12 dump files";
        case ReceiverFileKind::gdp_raw: return "Zonge GDP files";
        case ReceiverFileKind::elrec_text: return "ELREC files";
        case ReceiverFileKind::huntec: return "Huntec Mk IV files";
        case ReceiverFileKind::geoterrex: return "Geoterrex files";
        case ReceiverFileKind::geosoft_dat: return "Geosoft DAT files";
        case ReceiverFileKind::archive: return "archive files";
        case ReceiverFileKind::syscal: return "Syscal Pro files (binary or text export)";
        case ReceiverFileKind::survey_header: return "survey header files";
        case ReceiverFileKind::abem_ls: return "ABEM Terrameter LS files";
        case ReceiverFileKind::das1: return "MPT DAS-1 files";
        case ReceiverFileKind::sting: return "AGI SuperSting files";
        case ReceiverFileKind::res2dinv: return "Res2dinv data files";
        case ReceiverFileKind::unknown: break;
    }
    return "files of another kind";
}

bool is_electrode_file_kind(ReceiverFileKind kind) {
    // Holds for syscal and for each kind whose receiver_of_file_kind text is not empty.
    return kind == ReceiverFileKind::syscal || !receiver_of_file_kind(kind).empty();
}

std::string read_electrode_file(const std::string& path, ReceiverFileKind kind, ElectrodeFile& file,
                                bool sting_ip_seconds) {
    // Only the five electrode kinds reach a reader; any other kind, unknown included, gets a
    // message naming what the file looks like.
    switch (kind) {
        case ReceiverFileKind::syscal: return read_syscal_file(path, file);
        case ReceiverFileKind::abem_ls: return read_abem_ls_file(path, file);
        case ReceiverFileKind::das1: return read_das1_file(path, file);
        case ReceiverFileKind::sting: return read_sting_file_slots_in(path, file, sting_ip_seconds);
        case ReceiverFileKind::res2dinv: return read_res2dinv_file(path, file);
        default: break;
    }
    return "This file looks like " + file_kind_name(kind) + ", which holds no measurements at stated electrode positions";
}

int import_electrode_file(ImportContext& ctx) {
    const std::string& path = ctx.import.import_file_path;
    const ReceiverFileKind kind = file_kind_of(path);
    // Syscal files do not go through the common ElectrodeFile form; import_syscal_file imports
    // them whole.
    if (kind == ReceiverFileKind::syscal) return import_syscal_file(ctx);
    ElectrodeFile file;
    if (const std::string why = read_electrode_file(path, kind, file, ctx.import.sting_ip_seconds); !why.empty()) {
        // When the file was not recognised but the survey's receiver maps to a kind, the message
        // names the expected family; otherwise the reader's own reason is shown. Either way
        // nothing is stored.
        const ReceiverFileKind expected = expected_file_kind(ctx.run.survey_receiver_model, false, false);
        ctx.ui.message(kind == ReceiverFileKind::unknown && expected != ReceiverFileKind::unknown
                           ? "This file is not one of the " + file_kind_plural(expected) + " the survey takes"
                           : why);
        return kImportFailed;
    }
    // Only a file the reader fully accepted gets here; the status is store_electrode_file's.
    return store_electrode_file(ctx, file);
}

std::string survey_header_of_receiver_file(const std::string& path, SurveyHeader& header, WindowTable* windows) {
    const ReceiverFileKind kind = file_kind_of(path);
    // Legacy kinds and unknown files are refused before any reader runs, with the kind named in
    // the text.
    if (!is_electrode_file_kind(kind))
        return "A new survey is made from Syscal Pro files (binary or text export), ABEM Terrameter LS, MPT DAS-1, "
               "AGI SuperSting or Res2dinv data files; this looks like " +
               file_kind_name(kind);
    ElectrodeFile parsed;
    // sting_ip_seconds keeps its default here, so SuperSting IP slots are read as ms.
    if (std::string why = read_electrode_file(path, kind, parsed); !why.empty()) return why;
    header = survey_header_from_file(parsed, path);
    // When windows is null, only the header is made.
    if (windows) *windows = survey_windows_of_file(parsed);
    return "";
}

std::string receiver_of_file_kind(ReceiverFileKind kind) {
    switch (kind) {
        case ReceiverFileKind::syscal: return kSyscalReceiver;
        case ReceiverFileKind::abem_ls: return kAbemLsReceiver;
        case ReceiverFileKind::das1: return kDas1Receiver;
        case ReceiverFileKind::sting: return kStingReceiver;
        case ReceiverFileKind::res2dinv: return kRes2dinvReceiver;
        default: break;
    }
    return {};
}

std::optional<std::string> wrong_file_kind_message(const std::string& path, ReceiverFileKind expected) {
    const ReceiverFileKind found = file_kind_of(path);
    // No message when the kind cannot be told, when it matches, or when no kind is expected; only
    // a recognised mismatch is reported.
    if (found == ReceiverFileKind::unknown || found == expected || expected == ReceiverFileKind::unknown)
        return std::nullopt;
    return "This file looks like " + file_kind_name(found) + "; the survey takes " + file_kind_plural(expected);
}

}  // namespace korvel
