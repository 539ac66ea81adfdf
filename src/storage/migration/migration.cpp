#include "src/storage/migration/migration.h"

#include "platform/fs/durable_steps.h"
#include "platform/fs/fs.h"
#include "src/storage/app_home/app_home.h"
#include "src/storage/sqlite/sqlite.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <sqlite3.h>
#include <system_error>
#include <vector>

namespace klavora::migration {

namespace {

constexpr std::string_view kLogTarget = "klavora::migration";
constexpr const char* kMarker = ".migration-complete";
constexpr const char* kMovedName = "MOVED.txt";

[[noreturn]] void fail(std::string text) { throw AppError::other(std::move(text)); }

std::string err_text(const std::error_code& ec) { return ec.message(); }

bool exists_no_follow(const stdfs::path& p) {
    std::error_code ec;
    return stdfs::symlink_status(p, ec).type() != stdfs::file_type::not_found && !ec;
}

// The entries of a folder whose names are valid UTF-8, in listing order.
std::vector<stdfs::path> list_dir(const stdfs::path& dir) {
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec) fail(fmt::format("read_dir {}: {}", dir.string(), err_text(ec)));
    std::vector<stdfs::path> out;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (utf8::valid(it->path().filename().string())) out.push_back(it->path());
    }
    return out;
}

void create_dirs(const stdfs::path& dir) {
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) fail(fmt::format("create {}: {}", dir.string(), err_text(ec)));
}

void write_moved_notice(const stdfs::path& folder) {
    try {
        platform::fs::atomic_write(folder / kMovedName, moved_notice());
        platform::fs::durable_step("migration:notice");
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "could not write MOVED.txt", {{"error", e.what()}});
    }
}

// Copies a file without ever replacing an existing destination; returns the bytes copied.
std::uintmax_t copy_file_exclusive(const stdfs::path& src, const stdfs::path& dst) {
    std::error_code ec;
    stdfs::copy_file(src, dst, stdfs::copy_options::none, ec);
    if (ec) fail(fmt::format("copy {} \u2192 {}: {}", src.string(), dst.string(), err_text(ec)));
    auto size = stdfs::file_size(dst, ec);
    if (ec) fail(fmt::format("copy {} \u2192 {}: {}", src.string(), dst.string(), err_text(ec)));
    return size;
}

std::string app_data_or_fail() {
    try {
        return app_home::app_data().string();
    } catch (const app_home::AppHomeError& e) {
        fail(e.what());
    }
}

void phase_dev_layout() {
    auto dev_app = app_home::legacy_dev_app_data();
    if (dev_app && exists_no_follow(*dev_app / "chat.db")) {
        stdfs::path app = app_data_or_fail();
        if (!exists_no_follow(app / "chat.db")) {
            migrate_from_0_0_3_app_data(*dev_app, app);
        } else {
            logging::warn(kLogTarget,
                          fmt::format("0.0.4-dev migration: both {} and {} have a chat.db; keeping new and leaving "
                                      "legacy for inspection",
                                      dev_app->string(), app.string()));
        }
    }
    auto dev_root = app_home::legacy_dev_user_root();
    if (dev_root && exists_no_follow(*dev_root)) {
        stdfs::path user = app_home::user_data();
        if (*dev_root != user) {
            migrate_user_dir(*dev_root, user);
            try {
                rewrite_workspace_paths(app_data_or_fail(), *dev_root, user);
            } catch (const std::exception& e) {
                logging::warn(kLogTarget, fmt::format("0.0.4-dev workspace path rewrite failed: {}", e.what()));
            }
        }
    }
}

