#include "src/agents/subagent_transcript/location.h"

#include "platform/fs/fs.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/error/error.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::subagent_transcript {
namespace {

constexpr std::size_t kMaxSafeId = 128;
constexpr std::size_t kMaxThreadId = 64;
constexpr std::size_t kMaxProjectKey = 200;

bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<stdfs::path> app_data_dir() {
    try {
        return app_home::app_data();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<stdfs::path> user_data_dir() {
    try {
        return app_home::user_data();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A configured value may only name a folder inside the project folder it was configured for:
// a repository's own settings must not open other folders of the user to reading.
bool stays_inside(const stdfs::path& folder, const stdfs::path& joined) {
    stdfs::path norm = joined.lexically_normal();
    stdfs::path base = folder.lexically_normal();
    auto rel = norm.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..") return false;
    return platform::fs::is_within(folder, joined);
}

}  // namespace

bool is_safe_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxSafeId) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; });
}

std::optional<std::string> agent_id_from_file_name(std::string_view name) {
    constexpr std::string_view prefix = "agent-";
    constexpr std::string_view suffix = ".jsonl";
    if (name.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix)
        return std::nullopt;
    std::string_view id = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!std::all_of(id.begin(), id.end(), is_ascii_alnum)) return std::nullopt;
    return std::string(id);
}

bool is_thread_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxThreadId) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    });
}

std::string project_key(std::string_view cwd) {
    std::string key;
    std::int32_t h = 0;
    auto mix = [&h](std::uint32_t unit) {
        h = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) * 31u + unit);
    };
    char32_t cp;
    for (std::size_t i = 0; i < cwd.size();) {
        std::size_t len = utf8::decode(cwd, i, cp);
        if (cp >= 0x10000) {
            key += "--";
            char32_t v = cp - 0x10000;
            mix(0xD800 + (v >> 10));
            mix(0xDC00 + (v & 0x3FF));
        } else {
            key.push_back(cp < 0x80 && is_ascii_alnum(static_cast<char>(cp)) ? static_cast<char>(cp) : '-');
            mix(cp);
        }
        i += len;
    }
    if (key.size() <= kMaxProjectKey) return key;
    std::uint32_t magnitude = h < 0 ? 0u - static_cast<std::uint32_t>(h) : static_cast<std::uint32_t>(h);
    char base36[8];
    std::size_t n = 0;
    do {
        base36[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % 36];
        magnitude /= 36;
    } while (magnitude > 0);
    key.resize(kMaxProjectKey);
    key.push_back('-');
    while (n > 0) key.push_back(base36[--n]);
    return key;
}

std::optional<std::string> inherited_home(const Sources& sources, const std::string& name) {
    if (auto v = process_env(name.c_str()); v && !v->empty()) return v;
    if (sources.login_env) {
        if (auto env = sources.login_env()) {
            auto it = env->find(name);
            if (it != env->end() && !it->second.empty()) return it->second;
        }
    }
    return std::nullopt;
}

