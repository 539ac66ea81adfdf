#include "src/agents/agent_binaries/markers.h"

#include "src/agents/agent_binaries/history.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace klavora::agent_binaries {
namespace {

namespace stdfs = std::filesystem;

// Regular files below `folder`; links are skipped and unreadable entries left out. Depth-limited so a
// pathological tree cannot recurse without end.
void walk_collect(const stdfs::path& vendor, const stdfs::path& folder, std::map<std::string, Fingerprint>& files, int depth) {
    if (depth > 64) return;
    std::error_code ec;
    for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        struct stat st{};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            auto relative = it->path().lexically_relative(vendor);
            auto key = relative.empty() || relative.native().starts_with("..") ? it->path().string() : relative.string();
            std::uint64_t ms = st.st_mtim.tv_sec < 0 ? 0
                                                      : static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                                                            static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
            files[key] = {static_cast<std::uint64_t>(st.st_size), ms};
        } else if (S_ISDIR(st.st_mode)) {
            walk_collect(vendor, it->path(), files, depth + 1);
        }
    }
}

}  // namespace

MarkersFile write_for_resources(const stdfs::path& app_data, const stdfs::path& resource_dir) {
    MarkersFile markers;
    auto vendor = resource_dir / "sidecar" / "vendor";
    std::error_code ec;
    if (stdfs::exists(vendor, ec)) walk_collect(vendor, vendor, markers.files, 0);
    markers.generated_at = std::to_string(now_unix_ms() / 1000);
    markers.app_version = package_version();
    nlohmann::ordered_json doc;
    doc["generated_at"] = markers.generated_at;
    doc["app_version"] = markers.app_version;
    doc["files"] = nlohmann::ordered_json::object();
    for (const auto& [path, fp] : markers.files) doc["files"][path] = {{"size", fp.size}, {"modified_ms", fp.modified_ms}};
    std::string text;
    try {
        text = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("serialize markers: {}", e.what()));
    }
    auto target = app_data / ".bin-source-markers.json";
    auto temp = app_data / ".bin-source-markers.json.tmp";
    try {
        write_and_rename(temp, target, text);
    } catch (const AppError& e) {
        throw AppError::other(fmt::format("write markers {}: {}", target.string(), e.text()));
    }
    return markers;
}

}  // namespace klavora::agent_binaries
