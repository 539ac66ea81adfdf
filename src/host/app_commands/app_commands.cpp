#include "src/host/app_commands/app_commands.h"

#include "src/host/app_commands/composition.h"

#include "platform/process/process.h"
#include "src/agents/agent_binaries/register.h"
#include "src/agents/agent_config_sync/register.h"
#include "src/agents/agents_scan/register.h"
#include "src/agents/codex_reset/codex_reset.h"
#include "src/agents/klavora_cli/klavora_cli.h"
#include "src/agents/grok_provider/register.h"
#include "src/agents/providers/register.h"
#include "src/storage/keychain/keychain.h"
#include "src/ui_commands/branch_commands/register.h"
#include "src/ui_commands/chat_commands/register.h"
#include "src/ui_commands/checkpoint_commands/register.h"
#include "src/ui_commands/clipboard_commands/register.h"
#include "src/ui_commands/config_commands/register.h"
#include "src/host/app_config/app_config.h"
#include "src/host/dispatch/commands.h"
#include "src/ui_commands/fs_commands/register.h"
#include "src/ui_commands/git_commands/register.h"
#include "src/ui_commands/git_commands/actions_register.h"
#include "src/desktop/browser_pairing/browser_pairing.h"
#include "src/desktop/computer_use/register.h"
#include "src/desktop/computer_use_requests/computer_use_requests.h"
#include "src/desktop/device_permissions/device_permissions.h"
#include "src/desktop/dictation/dictation_lease.h"
#include "src/desktop/dictation/recordings.h"
#include "src/desktop/recording_command/recording_command.h"
#include "src/desktop/editor_link/commands.h"
#include "src/desktop/notifications/register.h"
#include "src/desktop/privacy_permissions/permissions.h"
#include "src/desktop/process_resources/resources.h"
#include "src/ui_commands/review_commands/register.h"
#include "src/ui_commands/scheduled_commands/register.h"
#include "src/workspaces/setup_runner/register.h"
#include "src/agents/subagent_transcript/commands.h"
#include "src/agents/workspace_bridge/workspace_bridge.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/register.h"
#include "src/workspaces/worktree_archive/register.h"
#include "src/workspaces/pty/register.h"
#include "src/workspaces/file_search/register.h"
#include "src/ui_commands/code_editors/code_editors.h"
#include "src/desktop/file_drag/file_drag.h"
#include "src/workspaces/fs_watch/register.h"
#include "src/workspaces/shell_env/shell_env.h"

#include <string>
#include <string_view>