void sort_unique_paths(std::vector<stdfs::path>& paths) {
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

bool resolves_within(const stdfs::path& root, const stdfs::path& candidate) {
    std::error_code ec;
    auto canonical_root = stdfs::canonical(root, ec);
    if (ec) return false;
    auto canonical = stdfs::canonical(candidate, ec);
    if (ec) return false;
    return platform::fs::is_within(canonical_root, canonical);
}

std::vector<stdfs::path> project_configured_dirs(const Sources& sources, const std::string& name) {
    auto inherited = inherited_home(sources, name);
    std::vector<WorkspaceRecord> workspaces;
    try {
        if (sources.list_workspaces) workspaces = sources.list_workspaces();
    } catch (const std::exception&) {
        workspaces.clear();
    }
    std::optional<stdfs::path> projects_dir;
    if (auto user = user_data_dir()) projects_dir = *user / "projects";
    std::vector<ProjectRecord> projects;
    try {
        if (sources.list_projects) projects = sources.list_projects();
    } catch (const std::exception&) {
        return {};
    }
    std::vector<stdfs::path> out;
    for (const auto& project : projects) {
        stdfs::path base = projects_dir ? *projects_dir / project.slug : stdfs::path(project.path);
        std::vector<stdfs::path> folders{project.path};
        for (const auto& ws : workspaces) {
            if (ws.project_id != project.id) continue;
            if (project.source == "folder") folders.emplace_back(project.path);
            else if (ws.archive_worktree_path) folders.emplace_back(*ws.archive_worktree_path);
            else if (ws.directory_name) folders.push_back(base / *ws.directory_name);
            else folders.emplace_back(project.path);
        }
        sort_unique_paths(folders);
        for (const auto& folder : folders) {
            EnvMap env;
            if (sources.resolve_env) {
                try {
                    env = sources.resolve_env(project.path, folder);
                } catch (const std::exception&) {
                    env.clear();
                }
            }
            auto it = env.find(name);
            if (it != env.end()) {
                if (it->second.empty()) continue;
                stdfs::path joined = folder / it->second;
                if (stays_inside(folder, joined)) out.push_back(joined);
            } else if (inherited) {
                out.push_back(folder / *inherited);
            }
        }
    }
    sort_unique_paths(out);
    return out;
}

std::vector<stdfs::path> codex_session_roots(const Sources& sources) {
    std::vector<stdfs::path> homes;
    if (auto v = process_env("CODEX_HOME"); v && stdfs::path(*v).is_absolute()) homes.emplace_back(*v);
    std::vector<stdfs::path> second;
    if (sources.login_env) {
        if (auto env = sources.login_env()) {
            auto it = env->find("CODEX_HOME");
            if (it != env->end() && !it->second.empty() && stdfs::path(it->second).is_absolute())
                second.emplace_back(it->second);
        }
    }
    for (auto& dir : project_configured_dirs(sources, "CODEX_HOME")) second.push_back(std::move(dir));
    sort_unique_paths(second);
    homes.insert(homes.end(), second.begin(), second.end());

    std::vector<stdfs::path> roots;
    for (const auto& home : homes) {
        roots.push_back(home / "sessions");
        roots.push_back(home / "archived_sessions");
    }
    if (auto home = process_env("HOME")) {
        roots.push_back(stdfs::path(*home) / ".codex" / "sessions");
        roots.push_back(stdfs::path(*home) / ".codex" / "archived_sessions");
    }
    if (auto app = app_data_dir()) roots.push_back(*app / "codex-home");
    return roots;
}

std::vector<stdfs::path> claude_projects_roots(const Sources& sources) {
    stdfs::path base;
    if (auto dir = inherited_home(sources, "CLAUDE_CONFIG_DIR")) base = *dir;
    else if (auto home = process_env("HOME")) base = stdfs::path(*home) / ".claude";
    else throw AppError::other("HOME not set");
    std::vector<stdfs::path> roots;
    if (base.is_absolute()) roots.push_back(base / "projects");
    for (const auto& dir : project_configured_dirs(sources, "CLAUDE_CONFIG_DIR")) {
        stdfs::path candidate = dir / "projects";
        if (std::find(roots.begin(), roots.end(), candidate) == roots.end()) roots.push_back(candidate);
    }
    if (roots.empty()) throw AppError::other("no registered transcript directory");
    return roots;
}

bool is_private_dir(const stdfs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<stdfs::path> trusted_claude_tmp_dir() {
    stdfs::path dir = fmt::format("/tmp/claude-{}", ::getuid());
    if (!is_private_dir(dir)) return std::nullopt;
    return dir;
}

ValidatedPath validate_transcript_path(const Sources& sources, std::string_view text) {
    stdfs::path path(text);
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == ".." || !utf8::valid(name))
        throw AppError::other("not a sub-agent transcript");
    std::string parent = path.parent_path().filename().string();
    auto stem_is_safe = [&](std::string_view ext) {
        return name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext &&
               is_safe_id(std::string_view(name).substr(0, name.size() - ext.size()));
    };
    TranscriptKind kind;
    if (agent_id_from_file_name(name)) kind = TranscriptKind::ClaudeAgent;
    else if (name.rfind("rollout-", 0) == 0 && name.size() >= 6 && name.substr(name.size() - 6) == ".jsonl")
        kind = TranscriptKind::CodexRollout;
    else if ((parent == "tool-results" && stem_is_safe(".txt")) || (parent == "tasks" && stem_is_safe(".output")))
        kind = TranscriptKind::ToolOutput;
    else throw AppError::other("not a sub-agent transcript");

    std::error_code ec;
    stdfs::path canonical = stdfs::canonical(path, ec);
    if (ec) throw AppError::other("transcript not found");

    std::vector<stdfs::path> roots;
    if (kind == TranscriptKind::CodexRollout) {
        roots = codex_session_roots(sources);
    } else {
        roots = claude_projects_roots(sources);
        if (kind == TranscriptKind::ToolOutput) {
            if (auto tmp = trusted_claude_tmp_dir()) roots.push_back(*tmp);
        }
    }
    for (const auto& root : roots) {
        auto canonical_root = stdfs::canonical(root, ec);
        if (ec) continue;
        if (!platform::fs::is_within(canonical_root, canonical)) continue;
        if (!stdfs::is_regular_file(canonical, ec)) throw AppError::other("transcript not found");
        return ValidatedPath{canonical, kind};
    }
    throw AppError::other("transcript path outside the allowed directories");
}

}  // namespace klavora::subagent_transcript
