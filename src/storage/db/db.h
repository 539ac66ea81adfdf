#pragma once
// The handle of chat.db. `Db` holds no state of its own: every operation borrows from the
// process-wide pools installed by `Db::open` (or from the bundle it was given, for tools and
// tests that open a file of their own). Operations are synchronous and throw AppError.

#include "src/storage/db/pool.h"
#include "src/storage/db/records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::db {

// The arguments of one appended message row.
struct AppendMessage {
    std::string id, chat_id, role, content;
    OptText first_message_mode, tool_results, provider_message_id;
    OptInt started_at, ended_at;
    bool is_partial = false;
    OptText turn_id;
    OptInt seq;
    OptText step_kind, title_prompt, initial_title;
};

struct UpsertChat {
    std::string id, title, mode;
    OptText model_id, effort;
    bool plan_mode = false, fast_mode = false, auto_mode = true;
    OptText codex_personality, claude_personality;
    std::string workspace_id;
    OptText agent_type, provider_session_id, acp_agent_id;
    std::optional<ChatOrigin> origin;
};

struct CreateWorkspace {
    std::string id, name, project_id, mode;
    OptText directory_name, branch;
    int tier = 255;  // 0..4, or 255 for "look it up"
    bool user_set_name = false;
    OptText intended_target_branch, mode_scope;
};

// Run-chat values of `set_scheduled_run_targets`.
struct RunChat {
    std::string chat_id, title, mode;
    OptText model_id, effort;
    bool plan_mode = false, fast_mode = false, auto_mode = true;
    OptText codex_personality, claude_personality;
    std::string workspace_id;
    OptText agent_type, provider_session_id, acp_agent_id;
};

struct OwnerIdentity {
    std::int64_t pid = 0, start_time = 0;
    std::string owner_id;
};

using LiveOwners = std::set<std::pair<std::int64_t, std::int64_t>>;

class Db {
public:
    // Operations reach the process-wide pools.
    Db() = default;
    // Operations reach the given pools.
    explicit Db(std::shared_ptr<PoolBundle> bundle) : bundle_(std::move(bundle)) {}

    // Opens chat.db of the application data folder once per process and installs its pools.
    static void open();
    // The opening sequence on any file, returning the pools without installing them.
    static std::shared_ptr<PoolBundle> open_file(const std::filesystem::path& file);

    PooledConn write() const;
    PooledConn read() const;

    // Projects.
    Project find_project(std::string_view id) const;
    std::vector<Project> list_projects() const;
    static void insert_project_with_tx(sqlite::Conn& tx, const NewProject& project, bool automatic_title);
    void create_project_with_automatic_title(const NewProject& project, bool automatic_title) const;
    void rename_project(std::string_view id, std::string_view name) const;
    void reorder_projects(const std::vector<std::string>& ids) const;
    void set_project_icon(std::string_view id, const OptText& icon) const;
    void set_project_icon_if_absent(std::string_view id, std::string_view icon) const;
    void set_project_mode_scope(std::string_view id, std::string_view scope) const;
    void set_project_setup_script(std::string_view id, const OptText& script) const;
    void set_project_run_script(std::string_view id, const OptText& script) const;
    void set_project_default_branch(std::string_view id, std::string_view branch) const;
    void set_scratch_project_remote(std::string_view id, std::string_view remote_url, std::string_view default_branch,
                                    const OptText& github_owner, const OptText& github_name) const;
    void delete_project(std::string_view id) const;
    static void delete_project_rows(sqlite::Conn& tx, std::string_view id);
    bool bind_automatic_project_title(std::string_view project_id, std::string_view workspace_id,
                                      std::string_view chat_id) const;
    std::optional<TitleTarget> automatic_project_title_target(std::string_view chat_id) const;

    // City visits.
    std::vector<CityVisit> list_city_visits() const;
    std::vector<std::string> list_city_visit_directory_names() const;
    static void detach_project_city_visits(sqlite::Conn& tx, std::string_view project_id);
    static void detach_workspace_city_visit(sqlite::Conn& tx, std::string_view workspace_id);

    // Review comments and pull-request feedback.
    void add_review_comment(const ReviewComment& comment) const;
    std::vector<ReviewComment> list_review_comments(std::string_view workspace_id) const;
    void update_review_comment(std::string_view id, std::string_view body) const;
    void delete_review_comment(std::string_view id) const;
    void mark_review_comments_sent(const std::vector<std::string>& ids) const;
    void reconcile_github_pr_feedback(std::string_view workspace_id, std::string_view pr_node_id,
                                      const std::vector<GithubPrFeedbackRecord>& records) const;
    std::vector<GithubPrFeedbackRecord> list_github_pr_feedback(std::string_view workspace_id,
                                                                std::string_view pr_node_id) const;

