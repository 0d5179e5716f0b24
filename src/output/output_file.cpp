/*
 * Builds output paths and writes outputs through temporary files, so a target is replaced only by
 * a complete file. ask_output_path loops over the save dialog and the overwrite question.
 * OutputFile writes to the target plus ".part", and commit renames that over the target; the
 * destructor or discard removes the part file instead. commit_all does the same for a set of
 * files: it closes and checks them all first, then replaces each target while the old one waits as
 * ".part.old" until every rename succeeds.
 */
#include "output/output_file.h"

#include "shell/file_paths.h"
#include "shell/interaction.h"
#include "shell/text_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace korvel {

std::string output_filter(const std::string& label, const std::string& extension) {
    return label + " (*." + extension + ")|*." + extension + "|All files (*.*)|*.*";
}

std::string output_default_path(const std::string& folder, const std::string& stem,
                                const std::string& extension) {
    std::string name = stem + "." + extension;
    if (folder.empty()) return name;
    const char last = folder.back();
    // A folder already ending in a separator is used as it is; otherwise "/" joins them, so
    // "data", "line1" and "xyz" give "data/line1.xyz".
    if (last == '/' || last == '\\') return folder + name;
    return folder + "/" + name;
}

std::string with_default_extension(const std::string& path, const std::string& extension) {
    if (!file_extension(path).empty()) return path;
    std::string stem = path;
    while (!stem.empty() && stem.back() == '.') stem.pop_back();
    return stem + "." + extension;
}

std::string companion_path(const std::string& path, const std::string& extension) {
    return file_folder(path) + file_stem(path) + "." + extension;
}

namespace {

std::string system_error_text(int code) {
    // An errno of 0 means the stream failed without a system reason, so a general sentence is
    // given instead.
    return code != 0 ? std::generic_category().message(code) : std::string("the file could not be written");
}

}  // namespace

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> ask_output_path(Interaction& ui, const OutputPathRequest& request) {
    std::string proposed = request.default_path;
    // Each refusal reopens the dialog at the refused path. The loop ends when the user cancels,
    // accepts an overwrite, or the request says to end.
    for (;;) {
        FileRequest dialog;
        dialog.title = request.title;
        dialog.filter = request.filter;
        dialog.initial_folder = file_folder(proposed);
        dialog.file_name = file_name(proposed);
        dialog.default_extension = request.extension;
        dialog.for_saving = true;
        std::vector<std::string> chosen = ui.choose_files(dialog);
        if (chosen.empty() || chosen.front().empty()) return std::nullopt;
        std::string path = with_default_extension(chosen.front(), request.extension);
        bool exists = file_exists(path);
        // Any existing companion, with the same folder and stem, counts as an existing output, so
        // the question covers files written beside the chosen one.
        for (const std::string& ext : request.companions)
            exists = exists || file_exists(companion_path(path, ext));
        if (!exists) return path;
        if (ui.ask_overwrite("The specified file already exists, overwrite?") == Answer::yes) return path;
        if (request.refused == OnRefusedOverwrite::end) return std::nullopt;
        proposed = path;
    }
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
    temp_ = target_ + ".part";
    // errno is cleared first so that a failed open reports its own reason, not one left by an
    // earlier call.
    errno = 0;
    // Binary mode writes the "\r\n" from line() unchanged, and trunc empties any ".part" file left
    // from before.
    out_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out_.is_open()) error_ = system_error_text(errno);
}

OutputFile::~OutputFile() {
    if (!done_) discard();
}

void OutputFile::close() {
    // Runs once. The stream state is read after the flush and before the close, and a failed close
    // also counts; the first error recorded is kept.
    if (done_ || closed_) return;
    closed_ = true;
    out_.flush();
    const bool good = out_.good();
    out_.close();
    closed_good_ = good && !out_.fail();
    if (!closed_good_ && error_.empty()) error_ = system_error_text(errno);
}

bool OutputFile::close_checked() {
    // A committed or discarded file cannot be checked again.
    if (done_) return false;
    close();
    if (closed_good_) return true;
    if (error_.empty()) error_ = system_error_text(errno);
    return false;
}

bool OutputFile::commit() {
    const bool complete = close_checked();
    // A second commit returns false without touching the target.
    if (done_) return false;
    // Marking the file done here stops the destructor from discarding it again, whatever the
    // outcome.
    done_ = true;
    std::error_code ec;
    if (!complete) {
        std::filesystem::remove(temp_, ec);
        return false;
    }
    std::filesystem::rename(temp_, target_, ec);
    if (ec) {
        error_ = ec.message();
        std::filesystem::remove(temp_, ec);
        return false;
    }
    return true;
}

std::string write_failure(const std::string& words, const OutputFile& file) {
    return write_failure_message(words, file.target(), file.error());
}

OutputFile* first_unopened(std::initializer_list<OutputFile*> files) {
    for (OutputFile* f : files)
        if (!f->is_open()) return f;
    return nullptr;
}

OutputFile* commit_all(std::initializer_list<OutputFile*> files) {
    return commit_all(std::vector<OutputFile*>(files));
}

OutputFile* commit_all(const std::vector<OutputFile*>& files) {
    auto discard_all = [&] {
        for (OutputFile* f : files) f->discard();
    };
    // Every file complete before any replaces its target.
    for (OutputFile* f : files) {
        // Every file is checked before any rename, so one incomplete file stops the whole set
        // before any target changes.
        if (!f->close_checked()) {
            discard_all();
            return f;
        }
    }
    // The files replaced are set aside until every new one is in place, and
    // put back when one cannot be.
    std::vector<std::string> aside(files.size());
    std::size_t placed = 0;
    OutputFile* failed = nullptr;
    std::error_code ec;
    for (; placed < files.size(); ++placed) {
        OutputFile& f = *files[placed];
        // An existing target is moved aside first. If that move fails, nothing of this file has
        // changed, so nothing is put back.
        if (file_exists(f.target_)) {
            aside[placed] = f.target_ + ".part.old";
            std::filesystem::rename(f.target_, aside[placed], ec);
            if (ec) {
                aside[placed].clear();
                f.error_ = ec.message();
                failed = &f;
                break;
            }
        }
        std::filesystem::rename(f.temp_, f.target_, ec);
        if (ec) {
            f.error_ = ec.message();
            failed = &f;
            // The new file could not go in, so the original that was moved aside returns to its
            // name.
            if (!aside[placed].empty()) std::filesystem::rename(aside[placed], f.target_, ec);
            break;
        }
        f.done_ = true;
    }
    if (failed) {
        // Files already placed are rolled back: originals are renamed back, and new files that had
        // no original are removed.
        for (std::size_t i = 0; i < placed; ++i) {
            OutputFile& f = *files[i];
            if (!aside[i].empty()) std::filesystem::rename(aside[i], f.target_, ec);
            else std::filesystem::remove(f.target_, ec);
        }
        // discard_all removes the remaining ".part" files and marks every file done, so no
        // destructor acts again; rename errors during this cleanup are ignored.
        discard_all();
        return failed;
    }
    // The set-aside originals are deleted only after every new file is in place.
    for (const std::string& old : aside)
        if (!old.empty()) std::filesystem::remove(old, ec);
    return nullptr;
}

void OutputFile::discard() {
    done_ = true;
    if (out_.is_open()) out_.close();
    std::error_code ec;
    // Removal errors are ignored, since the part file may never have been created or may already
    // have been renamed.
    std::filesystem::remove(temp_, ec);
}

}  // namespace korvel
