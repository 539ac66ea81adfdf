// Stand-in agent sidecar for tests: speaks the sidecar line protocol on stdin/stdout.
//
// Behaviour is chosen by KLAVORA_STANDIN_MODE, a comma-separated list of:
//   silent        never writes stdout (no ready line, no pongs)
//   crash         writes KLAVORA_STANDIN_STDERR_LINES stderr lines, exits with KLAVORA_STANDIN_EXIT_CODE
//   ignore_eof    keeps running after end of input
//   ignore_term   ignores SIGTERM
//   no_pong       reads pings but does not answer them
//   invalid_utf8  starts with a line that is not valid UTF-8, then a valid one
//   grandchild    starts a sleeping child in its own process group and reports its pid
//   close_stdin   closes its standard input after the ready line and keeps running
//   daemon        detaches into a new session, prints {"pid":N} and sleeps (an orphan for reaping)
// KLAVORA_STANDIN_TRACE names a file that gets one line per event: start, ping <id>, eof, sigterm,
// send_message <prompt>.
//
// Requests on stdin (by "type"): ping, send_message (streams, then turn_end; a request with a
// "chatSessionId" gets the answer as assistant_delta snapshots quoting its prompt), error_turn,
// session_runtime_status, browser (asks the application: a browser_request with "id", "op", "args"),
// script ("lines": raw lines to print, "hex": raw bytes), stderr ("lines"), exit ("code"), env,
// grok_auth_change (seen, then acknowledged when pending; refused with KLAVORA_STANDIN_GROK_REFUSE),
// computer_use_control and computer_use_recording (passed to the computer-use helper named by
// KLAVORA_COMPUTER_USE_BIN, started once, whose reply comes back as a computer_use_reply or
// computer_use_recording_reply line; a control "status" with preferences also asks the application
// "zem_request_computer_use" for its chat, as an agent would);
// anything else (browser responses among them) is echoed as {"kind":"seen","line":<raw>}.
// With "--version" it prints "klavora version <KLAVORA_STANDIN_VERSION or 1.0.0>" (nothing with
// KLAVORA_STANDIN_VERSION_SILENT, never returns with KLAVORA_STANDIN_VERSION_HANG).

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

int g_trace_fd = -1;

