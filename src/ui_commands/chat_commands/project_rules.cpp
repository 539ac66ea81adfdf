#include "src/ui_commands/chat_commands/project_rules.h"

#include "src/storage/app_home/app_home.h"
#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/storage/db/db.h"
#include "src/storage/db/projects.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/worktree/context.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/markers.h"
#include "src/base/uuid/uuid.h"

#include "platform/fs/fs.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace klavora::chat_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::chat_commands";
constexpr std::array<std::string_view, 5> kScratchIgnoreLines = {"/.context/", "node_modules/", "dist/", ".DS_Store",
                                                                 ".env"};
constexpr std::string_view kStatuses[] = {"backlog", "in-progress", "in-review", "done", "canceled"};

std::string_view seed_content(std::string_view name) { return name == ".gitignore" ? kContextGitignore : ""; }

bool regular_no_follow(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::symlink_status(p, ec).type() == stdfs::file_type::regular;
}

void remove_if_seed(const stdfs::path& file, const std::function<bool(std::string_view)>& matches) {
    try {
        if (!regular_no_follow(file)) return;
        auto text = seed_text(file);
        if (text && matches(*text)) stdfs::remove(file);
    } catch (const std::exception&) {
        // A seed file that cannot be checked or removed stays; it is the user's file then.
    }
}

void remove_if_empty(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::remove(folder, ec);  // fails on a folder that still holds something
    if (ec && ec != std::errc::no_such_file_or_directory)
        logging::warn(kLogTarget, fmt::format("discard project: remove {}: {}", folder.string(), ec.message()));
}

}  // namespace

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string slug_base(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(std::tolower(c));
        } else if (text::is_ascii_space(name[i]) || c == '/' || c == '_' || c == '-') {
            out += '-';
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xA0) {
            out += '-';  // no-break space counts as white space
            ++i;
        }
    }
    auto b = out.find_first_not_of('-');
    if (b == std::string::npos) return "project";
    return out.substr(b, out.find_last_not_of('-') - b + 1);
}

std::string unique_slug(const db::Db& db, std::string_view name) {
    auto projects = db.projects().list_projects();
    std::optional<stdfs::path> folder;
    try {
        folder = app_home::user_data() / "projects";
    } catch (const std::exception&) {
        // Without the data folder only the registered projects' slugs are avoided.
    }
    std::string base = slug_base(name);
    std::string candidate = base;
    for (std::uint32_t counter = 1;; ++counter) {
        if (counter > 1) candidate = fmt::format("{}-{}", base, counter);
        bool taken = std::any_of(projects.begin(), projects.end(), [&](const db::Project& p) { return p.slug == candidate; });
        std::error_code ec;
        if (!taken && folder) taken = stdfs::exists(stdfs::symlink_status(*folder / candidate, ec));
        if (!taken) return candidate;
    }
}

bool is_reserved_project_name(std::string_view name) { return iequals_ascii(text::trim_ascii(name), "scheduled"); }

bool may_retain_reserved_project_name(std::string_view requested, std::string_view current, std::string_view source,
                                      std::string_view folder) {
    if (iequals_ascii(requested, current)) return true;
    if (source == "scratch") return false;
    auto last = stdfs::path(folder).filename().string();
    return !last.empty() && iequals_ascii(last, requested);
}

std::optional<std::string> rename_refusal(std::string_view id, std::string_view name,
                                          const std::optional<std::string>& scheduled_project_id) {
    if (name.empty()) return "project name is empty";
    if (scheduled_project_id && *scheduled_project_id == id) return "the Scheduled project can't be renamed";
    return std::nullopt;
}

std::string reserved_name_error(std::string_view name) {
    return fmt::format("\"{}\" is reserved for the Scheduled page", name);
}

void validate_workspace_progress_status(std::string_view status) {
    if (std::find(std::begin(kStatuses), std::end(kStatuses), status) == std::end(kStatuses))
        throw AppError::other(fmt::format("invalid workspace progress status: {}", status));
}

RepoIdentity parse_repo_identity(std::string_view reference) {
    auto s = text::trim_ascii(reference);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (s.size() >= 4 && s.ends_with(".git")) s.remove_suffix(4);
    RepoIdentity id;
    auto cut = s.find_last_of("/:");
    auto name = cut == std::string_view::npos ? s : s.substr(cut + 1);
    if (!name.empty()) id.name = std::string(name);
    if (auto host = s.find(kGithubHost); host != std::string_view::npos) {
        auto rest = s.substr(host + kGithubHost.size());
        while (!rest.empty() && (rest.front() == ':' || rest.front() == '/')) rest.remove_prefix(1);
        auto piece = rest.substr(0, rest.find('/'));
        if (!piece.empty()) id.owner = std::string(piece);
    } else if (s.find("://") == std::string_view::npos && s.find('@') == std::string_view::npos &&
               std::count(s.begin(), s.end(), '/') == 1) {
        auto owner = s.substr(0, s.find('/'));
        if (!owner.empty()) id.owner = std::string(owner);
    }
    return id;
}

