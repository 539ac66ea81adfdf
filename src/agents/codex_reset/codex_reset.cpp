#include "src/agents/codex_reset/codex_reset.h"

#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/storage/app_home/app_home.h"
#include "src/storage/sqlite/sqlite.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <thread>

namespace klavora::codex_reset {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr const char* kInvalid = "Invalid Codex reset request.";
constexpr const char* kNotClaimed = "Codex reset request was not claimed.";

constexpr const char* kSettings = "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;";
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS codex_reset_attempts (
  account_id TEXT NOT NULL,
  idempotency_key TEXT NOT NULL,
  outcome TEXT CHECK (outcome IS NULL OR outcome IN ('reset', 'alreadyRedeemed', 'nothingToReset', 'noCredit')),
  PRIMARY KEY (account_id, idempotency_key)
);
CREATE UNIQUE INDEX IF NOT EXISTS codex_reset_one_pending_per_account
  ON codex_reset_attempts (account_id) WHERE outcome IS NULL;
CREATE TABLE IF NOT EXISTS codex_reset_claims (
  account_id TEXT NOT NULL,
  claim_id TEXT NOT NULL,
  idempotency_key TEXT NOT NULL,
  PRIMARY KEY (account_id, claim_id),
  FOREIGN KEY (account_id, idempotency_key) REFERENCES codex_reset_attempts (account_id, idempotency_key)
);
)";

bool is_outcome(const std::string& v) {
    return v == "reset" || v == "alreadyRedeemed" || v == "nothingToReset" || v == "noCredit";
}

bool valid_account(const std::string& account) {
    return account.size() <= 512 && account.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

bool valid_uuid(const std::string& key) {
    if (key.size() != 36) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? key[i] != '-' : !std::isxdigit(static_cast<unsigned char>(key[i]))) return false;
    }
    return true;
}

void check(const std::string& account, std::initializer_list<const std::optional<std::string>*> keys) {
    if (!valid_account(account)) throw AppError::other(kInvalid);
    for (const auto* key : keys)
        if (*key && !valid_uuid(**key)) throw AppError::other(kInvalid);
}

AppError storage_error(const std::exception& e) { return AppError::other(fmt::format("Codex reset storage failed: {}", e.what())); }

// Runs `body`, turning SQLite failures into storage errors and keeping the caller's own messages.
template <class F>
auto storage(F&& body) {
    try {
        return body();
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw storage_error(e);
    }
}

std::unique_ptr<sqlite::Conn> open_at(const stdfs::path& path) {
    return storage([&] {
        auto conn = sqlite::Conn::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
        auto deadline = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            conn->set_busy_timeout(static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            try {
                conn->exec(kSettings);
                conn->exec(kSchema);
                break;
            } catch (const sqlite::SqlError& e) {
                int primary = e.code & 0xFF;
                if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || Clock::now() >= deadline) throw;
                std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
            }
        }
        conn->set_busy_timeout(5000);
        return conn;
    });
}

std::optional<Attempt> find_attempt(sqlite::Conn& c, const std::string& account, const std::optional<std::string>& key) {
    auto st = key ? c.prepare("SELECT account_id, idempotency_key, outcome FROM codex_reset_attempts "
                              "WHERE account_id = ?1 AND idempotency_key = ?2")
                  : c.prepare("SELECT account_id, idempotency_key, outcome FROM codex_reset_attempts "
                              "WHERE account_id = ?1 AND outcome IS NULL AND ?2 IS NULL");
    st.bind(1, account).bind(2, key);
    if (!st.step()) return std::nullopt;
    Attempt a{st.text(0), st.text(1), st.opt_text(2)};
    if (a.outcome && !is_outcome(*a.outcome)) throw AppError::other("Codex reset receipt has an invalid outcome.");
    return a;
}

std::optional<Attempt> find_claim(sqlite::Conn& c, const std::string& account, const std::string& claim) {
    auto st = c.prepare("SELECT idempotency_key FROM codex_reset_claims WHERE account_id = ?1 AND claim_id = ?2");
    st.bind(1, account).bind(2, claim);
    if (!st.step()) return std::nullopt;
    auto attempt = find_attempt(c, account, st.text(0));
    if (!attempt) throw AppError::other("Codex reset claim has no receipt.");
    return attempt;
}

