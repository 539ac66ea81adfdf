#include "src/desktop/recording_takes/editor_tool.h"

#include "platform/process/process.h"
#include "src/base/error/error.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/base/text/utf8.h"
#include "src/storage/app_home/app_home.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace klavora::recording_takes {
namespace {

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Lines from the last to the first, each without its line end and surrounding white space.
std::vector<std::string_view> lines_backwards(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        lines.push_back(utf8::trim(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

std::optional<std::string> last_nonempty_line(std::string_view text) {
    for (auto line : lines_backwards(text))
        if (!line.empty()) return std::string(line);
    return std::nullopt;
}

std::optional<Json> json_object_from_end(std::string_view text) {
    for (auto line : lines_backwards(text)) {
        auto parsed = Json::parse(line, nullptr, false);
        if (parsed.is_object()) return parsed;
    }
    return std::nullopt;
}

std::optional<std::string> nonblank_text(const Json* value) {
    if (!value || !value->is_string() || utf8::trim(value->get_ref<const std::string&>()).empty()) return std::nullopt;
    return value->get<std::string>();
}

ToolOutcome failed(std::string message) { return {false, nullptr, one_line(message)}; }

// Reads what is there on `fd` into `into`; false once the pipe closed.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace

std::string one_line(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        auto line = utf8::trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!line.empty()) {
            if (utf8::count_chars(line) > 200) return std::string(utf8::first_chars(line, 199)) + "\u2026";
            return std::string(line);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return "Something went wrong.";
}

std::vector<std::string> editor_tool_args(const std::string& tool, const std::optional<std::string>& project) {
    std::vector<std::string> args = {"--api", "v2", "tool", tool};
    if (project) args.insert(args.end(), {"--project", *project});
    args.insert(args.end(), {"--json", "-"});
    return args;
}

ToolOutcome editor_tool_outcome(bool success, std::string_view out, std::string_view err, bool keep_context) {
    auto envelope = json_object_from_end(out);
    if (!envelope) return failed(last_nonempty_line(err).value_or("The editor did not answer."));
    if (const Json* error = member(*envelope, "error"))
        if (const Json* message = member(*error, "message"); message && message->is_string()) return failed(message->get<std::string>());
    Json payload = nullptr;
    const Json* result = member(*envelope, "result");
    if (result) {
        const Json* structured = member(*result, "structuredContent");
        if (structured && structured->is_object()) {
            payload = *structured;
        } else if (const Json* content = member(*result, "content"); content && content->is_array()) {
            for (auto it = content->rbegin(); it != content->rend(); ++it) {
                const Json* text = member(*it, "text");
                if (!text || !text->is_string()) continue;
                auto parsed = Json::parse(text->get<std::string>(), nullptr, false);
                if (parsed.is_object()) {
                    payload = std::move(parsed);
                    break;
                }
            }
        }
    }
    const Json* is_error = result ? member(*result, "isError") : nullptr;
    const Json* status = member(payload, "status");
    bool refused = status && (*status == "failed" || *status == "rejected");
    if (success && !(is_error && *is_error == true) && !refused) {
        const Json* data = member(payload, "data");
        if (!data || data->is_null()) return {true, payload, {}};
        Json outcome = *data;
        const Json* context = member(payload, "context");
        if (keep_context && outcome.is_object() && context && context->is_object()) outcome["context"] = *context;
        return {true, std::move(outcome), {}};
    }
    const Json* data = member(payload, "data");
    std::optional<std::string> message;
    if (data) message = nonblank_text(member(*data, "error"));
    if (!message && data) message = nonblank_text(member(*data, "message"));
    if (!message) message = nonblank_text(data);
    if (!message)
        if (const Json* error = member(payload, "error")) message = nonblank_text(member(*error, "message"));
    if (!message) message = last_nonempty_line(err);
    return failed(message.value_or("The editor stopped without finishing."));
}

EditorTools EditorTools::standard() {
    return {[] { return editor::resolve_editor_binary(); }, [] { return app_home::app_data() / "editor-runtime"; }, {}};
}

ToolOutput EditorTools::run(const std::string& tool, const std::optional<std::string>& project, const Json& input,
                            std::chrono::milliseconds limit, std::string_view purpose) const {
    auto program = editor();
    platform::process::SpawnOptions options;
    options.argv = {program.string()};
    for (auto& arg : editor_tool_args(tool, project)) options.argv.push_back(std::move(arg));
    options.env_set["KLAVORA_EDITOR_RUNTIME_DIR"] = runtime_dir().string();
    options.stdin_mode = options.stdout_mode = options.stderr_mode = platform::process::Stdio::Pipe;
    platform::process::Child child;
    try {
        child = platform::process::spawn(options);
    } catch (const std::system_error& e) {
        throw AppError::other(fmt::format("Could not run the editor: {}", e.code().message()));
    }
    if (int error = platform::process::write_all_to_pipe(child.stdin_fd(), input.dump())) {
        child.signal(SIGKILL);
        child.wait();
        throw AppError::io(std::strerror(error));
    }
    child.close_stdin();

    ToolOutput output;
    int fds[2] = {child.stdout_fd(), child.stderr_fd()};
    bool open[2] = {true, true};
    for (int fd : fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (open[0] || open[1]) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (stopping && stopping())) {
            child.signal(SIGKILL);
            child.wait();
            throw AppError::other(fmt::format("The editor took too long to {}.", purpose));
        }
        pollfd polls[2] = {{open[0] ? fds[0] : -1, POLLIN, 0}, {open[1] ? fds[1] : -1, POLLIN, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        ::poll(polls, 2, static_cast<int>(std::min<long long>(left, 200)));
        for (int i = 0; i < 2; ++i)
            if (open[i] && polls[i].revents) open[i] = drain(fds[i], i == 0 ? output.out : output.err);
    }
    auto status = child.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
    if (!status) {
        child.signal(SIGKILL);
        child.wait();
        throw AppError::other(fmt::format("The editor took too long to {}.", purpose));
    }
    output.success = status->success();
    output.out = utf8::lossy(output.out);
    output.err = utf8::lossy(output.err);
    return output;
}

Json EditorTools::run_with_context(const std::string& tool, const std::optional<std::string>& project, const Json& input,
                                   std::string_view purpose) const {
    auto output = run(tool, project, input, std::chrono::seconds(630), purpose);
    auto outcome = editor_tool_outcome(output.success, output.out, output.err, true);
    if (!outcome.ok) throw AppError::other(outcome.message);
    return outcome.value;
}

}  // namespace klavora::recording_takes