    // Workspaces.
    Workspace find_workspace(std::string_view id) const;
    std::vector<Workspace> list_workspaces(const OptText& project_id) const;
    OptText chat_workspace_id(std::string_view chat_id) const;
    void create_workspace(const CreateWorkspace& args) const;
    void delete_workspace(std::string_view id) const;
    void archive_workspace(std::string_view id, const OptText& commit, const OptText& branch,
                           const OptText& worktree_path, const OptText& context_path) const;
    void unarchive_workspace(std::string_view id) const;
    void rename_workspace(std::string_view id, std::string_view name, bool user_set) const;
    bool rename_workspace_if_auto(std::string_view id, std::string_view name) const;
    bool lock_workspace_name(std::string_view id) const;
    void set_workspace_naming(std::string_view id, std::string_view directory_name, const OptText& branch,
                              const OptText& placeholder, bool user_set_name, bool only_if_unnamed) const;
    void mark_user_set_branch_name(std::string_view id) const;
    void set_workspace_branch(std::string_view id, std::string_view branch) const;
    void set_workspace_branch_after_continue(std::string_view id, std::string_view branch) const;
    void set_workspace_target_branch(std::string_view id, const OptText& branch) const;
    void set_workspace_pr_metadata(std::string_view id, const OptText& title, const OptText& description) const;
    void set_workspace_state(std::string_view id, std::string_view state) const;
    void set_workspace_manual_status(std::string_view id, const OptText& status) const;
    bool update_workspace_derived_status(std::string_view id, std::string_view status) const;
    void set_workspace_active_chat(std::string_view id, const OptText& chat_id) const;
    void set_workspace_mode_scope(std::string_view id, const OptText& scope) const;
    static void propagate_workspace_mode(sqlite::Conn& conn, std::string_view id, std::string_view mode);
    void reorder_workspaces(std::string_view project_id, const std::vector<std::string>& ids) const;
    void reorder_pinned_workspaces(const std::vector<std::string>& ids) const;

    // Workspace links and editor-project links.
    void add_workspace_link(std::string_view id, std::string_view other) const;
    void remove_workspace_link(std::string_view id, std::string_view other) const;
    void add_directory_link(std::string_view id, std::string_view path) const;
    void remove_directory_link(std::string_view id, std::string_view path) const;
    static void prune_workspace_link_refs(sqlite::Conn& tx, std::string_view removed_id);
    std::optional<ChatEditorLink> chat_editor_link(std::string_view chat_id) const;
    // The chat's own workspace wins; `workspace_id` is used only when the chat does not exist.
    ChatEditorProjectLinkUpdate set_chat_editor_project_path(std::string_view chat_id, const OptText& workspace_id,
                                                             const OptText& path) const;

    // Activity.
    ActivityMessageRollup activity_message_rollup(std::string_view range, std::string_view source) const;
    bool has_activity_messages() const;
    OptInt latest_chat_activity_ms(std::string_view chat_id) const;

    // Chats.
    std::vector<Chat> list_chats(const OptText& workspace_id) const;
    std::optional<Chat> get_chat(std::string_view chat_id) const;
    std::vector<ChatMetadata> list_chat_metadata(const OptText& chat_id) const;
    std::vector<UnreadChat> list_unread_chats() const;
    void upsert_chat(const UpsertChat& chat) const;
    void rename_chat(std::string_view chat_id, std::string_view title) const;
    OptText rename_generated_chat(std::string_view chat_id, std::string_view generated,
                                  std::string_view expected) const;
    void delete_chat(std::string_view chat_id) const;
    static void delete_chat_in_tx(sqlite::Conn& tx, std::string_view chat_id);
    bool delete_chat_if_empty_shell(std::string_view chat_id) const;
    void set_chat_draft(std::string_view chat_id, std::string_view draft) const;
    void set_chat_unread(std::string_view chat_id, std::uint32_t count) const;
    void set_chat_run_status(std::string_view chat_id, std::string_view status) const;
    void set_chat_context_usage(std::string_view chat_id, const OptInt& tokens, const std::optional<double>& percent) const;
    void set_chat_codex_goal(std::string_view chat_id, const OptText& objective, const OptText& status) const;
    void set_provider_session_id(std::string_view chat_id, std::string_view session_id) const;
    void clear_provider_session_id(std::string_view chat_id) const;
    void clear_resume_session_at(std::string_view chat_id) const;

