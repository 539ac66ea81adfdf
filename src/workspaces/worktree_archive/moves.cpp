#include "src/workspaces/worktree_archive/moves.h"

#include "src/storage/app_home/app_home.h"
#include "src/workspaces/worktree/removal.h"
#include "src/workspaces/worktree/util.h"
#include "src/workspaces/worktree_archive/steps.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace klavora::worktree_archive {
namespace {

using detail::real_dir;

bool lexists(const stdfs::path& p, std::error_code& ec) {
    auto st = stdfs::symlink_status(p, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        ec.clear();
        return false;
    }
    return !ec && st.type() != stdfs::file_type::not_found;
}

}  // namespace

std::error_code rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
    if (from.native().find('\0') != std::string::npos || to.native().find('\0') != std::string::npos)
        return std::make_error_code(std::errc::invalid_argument);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err != EINVAL && err != ENOTSUP && err != ENOSYS) return {err, std::generic_category()};
    std::error_code ec;
    if (lexists(to, ec)) return std::make_error_code(std::errc::file_exists);
    if (ec) return ec;
    if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    return {};
}

stdfs::path parked_files_root() { return app_home::user_data() / "archived-media"; }
stdfs::path archived_contexts_root() { return app_home::user_data() / "archived-contexts"; }

void merge_dir_no_clobber(const stdfs::path& source, const stdfs::path& destination, std::size_t& restored,
                          std::size_t& left_aside) {
    std::error_code ec;
    stdfs::directory_iterator it(source, ec);
    if (ec) {
        ++left_aside;
        return;
    }
    std::vector<stdfs::path> entries;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        auto target = destination / entry.filename();
        std::error_code sec;
        auto st = stdfs::symlink_status(entry, sec);
        if (sec) continue;
        std::error_code dec;
        auto dt = stdfs::symlink_status(target, dec);
        if (dt.type() == stdfs::file_type::not_found) {
            if (rename_no_replace(entry, target))
                ++left_aside;
            else
                ++restored;
            continue;
        }
        if (dec) {
            ++left_aside;
            continue;
        }
        if (st.type() == stdfs::file_type::directory && dt.type() == stdfs::file_type::directory) {
            merge_dir_no_clobber(entry, target, restored, left_aside);
        } else if (st.type() == stdfs::file_type::regular && entry.filename() == ".DS_Store") {
            stdfs::remove(entry, sec);
        } else {
            ++left_aside;
        }
    }
}

bool remove_empty_dirs(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return false;
    bool all = true;
    std::vector<stdfs::path> entries;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        entries.push_back(it->path());
    }
    for (const auto& entry : entries)
        if (!real_dir(entry) || !remove_empty_dirs(entry)) all = false;
    if (!all) return false;
    return stdfs::remove(folder, ec) && !ec;
}

bool is_normal_relative(const stdfs::path& p) {
    if (p.empty() || p.has_root_path()) return false;
    for (const auto& part : p) {
        const auto& s = part.native();
        if (s.empty() || s == "." || s == "..") return false;
    }
    return true;
}

bool passes_through_link(const stdfs::path& root, const stdfs::path& relative) {
    auto parent = relative.parent_path();
    auto at = root;
    for (const auto& part : parent) {
        at /= part;
        std::error_code ec;
        if (stdfs::symlink_status(at, ec).type() == stdfs::file_type::symlink) return true;
    }
    return false;
}

bool deletable_worktree_folder(const stdfs::path& folder, const stdfs::path& project_path) {
    return real_dir(folder) && worktree::inside_worktree_places(folder, project_path);
}

void delete_worktree_folder(const stdfs::path& folder, const stdfs::path& project_path) {
    if (!deletable_worktree_folder(folder, project_path)) return;
    std::error_code ec;
    stdfs::remove_all(folder, ec);
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace klavora::worktree_archive
