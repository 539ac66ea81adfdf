#include "src/workspaces/checkpointer/kept_dir.h"

#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "klavora::checkpointer";
constexpr std::size_t kPathLimit = 995;

std::string os_text(int err) { return std::strerror(err); }

// Stops the planning or the move with "{reason}; nothing was restored".
[[noreturn]] void stop(const std::string& reason) {
    throw RestoreStop(RestoreResult::failed(reason + "; nothing was restored"));
}

std::optional<std::string> level_reason(const fs::path& root, std::string& level) {
    for (const std::string_view rel : {std::string_view(".context"), kKeptRoot}) {
        struct stat st {};
        if (::lstat((root / rel).c_str(), &st) != 0) {
            if (errno == ENOENT) return std::nullopt;
            return fmt::format("cannot keep files aside: {}: {}", rel, os_text(errno));
        }
        if (!S_ISDIR(st.st_mode)) return fmt::format("cannot keep files aside: {} is not a plain folder", rel);
        level = std::string(rel);
    }
    return std::nullopt;
}

// Creates root/rel's last component inside its parent; true when it was created here.
bool create_folder(const fs::path& root, const std::string& rel) {
    const auto slash = rel.rfind('/');
    const fs::path parent = slash == std::string::npos ? root : root / rel.substr(0, slash);
    return make_dir(parent, slash == std::string::npos ? rel : rel.substr(slash + 1));
}

}  // namespace

std::error_code rename_no_replace(const fs::path& folder, const std::string& from, const std::string& to,
                                  bool allow_fallback) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return {errno, std::generic_category()};
    int err = 0;
    if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
        err = EINVAL;
    } else if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) != 0) {
        err = errno;
        if ((err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) && allow_fallback) {
            struct stat st {};
            if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) err = EEXIST;
            else err = ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
        }
    }
    ::close(dir);
    return {err, std::generic_category()};
}

std::optional<std::string> KeptDir::movable(const fs::path& root, const std::string& path, dev_t root_device,
                                            std::size_t stamp_length) {
    const std::string shown = utf8::lossy(path);
    struct stat st {};
    if (::lstat((root / path).c_str(), &st) != 0) return fmt::format("cannot keep {} aside ({})", shown, os_text(errno));
    if (st.st_dev != root_device) return fmt::format("cannot keep {} aside: it is on another volume than .context", shown);
    // Linux has no delete-permission check on the file itself: removing it needs write and
    // search permission on its folder.
    const fs::path parent = (root / path).parent_path();
    if (::access(parent.c_str(), W_OK | X_OK) != 0) return fmt::format("cannot move {} aside ({})", shown, os_text(errno));
    if (path.size() + stamp_length >= kPathLimit)
        return fmt::format("cannot move {} aside: its path in {} would be too long", shown, kKeptRoot);
    return std::nullopt;
}

std::optional<KeptDir> KeptDir::plan(const fs::path& root, Keep& keep) {
    if (keep.keep.empty() && keep.keep_if_movable.empty() && keep.held_blocking.empty()) return std::nullopt;
    KeptDir dir;
    dir.stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));

    std::string level = ".";
    std::optional<std::string> reason = level_reason(root, level);
    struct stat st {};
    if (!reason && ::access((root / level).c_str(), W_OK | X_OK) != 0)
        reason = fmt::format("cannot keep files aside: {} is not writable", level);
    if (!reason && ::stat((root / level).c_str(), &st) != 0)
        reason = fmt::format("cannot keep files aside: {}: {}", level, os_text(errno));
    if (reason) {
        if (!keep.keep.empty()) stop(*reason);
        keep.leave.insert(keep.keep_if_movable.begin(), keep.keep_if_movable.end());
        keep.remove.insert(keep.remove.end(), keep.held_blocking.begin(), keep.held_blocking.end());
        keep.keep_if_movable.clear();
        keep.held_blocking.clear();
        return std::nullopt;
    }
    for (const auto& path : keep.keep) {
        if (auto why = movable(root, path, st.st_dev, dir.stamp.size())) stop(*why);
        dir.moves.push_back({path, false});
    }
    std::vector<std::string> still;
    for (const auto& path : keep.keep_if_movable) {
        if (movable(root, path, st.st_dev, dir.stamp.size())) {
            keep.leave.insert(path);
            continue;
        }
        dir.moves.push_back({path, false});
        still.push_back(path);
    }
    keep.keep_if_movable = std::move(still);
    still.clear();
    for (const auto& path : keep.held_blocking) {
        if (movable(root, path, st.st_dev, dir.stamp.size())) {
            keep.remove.push_back(path);
            continue;
        }
        dir.moves.push_back({path, true});
        still.push_back(path);
    }
    keep.held_blocking = std::move(still);
    if (dir.moves.empty()) return std::nullopt;
    return dir;
}

