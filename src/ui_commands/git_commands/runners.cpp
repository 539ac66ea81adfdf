#include "src/ui_commands/git_commands/runners.h"

#include "platform/process/process.h"
#include "src/base/error/error.h"
#include "src/base/text/utf8.h"
#include "src/workspaces/shell_env/shell_env.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace klavora::git_commands {
namespace {

constexpr std::chrono::seconds kLookupLimit{10};

std::string trimmed_text(std::string_view bytes) {
    return std::string(utf8::trim(utf8::lossy(bytes)));
}

// Runs a tool; throws AppError "{tool} {args}: {cause}" when it cannot start or runs over.
Finished run_tool(std::string_view tool, platform::process::SpawnOptions options, const std::vector<std::string>& args,
                  std::chrono::seconds limit) {
    try {
        auto output = platform::process::run(std::move(options), std::chrono::duration_cast<std::chrono::milliseconds>(limit));
        return Finished{output.status.exited ? output.status.code : -1, std::move(output.out), std::move(output.err)};
    } catch (const std::system_error& e) {
        auto cause = e.code().value() == ETIMEDOUT ? std::string("command timed out") : e.code().message();
        throw AppError::other(fmt::format("{} {}: {}", tool, fmt::join(args, " "), cause));
    }
}

// A lookup's run, or nothing when the runner failed.
std::optional<Finished> try_git(const Services& s, const std::string& worktree, const std::vector<std::string>& args) {
    try {
        return git(s, worktree, args, kLookupLimit);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

}  // namespace

Finished git(const Services& services, const std::string& worktree, const std::vector<std::string>& args,
             std::chrono::seconds limit) {
    if (services.git_unavailable && services.git_unavailable(worktree))
        throw AppError::other(fmt::format("git {}: git is unavailable for this workspace", fmt::join(args, " ")));
    // With the user's login-shell environment, so git finds what the user's own shell finds.
    auto options = shell_env::command_no_warm("git");
    options.argv.insert(options.argv.end(), {"-C", worktree});
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return run_tool("git", std::move(options), args, limit);
}

Finished gh(const std::string& worktree, const std::vector<std::string>& args, std::chrono::seconds limit) {
    // The user's own gh sign-in and configuration apply.
    auto options = shell_env::command_no_warm("gh");
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = worktree;
    return run_tool("gh", std::move(options), args, limit);
}

std::string out_stdout(const Finished& run) { return trimmed_text(run.out); }

std::string out_message(const Finished& run) {
    auto joined = trimmed_text(run.out) + "\n" + trimmed_text(run.err);
    return std::string(utf8::trim(joined));
}

std::string last_lines(const std::string& text, std::size_t n) {
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    std::string out;
    std::size_t first = lines.size() > n ? lines.size() - n : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) out += '\n';
        out += lines[i];
    }
    return out;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

OptText current_branch(const Services& s, const std::string& worktree) {
    auto run = try_git(s, worktree, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (!run || !run->success()) return std::nullopt;
    auto name = out_stdout(*run);
    if (name.empty() || name == "HEAD") return std::nullopt;
    return name;
}

OptText upstream_head_branch(const Services& s, const std::string& worktree, const std::string& branch) {
    auto remote = try_git(s, worktree, {"config", "--get", "branch." + branch + ".remote"});
    if (!remote || !remote->success() || out_stdout(*remote) != "origin") return std::nullopt;
    auto merge = try_git(s, worktree, {"config", "--get", "branch." + branch + ".merge"});
    if (!merge || !merge->success()) return std::nullopt;
    auto value = out_stdout(*merge);
    constexpr std::string_view kHeads = "refs/heads/";
    if (!value.starts_with(kHeads) || value.size() == kHeads.size()) return std::nullopt;
    return value.substr(kHeads.size());
}

OptText origin_default_branch(const Services& s, const std::string& worktree) {
    auto run = try_git(s, worktree, {"symbolic-ref", "--quiet", "--short", "refs/remotes/origin/HEAD"});
    if (!run || !run->success()) return std::nullopt;
    auto name = out_stdout(*run);
    if (!name.starts_with("origin/")) return std::nullopt;
    return name.substr(7);
}

bool local_branch_exists(const Services& s, const std::string& worktree, const std::string& branch) {
    auto run = try_git(s, worktree, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    return run && run->success();
}

std::uint32_t target_behind_count(const Services& s, const std::string& worktree, const OptText& target) {
    if (!target) return 0;
    auto name = utf8::trim(*target);
    if (name.empty()) return 0;
    auto run = try_git(s, worktree, {"rev-list", "--count", "HEAD..origin/" + std::string(name)});
    if (!run || !run->success()) return 0;
    return parse_u32(out_stdout(*run)).value_or(0);
}

}  // namespace klavora::git_commands
