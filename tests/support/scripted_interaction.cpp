#include "scripted_interaction.h"

namespace korvel::testing {

ScriptedInteraction& ScriptedInteraction::answer(Answer a) {
    answers_.emplace_back(std::in_place_type<Answer>, a);
    return *this;
}

ScriptedInteraction& ScriptedInteraction::input(std::optional<std::string> text) {
    answers_.emplace_back(std::in_place_type<std::optional<std::string>>, std::move(text));
    return *this;
}

ScriptedInteraction& ScriptedInteraction::files(std::vector<std::string> paths) {
    answers_.emplace_back(std::in_place_type<std::vector<std::string>>, std::move(paths));
    return *this;
}

ScriptedInteraction& ScriptedInteraction::folder(std::optional<std::string> path) {
    answers_.emplace_back(std::in_place_type<FolderAnswer>, FolderAnswer{std::move(path)});
    return *this;
}

ScriptedInteraction& ScriptedInteraction::input_for_every_line(std::optional<std::string> text) {
    answers_.emplace_back(std::in_place_type<PerLineInput>, PerLineInput{std::move(text), true});
    return *this;
}

template <class T>
T ScriptedInteraction::take(const std::string& what) {
    if (answers_.empty())
        throw std::logic_error("unscripted question: " + what);
    Queued next = answers_.front();
    if (!std::holds_alternative<T>(next))
        throw std::logic_error("scripted answer of another kind for: " + what);
    answers_.pop_front();
    return std::get<T>(next);
}

void ScriptedInteraction::message(const std::string& text, const std::string& title, MessageIcon) {
    shown_.push_back({Shown::Kind::message, text, title});
    if (on_message) on_message(text);
}

Answer ScriptedInteraction::ask_yes_no(const std::string& text, const std::string& title,
                                       MessageIcon) {
    shown_.push_back({Shown::Kind::yes_no, text, title});
    const Answer a = take<Answer>(text);
    if (a == Answer::cancel) throw std::logic_error("cancel scripted for a Yes/No box: " + text);
    return a;
}

Answer ScriptedInteraction::ask_yes_no_cancel(const std::string& text, const std::string& title,
                                              MessageIcon) {
    shown_.push_back({Shown::Kind::yes_no_cancel, text, title});
    return take<Answer>(text);
}

std::optional<std::string> ScriptedInteraction::input_box(const std::string& prompt,
                                                          const std::string& title,
                                                          const std::string&) {
    shown_.push_back({Shown::Kind::input, prompt, title});
    return take<std::optional<std::string>>(prompt);
}

PerLineInput ScriptedInteraction::input_box_per_line(const std::string& prompt, const std::string& title,
                                                     const std::string&, const LinePosition& where) {
    shown_.push_back({Shown::Kind::input, prompt, title});
    per_line_questions.push_back(where);
    if (!answers_.empty() && std::holds_alternative<PerLineInput>(answers_.front())) return take<PerLineInput>(prompt);
    return {take<std::optional<std::string>>(prompt), false};
}

std::vector<std::string> ScriptedInteraction::choose_files(const FileRequest& request) {
    shown_.push_back({Shown::Kind::file, request.title, request.filter});
    last_file_request_ = request;
    return take<std::vector<std::string>>(request.title);
}

std::optional<std::string> ScriptedInteraction::choose_folder(const std::string& title,
                                                              const std::string&) {
    shown_.push_back({Shown::Kind::folder, title, ""});
    return take<FolderAnswer>(title).path;
}

std::vector<std::string> ScriptedInteraction::texts() const {
    std::vector<std::string> out;
    for (const auto& s : shown_) out.push_back(s.text);
    return out;
}

std::vector<std::string> ScriptedInteraction::messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown_)
        if (s.kind == Shown::Kind::message) out.push_back(s.text);
    return out;
}

bool ScriptedInteraction::edit_time_channels(TimeChannelsEditor& editor) {
    ++time_channel_forms;
    if (time_channel_actions_.empty())
        throw std::logic_error("unscripted question: Time Channel Information");
    auto action = std::move(time_channel_actions_.front());
    time_channel_actions_.pop_front();
    return action(editor);
}

bool ScriptedInteraction::line_header_form(LineInfoForm& form) {
    ++line_forms;
    if (line_form_actions_.empty())
        throw std::logic_error("unscripted question: Line Identification Information");
    auto action = std::move(line_form_actions_.front());
    line_form_actions_.pop_front();
    return action(form);
}

}  // namespace korvel::testing
