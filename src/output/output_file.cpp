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
    return code != 0 ? std::generic_category().message(code) : std::string("the file could not be written");
}

}  // namespace

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> ask_output_path(Interaction& ui, const OutputPathRequest& request) {
    std::string proposed = request.default_path;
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
    errno = 0;
    out_.open(temp_, std::ios::binary | std::ios::trunc);
    if (!out_.is_open()) error_ = system_error_text(errno);
}

OutputFile::~OutputFile() {
    if (!done_) discard();
}

void OutputFile::close() {
    if (done_ || closed_) return;
    closed_ = true;
    out_.flush();
    const bool good = out_.good();
    out_.close();
    closed_good_ = good && !out_.fail();
    if (!closed_good_ && error_.empty()) error_ = system_error_text(errno);
}

bool OutputFile::commit() {
    if (done_) return false;
    close();
    done_ = true;
    std::error_code ec;
    if (!closed_good_) {
        if (error_.empty()) error_ = system_error_text(errno);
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
    OutputFile* failed = nullptr;
    for (OutputFile* f : files) {
        if (failed) f->discard();
        else if (!f->commit()) failed = f;
    }
    return failed;
}

void OutputFile::discard() {
    done_ = true;
    if (out_.is_open()) out_.close();
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
}

}  // namespace korvel