void write_all(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void out(const std::string& line) { write_all(1, line + "\n"); }
void out(const ordered_json& object) { out(object.dump(-1, ' ', false, json::error_handler_t::replace)); }

void trace(const char* event) {
    if (g_trace_fd < 0) return;
    write_all(g_trace_fd, std::string(event) + "\n");
}

void on_term_traced(int) {
    if (g_trace_fd >= 0) {
        [[maybe_unused]] auto n = ::write(g_trace_fd, "sigterm\n", 8);
    }
}

void on_term_default(int sig) {
    on_term_traced(sig);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

std::set<std::string> modes() {
    std::set<std::string> result;
    const char* text = std::getenv("KLAVORA_STANDIN_MODE");
    if (!text) return result;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) result.insert(item);
    return result;
}

int env_int(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : fallback;
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

[[noreturn]] void sleep_forever() {
    for (;;) ::pause();
}

// The computer-use helper as the sidecar runs it: one child, requests on its stdin, one reply line
// per request on its stdout.
struct Helper {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buffer;

    bool start() {
        if (pid > 0) return true;
        const char* program = std::getenv("KLAVORA_COMPUTER_USE_BIN");
        if (!program) return false;
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(to_child[0], 0);
            ::dup2(from_child[1], 1);
            ::close(to_child[1]), ::close(from_child[0]);
            ::execl(program, program, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]), ::close(from_child[1]);
        in = to_child[1], out = from_child[0];
        return pid > 0;
    }

    // The reply line to request `id`, or nothing within ten seconds.
    json ask(const std::string& id, const std::string& op, const json& args) {
        write_all(in, json{{"id", id}, {"op", op}, {"args", args}}.dump() + "\n");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            auto cut = buffer.find('\n');
            if (cut != std::string::npos) {
                auto line = json::parse(buffer.substr(0, cut), nullptr, false);
                buffer.erase(0, cut + 1);
                if (line.is_object() && line.value("id", "") == id && line.contains("ok")) return line;
                continue;
            }
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::read(out, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return nullptr;
    }
};

Helper g_helper;

// Passes a computer-use line to the helper; answers the helper's reply, or an error object.
json to_helper(const std::string& id, const std::string& op, const json& args) {
    if (!g_helper.start()) return json{{"ok", false}, {"error", "KLAVORA_COMPUTER_USE_BIN is not set"}};
    json reply = g_helper.ask(id, op, args);
    if (reply.is_null()) return json{{"ok", false}, {"error", "the computer-use helper did not answer"}};
    return reply;
}

void handle(const std::string& raw, const std::set<std::string>& mode) {
    json request = json::parse(raw, nullptr, false);
    std::string type;
    if (request.is_object() && request.contains("type") && request["type"].is_string()) type = request["type"];
    std::string id = request.is_object() && request.contains("id") && request["id"].is_string() ? request["id"].get<std::string>() : "";

    if (type == "ping") {
        trace(("ping " + id).c_str());
        if (!mode.count("no_pong")) out(ordered_json{{"kind", "pong"}, {"id", id}});
    } else if (type == "send_message" && request.contains("chatSessionId") && request["chatSessionId"].is_string()) {
        // A turn as the agent streams it: growing snapshots of the answer, then its end.
        const std::string& turn = id;
        std::string prompt = request.value("prompt", "");
        trace(("send_message " + prompt).c_str());
        std::string text = "Stand-in answer to: " + prompt + "\n\n```sh\necho \"done\"\n```";
        int sequence = 0;
        for (std::size_t cut : {text.size() / 3, 2 * text.size() / 3, text.size()}) {
            out(ordered_json{{"kind", "assistant_delta"}, {"turnId", turn}, {"snapshotSequence", ++sequence},
                             {"parts", ordered_json::array({ordered_json{{"type", "text"}, {"text", text.substr(0, cut)}}})}});
        }
        out(ordered_json{{"kind", "turn_end"}, {"turnId", turn}, {"cancelled", false}});
    } else if (type == "send_message") {
        for (int i = 0; i < 3; ++i) out(ordered_json{{"kind", "stream"}, {"turnId", id}, {"text", "part " + std::to_string(i)}});
        out(ordered_json{{"kind", "turn_end"}, {"turnId", id}});
    } else if (type == "error_turn") {
        out(ordered_json{{"kind", "error"}, {"turnId", id}, {"message", "the agent failed"}});
    } else if (type == "session_runtime_status") {
        out(ordered_json{{"kind", "session_runtime_status"}, {"id", id}, {"state", "idle"}});
    } else if (type == "browser") {
        ordered_json ask{{"type", "browser_request"}, {"id", id}, {"op", request.value("op", "")}};
        if (request.contains("args")) ask["args"] = request["args"];
        out(ask);
    } else if (type == "script") {
        for (const auto& line : request.value("lines", json::array())) out(line.get<std::string>());
        if (request.contains("hex")) write_all(1, from_hex(request["hex"].get<std::string>()));
    } else if (type == "stderr") {
        for (const auto& line : request.value("lines", json::array())) write_all(2, line.get<std::string>() + "\n");
    } else if (type == "exit") {
        std::_Exit(request.value("code", 0));
    } else if (type == "env") {
        ordered_json vars = ordered_json::object();
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            auto eq = text.find('=');
            std::string name = text.substr(0, eq);
            if (name.rfind("KLAVORA_", 0) == 0 || name == "PATH") vars[name] = text.substr(eq + 1);
        }
        char cwd[4096];
        out(ordered_json{{"kind", "env"}, {"cwd", ::getcwd(cwd, sizeof cwd) ? cwd : ""}, {"vars", vars}});
    } else if (type == "computer_use_control") {
        std::string chat = request.value("chatSessionId", "");
        std::string op = request.value("rodariraZuvOperation", "");
        json reply = to_helper(id.empty() ? "control" : id, op, request.value("rodariraZuvArgs", json::object()));
        ordered_json line{{"type", "computer_use_reply"}, {"id", id}, {"chatSessionId", chat}, {"ok", reply.value("ok", false)}};
        if (reply.contains("result")) line["result"] = reply["result"];
        if (reply.contains("error")) line["error"] = reply["error"];
        if (op == "status" && reply.value("ok", false)) {
            const json& status = reply["result"];
            static std::int64_t observed = 0;
            line["state"] = ordered_json{{"chatId", chat},
                                         {"permissionsObservedAt", ++observed},
                                         {"permissions", {{"accessibility", status.value("accessibility", false)},
                                                          {"screenRecording", status.value("screenRecording", false)},
                                                          {"eventInput", status.value("eventInput", false)}}}};
        }
        out(line);
        if (op == "status" && request.contains("rodariraZuvPreferences") && request["rodariraZuvPreferences"].is_object())
            out(ordered_json{{"type", "browser_request"}, {"id", "ask-" + id}, {"op", "zem_request_computer_use"},
                             {"args", {{"chatSessionId", chat}, {"reason", "Look at the calculator on the desktop."}}}});
    } else if (type == "computer_use_recording") {
        json reply = to_helper(id, "record_" + request.value("rodariraZuvOperation", ""), request.value("rodariraZuvArgs", json::object()));
        ordered_json line{{"type", "computer_use_recording_reply"}, {"requestId", id}};
        if (reply.value("ok", false)) line["result"] = reply.value("result", json::object());
        else line["error"] = reply.value("error", "the recorder failed");
        out(line);
    } else if (type == "grok_auth_change") {
        out(ordered_json{{"kind", "seen"}, {"line", raw}});
        if (request.value("pending", false))
            out(ordered_json{{"kind", "grok_auth_changed"}, {"requestId", id}, {"ok", !std::getenv("KLAVORA_STANDIN_GROK_REFUSE")}});
    } else {
        out(ordered_json{{"kind", "seen"}, {"line", raw}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--version") {
        if (std::getenv("KLAVORA_STANDIN_VERSION_HANG")) sleep_forever();
        if (std::getenv("KLAVORA_STANDIN_VERSION_SILENT")) return 0;
        const char* version = std::getenv("KLAVORA_STANDIN_VERSION");
        std::cout << "klavora version " << (version ? version : "1.0.0") << std::endl;
        return env_int("KLAVORA_STANDIN_VERSION_EXIT", 0);
    }
    auto mode = modes();
    if (const char* path = std::getenv("KLAVORA_STANDIN_TRACE"))
        g_trace_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    trace("start");
    ::signal(SIGTERM, mode.count("ignore_term") ? on_term_traced : on_term_default);
    ::signal(SIGPIPE, SIG_IGN);

    if (mode.count("daemon")) {
        pid_t pid = ::fork();
        if (pid != 0) return pid > 0 ? 0 : 1;
        ::setsid();
        out(ordered_json{{"pid", ::getpid()}});
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0), ::dup2(null_fd, 1), ::dup2(null_fd, 2);
        sleep_forever();
    }
    if (mode.count("crash")) {
        int lines = env_int("KLAVORA_STANDIN_STDERR_LINES", 0);
        for (int i = 1; i <= lines; ++i) write_all(2, "stderr line " + std::to_string(i) + "\n");
        return env_int("KLAVORA_STANDIN_EXIT_CODE", 3);
    }
    if (mode.count("grandchild")) {
        pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGTERM, SIG_IGN);
            int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 0), ::dup2(null_fd, 1), ::dup2(null_fd, 2);
            sleep_forever();
        }
        out(ordered_json{{"kind", "grandchild"}, {"pid", child}});
    }
    if (mode.count("invalid_utf8")) {
        write_all(1, "{\"kind\":\"bad\",\"text\":\"\xff\xfe\"}\n");
        out(ordered_json{{"kind", "after_invalid"}});
    }
    if (!mode.count("silent")) out(ordered_json{{"kind", "ready"}, {"pid", ::getpid()}});
    if (mode.count("close_stdin")) {
        ::close(0);
        sleep_forever();
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        if (mode.count("silent")) continue;
        handle(line, mode);
    }
    trace("eof");
    if (mode.count("ignore_eof")) sleep_forever();
    return 0;
}
