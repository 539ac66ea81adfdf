#include "src/workspaces/worktree_archive/steps.h"

#include "src/base/error/error.h"
#include "src/workspaces/worktree/git.h"

namespace klavora::worktree_archive::detail {

std::optional<std::string> git_text(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    try {
        auto out = worktree::git_in(folder, args);
        if (out.empty()) return std::nullopt;
        return out;
    } catch (const AppError&) {
        return std::nullopt;
    }
}

bool git_ok(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    try {
        worktree::git_in(folder, args);
        return true;
    } catch (const AppError&) {
        return false;
    }
}

bool real_dir(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::directory;
}

}  // namespace klavora::worktree_archive::detail