void phase_older_layouts() {
    stdfs::path app = app_data_or_fail();
    stdfs::path marker = app / kMarker;
    if (exists_no_follow(marker)) return;
    stdfs::path user;
    std::vector<stdfs::path> app_roots, user_roots;
    try {
        user = app_home::user_data();
        app_roots = app_home::legacy_app_data_roots_pre_0_0_4();
        user_roots = app_home::legacy_user_roots_pre_0_0_4();
    } catch (const app_home::AppHomeError& e) {
        fail(e.what());
    }
    bool moved_app_db = false;
    for (const auto& root : app_roots) {
        if (exists_no_follow(root / "chat.db") && !exists_no_follow(app / "chat.db")) {
            migrate_from_0_0_3_app_data(root, app);
            moved_app_db = true;
            break;
        }
    }
    if (!moved_app_db) {
        for (const auto& root : user_roots) {
            if (!exists_no_follow(root / "chat.db")) continue;
            if (!exists_no_follow(app / "chat.db")) {
                migrate_from_pre_0_0_3(root, app);
                break;
            }
        }
    }
    for (const auto& root : user_roots) {
        if (!exists_no_follow(root) || root == user) continue;
        migrate_user_dir(root, user);
        try {
            rewrite_workspace_paths(app, root, user);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("workspace path rewrite failed for {}: {}", root.string(), e.what()));
        }
    }
    try {
        platform::fs::atomic_write(marker, "ok\n", 0644);
        platform::fs::durable_step("migration:marker");
    } catch (const std::system_error& e) {
        fail(fmt::format("write marker {}: {}", marker.string(), e.code().message()));
    }
    logging::info(kLogTarget, fmt::format("migration complete; marker written at {}", marker.string()));
}

}  // namespace

std::string moved_notice() {
    std::string id = app_home::kAppIdentifier;
    return fmt::format(
        "Klavora moved its data to new locations.\n"
        "\n"
        "App-private state (SQLite, logs, paste cache, staged scripts):\n"
        "  ~/Library/Application Support/{0}/\n"
        "\n"
        "User-facing data (workspaces, archived agent notes):\n"
        "  ~/klavora/\n"
        "\n"
        "This directory and any sibling `{0}.chat` dir are no longer\n"
        "read by the app. You can move/delete any remaining files here; the\n"
        "workspaces have already been relocated to ~/klavora/workspaces/.\n",
        id);
}

void ensure_migrated() {
    try {
        phase_dev_layout();
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("0.0.4-dev migration failed: {}", e.what()));
    }
    try {
        phase_older_layouts();
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
}

void move_if_exists(const stdfs::path& src, const stdfs::path& dst) {
    if (!exists_no_follow(src)) return;
    std::error_code ec;
    if (dst.has_parent_path()) create_dirs(dst.parent_path());
    try {
        // Never replace what already lies at the destination.
        platform::fs::rename_noreplace(src, dst);
        platform::fs::durable_step("migration:moved");
        logging::info(kLogTarget, fmt::format("moved {} \u2192 {}", src.string(), dst.string()));
        return;
    } catch (const std::system_error& e) {
        if (e.code().value() != EXDEV)
            fail(fmt::format("rename {} \u2192 {}: {}", src.string(), dst.string(), e.code().message()));
    }
    auto status = stdfs::status(src, ec);
    if (ec) fail(fmt::format("stat {}: {}", src.string(), err_text(ec)));
    if (stdfs::is_directory(status)) {
        if (exists_no_follow(dst)) fail(fmt::format("rename {} \u2192 {}: File exists", src.string(), dst.string()));
        copy_dir_recursive(src, dst);
        platform::fs::durable_step("migration:copied");
        stdfs::remove_all(src, ec);
        if (ec) fail(fmt::format("remove {}: {}", src.string(), err_text(ec)));
        platform::fs::durable_step("migration:moved");
        logging::info(kLogTarget, fmt::format("cross-volume moved dir {} \u2192 {}", src.string(), dst.string()));
        return;
    }
    auto size = stdfs::file_size(src, ec);
    if (ec) fail(fmt::format("stat {}: {}", src.string(), err_text(ec)));
    auto copied = copy_file_exclusive(src, dst);
    if (copied != size) fail(fmt::format("size mismatch after copy: src {} vs dst {}", size, copied));
    platform::fs::durable_step("migration:copied");
    stdfs::remove(src, ec);
    if (ec) fail(fmt::format("remove {}: {}", src.string(), err_text(ec)));
    platform::fs::durable_step("migration:moved");
    logging::info(kLogTarget, fmt::format("cross-volume moved {} \u2192 {} ({} bytes)", src.string(), dst.string(), copied));
}

