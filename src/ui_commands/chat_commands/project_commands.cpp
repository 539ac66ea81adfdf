#include "src/ui_commands/chat_commands/project_commands.h"

#include "src/storage/app_home/app_home.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/ui_commands/chat_commands/project_rules.h"
#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/git_names/branch_name.h"
#include "src/workspaces/worktree/removal.h"
#include "src/workspaces/worktree/start_point.h"
#include "src/base/uuid/uuid.h"

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "src/base/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace klavora::chat_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::chat_commands";
constexpr std::uintmax_t kMaxIconBytes = 8388608;

std::optional<std::string> text_or_none(std::string_view s) {
    auto t = text::trim_ascii(s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::optional<std::string> icon_of(const db::Db& db, std::string_view id) {
    try {
        return db.projects().find_project(id).icon;
    } catch (const AppError&) {
        return std::nullopt;
    }
}

std::optional<std::string> image_kind(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
    return std::nullopt;
}

std::string store_icon_bytes(std::string_view bytes, std::string_view ext) {
    stdfs::path dir;
    try {
        dir = app_home::project_icons_dir();
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
    auto file = dir / fmt::format("{}.{}", uuid::v4(), ext);
    try {
        platform::fs::atomic_write(file, bytes);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("write icon {}: {}", file.string(), e.what()));
    }
    return file.string();
}

void remove_tree_quietly(const stdfs::path& p) {
    std::error_code ec;
    stdfs::remove_all(p, ec);
}

bool plain_segment(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

void archive_context(const db::Project& p) {
    auto context = stdfs::path(p.path) / ".context";
    std::error_code ec;
    if (!stdfs::exists(context, ec) || !plain_segment(p.slug)) return;
    try {
        auto root = app_home::user_data() / "archived-contexts";
        stdfs::create_directories(root);
        auto target = root / p.slug;
        if (stdfs::exists(stdfs::symlink_status(target))) {
            auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
            target = root / fmt::format("{}-{}", p.slug, secs);
        }
        platform::fs::rename_noreplace(context, target);
        logging::info(kLogTarget, fmt::format("archived .context for project {}", p.slug));
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("archive .context for {}: {}", p.slug, e.what()));
    }
}

void remove_project_files(const db::Project& p) {
    try {
        auto slug_folder = db::project_path_for_slug(p.slug);
        bool own_folder = (p.source == "folder" || p.source == "local_git") && same_path(slug_folder.string(), p.path);
        if (plain_segment(p.slug) && !own_folder) remove_tree_quietly(slug_folder);
        if (p.source == "github") {
            auto repos = app_home::user_data() / "repos";
            if (stdfs::path(p.path) != repos && platform::fs::is_within(repos, p.path)) remove_tree_quietly(p.path);
        }
    } catch (const std::exception&) {
        // The project is deleted; folders left behind are only disk space.
    }
}

}  // namespace

std::optional<std::string> stored_scratch_project_id(const db::Db& db) {
    try {
        auto conn = db.read();
        auto value = sqlite::first(*conn, "read scheduled project id",
                                       "SELECT value FROM settings WHERE key = 'scheduled_scratch_project_id'",
                                       sqlite::col_text);
        if (!value) return std::nullopt;
        auto j = nlohmann::json::parse(*value);
        if (j.is_string()) return j.get<std::string>();
    } catch (const std::exception&) {
        // No readable setting: there is no scheduled-tasks project.
    }
    return std::nullopt;
}

db::Project project_create(const db::Db& db, const CreateProjectArgs& args) {
    auto name = text::trim_ascii(args.name);
    if (name.empty()) throw AppError::other("project name is empty");
    if (is_reserved_project_name(name)) throw AppError::other(reserved_name_error(name));
    auto project = prepare_scratch_project(db, name, args.app_mode);
    db.projects().create_project_with_automatic_title(new_project_of(project), args.auto_name_from_chat);
    return project;
}

void project_rename(const db::Db& db, std::string_view id, std::string_view raw_name) {
    auto name = text::trim_ascii(raw_name);
    if (auto refusal = rename_refusal(id, name, stored_scratch_project_id(db))) throw AppError::other(*refusal);
    if (is_reserved_project_name(name)) {
        auto p = db.projects().find_project(id);
        if (!may_retain_reserved_project_name(name, p.name, p.source, p.path))
            throw AppError::other(reserved_name_error(name));
    }
    db.projects().rename_project(id, name);
}

void project_delete(const db::Db& db, std::string_view id) {
    std::optional<db::Project> project;
    try {
        project = db.projects().find_project(id);
    } catch (const AppError&) {
        // An unknown project has nothing to clean up.
    }
    if (project) {
        prune_cached_icon(project->icon);
        try {
            auto workspaces = db.workspaces().list_workspaces(project->id);
            for (const auto& w : workspaces) worktree::purge_parked_files(w.id);
            for (const auto& w : workspaces)
                if (w.state == "archived") worktree::purge_archived_for_workspace(db, w.id, project->path, w.archive_branch);
        } catch (const AppError&) {
            // The project is deleted; parked files left behind are only disk space.
        }
        worktree::remove_all_for_project(project->path, project->slug);
        if (project->source != "local_git") archive_context(*project);
        remove_project_files(*project);
    }
    db.projects().delete_project(id);
}

db::Project project_set_icon(const db::Db& db, std::string_view id, const std::optional<std::string>& icon) {
    auto next = icon ? text_or_none(*icon) : std::nullopt;
    auto old = icon_of(db, id);
    db.projects().set_project_icon(id, next);
    if (old && old != next) prune_cached_icon(old);
    return db.projects().find_project(id);
}

std::string cache_image_from_path(std::string_view src_path) {
    std::string bytes;
    std::error_code ec;
    auto size = stdfs::file_size(stdfs::path(src_path), ec);
    if (!ec && size > kMaxIconBytes) throw AppError::other("image is too large (max 8 MB)");
    try {
        bytes = platform::fs::read_file(stdfs::path(src_path), kMaxIconBytes + 1);
    } catch (const std::exception& e) {
        if (!ec && size > kMaxIconBytes) throw AppError::other("image is too large (max 8 MB)");
        throw AppError::other(fmt::format("read image {}: {}", src_path, e.what()));
    }
    auto kind = image_kind(bytes);
    if (!kind) throw AppError::other("unsupported image format (use PNG, JPEG, GIF, or WebP)");
    return store_icon_bytes(bytes, *kind);
}

db::Project project_set_icon_from_image(const db::Db& db, std::string_view id, std::string_view src_path) {
    auto icon = "image:" + cache_image_from_path(src_path);
    auto old = icon_of(db, id);
    db.projects().set_project_icon(id, icon);
    if (old) prune_cached_icon(old);
    return db.projects().find_project(id);
}

std::optional<std::string> download_github_avatar(std::string_view raw_owner) {
    auto owner = text::trim_ascii(raw_owner);
    if (owner.empty() || owner.find_first_of("/? #:@") != std::string_view::npos) return std::nullopt;
    stdfs::path tmp;
    try {
        tmp = app_home::project_icons_dir() / fmt::format("dl-{}.tmp", uuid::v4());
        platform::process::SpawnOptions options;
        options.argv = {"curl", "-fsSL", "--max-time", "10", "-o", tmp.string(), "--",
                        fmt::format("https://{}/{}.png?size=200", kGithubHost, owner)};
        auto out = platform::process::run(options, std::chrono::seconds(12));
        if (!out.status.success()) {
            remove_tree_quietly(tmp);
            return std::nullopt;
        }
        auto bytes = platform::fs::read_file(tmp, kMaxIconBytes);
        remove_tree_quietly(tmp);
        auto kind = image_kind(bytes);
        if (!kind) return std::nullopt;
        try {
            return store_icon_bytes(bytes, *kind);
        } catch (const AppError& e) {
            logging::warn(kLogTarget, fmt::format("cache github avatar for {}: {}", owner, e.what()));
        }
    } catch (const std::exception&) {
        if (!tmp.empty()) remove_tree_quietly(tmp);
    }
    return std::nullopt;
}

db::Project project_refresh_github_icon(const db::Db& db, const RefreshGithubIconArgs& args) {
    auto project = db.projects().find_project(args.id);
    if (args.if_absent && project.icon) return project;
    auto owner = github_owner_for(project);
    if (!owner) {
        if (args.if_absent) return project;
        throw AppError::other("this project isn't backed by a GitHub repo");
    }
    auto cached = download_github_avatar(*owner);
    if (!cached) {
        if (args.if_absent) return project;
        throw AppError::other("couldn't fetch the GitHub avatar — check your connection");
    }
    auto icon = "image:" + *cached;
    if (args.if_absent) {
        // A second test in the storing statement: an icon set during the download wins.
        db.projects().set_project_icon_if_absent(args.id, icon);
        if (db.projects().find_project(args.id).icon != icon) prune_cached_icon(icon);
    } else {
        auto old = icon_of(db, args.id);
        db.projects().set_project_icon(args.id, icon);
        if (old) prune_cached_icon(old);
    }
    return db.projects().find_project(args.id);
}

db::Project project_sync_remote(const db::Db& db, std::string_view id) {
    auto project = db.projects().find_project(id);
    if (project.source != "scratch" || project.remote_url) return project;
    auto remote = worktree::scratch_remote_info(project.path);
    if (!remote) return project;
    auto identity = parse_repo_identity(remote->remote_url);
    std::optional<std::string> name = identity.owner ? identity.name : std::nullopt;
    db.projects().set_scratch_project_remote(id, remote->remote_url, remote->default_branch, identity.owner, name);
    return db.projects().find_project(id);
}

db::Project project_set_default_branch(const db::Db& db, std::string_view id, std::string_view branch) {
    auto b = text::trim_ascii(branch);
    if (b.empty()) throw AppError::other("branch is empty");
    db.projects().set_project_default_branch(id, git_names::checked_branch_name(b, "default branch"));
    return db.projects().find_project(id);
}

void project_set_script(const db::Db& db, std::string_view id, std::string_view script, bool setup) {
    auto value = text_or_none(script);
    if (setup)
        db.projects().set_project_setup_script(id, value);
    else
        db.projects().set_project_run_script(id, value);
}

nlohmann::ordered_json project_discard_automatic(const db::Db& db, std::string_view id) {
    stdfs::path projects;
    try {
        projects = app_home::user_data() / "projects";
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
    auto conn = db.write();
    auto reason = discard_automatic_project(*conn, projects, id);
    return {{"discarded", !reason.has_value()}, {"reason", reason ? nlohmann::ordered_json(*reason) : nullptr}};
}

nlohmann::ordered_json project_ensure_codex_remote_fallback(const db::Db& db) {
    auto conn = db.write();
    sqlite::Tx tx(*conn, "begin Codex Remote project", sqlite::Tx::Mode::Immediate);
    db::codex_remote_project::initialize(*conn);
    auto recorded = sqlite::first(*conn, "read Codex Remote project",
                                      "SELECT value FROM settings WHERE key = 'codex_remote_fallback_project_id'",
                                      sqlite::col_text);
    std::optional<std::string> id;
    if (recorded) {
        try {
            auto j = nlohmann::json::parse(*recorded);
            if (j.is_string()) id = j.get<std::string>();
        } catch (const nlohmann::json::exception& e) {
            throw AppError::other(fmt::format("read Codex Remote project identity: {}", e.what()));
        }
    }
    if (id && !sqlite::first(*conn, "find Codex Remote project", "SELECT EXISTS(SELECT 1 FROM projects WHERE id = ?1)",
                                 sqlite::col_bool, *id)
                   .value_or(false))
        id.reset();
    if (id) {
        tx.commit("commit Codex Remote project");
        return {{"project", db.projects().find_project(*id)}, {"created", false}};
    }
    auto project = prepare_scratch_project(db, "Codex Remote", std::nullopt);
    db::ProjectStore::insert_project_with_tx(*conn, new_project_of(project), false);
    sqlite::run(*conn, "save Codex Remote project identity",
                    "INSERT INTO settings (key, value) VALUES ('codex_remote_fallback_project_id', ?1) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = datetime('now')",
                    nlohmann::json(project.id).dump());
    tx.commit("commit Codex Remote project");
    return {{"project", project}, {"created", true}};
}

}  // namespace klavora::chat_commands
