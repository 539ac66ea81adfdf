#include "src/workspaces/worktree/config_source.h"

#include "src/storage/db/db.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/worktree/util.h"

#include <mutex>

namespace klavora::worktree {
namespace {

// Before the application installs its resolver: the settings table alone, by the configuration's rule.
GitSettings default_resolve(const std::filesystem::path&, const std::optional<std::string>&) {
    config::ResolvedConfig cfg;
    config::apply_settings(cfg, db::Db());
    GitSettings s;
    s.branch_prefix_type = cfg.branch_prefix_type;
    s.branch_prefix = cfg.branch_prefix;
    s.worktree_push_auto_setup_remote = cfg.worktree_push_auto_setup_remote;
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
