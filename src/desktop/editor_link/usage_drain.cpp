#include "src/desktop/editor_link/usage_drain.h"

#include "src/base/error/error.h"
#include "src/desktop/editor_link/bounded_read.h"
#include "src/storage/app_home/app_home.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace klavora::editor_usage {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::int64_t kMaxSpoolBytes = 4194304;

const std::map<std::string, std::vector<std::string>>& forwarded() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"app_opened", {"trigger", "mode", "launched_by"}},
        {"project_created", {"timelines", "tracks", "clips", "media", "visible"}},
        {"project_opened", {"timelines", "tracks", "clips", "media", "visible"}},
        {"mcp_session_started", {"tool"}},
        {"agent_tool_called", {"tool", "client", "outcome", "duration_ms", "changed_timeline", "refusal"}},
        {"export_started", {"mode", "codec", "resolution", "surface"}},
        {"export_finished", {"mode", "codec", "resolution", "surface", "duration_ms"}},
        {"export_failed", {"mode", "codec", "resolution", "surface", "duration_ms"}},
        {"effect_added", {"effect", "surface"}},
        {"text_animation_chosen", {"preset", "surface"}},
        {"caption_style_applied", {"style", "via", "surface"}},
        {"transition_placed", {"kind", "surface"}},
        {"silence_trimmed", {"scope", "surface"}},
        {"words_cut", {"mode", "surface"}},
        {"layout_applied", {"layout", "via", "surface"}},
        {"keyframe_added", {"property", "surface"}},
        {"speed_changed", {"change", "preset", "surface"}},
        {"nest_created", {"via", "surface"}},
    };
    return table;
}

class SpoolLock {
public:
    explicit SpoolLock(const stdfs::path& folder) {
        fd_ = ::open((folder / "spool.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) throw AppError::io(std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd_);
            throw AppError::io(std::strerror(error));
        }
    }
    ~SpoolLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    SpoolLock(const SpoolLock&) = delete;
    SpoolLock& operator=(const SpoolLock&) = delete;

private:
    int fd_;
};

void remove_if_present(const stdfs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw AppError::io(std::strerror(errno));
}

void write_new_file(const stdfs::path& path, const std::string& bytes) {
    remove_if_present(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw AppError::io(std::strerror(errno));
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw AppError::io(std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The content of one spool file; none when it is absent or was removed unread.
std::optional<std::string> read_spool_file(const stdfs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        int error = errno;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
            throw AppError::io(std::strerror(error));
        remove_if_present(path);  // a link, pipe, socket or device is never read through
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        throw AppError::io(std::strerror(error));
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxSpoolBytes) {
        ::close(fd);
        remove_if_present(path);
        return std::nullopt;
    }
    auto read = editor::read_bounded(fd, static_cast<std::size_t>(kMaxSpoolBytes));
    ::close(fd);
    if (read.error != 0) throw AppError::io(std::strerror(read.error));
    if (read.over_limit) {
        remove_if_present(path);
        return std::nullopt;
    }
    return std::move(read.bytes);
}

bool blank(std::string_view line) {
    return line.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

}  // namespace

stdfs::path spool_dir() { return app_home::app_data() / "editor-runtime" / "usage"; }

std::uint32_t event_limit(const std::optional<std::uint32_t>& max_events) {
    auto limit = max_events.value_or(200);
    return std::clamp<std::uint32_t>(limit, 1, 500);
}

bool is_identifier(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > 64) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (!alnum(bytes.front())) return false;
    for (char c : bytes)
        if (!alnum(c) && c != '-' && c != '.' && c != ':' && c != '_') return false;
    return true;
}

EditorUsageBatch drain_spool(const stdfs::path& folder, std::uint32_t limit, std::int64_t now_ms) {
    EditorUsageBatch batch;
    std::error_code error;
    if (!stdfs::is_directory(folder, error)) return batch;
    SpoolLock lock(folder);
    remove_if_present(folder / "disabled");
    std::vector<std::string> kept;
    std::uint32_t accepted = 0;
    for (const char* name : {"events.1.jsonl", "events.jsonl"}) {
        auto content = read_spool_file(folder / name);
        if (!content) continue;
        std::size_t start = 0;
        while (start <= content->size()) {
            auto end = content->find('\n', start);
            bool last = end == std::string::npos;
            std::string line = content->substr(start, last ? std::string::npos : end - start);
            start = last ? content->size() + 1 : end + 1;
            if (last && line.empty()) break;
            if (blank(line)) continue;
            auto value = json::parse(line, nullptr, false);
            if (!value.is_object() || !value.contains("v") || !value["v"].is_number_integer() || value["v"] != 1) continue;
            if (!value.contains("event") || !value["event"].is_string()) continue;
            auto event = value["event"].get<std::string>();
            auto row = forwarded().find(event);
            if (row == forwarded().end()) continue;
            if (accepted >= limit) {
                kept.push_back(line);
                continue;
            }
            ordered_json properties = ordered_json::object();
            if (value.contains("props") && value["props"].is_object()) {
                const auto& props = value["props"];
                for (const auto& key : row->second) {
                    if (!props.contains(key)) continue;
                    const auto& item = props[key];
                    if (item.is_boolean() || item.is_number() ||
                        (item.is_string() && is_identifier(item.get<std::string>())))
                        properties[key] = item;
                }
            }
            if (value.contains("editor") && value["editor"].is_string() && is_identifier(value["editor"].get<std::string>()))
                properties["editor_version"] = value["editor"];
            if (value.contains("build") && (value["build"] == "release" || value["build"] == "debug"))
                properties["editor_build"] = value["build"];
            ordered_json timestamp;
            if (value.contains("ts") && value["ts"].is_number_integer()) {
                auto ts = value["ts"].get<std::int64_t>();
                if (ts > 0 && ts <= now_ms + 60000) timestamp = ts;
            }
            batch.events.push_back({{"event", "desktop_editor_" + event}, {"properties", properties}, {"timestampMs", timestamp}});
            ++accepted;
        }
    }
    if (!kept.empty()) {
        std::string bytes;
        for (const auto& line : kept) bytes += line + "\n";
        write_new_file(folder / "events.1.jsonl.tmp", bytes);
        stdfs::rename(folder / "events.1.jsonl.tmp", folder / "events.1.jsonl", error);
        if (error) throw AppError::io(error.message());
        remove_if_present(folder / "events.jsonl");
        batch.remaining = true;
    } else {
        remove_if_present(folder / "events.1.jsonl");
        remove_if_present(folder / "events.jsonl");
    }
    return batch;
}

void discard_spool(const stdfs::path& folder) {
    std::error_code error;
    if (!stdfs::exists(folder, error)) {
        stdfs::create_directories(folder, error);
        if (error) throw AppError::io(error.message());
        ::chmod(folder.c_str(), 0700);
    }
    SpoolLock lock(folder);
    write_new_file(folder / "disabled", "");
    remove_if_present(folder / "events.1.jsonl");
    remove_if_present(folder / "events.jsonl");
    remove_if_present(folder / "events.1.jsonl.tmp");
}

}  // namespace klavora::editor_usage