    // Messages and turns.
    std::vector<StoredMessage> load_chat(std::string_view chat_id) const;
    std::vector<StoredMessage> load_chat_assistant_turns(std::string_view chat_id,
                                                         const std::vector<std::string>& turn_ids) const;
    static void append_message_with_conn(sqlite::Conn& conn, const AppendMessage& message);
    void append_message(const AppendMessage& message) const;
    void delete_turn(std::string_view chat_id, std::string_view turn_id) const;
    void delete_turn_steps_from(std::string_view chat_id, std::string_view turn_id, std::int64_t seq) const;
    void delete_turn_tool_results(std::string_view chat_id, std::string_view turn_id,
                                  const std::vector<std::string>& tool_use_ids) const;
    void set_message_rating(std::string_view chat_id, std::string_view message_id, const OptText& rating) const;
    void set_message_metrics(std::string_view message_id, const std::optional<double>& cost_usd, const OptInt& input,
                             const OptInt& output, const OptInt& cache_read, const OptInt& cache_creation,
                             const OptInt& duration_ms, const OptText& cost_status,
                             const OptText& cost_pricing_version) const;
    void set_provider_message_id(std::string_view message_id, std::string_view provider_message_id) const;
    void mark_system_instruction_pending(std::string_view chat_id) const;
    void mark_system_instruction_consumed(std::string_view chat_id) const;
    std::string chat_transcript_preview(std::string_view chat_id) const;

    // Chat queue.
    std::vector<QueuedMessage> load_chat_queue(std::string_view chat_id) const;
    void replace_chat_queue(std::string_view chat_id, const std::vector<QueuedMessageForSave>& items) const;
    void set_chat_queue_paused(std::string_view chat_id, bool paused) const;
    bool clear_queue_hold(std::string_view chat_id, std::string_view queue_id) const;
    bool restore_queue_hold(std::string_view chat_id, std::string_view queue_id) const;
    HeldQueueCleanup delete_held_queue_rows(std::string_view chat_id, const std::vector<std::string>& ids) const;

    // Remote control and start-up tasks.
    void set_remote_control(std::string_view chat_id, bool enabled, const OptText& name) const;
    std::vector<RemoteControlChat> list_remote_control_enabled() const;
    ChatRemoteSyncBaseline chat_remote_sync_baseline(std::string_view chat_id) const;
    ChatStartupTasksResult run_chat_startup_tasks() const;

    // Scheduled tasks.
    std::vector<ScheduledTask> list_scheduled_tasks() const;
    std::vector<ScheduledTask> list_due_scheduled_tasks(std::int64_t now_ms) const;
    std::optional<ScheduledTask> find_scheduled_task(std::string_view id) const;
    void insert_scheduled_task(const ScheduledTask& task) const;
    void update_scheduled_task(const ScheduledTask& task, std::optional<bool> computer_use) const;
    void delete_scheduled_task(std::string_view id) const;
    void set_scheduled_task_enabled(std::string_view id, bool enabled) const;
    void set_scheduled_task_reused_workspace(std::string_view id, std::string_view workspace_id) const;
    void upsert_scheduled_skip(std::string_view run_id, std::string_view task_id, std::string_view trigger_kind,
                               std::int64_t started_at, const OptText& reason) const;
    void pause_scheduled_task_with_skip(std::string_view run_id, std::string_view task_id,
                                        std::string_view trigger_kind, std::int64_t started_at,
                                        const OptText& reason) const;
    bool advance_scheduled_task_if_expected(std::string_view id, const OptInt& next_run_at, std::int64_t last_run_at,
                                            bool keep_enabled, const OptInt& expected_next_run_at,
                                            std::string_view expected_kind, const OptText& expected_cron,
                                            const OptText& expected_timezone) const;
    std::optional<ScheduledTask> record_scheduled_task_result(std::string_view id, std::string_view status,
                                                              std::int64_t failure_threshold,
                                                              std::int64_t now_ms) const;