std::string_view clone_link_kind(std::string_view url) {
    std::string s(text::trim_ascii(url));
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (s.starts_with("https://")) return "https";
    if (s.starts_with("git@") || s.starts_with("ssh://")) return "ssh";
    if (s.find("://") != std::string::npos || s.find('@') != std::string::npos) return "other";
    if (std::count(s.begin(), s.end(), '/') == 1) return "shorthand";
    return "other";
}

std::optional<CloneProgress> parse_clone_progress(std::string_view line) {
    auto pct = line.find('%');
    if (pct == std::string_view::npos) return std::nullopt;
    auto start = pct;
    while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
    auto digits = line.substr(start, pct - start);
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int value = std::atoi(std::string(digits).c_str());
    if (value > 255) return std::nullopt;
    return CloneProgress{std::string(line.substr(0, start)), static_cast<std::uint8_t>(value)};
}

bool same_path(std::string_view a, std::string_view b) {
    std::error_code ea, eb;
    auto ca = stdfs::canonical(stdfs::path(a), ea);
    auto cb = stdfs::canonical(stdfs::path(b), eb);
    if (!ea && !eb) return ca == cb;
    return a == b;
}

std::optional<std::string> github_owner_for(const db::Project& project) {
    if (project.github_owner && !project.github_owner->empty()) return project.github_owner;
    if (project.remote_url && project.remote_url->find(kGithubHost) != std::string::npos)
        return parse_repo_identity(*project.remote_url).owner;
    return std::nullopt;
}

std::string folder_name(const stdfs::path& path) {
    auto name = path.filename().string();
    if (name.empty() || name == "." || name == "..") name = path.parent_path().filename().string();
    return name.empty() ? "project" : name;
}

bool scratch_gitignore_text(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim_ascii(line);
        if (!line.empty() && std::find(kScratchIgnoreLines.begin(), kScratchIgnoreLines.end(), line) ==
                                 kScratchIgnoreLines.end())
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> seed_text(const stdfs::path& file) {
    auto st = stdfs::symlink_status(file);
    if (!stdfs::exists(st)) throw stdfs::filesystem_error("seed text", file, std::make_error_code(std::errc::no_such_file_or_directory));
    if (stdfs::file_size(file) > 4096) return std::nullopt;
    auto text = platform::fs::read_file(file, 4096);
    if (!utf8::valid(text)) return std::nullopt;
    return text;
}

bool holds_only_scratch_seeds(const stdfs::path& folder) {
    auto st = stdfs::symlink_status(folder);
    if (!stdfs::exists(st)) return true;
    if (!stdfs::is_directory(st)) return false;
    for (const auto& entry : stdfs::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        auto type = entry.symlink_status().type();
        if (!utf8::valid(name)) return false;
        if (name == ".context" && type == stdfs::file_type::directory) {
            for (const auto& seed : stdfs::directory_iterator(entry.path())) {
                auto seed_name = seed.path().filename().string();
                if (seed.symlink_status().type() != stdfs::file_type::regular ||
                    (seed_name != ".gitignore" && seed_name != "todos.md" && seed_name != "notes.md"))
                    return false;
                auto text = seed_text(seed.path());
                if (!text || *text != seed_content(seed_name)) return false;
            }
        } else if (name == ".gitignore" && type == stdfs::file_type::regular) {
            auto text = seed_text(entry.path());
            if (!text || !scratch_gitignore_text(*text)) return false;
        } else {
            return false;
        }
    }
    return true;
}

void remove_scratch_seeds(const stdfs::path& folder) {
    auto context = folder / ".context";
    remove_if_seed(context / ".gitignore", [](std::string_view t) { return t == kContextGitignore; });
    remove_if_seed(context / "todos.md", [](std::string_view t) { return t.empty(); });
    remove_if_seed(context / "notes.md", [](std::string_view t) { return t.empty(); });
    remove_if_empty(context);
    remove_if_seed(folder / ".gitignore", scratch_gitignore_text);
    remove_if_empty(folder);
}

db::Project prepare_scratch_project(const db::Db& db, std::string_view name, const std::optional<std::string>& app_mode,
                                    std::string_view dir_label) {
    auto slug = unique_slug(db, name);
    auto folder = db::project_path_for_slug(slug);
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) throw AppError::other(fmt::format("create {} dir {}: {}", dir_label, folder.string(), ec.message()));
    auto context = folder / ".context";
    if (!stdfs::exists(stdfs::symlink_status(context, ec))) {
        stdfs::create_directories(context, ec);
        if (ec) throw AppError::other(fmt::format("create .context {}: {}", context.string(), ec.message()));
        for (auto [file, text] : {std::pair{".gitignore", kContextGitignore}, std::pair{"todos.md", std::string_view()},
                                  std::pair{"notes.md", std::string_view()}}) {
            try {
                platform::fs::atomic_write(context / file, text);
            } catch (const std::exception& e) {
                logging::warn(kLogTarget, fmt::format("seed {}: {}", (context / file).string(), e.what()));
            }
        }
    }
    for (auto line : kScratchIgnoreLines) worktree::append_line_once(folder / ".gitignore", line);
    db::Project p;
    p.id = uuid::v4();
    if (app_mode == std::string("klavora") && !worktree::apple_developer_tools_have_git())
        worktree::mark_project_in_place(p.id);
    p.name = std::string(name);
    p.slug = slug;
    p.path = folder.string();
    p.source = "scratch";
    p.mode_scope = "both";
    return p;
}

