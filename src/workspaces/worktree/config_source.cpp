#include "src/workspaces/worktree/config_source.h"

#include "src/storage/db/db.h"
#include "src/storage/settings/settings.h"
#include "src/workspaces/worktree/util.h"
#include "src/base/text/utf8.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace klavora::worktree {
namespace {

std::optional<std::string> json_string_setting(sqlite::Conn& conn, std::string_view key) {
    auto raw = settings::get(conn, key);
    if (!raw) return std::nullopt;
    auto j = nlohmann::json::parse(*raw, nullptr, false);
    if (!j.is_string()) return std::nullopt;
    return j.get<std::string>();
}

// The settings-table part of the configuration; layer files are the configuration module's.
GitSettings default_resolve(const std::filesystem::path&, const std::optional<std::string>&) {
    GitSettings s;
    try {
        auto conn = db::Db().write();
        if (auto type = json_string_setting(*conn, "branch_prefix_type"); type && !utf8::trim(*type).empty())
            s.branch_prefix_type = *type;
        if (auto custom = json_string_setting(*conn, "branch_prefix_custom"))
            s.branch_prefix = utf8::trim(*custom).empty() ? std::nullopt : custom;
    } catch (const std::exception&) {
    }
    return s;
}

std::mutex g_mutex;
ConfigSource g_source;

ConfigSource current() {
    std::lock_guard lock(g_mutex);
    return g_source;
}

}  // namespace

void set_config_source(ConfigSource source) {
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

GitSettings resolve_git_settings(const std::filesystem::path& root, const std::optional<std::string>& project_id) {
    auto s = current();
    return s.resolve ? s.resolve(root, project_id) : default_resolve(root, project_id);
}

std::optional<std::string> github_account() {
    auto s = current();
    return s.github_account ? s.github_account() : std::nullopt;
}

std::uint32_t copy_configured_included_files(const std::filesystem::path& project, const std::filesystem::path& worktree) {
    auto s = current();
    return s.copy_included_files ? s.copy_included_files(project, worktree) : 0;
}

}  // namespace klavora::worktree
