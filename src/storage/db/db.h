#pragma once
// The handle of chat.db. `Db` holds no state of its own: every operation borrows from the
// process-wide pools installed by `Db::open` (or from the bundle it was given, for tools and
// tests that open a file of their own). The operations live in one store per concern, each in
// its own header (`db.chats()` needs "chats.h"), so a change to one store rebuilds only its
// callers. Operations are synchronous and throw AppError.

#include "src/storage/db/pool.h"
#include "src/storage/db/records.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::db {

// The stores of chat.db, one header each.
class ActivityStore;
class ChatStore;
class MessageStore;
class ProjectStore;
class QueueStore;
class ReviewStore;
class ScheduledStore;
class SetupRunStore;
class WorkspaceStore;

class Db {
public:
    // Operations reach the process-wide pools.
    Db() = default;
    // Operations reach the given pools.
    explicit Db(std::shared_ptr<PoolBundle> bundle) : bundle_(std::move(bundle)) {}

    // Opens chat.db of the application data folder once per process and installs its pools.
    static void open();
    // The opening sequence on any file, returning the pools without installing them.
    static std::shared_ptr<PoolBundle> open_file(const std::filesystem::path& file);

    PooledConn write() const;
    PooledConn read() const;

    // The stores; each is declared in its own header.
    ActivityStore activity() const;
    ChatStore chats() const;
    MessageStore messages() const;
    ProjectStore projects() const;
    QueueStore queue() const;
    ReviewStore review() const;
    ScheduledStore scheduled() const;
    SetupRunStore setup_runs() const;
    WorkspaceStore workspaces() const;

private:
    std::shared_ptr<PoolBundle> bundle_;
};

// What every store holds: the handle whose pools it borrows.
class StoreBase {
public:
    explicit StoreBase(Db db) : db_(std::move(db)) {}

protected:
    PooledConn write() const { return db_.write(); }
    PooledConn read() const { return db_.read(); }

private:
    Db db_;
};

// The folder a managed project of this slug lives in.
std::filesystem::path project_path_for_slug(std::string_view slug);

// The chats that were still working or cancelling when this process first opened the file;
// empty optional until the migrations have run.
std::optional<std::vector<std::string>> startup_interrupted_chat_ids();

}  // namespace klavora::db
