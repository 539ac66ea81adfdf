#include "src/host/app_commands/composition.h"

#include "src/agents/agent_reads/turns.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/storage/transcript_index/index_store.h"

#include "src/ui_commands/branch_commands/branch_commands.h"
#include "src/base/logging/logging.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/desktop/computer_use/preferences.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/workspace_env.h"
#include "src/workspaces/setup_runner/runner.h"
#include "src/agents/providers/status.h"
#include "src/agents/subagent_transcript/location.h"
#include "src/workspaces/shell_env/shell_env.h"
#include "src/storage/app_home/app_home.h"
#include "src/storage/db/db.h"

#include <nlohmann/json.hpp>

namespace klavora::app_commands {

subagent_transcript::Sources subagent_transcript_sources() {
    subagent_transcript::Sources sources;
    sources.login_env = [] { return shell_env::cached_env(); };
    sources.list_projects = [] {
        std::vector<subagent_transcript::ProjectRecord> out;
        for (const auto& p : db::Db().projects().list_projects()) out.push_back({p.id, p.slug, p.path, p.source});
        return out;
    };
    sources.list_workspaces = [] {
        std::vector<subagent_transcript::WorkspaceRecord> out;
        for (const auto& w : db::Db().workspaces().list_workspaces(std::nullopt))
            out.push_back({w.project_id, w.archive_worktree_path, w.directory_name});
        return out;
    };
    sources.resolve_env = [](const std::filesystem::path& root, const std::filesystem::path& folder) {
        return config::resolve_env_for_workspace(root, folder, std::nullopt);
    };
    return sources;
}

branch_commands::EnvResolver workspace_env_resolver() {
    return [](const std::filesystem::path& root, const std::filesystem::path& cwd) {
        return config::resolve_env_for_workspace(root, cwd, std::nullopt);
    };
}

void open_stores() {
    try {
        transcript_index::open(agent_reads::transcript_sources(db::Db()));
    } catch (const std::exception& e) {
        logging::warn("klavora::startup", std::string("transcript index unavailable: ") + e.what());
    }
}

worktree::AccountLookup github_account() {
    return [] { return providers::github_login_blocking(std::nullopt); };
}

void install_services() {
    // The editor's command line for agents (the sidecar is handed <app data>/bin/klavora-editor),
    // and an editor of another version left by an older build is asked to quit.
    try {
        editor::stage_cli_launcher();
    } catch (const std::exception& error) {
        logging::debug("klavora::editor", std::string("editor CLI launcher stage skipped: ") + error.what());
    }
    editor::reap_incompatible_editor();
}

void wire_sidecar(dispatch::Host& host) {
    workspace_bridge::wire_sidecar(host, [&host](sidecar::SidecarServices& s) { wire_computer_use(host, s); });
}

void shutdown_services() { setup_runner::shutdown(); }

void cancel_login_on_shutdown(dispatch::ManagedState& state) {
    if (auto grok = state.try_get<grok_provider::GrokAuth>()) {
        try {
            grok->cancel();
        } catch (const std::exception&) {
            // Exit goes on.
        }
    }
}

std::shared_ptr<agent_turns::TurnServices> turn_services(const computer_use::Stores& computer_use) {
    auto services = std::make_shared<agent_turns::TurnServices>();
    services->resolve_env = [](const std::string& root, const std::string& cwd) {
        return config::resolve_env_for_workspace(root, cwd, std::nullopt);
    };
    computer_use::install_into(*services, computer_use);
    return services;
}

pty::Services pty_services() {
    pty::Services s;
    s.routing_vars = [](const std::string& workspace_id, const std::string& cwd, const std::string& root) {
        setup_runner::RoutingInput input{workspace_id, cwd, root, "", std::nullopt};
        try {
            db::Db db;
            auto workspace = db.workspaces().find_workspace(workspace_id);
            input.workspace_name = workspace.name;
            input.default_branch = db.projects().find_project(workspace.project_id).default_branch;
        } catch (const std::exception&) {
            // A workspace the database no longer knows still gets its paths.
        }
        return setup_runner::routing_vars(input);
    };
    s.config_env = [](const std::string& root, const std::string& cwd) {
        return config::resolve_env_for_workspace(root, cwd, std::nullopt);
    };
    s.managed_path_prefix = []() -> std::optional<std::string> {
        try {
            return (app_home::app_data() / "bin").string();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    return s;
}

void connect_terminal_output(workspace_bridge::BridgeServices& bridge, std::weak_ptr<pty::PtyManager> terminals) {
    bridge.terminal_output = [terminals](const std::string& workspace_id, const std::optional<std::string>& source,
                                         std::uint64_t lines) -> workspace_bridge::Json {
        auto manager = terminals.lock();
        if (!manager) return pty::TerminalOutput::empty_with_error("terminals are shut down");
        return manager->terminal_output(workspace_id, source, lines);
    };
}

}  // namespace klavora::app_commands