void merge_into_dest(const stdfs::path& src, const stdfs::path& dst) {
    if (!exists_no_follow(dst)) return move_if_exists(src, dst);
    std::error_code ec;
    auto src_status = stdfs::status(src, ec);
    if (ec) fail(fmt::format("stat {}: {}", src.string(), err_text(ec)));
    auto dst_status = stdfs::status(dst, ec);
    if (ec) fail(fmt::format("stat {}: {}", dst.string(), err_text(ec)));
    if (stdfs::is_directory(src_status) && stdfs::is_directory(dst_status)) {
        for (const auto& entry : list_dir(src)) merge_into_dest(entry, dst / entry.filename());
        stdfs::remove(src, ec);  // only succeeds when nothing was left behind
        return;
    }
    logging::debug(kLogTarget, fmt::format("skip {} \u2192 {} (destination exists with incompatible kind)", src.string(),
                                           dst.string()));
}

void migrate_user_dir(const stdfs::path& src, const stdfs::path& dst) {
    logging::info(kLogTarget, fmt::format("migrating user-facing dir {} \u2192 {}", src.string(), dst.string()));
    create_dirs(dst);
    for (const auto& entry : list_dir(src)) {
        if (entry.filename() == kMovedName) continue;
        merge_into_dest(entry, dst / entry.filename());
    }
    write_moved_notice(src);
}

void copy_dir_recursive(const stdfs::path& src, const stdfs::path& dst) {
    create_dirs(dst);
    std::error_code ec;
    stdfs::directory_iterator it(src, ec);
    if (ec) fail(fmt::format("read_dir {}: {}", src.string(), err_text(ec)));
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        auto status = it->symlink_status(sec);
        if (sec) continue;
        auto target = dst / it->path().filename();
        if (stdfs::is_regular_file(status)) copy_file_exclusive(it->path(), target);
        else if (stdfs::is_directory(status)) copy_dir_recursive(it->path(), target);
    }
}

void migrate_from_pre_0_0_3(const stdfs::path& root, const stdfs::path& app_data) {
    logging::info(kLogTarget, fmt::format("migrating pre-0.0.3 data from {} \u2192 {}", root.string(), app_data.string()));
    backup_db(root / "chat.db", app_data);
    stdfs::path pastes = root / ".cache" / "pastes";
    if (exists_no_follow(pastes)) {
        create_dirs(app_data / "cache");
        move_if_exists(pastes, app_data / "cache" / "pastes");
        std::error_code ec;
        stdfs::remove(root / ".cache", ec);
    }
    stdfs::path stray = root / "klavora-chat.sqlite";
    std::error_code ec;
    if (exists_no_follow(stray) && stdfs::file_size(stray, ec) == 0 && !ec) {
        stdfs::remove(stray, ec);
        logging::info(kLogTarget, fmt::format("removed stray zero-byte {}", stray.string()));
    }
    // The database goes last: while it is still here, the next start resumes this migration.
    for (const char* name : {"chat.db-shm", "chat.db-wal", "chat.db"}) move_if_exists(root / name, app_data / name);
}

