#include "src/desktop/editor_link/library_reader.h"

#include "src/desktop/editor_link/bounded_read.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::editor {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t kMaxSummaryBytes = 268435456;
constexpr std::int64_t kMaxPosterBytes = 8388608;

struct Member {
    const char* current;
    const char* retired;
};
constexpr Member kPoster{"poster.jpg", "thumbnail.jpg"};
constexpr Member kDocument{"document.json", "project.json"};
constexpr Member kLibrary{"library.json", "media.json"};

std::optional<timespec> regular_member_modified(const stdfs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_mtim;
}

std::optional<std::int64_t> mtime_ms(const stdfs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

bool present(const stdfs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

std::optional<stdfs::path> resolve(const stdfs::path& package, const Member& member) {
    if (present(package / member.current)) return package / member.current;
    if (present(package / member.retired)) return package / member.retired;
    return std::nullopt;
}

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

template <class Test>
stdfs::path resolve_summary(const stdfs::path& package, const Member& member, Test passes) {
    auto chosen = resolve(package, member).value_or(package / member.current);
    if (chosen != package / member.current) return chosen;
    auto t1 = regular_member_modified(package / member.current);
    if (!t1) return chosen;
    auto t2 = regular_member_modified(package / member.retired);
    if (t2 && later(*t2, *t1) && passes(package / member.retired) && passes(package / member.current))
        return package / member.retired;
    return chosen;
}

bool plain_integer_in(const json& value, std::int64_t low, std::int64_t high) {
    if (!value.is_number_integer()) return false;  // 30.0 is a float in the parser and does not pass
    auto number = value.get<std::int64_t>();
    return number >= low && number <= high;
}

bool timeline_usable(const json& value) {
    return value.is_object() && value.contains("fps") && plain_integer_in(value["fps"], 1, 120) &&
           value.contains("width") && plain_integer_in(value["width"], 1, 16384) && value.contains("height") &&
           plain_integer_in(value["height"], 1, 16384) && value.contains("tracks") && value["tracks"].is_array();
}

std::string utf8_lossy(const std::string& bytes) {
    // std::filesystem paths on Linux hold bytes; nlohmann refuses invalid UTF-8, so replace it.
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        bool valid = extra != 9 && i + extra < bytes.size();
        for (std::size_t k = 1; valid && k <= extra; ++k)
            valid = i + k < bytes.size() && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(bytes, i, extra + 1);
        i += extra + 1;
    }
    return out;
}

}  // namespace

std::optional<json> read_summary_json(const stdfs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSummaryBytes) {
        ::close(fd);
        return std::nullopt;
    }
    auto read = read_bounded(fd, static_cast<std::size_t>(kMaxSummaryBytes));
    ::close(fd);
    if (read.error != 0 || read.over_limit) return std::nullopt;
    auto value = json::parse(read.bytes, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool document_summary_is_usable(const json& value) {
    if (!value.is_object() || value.contains("timelineFile")) return false;
    if (value.contains("klavoraFormat")) {
        if (!plain_integer_in(value["klavoraFormat"], 2, 6) || !value.contains("timelines")) return false;
    }
    if (value.contains("timelines")) {
        const auto& timelines = value["timelines"];
        if (!timelines.is_array() || timelines.empty()) return false;
        return std::all_of(timelines.begin(), timelines.end(), timeline_usable);
    }
    return timeline_usable(value);
}

std::optional<std::uint32_t> library_summary_count(const json& value) {
    if (!value.is_object()) return std::nullopt;
    if (!value.contains("entries") || value["entries"].is_null()) return 0u;
    const auto& entries = value["entries"];
    if (!entries.is_array()) return std::nullopt;
    std::set<std::string> ids;
    for (const auto& entry : entries) {
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) return std::nullopt;
        auto id = entry["id"].get<std::string>();
        if (id.empty() || !ids.insert(id).second) return std::nullopt;
    }
    if (entries.size() >= (1ull << 32)) return std::nullopt;
    return static_cast<std::uint32_t>(entries.size());
}

EditorProjectDetails read_project_details(const stdfs::path& package) {
    EditorProjectDetails details;
    auto stem = package.filename().empty() ? std::string() : package.stem().string();
    details.name = stem.empty() ? "Untitled Project" : utf8_lossy(stem);
    std::error_code error;
    if (!stdfs::is_directory(package, error)) return details;
    details.exists = true;

    auto poster = resolve(package, kPoster).value_or(package / kPoster.current);
    struct stat info {};
    if (::stat(poster.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxPosterBytes) {
        details.thumbnail_path = utf8_lossy(poster.string());
        details.thumbnail_modified_at_ms = mtime_ms(poster);
    }

    auto usable = [](const stdfs::path& file) {
        auto value = read_summary_json(file);
        return value && document_summary_is_usable(*value);
    };
    auto document = resolve_summary(package, kDocument, usable);
    details.modified_at_ms = mtime_ms(document);
    if (!details.modified_at_ms) details.modified_at_ms = mtime_ms(package);

    auto counted = [](const stdfs::path& file) {
        auto value = read_summary_json(file);
        return value && library_summary_count(*value).has_value();
    };
    auto library = resolve_summary(package, kLibrary, counted);
    if (auto value = read_summary_json(library))
        if (auto count = library_summary_count(*value)) details.media_count = count;
    if (!details.media_count) {
        stdfs::directory_iterator entries(package / "media", error);
        if (!error) {
            std::uint32_t count = 0;
            for (const auto& entry : entries) {
                auto name = entry.path().filename().string();
                std::error_code type_error;
                auto status = entry.symlink_status(type_error);
                if (!type_error && stdfs::is_regular_file(status) && !name.empty() && name.front() != '.') ++count;
            }
            details.media_count = count;
        }
    }
    return details;
}

std::vector<EditorLibraryProject> list_projects_in(const stdfs::path& folder) {
    std::vector<EditorLibraryProject> projects;
    std::error_code error;
    stdfs::directory_iterator entries(folder, error);
    if (error) return projects;
    for (auto it = entries; it != stdfs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const auto& path = it->path();
        auto name = path.filename().string();
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "klproject") continue;
        std::error_code type_error;
        if (!stdfs::is_directory(path, type_error)) continue;
        projects.push_back({utf8_lossy(path.string()), read_project_details(path)});
    }
    auto lower = [](const std::string& text) {
        std::string out = text;
        for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    std::stable_sort(projects.begin(), projects.end(), [&](const auto& a, const auto& b) {
        const auto& ta = a.details.modified_at_ms;
        const auto& tb = b.details.modified_at_ms;
        if (ta.has_value() != tb.has_value()) return ta.has_value();
        if (ta && *ta != *tb) return *ta > *tb;
        return lower(a.details.name) < lower(b.details.name);
    });
    return projects;
}

nlohmann::ordered_json EditorProjectDetails::to_json() const {
    auto or_null = [](const auto& value) { return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(); };
    return {{"exists", exists}, {"name", name}, {"thumbnailPath", or_null(thumbnail_path)},
            {"thumbnailModifiedAtMs", or_null(thumbnail_modified_at_ms)}, {"modifiedAtMs", or_null(modified_at_ms)},
            {"mediaCount", or_null(media_count)}};
}

nlohmann::ordered_json EditorLibraryProject::to_json() const {
    auto out = details.to_json();
    out.erase("exists");
    nlohmann::ordered_json ordered{{"path", path}};
    for (auto& [key, value] : out.items()) ordered[key] = value;
    return ordered;
}

}  // namespace klavora::editor
