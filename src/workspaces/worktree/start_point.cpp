#include "src/workspaces/worktree/start_point.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/git_names/branch_name.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/util.h"

#include "platform/process/process.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

namespace klavora::worktree {
namespace {

using detail::kLogTarget;
using Clock = std::chrono::steady_clock;

struct FetchCache {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Clock::time_point> last;
};

FetchCache& fetch_cache() {
    static FetchCache cache;
    return cache;
}

// A timed git run; throws std::system_error on a start failure or a time-out.
platform::process::Output run_timed(const stdfs::path& repo, std::vector<std::string> args, std::chrono::seconds limit) {
    platform::process::SpawnOptions options;
    options.argv = {"git", "-C", repo.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env_set = {{"GIT_TERMINAL_PROMPT", "0"}};
    options.stdin_mode = platform::process::Stdio::Null;
    return platform::process::run(options, limit);
}

std::string system_message(const std::exception& e) {
    auto* sys = dynamic_cast<const std::system_error*>(&e);
    if (sys && sys->code().value() == ETIMEDOUT) return "command timed out";
    return e.what();
}

bool ref_exists(const stdfs::path& repo, const std::string& ref) {
    try {
        git_in(repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref});
        return true;
    } catch (const AppError&) {
        return false;
    }
}

}  // namespace

void fetch_remote(const stdfs::path& repo, const std::string& branch) {
    if (!git_names::is_valid_branch_name(branch))
        throw AppError::other(fmt::format("git fetch: not a valid branch name: {:?}", branch));
    if (git_unavailable_for_path(repo)) throw AppError::other(kGitRefused);
    auto key = std::make_pair(repo_key(repo), branch);
    auto& cache = fetch_cache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.last.find(key);
        if (it != cache.last.end() && Clock::now() - it->second < std::chrono::seconds(10)) return;
    }
    platform::process::Output out;
    try {
        out = run_timed(repo, {"fetch", "--quiet", "--end-of-options", "origin", branch}, std::chrono::seconds(30));
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("git fetch: {}", system_message(e)));
    }
    if (!out.status.success())
        throw AppError::other(
            fmt::format("git fetch origin {} failed: {}", branch, utf8::trim(utf8::lossy(out.err))));
    std::lock_guard lock(cache.mutex);
    cache.last[key] = Clock::now();
}

StartPoint resolve_start_point(const stdfs::path& repo, const std::optional<std::string>& base_branch,
                               std::optional<std::int64_t> base_pr) {
    auto info = read_repo_info(repo);
    if (!info.remote_url || !info.default_branch) return {"HEAD", std::nullopt};
    StartPoint result;
    if (base_pr && *base_pr > 0) {
        std::optional<std::string> head;
        try {
            auto out = run_timed(repo, {"fetch", "--quiet", "--end-of-options", "origin", fmt::format("pull/{}/head", *base_pr)},
                                 std::chrono::seconds(30));
            if (out.status.success()) {
                auto commit = git_in(repo, {"rev-parse", "FETCH_HEAD"});
                if (!commit.empty()) head = commit;
            }
        } catch (const std::exception&) {
            // Warned below; the branch starts from the default instead.
        }
        if (head) return {*head, std::nullopt};
        logging::warn(kLogTarget,
                      fmt::format("resolve_start_point: PR #{} head fetch failed; falling back to default", *base_pr));
        result.missed_base = fmt::format("PR #{}", *base_pr);
    }
    if (base_branch && !utf8::trim(*base_branch).empty()) {
        std::string name(utf8::trim(*base_branch));
        bool usable = false;
        try {
            fetch_remote(repo, name);
            usable = true;
        } catch (const AppError&) {
            usable = ref_exists(repo, "origin/" + name);
        }
        if (usable) {
            result.start = "origin/" + name;
            return result;
        }
        logging::warn(kLogTarget,
                      fmt::format("resolve_start_point: base branch '{}' unavailable; falling back to default", name));
        if (!result.missed_base) result.missed_base = fmt::format("branch '{}'", name);
    }
    bool usable = false;
    try {
        fetch_remote(repo, *info.default_branch);
        usable = true;
    } catch (const AppError&) {
        usable = ref_exists(repo, "origin/" + *info.default_branch);
    }
    result.start = usable ? "origin/" + *info.default_branch : "HEAD";
    return result;
}

void learn_remote_default(const stdfs::path& repo) {
    auto info = read_repo_info(repo);
    if (!info.remote_url || info.default_branch) return;
    if (!is_repo_root(repo)) return;
    platform::process::Output out;
    try {
        out = run_timed(repo, {"ls-remote", "--symref", "--end-of-options", "origin", "HEAD"}, std::chrono::seconds(15));
    } catch (const std::exception& e) {
        logging::info(kLogTarget, fmt::format("remote default unknown for {}: {}", repo.string(), system_message(e)));
        return;
    }
    if (!out.status.success()) {
        logging::info(kLogTarget, fmt::format("remote default unknown for {}: {}", repo.string(),
                                              utf8::trim(utf8::lossy(out.err))));
        return;
    }
    std::optional<std::string> name;
    detail::for_each_line(out.out, [&](std::string_view line) {
        if (name || !line.starts_with("ref:")) return;
        std::istringstream words{std::string(line.substr(4))};
        std::string ref, head;
        if (!(words >> ref >> head) || head != "HEAD" || !ref.starts_with("refs/heads/")) return;
        name = ref.substr(11);
    });
    if (!name) return;
    std::string checked;
    try {
        checked = git_in(repo, {"check-ref-format", "--branch", *name});
    } catch (const AppError&) {
        // An invalid name fails the check below and is ignored with a warning.
    }
    if (!git_names::is_valid_branch_name(*name) || checked != *name) {
        logging::warn(kLogTarget, fmt::format("ignoring remote default branch name {:?}", *name));
        return;
    }
    try {
        fetch_remote(repo, *name);
    } catch (const AppError& e) {
        logging::info(kLogTarget, fmt::format("remote default {} not fetched: {}", *name, e.what()));
        return;
    }
    if (!ref_exists(repo, "refs/remotes/origin/" + *name)) return;
    try {
        git_in(repo, {"symbolic-ref", "--", "refs/remotes/origin/HEAD", "refs/remotes/origin/" + *name});
    } catch (const AppError& e) {
        logging::warn(kLogTarget, fmt::format("remote default {} not recorded: {}", *name, e.what()));
    }
}

std::optional<ScratchRemote> scratch_remote_info(const stdfs::path& repo) {
    auto lock = repo_fetch_lock(repo);
    std::lock_guard guard(*lock);
    learn_remote_default(repo);
    if (!is_repo_root(repo)) return std::nullopt;
    auto info = read_repo_info(repo);
    if (!info.remote_url || !info.default_branch) return std::nullopt;
    return ScratchRemote{*info.remote_url, *info.default_branch};
}

}  // namespace klavora::worktree
