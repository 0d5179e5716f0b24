#pragma once
// Where an output goes and how it gets there safely.
//
//  - ask_output_path: the writers' file dialog with its default name, the
//    extension rule and the overwrite question (No is the safe answer and
//    returns to the dialog or ends, as the writer asks).
//  - OutputFile: text written to a temporary file beside the target and
//    renamed over it only when the writer finishes, so a failure part way
//    leaves the earlier file (or none) rather than half an output.

#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class Interaction;

// "Output data File (*.xyz)|*.xyz|All files (*.*)|*.*"
std::string output_filter(const std::string& label, const std::string& extension);

// "folder\stem.ext" with the folder's own separator kept; an empty folder
// gives the bare name.
std::string output_default_path(const std::string& folder, const std::string& stem,
                                 const std::string& extension);

// A name without an extension gets "." + extension after its stem.
std::string with_default_extension(const std::string& path, const std::string& extension);

enum class OnRefusedOverwrite { back_to_dialog, end };

struct OutputPathRequest {
    std::string title;
    std::string filter;
    std::string default_path;
    std::string extension;  // added to a name that has none
    OnRefusedOverwrite refused = OnRefusedOverwrite::back_to_dialog;
    // Files written beside the chosen one (same folder and stem, these
    // extensions): an existing one is part of the overwrite question.
    std::vector<std::string> companions;
};

// The chosen path, or nothing when the user cancelled or refused to
// overwrite (with OnRefusedOverwrite::end).
std::optional<std::string> ask_output_path(Interaction& ui, const OutputPathRequest& request);

// The paths of the companions of a chosen file.
std::string companion_path(const std::string& path, const std::string& extension);

bool file_exists(const std::string& path);

class OutputFile {
public:
    explicit OutputFile(std::string target);
    ~OutputFile();  // an uncommitted file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool is_open() const { return out_.is_open() && out_.good(); }
    std::ofstream& stream() { return out_; }
    void line(const std::string& text) { out_ << text << "\r\n"; }
    const std::string& target() const { return target_; }
    // What went wrong, in the system's words ("Permission denied"); empty
    // while nothing has.
    const std::string& error() const { return error_; }

    // Flushes, closes and renames over the target; false (temporary file
    // removed, target untouched) when anything failed.
    bool commit();
    // Flushes and closes, leaving the rename to commit; false (with the
    // error) when the text is not all in the file.
    bool close_checked();
    // Closes the temporary file, its text complete, leaving the rename to
    // commit: an output of many files holds no more than one open.
    void close();
    // Drops what was written.
    void discard();

private:
    friend OutputFile* commit_all(const std::vector<OutputFile*>& files);
    std::string target_;
    std::string temp_;
    std::string error_;
    std::ofstream out_;
    bool done_ = false;
    bool closed_ = false, closed_good_ = true;
};

// A failed output as the user is told: the writer's own words, then the
// file and the system's reason.
std::string write_failure(const std::string& words, const OutputFile& file);

// Of files written together: the first that could not be opened, and the
// first that could not be committed; nullptr when there is none. The files
// are committed together: every one is closed and checked first, then all
// are renamed over their targets, and when one cannot be, the targets
// already replaced are put back and none of the set is written.
OutputFile* first_unopened(std::initializer_list<OutputFile*> files);
OutputFile* commit_all(std::initializer_list<OutputFile*> files);
OutputFile* commit_all(const std::vector<OutputFile*>& files);

}  // namespace korvel