void migrate_from_0_0_3_app_data(const stdfs::path& src, const stdfs::path& app_data) {
    logging::info(kLogTarget, fmt::format("migrating 0.0.3 app-private dir {} \u2192 {}", src.string(), app_data.string()));
    backup_db(src / "chat.db", app_data);
    bool saw_db = false;
    for (const auto& entry : list_dir(src)) {
        std::string name = entry.filename().string();
        if (name == "chat.db") {
            saw_db = true;
            continue;
        }
        if (exists_no_follow(app_data / name)) {
            logging::debug(kLogTarget,
                           fmt::format("skip {} \u2192 {} (destination exists)", entry.string(), (app_data / name).string()));
            continue;
        }
        move_if_exists(entry, app_data / name);
    }
    if (saw_db && !exists_no_follow(app_data / "chat.db")) move_if_exists(src / "chat.db", app_data / "chat.db");
    write_moved_notice(src);
}

void rewrite_workspace_paths(const stdfs::path& app_data, const stdfs::path& old_root, const stdfs::path& new_root) {
    stdfs::path file = app_data / "chat.db";
    if (!exists_no_follow(file)) return;
    std::unique_ptr<sqlite::Conn> conn;
    try {
        conn = sqlite::Conn::open(file, SQLITE_OPEN_READWRITE, 5000);
    } catch (const sqlite::SqlError& e) {
        fail(fmt::format("open db for path rewrite: {}", e.what()));
    }
    try {
        auto table = conn->prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='workspaces'");
        if (!table.step()) return;
        // Layouts without a stored workspace path have nothing to rewrite.
        auto column = conn->prepare("SELECT 1 FROM pragma_table_info('workspaces') WHERE name = 'path'");
        if (!column.step()) return;
    } catch (const sqlite::SqlError&) {
        return;
    }
    std::string old_text = old_root.string(), new_text = new_root.string();
    std::int64_t changed = 0;
    try {
        // An exact prefix test: a LIKE pattern would treat '_' and '%' in the folder name as wildcards.
        changed = conn->prepare("UPDATE workspaces SET path = ?1 || substr(path, length(?2) + 1), "
                                "updated_at = datetime('now') "
                                "WHERE path = ?2 OR substr(path, 1, length(?3)) = ?3")
                      .bind_all(new_text, old_text, old_text + "/")
                      .run();
    } catch (const sqlite::SqlError& e) {
        fail(fmt::format("rewrite workspaces.path: {}", e.what()));
    }
    platform::fs::durable_step("migration:paths");
    if (changed > 0)
        logging::info(kLogTarget, fmt::format("rewrote {} workspace path(s): {} \u2192 {}", changed, old_text, new_text));
}

void backup_db(const stdfs::path& db_path, const stdfs::path& folder) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (secs < 0) secs = 0;
    stdfs::path target = folder / fmt::format("chat.db.backup-{}", secs);
    // An earlier backup taken in the same second is kept, never replaced.
    for (int n = 1; exists_no_follow(target); ++n) target = folder / fmt::format("chat.db.backup-{}-{}", secs, n);
    std::error_code ec;
    stdfs::copy_file(db_path, target, stdfs::copy_options::none, ec);
    if (ec) fail(fmt::format("backup {}: {}", db_path.string(), err_text(ec)));
    platform::fs::durable_step("migration:backup");
    logging::info(kLogTarget, fmt::format("pre-migration DB backup at {}", target.string()));
    prune_backups(folder);
}

void prune_backups(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return;
    struct Backup {
        stdfs::path path;
        stdfs::file_time_type time;
    };
    std::vector<Backup> backups;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!utf8::valid(name) || name.size() < 15 || name.rfind("chat.db.backup-", 0) != 0) continue;
        std::error_code sec;
        (void)it->symlink_status(sec);
        if (sec) continue;
        auto time = stdfs::last_write_time(it->path(), sec);
        backups.push_back({it->path(), sec ? stdfs::file_time_type{} : time});
    }
    std::stable_sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.time > b.time; });
    for (std::size_t i = 3; i < backups.size(); ++i) {
        stdfs::remove(backups[i].path, ec);
        logging::info(kLogTarget, fmt::format("pruned old backup {}", backups[i].path.string()));
    }
}

}  // namespace klavora::migration
