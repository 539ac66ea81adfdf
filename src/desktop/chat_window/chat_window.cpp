#include "src/desktop/chat_window/chat_window.h"

#include "src/base/error/error.h"
#include "src/base/text/text.h"

#include <fmt/format.h>

namespace klavora::chat_window {
namespace {

std::string label_of(std::string_view chat_id) { return std::string(kLabelPrefix) + std::string(chat_id); }

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += fmt::format("\\u{:04x}", u);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

template <class F>
void ignoring_failure(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
        // Callers use this for best-effort window chores whose failure changes nothing.
    }
}

}  // namespace

std::string window_title_for(const std::optional<std::string>& title) {
    auto t = title ? text::trim_ascii(*title) : std::string_view();
    return std::string(t.empty() ? kProductName : t);
}

void open_chat_window(WindowShell& shell, std::string_view chat_id, const std::optional<std::string>& title) {
    if (chat_id.empty() || chat_id.find_first_of("/?*:[]") != std::string_view::npos)
        throw AppError::other(fmt::format("invalid chat id for window: {}", chat_id));
    auto label = label_of(chat_id);
    if (shell.exists(label)) {
        if (title) ignoring_failure([&] { shell.set_title(label, window_title_for(title)); });
        ignoring_failure([&] { shell.unminimize(label); });
        try {
            shell.show(label);
        } catch (const std::exception& e) {
            throw AppError::other(fmt::format("show chat window: {}", e.what()));
        }
        try {
            shell.focus(label);
        } catch (const std::exception& e) {
            throw AppError::other(fmt::format("focus chat window: {}", e.what()));
        }
        return;
    }
    WindowSpec window_spec;
    window_spec.label = label;
    window_spec.url = "index.html";
    window_spec.title = window_title_for(title);
    try {
        shell.build(window_spec);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("build chat window: {}", e.what()));
    }
    ignoring_failure([&] { shell.show(label); });
    ignoring_failure([&] { shell.focus(label); });
    ignoring_failure([&] { announce(shell); });
}

void set_chat_window_title(WindowShell& shell, std::string_view chat_id, const std::optional<std::string>& title) {
    auto label = label_of(chat_id);
    if (!shell.exists(label)) return;
    try {
        shell.set_title(label, window_title_for(title));
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("set chat window title: {}", e.what()));
    }
}

void close_chat_window(WindowShell& shell, std::string_view chat_id) {
    auto label = label_of(chat_id);
    if (!shell.exists(label)) return;
    try {
        shell.request_close(label);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("close chat window: {}", e.what()));
    }
}

std::vector<std::string> detached_chat_ids(WindowShell& shell) {
    std::vector<std::string> ids;
    for (const auto& label : shell.labels())
        if (label.starts_with(kLabelPrefix)) ids.push_back(label.substr(kLabelPrefix.size()));
    return ids;
}

void announce(WindowShell& shell) {
    std::string payload = "[";
    for (const auto& id : detached_chat_ids(shell)) payload += (payload.size() > 1 ? "," : "") + json_string(id);
    shell.broadcast(std::string(kChangedEvent), payload + "]");
}

}  // namespace klavora::chat_window
