#include "src/desktop/privacy_permissions/permissions.h"

#include "src/base/error/error.h"

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <set>

namespace klavora::privacy_permissions {
namespace {

namespace stdfs = std::filesystem;
using dispatch::Call;
using dispatch::Json;

constexpr const char* kNoPanes = "Privacy settings panes are not available on this system.";

const std::map<std::string, std::string>& folders() {
    static const std::map<std::string, std::string> names = {{"desktop", "Desktop"}, {"documents", "Documents"}, {"downloads", "Downloads"}};
    return names;
}

stdfs::path home() {
    const char* value = std::getenv("HOME");
    if (value == nullptr) throw AppError::other("The home folder is unavailable.");
    return value;
}

}  // namespace

std::string folder_access(const std::error_code& listing_error) {
    if (!listing_error) return "allowed";
    return listing_error == std::errc::no_such_file_or_directory ? "missing" : "denied";
}

std::string access_of(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    return folder_access(ec);
}

void add_commands(dispatch::CommandTable& t) {
    t.add_task_pool("permissions_request_folders", "Folder access: ", [](Call&) -> dispatch::PoolJob {
        return []() -> Json {
            auto h = home();
            nlohmann::ordered_json out;
            for (const char* name : {"desktop", "documents", "downloads"}) out[name] = access_of(h / folders().at(name));
            return Json(out);
        };
    });
    t.add_task_pool("permissions_recheck_folders", "Folder access: ", [](Call& c) -> dispatch::PoolJob {
        return [names = c.arg<std::vector<std::string>>("folders")]() -> Json {
            auto h = home();
            Json out = Json::object();
            for (const auto& name : names)
                if (auto it = folders().find(name); it != folders().end()) out[name] = access_of(h / it->second);
            return out;
        };
    });
    t.add_task_pool("permissions_open_privacy_pane", "System Settings: ", [](Call& c) -> dispatch::PoolJob {
        return [pane = c.arg<std::string>("pane")]() -> Json {
            static const std::set<std::string> panes = {"files", "camera", "microphone", "accessibility", "screen_recording"};
            if (!panes.count(pane)) throw AppError::other(fmt::format("Unknown privacy pane: {}", pane));
            throw AppError::other(kNoPanes);
        };
    });
    t.add_inline("permissions_open_microphone_settings", [](Call&) -> Json { throw AppError::other(kNoPanes); });
}

}  // namespace klavora::privacy_permissions
