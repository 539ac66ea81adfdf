// The stores beside the same statements run through the raw SQLite C API on the same schema.

#include "src/storage/db/chats.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/storage/db/messages.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using klavora::db::Db;

constexpr int kMessages = 100000;
constexpr int kChats = 10000;

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "klavora-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        ::setenv("KLAVORA_DATA_DIR", (path / "data").c_str(), 1);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A raw connection set up as the write pool sets up its connection.
sqlite3* raw_open(const fs::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error("open");
    sqlite3_exec(db,
                 "PRAGMA temp_store = MEMORY; PRAGMA cache_size = -20000; PRAGMA mmap_size = 268435456;"
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = 67108864;",
                 nullptr, nullptr, nullptr);
    return db;
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// The baseline runs the very statement text the store runs.
const char* const kInsert = klavora::db::kAppendMessageSql;

// Message n of the run: every tenth a user message, the others steps of that user's turn.
klavora::db::AppendMessage message(int n) {
    klavora::db::AppendMessage m;
    int turn = n / 10;
    m.chat_id = fmt::format("chat-{}", turn % 100);
    if (n % 10 == 0) {
        m.id = fmt::format("user-{}", turn);
        m.role = "user";
        m.content = fmt::format("question number {}", turn);
    } else {
        m.id = fmt::format("turn-{}:a:{}", turn, n % 10);
        m.role = "assistant";
        m.content = R"([{"type":"text","text":"a step of the answer with some words in it"}])";
        m.turn_id = fmt::format("turn-{}", turn);
        m.seq = n % 10;
        m.step_kind = "step";
    }
    m.started_at = 1700000000000 + n;
    return m;
}

std::shared_ptr<klavora::db::PoolBundle> fresh(const fs::path& file, int chats) {
    auto bundle = Db::open_file(file);
    auto c = Db(bundle).write();
    c->exec("BEGIN");
    for (int i = 0; i < chats; ++i)
        c->prepare("INSERT INTO chats (id, title, workspace_id, model_id) VALUES (?1, ?2, ?3, 'model')")
            .bind_all(fmt::format("chat-{}", i), fmt::format("Chat {}", i), fmt::format("ws-{}", i % 50))
            .run();
    c->exec("COMMIT");
    return bundle;
}

void InsertMessages(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        auto bundle = fresh(folder.path / "chat.db", 100);
        Db db(bundle);
        state.ResumeTiming();
        for (int n = 0; n < kMessages; ++n) db.messages().append_message(message(n));
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void InsertMessages_baseline(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        fs::path file = folder.path / "chat.db";
        fresh(file, 100).reset();
        sqlite3* db = raw_open(file);
        sqlite3_stmt *insert = nullptr, *touch = nullptr, *begin = nullptr, *commit = nullptr;
        sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "UPDATE chats SET updated_at = datetime('now') WHERE id = ?1", -1, &touch, nullptr);
        sqlite3_prepare_v2(db, "BEGIN DEFERRED", -1, &begin, nullptr);
        sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
        state.ResumeTiming();
        for (int n = 0; n < kMessages; ++n) {
            auto m = message(n);
            check(sqlite3_step(begin), db);
            sqlite3_reset(begin);
            sqlite3_bind_text(insert, 1, m.id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, m.chat_id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, m.role.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, m.content.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_null(insert, 5);
            sqlite3_bind_null(insert, 6);
            sqlite3_bind_int64(insert, 7, *m.started_at);
            sqlite3_bind_null(insert, 8);
            sqlite3_bind_int64(insert, 9, 0);
            if (m.turn_id) sqlite3_bind_text(insert, 10, m.turn_id->c_str(), -1, SQLITE_TRANSIENT);
            else sqlite3_bind_null(insert, 10);
            if (m.seq) sqlite3_bind_int64(insert, 11, *m.seq);
            else sqlite3_bind_null(insert, 11);
            if (m.step_kind) sqlite3_bind_text(insert, 12, m.step_kind->c_str(), -1, SQLITE_TRANSIENT);
            else sqlite3_bind_null(insert, 12);
            check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
            sqlite3_bind_text(touch, 1, m.chat_id.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(touch), db);
            sqlite3_reset(touch);
            check(sqlite3_step(commit), db);
            sqlite3_reset(commit);
        }
        state.PauseTiming();
        for (auto* s : {insert, touch, begin, commit}) sqlite3_finalize(s);
        sqlite3_close_v2(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

struct ListFixture {
    Folder folder;
    std::shared_ptr<klavora::db::PoolBundle> bundle = fresh(folder.path / "chat.db", kChats);
};

void ListChatMetadata(benchmark::State& state) {
    ListFixture f;
    Db db(f.bundle);
    for (auto _ : state) {
        auto list = db.chats().list_chat_metadata(std::nullopt);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * kChats);
}

void ListChatMetadata_baseline(benchmark::State& state) {
    ListFixture f;
    sqlite3* db = raw_open(f.folder.path / "chat.db");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT id, title, mode, model_id, workspace_id, agent_type, origin_chat_id, origin_depth, "
                       "run_status, queue_paused_at FROM chats WHERE ?1 IS NULL ORDER BY created_at, updated_at, id",
                       -1, &stmt, nullptr);
    auto text = [&](int col) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        return p ? std::optional<std::string>(p) : std::nullopt;
    };
    for (auto _ : state) {
        std::vector<klavora::db::ChatMetadata> list;
        sqlite3_bind_null(stmt, 1);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            list.push_back({*text(0), *text(1), *text(2), text(3), *text(4), *text(5), text(6),
                            sqlite3_column_int64(stmt, 7), *text(8), text(9)});
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(list);
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    state.SetItemsProcessed(state.iterations() * kChats);
}

}  // namespace

BENCHMARK(InsertMessages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(InsertMessages_baseline)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ListChatMetadata)->Unit(benchmark::kMillisecond);
BENCHMARK(ListChatMetadata_baseline)->Unit(benchmark::kMillisecond);