Moved KeptDir::move_aside(const fs::path& root) const {
    Moved record;
    std::optional<std::string> reason;
    const auto create = [&](const std::string& rel) {
        if (create_folder(root, rel)) record.created.push_back(rel);
    };
    try {
        for (const std::string& rel : {std::string(".context"), std::string(kKeptRoot)}) {
            try {
                create(rel);
            } catch (const std::system_error& e) {
                throw std::runtime_error(fmt::format("could not create {} ({})", rel, e.code().message()));
            }
        }
        for (int n = 1; n <= 99 && !record.folder; ++n) {
            const std::string name = n == 1 ? stamp : fmt::format("{}-{}", stamp, n);
            const std::string rel = fmt::format("{}/{}", kKeptRoot, name);
            try {
                if (make_dir(root / kKeptRoot, name)) {
                    record.created.push_back(rel);
                    record.folder = rel;
                }
            } catch (const std::system_error& e) {
                throw std::runtime_error(fmt::format("could not create {} ({})", rel, e.code().message()));
            }
        }
        if (!record.folder) throw std::runtime_error(fmt::format("could not reserve a folder in {}", kKeptRoot));
        const std::string& kept = *record.folder;
        for (const auto& move : moves) {
            const std::string shown = utf8::lossy(move.path);
            struct stat st {};
            if (::lstat((root / move.path).c_str(), &st) != 0) {
                if (errno == ENOENT) continue;
                throw std::runtime_error(fmt::format("could not check {} ({})", shown, os_text(errno)));
            }
            const auto fail = [&](const std::string& error) {
                return std::runtime_error(fmt::format("could not move {} to {} ({})", shown, kept, error));
            };
            const auto parts = split_on(move.path, '/');
            std::string inside = kept;
            for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
                inside += "/" + parts[k];
                try {
                    create(inside);
                } catch (const std::system_error& e) {
                    throw fail(e.code().message());
                }
            }
            if (const auto ec = rename_no_replace(root, move.path, kept + "/" + move.path, true)) throw fail(ec.message());
            record.moved.push_back(move);
        }
    } catch (const std::runtime_error& e) {
        reason = e.what();
    }
    if (!reason) return record;
    const std::string kept = record.folder.value_or(std::string(kKeptRoot));
    const auto [back, still] = record.put_back(root);
    (void)back;
    if (still > 0) *reason += fmt::format("; {} moved file(s) could not be put back and stay in {}", still, kept);
    stop(*reason);
}

void Moved::remove_created(const fs::path& root) {
    for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir((root / *it).c_str());
    created.clear();
}

std::pair<std::size_t, std::size_t> Moved::put_back(const fs::path& root) {
    if (!folder) return {0, 0};
    std::size_t back = 0;
    std::size_t still = 0;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const auto parts = split_on(it->path, '/');
        std::string parent;
        bool ok = true;
        for (std::size_t k = 0; ok && k + 1 < parts.size(); ++k) {
            parent += (k ? "/" : "") + parts[k];
            try {
                create_folder(root, parent);
            } catch (const std::system_error&) {
                ok = false;
            }
        }
        if (ok && !rename_no_replace(root, *folder + "/" + it->path, it->path, false)) ++back;
        else ++still;
    }
    moved.clear();
    remove_created(root);
    if (still == 0) folder.reset();
    return {back, still};
}

std::string Moved::after_failure(const fs::path& root, const std::string& text, std::string_view suffix) {
    const std::string kept = folder.value_or(std::string(kKeptRoot));
    const std::size_t count = moved.size();
    const auto [back, still] = put_back(root);
    std::string out = text;
    if (count > 0) {
        if (back > 0) out += fmt::format("; {} file(s) moved aside were put back", back);
        if (still > 0) out += fmt::format("; {} file(s) moved aside stay in {}", still, kept);
    }
    return fmt::format("{}; {}", out, suffix);
}

std::optional<std::string> Moved::finish(const fs::path& root) {
    if (!folder) return std::nullopt;
    std::size_t remaining = 0;
    for (const auto& move : moved) {
        if (!move.temporary || ::unlink((root / *folder / move.path).c_str()) != 0) ++remaining;
    }
    remove_created(root);
    if (remaining == 0) return std::nullopt;
    logging::info(kLogTarget, fmt::format("checkpoint restore kept {} file(s) no checkpoint holds in {}", remaining, *folder));
    return folder;
}

}  // namespace klavora::checkpointer::snapshot