Attempt insert_attempt(sqlite::Conn& c, const std::string& account, const std::string& key) {
    auto st = c.prepare("INSERT INTO codex_reset_attempts (account_id, idempotency_key, outcome) VALUES (?1, ?2, NULL)");
    st.bind(1, account).bind(2, key);
    st.step();
    return {account, key, std::nullopt};
}

void record_claim(sqlite::Conn& c, const std::string& account, const std::string& claim, const std::string& key) {
    auto st = c.prepare("INSERT INTO codex_reset_claims (account_id, claim_id, idempotency_key) VALUES (?1, ?2, ?3) "
                        "ON CONFLICT (account_id, claim_id) DO NOTHING");
    st.bind(1, account).bind(2, claim).bind(3, key);
    st.step();
}

template <class F>
auto in_transaction(const stdfs::path& path, F&& body) {
    auto conn = open_at(path);
    return storage([&] {
        sqlite::Tx tx(*conn, "Codex reset storage failed", sqlite::Tx::Mode::Immediate);
        auto result = body(*conn);
        tx.commit("Codex reset storage failed");
        return result;
    });
}

stdfs::path ledger_path() { return app_home::app_data() / "codex-reset-attempts.db"; }

void notify_changed(dispatch::EventSink& events, const std::string& account) {
    try {
        nlohmann::ordered_json payload;
        payload["accountId"] = account;
        dispatch::emit(events, "codex_reset_attempt_changed", dispatch::EventTarget::all(), payload.dump());
    } catch (const std::exception&) {
        // An event that cannot be delivered is dropped.
    }
}

}  // namespace

nlohmann::ordered_json Attempt::to_json() const {
    nlohmann::ordered_json j;
    j["accountId"] = account_id;
    j["idempotencyKey"] = idempotency_key;
    j["outcome"] = outcome ? nlohmann::ordered_json(*outcome) : nlohmann::ordered_json();
    return j;
}

Attempt claim_at(const stdfs::path& path, const std::string& account, const std::optional<std::string>& recovery_key,
                 const std::optional<std::string>& claim_id, bool recovery_only) {
    check(account, {&recovery_key, &claim_id});
    return in_transaction(path, [&](sqlite::Conn& c) {
        std::optional<Attempt> result;
        if (claim_id) {
            if (auto claimed = find_claim(c, account, *claim_id)) {
                if (recovery_key && *recovery_key != claimed->idempotency_key)
                    throw AppError::other("Codex reset recovery does not match the original claim.");
                return *claimed;
            }
        }
        if (recovery_only && !recovery_key)
            throw AppError::other("The original Codex reset claim could not be found. Refresh usage before starting a new reset.");
        if (!recovery_key) {
            result = find_attempt(c, account, std::nullopt);
            if (!result) result = insert_attempt(c, account, agent_binaries::uuid_v4());
        } else {
            result = find_attempt(c, account, recovery_key);
            if (!result) {
                if (find_attempt(c, account, std::nullopt))
                    throw AppError::other("Another Codex reset is pending. Refresh usage to check that request.");
                result = insert_attempt(c, account, *recovery_key);
            }
        }
        if (claim_id) record_claim(c, account, *claim_id, result->idempotency_key);
        return *result;
    });
}

std::pair<std::optional<Attempt>, bool> pending_at(const stdfs::path& path, const std::string& account,
                                                   const std::optional<std::string>& legacy_key,
                                                   const std::optional<std::string>& claim_id) {
    check(account, {&legacy_key, &claim_id});
    return in_transaction(path, [&](sqlite::Conn& c) -> std::pair<std::optional<Attempt>, bool> {
        if (claim_id) return {find_claim(c, account, *claim_id), false};
        if (legacy_key) {
            if (auto found = find_attempt(c, account, legacy_key)) return {found, false};
            if (find_attempt(c, account, std::nullopt))
                throw AppError::other("Another Codex reset is pending. Wait for it to finish before checking this request.");
            return {insert_attempt(c, account, *legacy_key), true};
        }
        return {find_attempt(c, account, std::nullopt), false};
    });
}

