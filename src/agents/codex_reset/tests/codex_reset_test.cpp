#include "src/agents/codex_reset/codex_reset.h"

#include "src/agents/sidecar/tests/sidecar_fixture.h"
#include "src/base/error/error.h"
#include "testsupport/commands/command_host.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::codex_reset {
namespace {

namespace stdfs = std::filesystem;

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.text();
    }
    return "<no error>";
}

const std::string K1 = "11111111-1111-4111-8111-111111111111";
const std::string K2 = "22222222-2222-4222-8222-222222222222";
const std::string C1 = "33333333-3333-4333-8333-333333333333";

TEST(CodexResetLedger, ClaimsRecoveryAndCompletion) {
    testsupport::TempDir tmp;
    auto db = tmp / "codex-reset-attempts.db";
    auto first = claim_at(db, "acct", std::nullopt, std::nullopt, false);
    EXPECT_EQ(claim_at(db, "acct", std::nullopt, std::nullopt, false).idempotency_key, first.idempotency_key)
        << "one pending attempt per account";
    EXPECT_EQ(first.idempotency_key.size(), 36u);

    auto claimed = claim_at(db, "acct", std::nullopt, C1, false);
    EXPECT_EQ(claimed.idempotency_key, first.idempotency_key);
    complete_at(db, "acct", first.idempotency_key, "reset");
    complete_at(db, "acct", first.idempotency_key, "noCredit");
    auto again = claim_at(db, "acct", std::nullopt, C1, false);
    EXPECT_EQ(again.outcome, "reset") << "the claim keeps answering with its attempt and the first outcome stays";
    EXPECT_EQ(error_of([&] { claim_at(db, "acct", K2, C1, false); }), "Codex reset recovery does not match the original claim.");

    EXPECT_EQ(error_of([&] { claim_at(db, "acct", std::nullopt, K2, true); }),
              "The original Codex reset claim could not be found. Refresh usage before starting a new reset.");
    EXPECT_EQ(claim_at(db, "acct", K1, K2, true).idempotency_key, K1) << "a recovery key unknown to the store starts an attempt";
    EXPECT_EQ(error_of([&] { claim_at(db, "acct", K2, std::nullopt, false); }),
              "Another Codex reset is pending. Refresh usage to check that request.");
    EXPECT_EQ(error_of([&] { require_pending_at(db, "acct", first.idempotency_key); }),
              "This Codex reset is already complete. Refresh usage.");
    EXPECT_EQ(error_of([&] { require_pending_at(db, "acct", K2); }), "Codex reset request was not claimed.");
    EXPECT_EQ(error_of([&] { complete_at(db, "acct", K2, "reset"); }), "Codex reset request was not claimed.");
}

TEST(CodexResetLedger, LegacyKeysAndValidation) {
    testsupport::TempDir tmp;
    auto db = tmp / "l.db";
    auto [imported, created] = pending_at(db, "a", K1, std::nullopt);
    EXPECT_TRUE(created);
    EXPECT_EQ(imported->idempotency_key, K1);
    auto [same, created_again] = pending_at(db, "a", K1, std::nullopt);
    EXPECT_FALSE(created_again);
    EXPECT_EQ(error_of([&] { pending_at(db, "a", K2, std::nullopt); }),
              "Another Codex reset is pending. Wait for it to finish before checking this request.");
    EXPECT_EQ(pending_at(db, "nobody", std::nullopt, std::nullopt).first, std::nullopt);

    for (auto account : {std::string(513, 'a'), std::string("   ")})
        EXPECT_EQ(error_of([&] { claim_at(db, account, std::nullopt, std::nullopt, false); }), "Invalid Codex reset request.");
    auto spaced = " " + std::string(510, 'a') + " ";
    EXPECT_EQ(claim_at(db, spaced, std::nullopt, std::nullopt, false).account_id, spaced) << "stored as received";
    EXPECT_EQ(error_of([&] { claim_at(db, "a", "11111111111141118111111111111111", std::nullopt, false); }),
              "Invalid Codex reset request.");
}

TEST(CodexResetCommands, UsageIsForwardedOnlyForAPendingAttempt) {
    sidecar::test_support::SidecarSandbox box;
    auto sidecar = box.make();
    testsupport::CommandHost host(add_commands);
    host.manage(std::shared_ptr<sidecar::ManagedSidecar>(std::move(sidecar)));
    auto managed = host.host().state().get<sidecar::ManagedSidecar>();

    auto claim = host.invoke("codex_reset_claim", {{"accountId", "acct"}});
    ASSERT_TRUE(claim.ok) << claim.json;
    auto key = claim.value()["idempotencyKey"].get<std::string>();
    EXPECT_TRUE(host.events().wait_for("codex_reset_attempt_changed"));
    EXPECT_EQ(host.events().named("codex_reset_attempt_changed")[0].payload, R"({"accountId":"acct"})");

    auto usage = host.invoke("codex_reset_usage", {{"args", {{"requestId", "r1"}, {"accountId", "acct"}, {"idempotencyKey", key}}}});
    ASSERT_TRUE(usage.ok) << usage.json;
    auto seen = box.sink().wait_for_kind("seen");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->object()["line"], R"({"type":"codex_reset_usage","id":"r1","accountId":"acct","idempotencyKey":")" + key + "\"}");

    EXPECT_TRUE(host.invoke("codex_reset_complete", {{"accountId", "acct"}, {"idempotencyKey", key}, {"outcome", "reset"}}).ok);
    EXPECT_EQ(host.invoke("codex_reset_usage", {{"args", {{"requestId", "r2"}, {"accountId", "acct"}, {"idempotencyKey", key}}}}).error(),
              "This Codex reset is already complete. Refresh usage.");
    EXPECT_FALSE(host.invoke("codex_reset_complete", {{"accountId", "acct"}, {"idempotencyKey", key}, {"outcome", "done"}}).ok);
    managed->shutdown();
}

}  // namespace
}  // namespace klavora::codex_reset
