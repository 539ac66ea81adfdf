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
// grok_auth_change (seen, then acknowledged when pending; refused with KLAVORA_STANDIN_GROK_REFUSE);
// anything else (browser responses among them) is echoed as {"kind":"seen","line":<raw>}.
// With "--version" it prints "klavora version <KLAVORA_STANDIN_VERSION or 1.0.0>" (nothing with
// KLAVORA_STANDIN_VERSION_SILENT, never returns with KLAVORA_STANDIN_VERSION_HANG).

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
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
