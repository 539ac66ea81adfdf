#include "src/chat_commands/git_info.h"

#include "src/chat_commands/project_rules.h"

#include "platform/process/process.h"

#include <chrono>

namespace klavora::chat_commands {

std::optional<std::string> git_output(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    platform::process::SpawnOptions options;
    options.argv = {"git", "-C", folder.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env_set = {{"GIT_TERMINAL_PROMPT", "0"}, {"LC_ALL", "C"}};
    try {
        auto out = platform::process::run(options, std::chrono::seconds(30));
        if (!out.status.success()) return std::nullopt;
        return std::string(trim(out.out));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RepoInfo read_repo_info(const std::filesystem::path& folder) {
    RepoInfo info;
    info.remote_url = git_output(folder, {"config", "--get", "remote.origin.url"});
    if (auto head = git_output(folder, {"symbolic-ref", "--quiet", "--short", "refs/remotes/origin/HEAD"})) {
        auto slash = head->find('/');
        info.default_branch = slash == std::string::npos ? *head : head->substr(slash + 1);
    }
    if (info.remote_url && info.remote_url->empty()) info.remote_url.reset();
    if (info.default_branch && info.default_branch->empty()) info.default_branch.reset();
    return info;
}

std::optional<std::string> remote_default_branch(const std::filesystem::path& folder) {
    auto out = git_output(folder, {"ls-remote", "--symref", "origin", "HEAD"});
    constexpr std::string_view prefix = "ref: refs/heads/";
    if (!out || !out->starts_with(prefix)) return std::nullopt;
    auto branch = out->substr(prefix.size());
    branch = branch.substr(0, branch.find_first_of("\t\n"));
    if (branch.empty()) return std::nullopt;
    return branch;
}

FolderGit inspect_folder_git(const std::filesystem::path& folder) {
    FolderGit g;
    g.is_bare = git_output(folder, {"rev-parse", "--is-bare-repository"}) == std::string("true");
    if (!g.is_bare && git_output(folder, {"rev-parse", "--is-inside-work-tree"}) != std::string("true")) return g;
    if (!g.is_bare) g.repo_root = git_output(folder, {"rev-parse", "--show-toplevel"});
    g.is_repo_root = g.repo_root && same_path(*g.repo_root, folder.string());
    g.has_head = git_output(folder, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}).has_value();
    g.current_branch = git_output(folder, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    auto info = read_repo_info(folder);
    g.remote_url = info.remote_url;
    g.default_branch = info.default_branch;
    return g;
}

}  // namespace klavora::chat_commands
