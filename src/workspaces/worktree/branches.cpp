#include "src/workspaces/worktree/branches.h"

#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/base/text/utf8.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/markers.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <locale>

namespace klavora::worktree {
namespace {


bool dropped_from_prefix(char32_t cp) {
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
    if (utf8::is_white_space(cp)) return true;
    return cp == '~' || cp == '^' || cp == ':' || cp == '?' || cp == '*' || cp == '[' || cp == '\\';
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

char32_t upper(char32_t cp) {
    if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
    try {
        static const std::locale loc("C.UTF-8");
        return static_cast<char32_t>(std::use_facet<std::ctype<wchar_t>>(loc).toupper(static_cast<wchar_t>(cp)));
    } catch (const std::exception&) {
        return cp;
    }
}

}  // namespace

std::optional<std::string> sanitize_branch_prefix(std::string_view raw) {
    auto text = utf8::lossy(raw);
    std::string s;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        auto n = utf8::decode(text, i, cp);
        if (!dropped_from_prefix(cp)) s.append(text, i, n);
        i += n;
    }
    // Removing one "@{" can bring two halves together; keep going until none is left.
    for (auto pos = s.find("@{"); pos != std::string::npos; pos = s.find("@{")) s.erase(pos, 2);
    while (s.find("..") != std::string::npos) replace_all(s, "..", ".");
    auto lead = s.find_first_not_of("-.");
    s.erase(0, lead == std::string::npos ? s.size() : lead);
    std::string out;
    for (char c : s) {
        if (c == '.' && !out.empty() && out.back() == '/') continue;
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    lead = out.find_first_not_of('/');
    out.erase(0, lead == std::string::npos ? out.size() : lead);
    if (out.empty()) return std::nullopt;
    if (std::string_view("/-_.").find(out.back()) == std::string_view::npos) out += '/';
    return out;
}

std::optional<std::string> branch_prefix_for_project(const stdfs::path& project_path,
                                                     const std::optional<std::string>& project_id,
                                                     const AccountLookup& account) {
    const auto settings = config::resolve(project_path, project_id);
    if (settings.branch_prefix_type == "github_username") {
        auto login = account ? account() : std::nullopt;
        return login ? sanitize_branch_prefix(*login) : std::nullopt;
    }
    if (settings.branch_prefix_type == "custom")
        return settings.branch_prefix ? sanitize_branch_prefix(*settings.branch_prefix) : std::nullopt;
    return std::nullopt;
}

std::optional<std::string> branch_prefix_for_workspace_id(const db::Db& db, std::string_view workspace_id,
                                                          const AccountLookup& account) {
    if (git_skipped_for_workspace(db, workspace_id)) return std::nullopt;
    try {
        auto w = db.workspaces().find_workspace(workspace_id);
        auto p = db.projects().find_project(w.project_id);
        if (p.source == "folder") return std::nullopt;
        return branch_prefix_for_project(p.path, p.id, account);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

std::string prefixed_branch(const std::optional<std::string>& prefix, std::string_view name) {
    while (name.starts_with('/')) name.remove_prefix(1);
    if (prefix && !prefix->empty()) return *prefix + std::string(name);
    return std::string(name);
}

std::string dedupe_name(std::string_view name) {
    auto at = name.rfind("-v");
    if (at != std::string_view::npos) {
        auto digits = name.substr(at + 2);
        std::uint64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
        if (all_digits && ec == std::errc() && end == digits.data() + digits.size() &&
            n != std::numeric_limits<std::uint64_t>::max())
            return fmt::format("{}-v{}", name.substr(0, at), n + 1);
    }
    return fmt::format("{}-v1", name);
}

std::string dedupe_branch_preserving_prefix(std::string_view branch, const std::optional<std::string>& prefix) {
    if (prefix && !prefix->empty() && branch.starts_with(*prefix))
        return *prefix + dedupe_name(branch.substr(prefix->size()));
    if (branch.starts_with(LEGACY_BRANCH_PREFIX))
        return std::string(LEGACY_BRANCH_PREFIX) + dedupe_name(branch.substr(LEGACY_BRANCH_PREFIX.size()));
    return dedupe_name(branch);
}

std::string_view strip_legacy_or_prefix(std::string_view branch, const std::optional<std::string>& prefix) {
    if (prefix && !prefix->empty() && branch.starts_with(*prefix)) return branch.substr(prefix->size());
    if (branch.starts_with(LEGACY_BRANCH_PREFIX)) return branch.substr(LEGACY_BRANCH_PREFIX.size());
    return branch;
}

std::string_view strip_configured_or_legacy_prefix(std::string_view branch, const stdfs::path& project_path,
                                                   const std::optional<std::string>& project_id,
                                                   const AccountLookup& account) {
    return strip_legacy_or_prefix(branch, branch_prefix_for_project(project_path, project_id, account));
}

std::string strip_branch_prefix_for_workspace(const db::Db& db, std::string_view workspace_id, std::string_view branch,
                                              const AccountLookup& account) {
    try {
        auto w = db.workspaces().find_workspace(workspace_id);
        auto p = db.projects().find_project(w.project_id);
        return std::string(strip_configured_or_legacy_prefix(branch, p.path, p.id, account));
    } catch (const AppError&) {
        return std::string(strip_legacy_or_prefix(branch, std::nullopt));
    }
}

bool is_workspace_placeholder_branch(const stdfs::path& project_path, const std::optional<std::string>& project_id,
                                     std::string_view stem, std::string_view branch, const AccountLookup& account) {
    if (branch == prefixed_branch(branch_prefix_for_project(project_path, project_id, account), stem)) return true;
    return branch == std::string(LEGACY_BRANCH_PREFIX) + std::string(stem);
}

bool workspace_owned_branch(const db::Db& db, std::string_view workspace_id, std::string_view branch) {
    bool legacy = branch.starts_with(LEGACY_BRANCH_PREFIX);
    db::Workspace w;
    try {
        w = db.workspaces().find_workspace(workspace_id);
    } catch (const AppError&) {
        return legacy;
    }
    if (w.placeholder_branch_name && *w.placeholder_branch_name == branch) return true;
    if (!w.user_set_branch_name && w.branch && *w.branch == branch) return true;
    return legacy;
}

bool branch_is_owned_for_workspace(const db::Db& db, std::string_view workspace_id, std::string_view branch) {
    try {
        auto w = db.workspaces().find_workspace(workspace_id);
        db.projects().find_project(w.project_id);
    } catch (const AppError&) {
        return false;
    }
    return workspace_owned_branch(db, workspace_id, branch);
}

bool branch_is_owned_for_worktree(const db::Db& db, const stdfs::path& worktree, std::string_view branch) {
    auto marker = read_workspace_marker(worktree);
    if (!marker) return false;
    if (current_branch_of(worktree) == std::optional<std::string>(std::string(branch))) return true;
    return branch_is_owned_for_workspace(db, *marker, branch);
}

std::string prettify_branch_segment(std::string_view text) {
    std::string s(text);
    for (auto& c : s)
        if (c == '-' || c == '_') c = ' ';
    if (s.empty()) return s;
    char32_t cp = 0;
    auto n = utf8::decode(s, 0, cp);
    std::string out;
    utf8::append(out, upper(cp));
    out.append(s, n);
    return out;
}

}  // namespace klavora::worktree