    // Scheduled runs.
    bool insert_scheduled_run(const ScheduledTaskRun& run, std::string_view claim_token, const OwnerIdentity& owner) const;
    bool set_scheduled_run_targets(std::string_view run_id, std::string_view claim_token, const RunChat& chat) const;
    bool set_scheduled_run_turn(std::string_view run_id, std::string_view claim_token, std::string_view turn_id) const;
    bool finish_scheduled_run(std::string_view run_id, std::string_view claim_token, std::string_view status,
                              const OptText& error, const OptText& skip_reason, std::int64_t finished_at) const;
    bool delete_scheduled_run(std::string_view run_id, std::string_view claim_token) const;
    bool reclaim_targetless_scheduled_run(const ScheduledTaskRun& run, std::string_view claim_token,
                                          const OwnerIdentity& owner) const;
    bool release_stale_targetless_scheduled_run(std::string_view run_id) const;
    std::int64_t interrupt_running_scheduled_runs(std::int64_t finished_at, const OwnerIdentity& self,
                                                  const std::function<LiveOwners()>& live_owners) const;
    std::vector<ScheduledTaskRun> list_scheduled_runs(std::string_view task_id, std::int64_t limit,
                                                      const OptInt& cursor_started_at, const OptText& cursor_id) const;
    std::vector<ScheduledTaskRun> list_recent_scheduled_runs(std::int64_t limit) const;
    std::vector<ScheduledTaskUnreadCount> scheduled_run_unread_counts() const;
    ScheduledRunSeenResult mark_scheduled_run_seen(std::string_view run_id, std::int64_t seen_at) const;
    std::optional<ScheduledTaskRun> mark_scheduled_run_seen_by_chat(std::string_view chat_id, std::int64_t seen_at) const;
    std::vector<std::string> mark_scheduled_task_runs_seen(std::string_view task_id, std::int64_t seen_at) const;
    bool scheduled_run_target_exists(std::string_view run_id) const;
    bool scheduled_run_crossed_target_boundary(std::string_view run_id) const;
    OptText latest_settled_scheduled_run_chat(std::string_view task_id) const;
    std::vector<ScheduledRunTabCandidate> scheduled_run_tab_history_candidates(std::int64_t limit,
                                                                               const OptInt& cursor_started_at,
                                                                               const OptText& cursor_id) const;
    std::vector<std::string> scheduled_run_workspace_ids() const;
    std::vector<std::string> scheduled_task_run_workspace_ids(std::string_view task_id) const;
    std::vector<std::string> scheduled_run_archive_candidates(std::int64_t limit) const;
    bool scheduled_reuse_pin_reclaimable(std::string_view workspace_id) const;

    // Setup runs.
    std::optional<SetupRun> find_setup_run(std::string_view workspace_id) const;
    void setup_run_start(std::string_view workspace_id, std::string_view project_id, std::string_view command,
                         std::string_view run_id) const;
    bool setup_run_finish(std::string_view workspace_id, std::string_view status, const OptInt& exit_code,
                          std::string_view output, std::string_view run_id) const;
    void setup_run_release_workspace(std::string_view workspace_id, std::string_view run_id) const;
    void setup_run_release_unstarted_workspace(std::string_view workspace_id) const;
    void delete_setup_run(std::string_view workspace_id) const;

private:
    std::shared_ptr<PoolBundle> bundle_;
};

// Free functions of the module, on a connection the caller holds.
Workspace find_workspace_with_conn(sqlite::Conn& conn, std::string_view id);
std::vector<Workspace> list_workspaces_with_conn(sqlite::Conn& conn, const OptText& project_id);
std::vector<std::string> scheduled_run_workspace_ids_with_conn(sqlite::Conn& conn);
std::vector<OwnerCandidate> scheduled_run_owner_candidates(sqlite::Conn& conn);
std::int64_t interrupt_captured_running_scheduled_runs(sqlite::Conn& conn, std::int64_t finished_at,
                                                       std::vector<OwnerCandidate> candidates,
                                                       const LiveOwners& live, const OwnerIdentity& self);
std::vector<GithubPrFeedbackRecord> list_github_pr_feedback_from_conn(sqlite::Conn& conn, std::string_view workspace_id,
                                                                      std::string_view pr_node_id);
OptText rename_generated_chat_in_tx(sqlite::Conn& tx, std::string_view chat_id, std::string_view generated,
                                    std::string_view expected);
ScheduledTask row_to_scheduled_task(const sqlite::Stmt& row);
ScheduledTaskRun row_to_scheduled_run(const sqlite::Stmt& row);
StoredMessage stored_message_from_row(const sqlite::Stmt& row);
std::filesystem::path project_path_for_slug(std::string_view slug);

// The chats that were still working or cancelling when this process first opened the file;
// empty optional until the migrations have run.
std::optional<std::vector<std::string>> startup_interrupted_chat_ids();

}  // namespace klavora::db
