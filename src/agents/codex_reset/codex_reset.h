#pragma once
// The ledger of Codex usage-reset requests (codex-reset-attempts.db in the application data folder):
// one idempotency key per request, at most one unfinished request per account, claims and recovery
// so the user interface finds its request again after a reload, and the outcome recorded once.

#include "src/agents/sidecar/managed_sidecar.h"
#include "src/host/dispatch/command.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace klavora::codex_reset {

struct Attempt {
    std::string account_id;
    std::string idempotency_key;
    std::optional<std::string> outcome;  // "reset", "alreadyRedeemed", "nothingToReset", "noCredit"
    nlohmann::ordered_json to_json() const;
};

// All throw AppError with the messages the user interface shows.
Attempt claim_at(const std::filesystem::path& db, const std::string& account, const std::optional<std::string>& recovery_key,
                 const std::optional<std::string>& claim_id, bool recovery_only);
// The attempt (or none) and whether a legacy key was imported.
std::pair<std::optional<Attempt>, bool> pending_at(const std::filesystem::path& db, const std::string& account,
                                                   const std::optional<std::string>& legacy_key,
                                                   const std::optional<std::string>& claim_id);
void complete_at(const std::filesystem::path& db, const std::string& account, const std::string& key, const std::string& outcome);
void require_pending_at(const std::filesystem::path& db, const std::string& account, const std::string& key);

// `codex_reset_claim`, `codex_reset_pending`, `codex_reset_complete` and `codex_reset_usage`.
void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::codex_reset