void complete_at(const stdfs::path& path, const std::string& account, const std::string& key, const std::string& outcome) {
    std::optional<std::string> k = key;
    check(account, {&k});
    if (!is_outcome(outcome)) throw AppError::other(kInvalid);
    in_transaction(path, [&](sqlite::Conn& c) {
        auto found = find_attempt(c, account, key);
        if (!found) throw AppError::other(kNotClaimed);
        if (!found->outcome) {
            auto st = c.prepare("UPDATE codex_reset_attempts SET outcome = ?3 WHERE account_id = ?1 AND idempotency_key = ?2 "
                                "AND outcome IS NULL");
            st.bind(1, account).bind(2, key).bind(3, outcome);
            st.step();
        }
        return 0;
    });
}

void require_pending_at(const stdfs::path& path, const std::string& account, const std::string& key) {
    std::optional<std::string> k = key;
    check(account, {&k});
    auto conn = open_at(path);
    auto found = storage([&] { return find_attempt(*conn, account, key); });
    if (!found) throw AppError::other(kNotClaimed);
    if (found->outcome) throw AppError::other("This Codex reset is already complete. Refresh usage.");
}

void add_commands(dispatch::CommandTable& t) {
    using dispatch::Call;
    using dispatch::Json;
    using dispatch::PoolJob;
    t.add_task_pool("codex_reset_claim", "Codex reset task failed: ", [](Call& c) -> PoolJob {
        return [events = &c.app().events(), account = c.arg<std::string>("accountId"),
                recovery = c.arg<std::optional<std::string>>("recoveryKey"), claim = c.arg<std::optional<std::string>>("claimId"),
                only = c.arg<std::optional<bool>>("recoveryOnly").value_or(false)]() -> Json {
            auto attempt = claim_at(ledger_path(), account, recovery, claim, only);
            notify_changed(*events, attempt.account_id);
            return Json(attempt.to_json());
        };
    });
    t.add_task_pool("codex_reset_pending", "Codex reset task failed: ", [](Call& c) -> PoolJob {
        return [events = &c.app().events(), account = c.arg<std::string>("accountId"),
                legacy = c.arg<std::optional<std::string>>("legacyKey"), claim = c.arg<std::optional<std::string>>("claimId")]() -> Json {
            auto [attempt, created] = pending_at(ledger_path(), account, legacy, claim);
            if (created) notify_changed(*events, account);
            return attempt ? Json(attempt->to_json()) : Json();
        };
    });
    t.add_task_pool("codex_reset_complete", "Codex reset task failed: ", [](Call& c) -> PoolJob {
        auto outcome = c.arg<std::string>("outcome");
        if (!is_outcome(outcome))
            throw dispatch::ArgError(fmt::format("invalid args `outcome` for command `codex_reset_complete`: unknown variant `{}`", outcome));
        return [events = &c.app().events(), account = c.arg<std::string>("accountId"), key = c.arg<std::string>("idempotencyKey"),
                outcome]() -> Json {
            complete_at(ledger_path(), account, key, outcome);
            notify_changed(*events, account);
            return nullptr;
        };
    });
    t.add_task_pool("codex_reset_usage", "Codex reset task failed: ", [](Call& c) -> PoolJob {
        auto args = c.arg<Json>("args");
        auto text = [&](const char* key) {
            if (!args.is_object() || !args.contains(key) || !args[key].is_string())
                throw dispatch::ArgError(fmt::format("invalid args `args` for command `codex_reset_usage`: missing field `{}`", key));
            return args[key].get<std::string>();
        };
        auto request = text("requestId"), account = text("accountId"), key = text("idempotencyKey");
        if (!valid_account(account) || !valid_uuid(key)) throw AppError::other(kInvalid);
        return [sidecar = c.state<sidecar::ManagedSidecar>("state"), request, account, key]() -> Json {
            sidecar->spawn();
            require_pending_at(ledger_path(), account, key);
            nlohmann::ordered_json line;
            line["type"] = "codex_reset_usage";
            line["id"] = request;
            line["accountId"] = account;
            line["idempotencyKey"] = key;
            sidecar->send(line.dump());
            return nullptr;
        };
    });
}

}  // namespace klavora::codex_reset
