#include "src/workspaces/worktree/util.h"

#include "src/storage/app_home/app_home.h"
#include "src/base/text/utf8.h"

namespace klavora::worktree::detail {

stdfs::path canonical_or_same(const stdfs::path& p) {
    std::error_code ec;
    auto c = stdfs::canonical(p, ec);
    return ec ? p : c;
}

bool starts_with_path(const stdfs::path& path, const stdfs::path& prefix) {
    auto it = path.begin();
    for (auto pit = prefix.begin(); pit != prefix.end(); ++pit) {
        if (pit->empty() && std::next(pit) == prefix.end()) break;  // trailing separator
        if (it == path.end() || *it != *pit) return false;
        ++it;
    }
    return true;
}

bool same_components(const stdfs::path& a, const stdfs::path& b) {
    return starts_with_path(a, b) && starts_with_path(b, a);
}

bool entry_exists(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(p, ec));
}

bool is_dir(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::is_directory(p, ec);
}

bool is_regular_file(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::is_regular_file(p, ec);
}

std::optional<stdfs::path> user_data() {
    try {
        return app_home::user_data();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> folder_name(const stdfs::path& p) {
    auto name = p.filename().empty() ? p.parent_path().filename().string() : p.filename().string();
    if (name.empty() || name == "." || name == ".." || !utf8::valid(name)) return std::nullopt;
    return name;
}

}  // namespace klavora::worktree::detail
