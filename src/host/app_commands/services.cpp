#include "src/host/app_commands/services.h"

#include "src/host/app_commands/managed_state.h"

#include "src/ui_commands/branch_commands/branch_commands.h"
#include "src/base/logging/logging.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/desktop/computer_use/preferences.h"
#include "src/workspaces/config/include_files.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/workspace_env.h"
#include "src/workspaces/setup_runner/runner.h"
#include "src/workspaces/worktree/config_source.h"

namespace klavora::app_commands {

void install_services() {
    worktree::ConfigSource source;
    source.resolve = [](const std::filesystem::path& root, const std::optional<std::string>& project_id) {
        const auto resolved = config::resolve(root, project_id);
        worktree::GitSettings settings;
        settings.branch_prefix_type = resolved.branch_prefix_type;
        settings.branch_prefix = resolved.branch_prefix;
        settings.worktree_push_auto_setup_remote = resolved.worktree_push_auto_setup_remote;
        return settings;
    };
    source.copy_included_files = [](const std::filesystem::path& project, const std::filesystem::path& worktree) {
        const auto globs = config::resolve_include_globs(project);
        return static_cast<std::uint32_t>(config::copy_included_files(project, worktree, globs));
    };
    worktree::set_config_source(std::move(source));
    // The editor's command line for agents (the sidecar is handed <app data>/bin/klavora-editor),
    // and an editor of another version left by an older build is asked to quit.
    try {
        editor::stage_cli_launcher();
    } catch (const std::exception& error) {
        logging::debug("klavora::editor", std::string("editor CLI launcher stage skipped: ") + error.what());
    }
    editor::reap_incompatible_editor();
    branch_commands::set_env_resolver([](const std::filesystem::path& root, const std::filesystem::path& cwd) {
        return config::resolve_env_for_workspace(root, cwd, std::nullopt);
    });
}

void shutdown_services() { setup_runner::shutdown(); }

void cancel_login_on_shutdown(shell::ManagedState& state) {
    if (auto grok = state.try_get<grok_provider::GrokAuth>()) {
        try {
            grok->cancel();
        } catch (const std::exception&) {
            // Exit goes on.
        }
    }
}

std::shared_ptr<agent_turns::TurnServices> turn_services() {
    auto services = std::make_shared<agent_turns::TurnServices>();
    services->resolve_env = [](const std::string& root, const std::string& cwd) {
        return config::resolve_env_for_workspace(root, cwd, std::nullopt);
    };
    computer_use::install_into(*services);
    return services;
}

}  // namespace klavora::app_commands