db::NewProject new_project_of(const db::Project& p) {
    return {p.id, p.name, p.slug, p.path, p.source, p.remote_url, p.default_branch, p.github_owner, p.github_name, p.icon};
}

db::Project built_project(const db::NewProject& n) {
    db::Project p;
    p.id = n.id;
    p.name = n.name;
    p.slug = n.slug;
    p.path = n.path;
    p.source = n.source;
    p.remote_url = n.remote_url;
    p.default_branch = n.default_branch;
    p.github_owner = n.github_owner;
    p.github_name = n.github_name;
    p.icon = n.icon;
    p.mode_scope = "both";
    return p;
}

std::optional<std::string> discard_automatic_project(sqlite::Conn& conn, const stdfs::path& projects_folder,
                                                     std::string_view project_id) {
    using sqlite::first;
    constexpr std::string_view check = "discard project check";
    sqlite::Tx tx(conn, "discard project begin", sqlite::Tx::Mode::Immediate);
    struct Row {
        std::string source, slug, path;
        std::optional<std::string> icon;
        bool has_scripts, automatic, settled;
    };
    auto row = first(conn, check,
                     "SELECT p.source, p.slug, p.path, p.icon,\n"
                     "                    p.setup_script IS NOT NULL OR p.run_script IS NOT NULL,\n"
                     "                    a.project_id IS NOT NULL,\n"
                     "                    COALESCE(a.project_pending, 0) = 0\n"
                     "               FROM projects p\n"
                     "               LEFT JOIN automatic_project_titles a ON a.project_id = p.id\n"
                     "              WHERE p.id = ?1",
                     [](const sqlite::Stmt& s) {
                         return Row{s.text(0), s.text(1), s.text(2), s.opt_text(3), s.boolean(4), s.boolean(5), s.boolean(6)};
                     },
                     project_id);
    if (!row) return "not-found";
    if (row->source != "scratch") return "not-scratch";
    if (!row->automatic) return "not-automatic";
    if (row->has_scripts || row->settled) return "customized";
    auto exists = [&](std::string_view sql) { return first(conn, check, sql, sqlite::col_bool, project_id).value_or(false); };
    if (exists("SELECT EXISTS(SELECT 1 FROM workspaces WHERE project_id = ?1\n"
               "            OR id = (SELECT workspace_id FROM automatic_project_titles WHERE project_id = ?1))"))
        return "has-workspaces";
    if (exists("SELECT EXISTS(SELECT 1 FROM chats\n"
               "            WHERE workspace_id IN (SELECT id FROM workspaces WHERE project_id = ?1)\n"
               "               OR id = (SELECT chat_id FROM automatic_project_titles WHERE project_id = ?1))"))
        return "has-chats";
    if (exists("SELECT EXISTS(SELECT 1 FROM scheduled_tasks WHERE project_id = ?1)")) return "has-scheduled-tasks";
    if (row->slug.empty() || row->slug == "." || row->slug == ".." || row->slug.find('/') != std::string::npos)
        return "unexpected-location";
    auto folder = projects_folder / row->slug;
    if (stdfs::path(row->path) != folder) return "unexpected-location";
    try {
        if (!holds_only_scratch_seeds(folder)) return "folder-has-content";
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("discard project {}: check {}: {}", project_id, folder.string(), e.what()));
        return "folder-unreadable";
    }
    db::ProjectStore::delete_project_rows(conn, project_id);
    tx.commit("discard project commit");
    prune_cached_icon(row->icon);
    remove_scratch_seeds(folder);
    return std::nullopt;
}

void prune_cached_icon(const std::optional<std::string>& icon) {
    if (!icon || !icon->starts_with("image:")) return;
    try {
        stdfs::path file = icon->substr(6);
        auto cache = app_home::project_icons_dir();
        if (file.is_absolute() && file != cache && platform::fs::is_within(cache, file)) {
            std::error_code ec;
            stdfs::remove(file, ec);
        }
    } catch (const std::exception&) {
        // A cached icon that cannot be removed is only disk space.
    }
}

}  // namespace klavora::chat_commands
