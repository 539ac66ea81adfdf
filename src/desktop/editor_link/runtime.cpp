#include "src/desktop/editor_link/runtime.h"

#include "src/base/error/error.h"
#include "src/desktop/editor_link/control_client.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace klavora::editor {
namespace {

using nlohmann::json;

// Parses JSON and refuses an object that names one key twice.
json parse_without_duplicate_keys(const std::string& bytes) {
    std::vector<std::vector<std::string>> seen;
    bool duplicate = false;
    auto value = json::parse(bytes, [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) seen.emplace_back();
        else if (event == json::parse_event_t::object_end) seen.pop_back();
        else if (event == json::parse_event_t::key && !seen.empty()) {
            auto key = parsed.get<std::string>();
            auto& keys = seen.back();
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) duplicate = true;
            keys.push_back(key);
        }
        return true;
    });
    if (duplicate) throw AppError::json("duplicate field in runtime.json");
    return value;
}

void remove_quietly(const stdfs::path& path) {
    std::error_code ignored;
    stdfs::remove(path, ignored);
}

template <class T>
T required(const json& object, const char* key) {
    if (!object.contains(key)) throw AppError::json(std::string("missing field `") + key + "`");
    try {
        return object.at(key).get<T>();
    } catch (const json::exception&) {
        throw AppError::json(std::string("invalid type for field `") + key + "`");
    }
}

}  // namespace

bool EditorRuntime::usable() const { return protocol_version == 1 && pid >= 1 && port != 0 && secret.size() > 42; }

EditorStatus EditorStatus::from_runtime(const EditorRuntime& runtime) {
    return {true, runtime.editor_version, runtime.pid, runtime.port, runtime.mode, runtime.started_at};
}

nlohmann::ordered_json EditorStatus::to_json() const {
    auto or_null = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(); };
    return {{"running", running}, {"editorVersion", or_null(editor_version)}, {"pid", or_null(pid)},
            {"port", or_null(port)}, {"mode", or_null(mode)}, {"startedAt", or_null(started_at)}};
}

nlohmann::ordered_json EditorCapability::to_json() const {
    return {{"supported", supported}, {"reason", reason ? nlohmann::ordered_json(*reason) : nlohmann::ordered_json()},
            {"transient", transient}};
}

nlohmann::ordered_json EditorProjectRef::to_json() const { return {{"path", path}, {"name", name}}; }

EditorRuntime parse_runtime(const std::string& bytes) {
    json value;
    try {
        value = parse_without_duplicate_keys(bytes);
    } catch (const json::exception& error) {
        throw AppError::json(error.what());
    }
    if (!value.is_object()) throw AppError::json("runtime.json is not an object");
    auto protocol = required<std::int64_t>(value, "protocolVersion");
    auto pid = required<std::int64_t>(value, "pid");
    auto port = required<std::int64_t>(value, "port");
    if (protocol < 0 || protocol > 255 || pid < INT32_MIN || pid > INT32_MAX || port < 0 || port > 65535)
        throw AppError::json("runtime.json holds a number out of range");
    EditorRuntime runtime;
    runtime.protocol_version = static_cast<std::uint8_t>(protocol);
    runtime.editor_version = required<std::string>(value, "editorVersion");
    runtime.pid = static_cast<std::int32_t>(pid);
    runtime.port = static_cast<std::uint16_t>(port);
    runtime.secret = required<std::string>(value, "secret");
    runtime.mode = required<std::string>(value, "mode");
    runtime.started_at = required<std::string>(value, "startedAt");
    return runtime;
}

std::optional<EditorRuntime> read_runtime(const stdfs::path& runtime_dir) {
    std::ifstream in(runtime_dir / "runtime.json", std::ios::binary);
    if (!in) {
        if (errno == ENOENT || !stdfs::exists(runtime_dir / "runtime.json")) return std::nullopt;
        throw AppError::io(std::strerror(errno));
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto runtime = parse_runtime(bytes.str());
    if (!runtime.usable()) return std::nullopt;
    return runtime;
}

bool runtime_lock_is_held(const stdfs::path& runtime_dir) {
    int fd = ::open((runtime_dir / "runtime.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throw AppError::io(std::strerror(errno));
    }
    bool held = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        held = true;
    } else {
        int error = errno;
        ::close(fd);
        throw AppError::io(std::strerror(error));
    }
    ::close(fd);
    return held;
}

bool pid_is_alive(std::int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::optional<EditorRuntime> validated_runtime(const stdfs::path& runtime_dir) {
    std::optional<EditorRuntime> runtime;
    try {
        runtime = read_runtime(runtime_dir);
    } catch (const AppError& error) {
        if (error.kind() != AppError::Kind::Json) throw;
        remove_quietly(runtime_dir / "runtime.json");
        return std::nullopt;
    }
    if (!runtime) return std::nullopt;
    if (!pid_is_alive(runtime->pid) || !runtime_lock_is_held(runtime_dir)) {
        remove_quietly(runtime_dir / "runtime.json");
        return std::nullopt;
    }
    std::string last_failure;
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            auto reply = loopback_request("GET", runtime->port, "/health", runtime->secret, std::nullopt,
                                          std::chrono::seconds(2));
            if (reply.status >= 200 && reply.status < 300) return runtime;
            last_failure = "editor health check returned " + std::to_string(reply.status) + " " + reason_phrase(reply.status);
        } catch (const AppError& error) {
            last_failure = error.text().rfind("editor HTTP client", 0) == 0 ? error.text()
                                                                             : "editor health check: " + error.text();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    throw AppError::other("Klavora Editor process " + std::to_string(runtime->pid) +
                          " is alive but its control service is unavailable: " + last_failure);
}

bool runtime_is_owned_by_identity(const stdfs::path& runtime_dir, const LaunchedEditorIdentity& identity) {
    try {
        auto runtime = read_runtime(runtime_dir);
        return runtime && runtime->pid == identity.pid && runtime->started_at == identity.started_at &&
               runtime_lock_is_held(runtime_dir);
    } catch (...) {
        return false;
    }
}

}  // namespace klavora::editor
