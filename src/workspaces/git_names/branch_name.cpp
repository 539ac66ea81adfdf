#include "src/workspaces/git_names/branch_name.h"

#include "src/base/error/error.h"

#include <fmt/format.h>

namespace klavora::git_names {
namespace {

constexpr std::size_t kMaxBranchBytes = 1024;

bool valid_component(std::string_view part) {
    return !part.empty() && !part.starts_with('.') && !part.ends_with(".lock");
}

}  // namespace

bool is_valid_branch_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxBranchBytes) return false;
    if (name.starts_with('-') || name == "HEAD" || name == "@") return false;
    if (name.ends_with('/') || name.ends_with('.')) return false;
    if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos) return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
        switch (c) {
            case ' ': case '~': case '^': case ':': case '?': case '*': case '[': case '\\': return false;
            default: break;
        }
    }
    std::size_t start = 0;
    while (true) {
        auto slash = name.find('/', start);
        if (!valid_component(name.substr(start, slash == std::string_view::npos ? slash : slash - start))) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string checked_branch_name(std::string_view name, std::string_view label) {
    if (!is_valid_branch_name(name))
        throw AppError::other(fmt::format("{}: not a valid branch name: {:?}", label, std::string(name)));
    return std::string(name);
}

}  // namespace klavora::git_names