namespace klavora::app_commands {
namespace {

using dispatch::Call;
using dispatch::CommandTable;
using dispatch::PoolJob;

// A pool job's failure text: the handler's fixed prefix before "{}".
std::string join_prefix(std::string_view message_template) {
    return std::string(message_template.substr(0, message_template.find("{}")));
}

void add_subagent_transcript_commands(CommandTable& t, std::shared_ptr<const subagent_transcript::Sources> sources) {
    namespace st = subagent_transcript;
    t.add_task_pool("codex_subagent_locate", join_prefix(st::kCodexLocateTaskFailed), [sources](Call& c) -> PoolJob {
        return [sources, thread_id = c.arg<std::string>("threadId")] {
            return st::codex_subagent_locate(*sources, thread_id);
        };
    });
    t.add_task_pool("subagent_locate", join_prefix(st::kLocateTaskFailed), [sources](Call& c) -> PoolJob {
        auto cwd = c.arg<std::string>("cwd");
        auto session_id = c.arg<std::optional<std::string>>("sessionId");
        auto tool_use_id = c.arg<std::optional<std::string>>("toolUseId");
        auto agent_id = c.arg<std::optional<std::string>>("agentId");
        auto shallow = c.arg<std::optional<bool>>("shallow");
        return [=] { return st::subagent_locate(*sources, cwd, session_id, tool_use_id, agent_id, shallow); };
    });
    t.add_task_pool("subagent_list", join_prefix(st::kListTaskFailed), [sources](Call& c) -> PoolJob {
        auto cwd = c.arg<std::string>("cwd");
        auto session_id = c.arg<std::string>("sessionId");
        return [=] { return st::subagent_list(*sources, cwd, session_id); };
    });
    t.add_task_pool("subagent_read", join_prefix(st::kReadTaskFailed), [sources](Call& c) -> PoolJob {
        auto path = c.arg<std::string>("path");
        auto from_offset = c.arg<std::uint64_t>("fromOffset");
        auto from_seq = c.arg<std::uint32_t>("fromSeq");
        auto max_output_bytes = c.arg<std::optional<std::uint32_t>>("maxOutputBytes");
        auto model_start_ordinal = c.arg<std::optional<std::uint64_t>>("modelStartOrdinal");
        return [=] {
            return st::subagent_read(*sources, path, from_offset, from_seq, max_output_bytes, model_start_ordinal);
        };
    });
    t.add_task_pool("subagent_expand", join_prefix(st::kExpandTaskFailed), [sources](Call& c) -> PoolJob {
        auto path = c.arg<std::string>("path");
        auto offset = c.arg<std::uint64_t>("offset");
        auto block_index = c.arg<std::uint32_t>("blockIndex");
        return [=] { return st::subagent_expand(*sources, path, offset, block_index); };
    });
}

}  // namespace

std::shared_ptr<const CommandTable> application_commands() {
    auto table = std::make_shared<CommandTable>();
    dispatch::add_core_commands(*table);
    add_subagent_transcript_commands(*table,
                                     std::make_shared<const subagent_transcript::Sources>(subagent_transcript_sources()));
    chat_commands::add_commands(*table, github_account());
    workspace_bridge::add_agent_commands(*table);
    scheduled_commands::add_commands(*table);
    review_commands::add_commands(*table);
    fs_commands::add_commands(*table);
    pty::add_commands(*table);
    file_search::add_commands(*table);
    code_editors::add_commands(*table);
    file_drag::add_commands(*table);
    fs_watch::add_commands(*table);
    worktree::add_commands(*table, github_account());
    worktree_archive::add_commands(
        *table, db::Db(), {{}, shell_env::setup_script_env, {}, worktree_archive::kArchiveScriptLimit, github_account()});
    config_commands::add_commands(*table);
    setup_runner::add_commands(*table, db::Db(), {shell_env::setup_script_env, {}, {}});
    notifications::add_commands(*table, {std::string(app_config::kProductName), nullptr, db::Db()});
    clipboard_commands::add_commands(*table);
    device_permissions::add_commands(*table);
    dictation::add_commands(*table);
    dictation_recordings::add_commands(*table);
    computer_use::add_commands(*table);
    recording_command::add_commands(*table);
    computer_use_request::add_commands(*table);
    computer_browser_pairing::add_commands(*table);
    agent_binaries::add_commands(*table, platform::process::resource_dir());
    keychain::add_commands(*table);
    providers::add_commands(*table, platform::process::resource_dir());
    grok_provider::add_commands(*table, platform::process::resource_dir());
    agent_config_sync::add_commands(*table);
    agents_scan::add_commands(*table);
    codex_reset::add_commands(*table);
    klavora_cli::add_commands(*table, platform::process::resource_dir());
    privacy_permissions::add_commands(*table);
    process_resources::add_commands(*table);
    branch_commands::add_commands(*table, {db::Db(), workspace_env_resolver(), github_account()});
    editor::add_commands(*table);
    const auto git_unavailable = [](const std::filesystem::path& path) { return worktree::git_unavailable_for_path(path); };
    checkpoint_commands::add_commands(*table, git_unavailable);
    const git_commands::Services git_services{git_unavailable,
                                              [](const std::string& worktree, const std::string& branch) {
                                                  return worktree::branch_is_owned_for_worktree(db::Db(), worktree, branch);
                                              },
                                              github_account()};
    git_commands::add_commands(*table, git_services);
    git_commands::add_action_commands(*table, git_commands::ActionServices{git_services, {}});
    return table;
}

}  // namespace klavora::app_commands
