#include "src/agents/grok_provider/acp_client.h"
#include "src/agents/grok_provider/sign_in.h"

#include "src/agents/sidecar/tests/sidecar_fixture.h"
#include "src/base/error/error.h"
#include "testsupport/commands/command_host.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::grok_provider {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

void write_script(const stdfs::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    stdfs::permissions(path, stdfs::perms(0755));
}

// A Grok Build stand-in that answers the ACP exchange after some noise, as `answers` says.
std::string acp_script(const std::string& init_result, const std::string& billing) {
    return "case \"$*\" in\n"
           "*stdio*)\n"
           "  echo 'log line, not json'\n"
           "  echo '{\"jsonrpc\":\"2.0\",\"method\":\"session/notice\"}'\n"
           "  read line\n"
           "  echo '{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}'\n"
           "  echo '{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}'\n"
           "  echo '{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":" + init_result + "}'\n"
           "  read line\n"
           "  echo '{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}'\n"
           "  read line\n"
           "  echo '{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":" + billing + "}'\n"
           "  read line ;;\n"
           "logout) rm -f \"$GROK_AUTH_PATH\" ;;\n"
           "*login*) sleep 0.3; exit 1 ;;\n"
           "esac";
}

TEST(GrokAcp, AsksInitializeAuthenticateAndBilling) {
    testsupport::TempDir tmp;
    auto grok = tmp / "grok";
    write_script(grok, acp_script(R"({"authMethods":[{"id":"cached_token"}]})", R"({"config":{"creditUsagePercent":42}})"));
    EXPECT_EQ(std::get<bool>(probe(grok.string())), true);
    auto usage = query_native(grok.string(), true);
    EXPECT_EQ(std::get<json>(usage)["config"]["creditUsagePercent"], 42);

    write_script(grok, acp_script(R"({"authMethods":[{"id":"browser"}]})", "{}"));
    EXPECT_EQ(std::get<bool>(probe(grok.string())), false) << "no cached token: signed out";
    write_script(grok, acp_script(R"({"methods":[]})", "{}"));
    EXPECT_EQ(std::get<std::string>(probe(grok.string())), "Grok returned an invalid authentication response.");
    write_script(grok, "read line; exit 0");
    EXPECT_EQ(std::get<std::string>(probe(grok.string())), "Grok sign-in check timed out. Try Refresh.")
        << "a program that ends without answering is given up at once";
    EXPECT_EQ(std::get<std::string>(probe((tmp / "missing").string())).rfind("Could not start Grok Build: ", 0), 0u);
}

TEST(GrokAcp, BillingAnswersBecomeUsage) {
    auto parse = [](const std::string& text) { return parse_billing(json::parse(text)); };
    auto usage = parse(R"({"subscription_tier":"SuperGrok","subscriptionTier":"other","config":{"creditUsagePercent":150,
        "currentPeriod":{"type":"USAGE_PERIOD_TYPE_WEEKLY","end":"2025-02-01T00:00:00Z"},"isUnifiedBillingUser":true,
        "prepaidBalance":{"val":1234}}})");
    std::vector<std::string> keys;
    for (auto& [k, v] : usage.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"usedPercent", "period", "resetsAt", "subscriptionTier", "sharedPool",
                                              "prepaidBalanceUsd", "fetchedAt"}));
    EXPECT_EQ(usage["usedPercent"], 100.0);
    EXPECT_EQ(usage["period"], "weekly");
    EXPECT_EQ(usage["resetsAt"], "2025-02-01T00:00:00+00:00");
    EXPECT_EQ(usage["subscriptionTier"], "SuperGrok");
    EXPECT_EQ(usage["sharedPool"], true);
    EXPECT_EQ(usage["prepaidBalanceUsd"], 12.34);

    usage = parse(R"({"config":{"monthlyLimit":{"val":200},"used":{},"prepaidBalance":{},"billingPeriodEnd":"2025-03-01T10:30:00.5-05:00"}})");
    EXPECT_EQ(usage["usedPercent"], 0.0);
    EXPECT_EQ(usage["period"], "monthly");
    EXPECT_EQ(usage["prepaidBalanceUsd"], 0.0);
    EXPECT_EQ(usage["resetsAt"], "2025-03-01T10:30:00.500-05:00");
    EXPECT_EQ(parse(R"({"config":{"creditUsagePercent":0,"currentPeriod":{"end":"soon"}}})")["resetsAt"], nullptr);
    EXPECT_EQ(parse(R"({"config":{"creditUsagePercent":0}})")["period"], "current");
    EXPECT_EQ(parse(std::string(R"({"subscription_tier":")") + std::string(200, 'x') + R"(","config":{"creditUsagePercent":1}})")
                  ["subscriptionTier"].get<std::string>().size(), 120u);
    for (const char* refused : {R"({"config":{"creditUsagePercent":-5}})", R"({"config":{"monthlyLimit":{"val":0}}})", "null"})
        EXPECT_THROW(parse(refused), std::runtime_error) << refused;
}

TEST(GrokAcp, SignOutIsVerifiedByTheSavedLoginAndTheProbe) {
    EXPECT_EQ(verify_logout(std::nullopt, std::nullopt, false), std::nullopt);
    AuthStamp a{10, 1, 2};
    EXPECT_NE(verify_logout(a, a, false), std::nullopt) << "the saved login did not change";
    EXPECT_NE(verify_logout(std::nullopt, std::nullopt, true), std::nullopt) << "still signed in";
    testsupport::EnvGuard env;
    env.set("GROK_AUTH_PATH", "/nonexistent/auth.json");
    EXPECT_EQ(auth_file_stamp(), std::nullopt);
}

// A sidecar that acknowledges account changes, and the windows' events.
struct GrokSidecar {
    sidecar::test_support::SidecarSandbox box;
    testsupport::RecordedEvents events;
    std::shared_ptr<GrokAuth> auth = std::make_shared<GrokAuth>(std::chrono::seconds(5));
    std::shared_ptr<sidecar::ManagedSidecar> sidecar;
    GrokSidecar() {
        sidecar::SidecarServices services;
        install_sidecar_hooks(services, auth);
        sidecar = box.make(std::move(services));
        sidecar->spawn();
        EXPECT_TRUE(box.sink().wait_for_kind("ready"));
    }
    ~GrokSidecar() { sidecar->shutdown(); }
    Links links() { return {&events, sidecar}; }
    std::vector<std::string> changes() {
        std::vector<std::string> out;
        for (const auto& line : box.sink().lines()) {
            auto j = json::parse(line, nullptr, false);
            if (j.value("kind", "") == "seen") {
                auto seen = json::parse(j["line"].get<std::string>());
                if (seen.value("type", "") == "grok_auth_change") out.push_back(seen["pending"].dump());
            }
        }
        return out;
    }
};

TEST(GrokSignIn, AFailedSignInIsAnnouncedAndRecorded) {
    GrokSidecar s;
    testsupport::TempDir tmp;
    write_script(tmp / "grok", acp_script("{}", "{}"));
    auto command = oauth_command((tmp / "grok").string());
    command.argv.insert(command.argv.end(), {"login", "--oauth"});
    s.auth->start(command, std::chrono::seconds(30), s.links());
    EXPECT_EQ(s.auth->status(std::nullopt)["loginPending"], true);
    ASSERT_TRUE(sidecar::test_support::eventually([&] { return s.auth->status(std::nullopt)["loginPending"] == false; }));
    EXPECT_EQ(s.auth->status(std::nullopt)["loginError"], "Grok sign-in did not complete. Try again.");
    ASSERT_TRUE(s.events.wait_for("grok:auth-changed", 2));
    auto announced = s.events.named("grok:auth-changed");
    EXPECT_EQ(announced[0].payload, R"({"pending":true})");
    EXPECT_EQ(announced[1].payload, R"({"pending":false})");
    ASSERT_TRUE(sidecar::test_support::eventually([&] { return s.changes().size() == 2; }));
    EXPECT_EQ(s.changes(), (std::vector<std::string>{"true", "false"}));
    EXPECT_FALSE(s.auth->auth_change_pending());

    s.auth->cancel();
    EXPECT_EQ(s.auth->status(std::nullopt)["loginError"], nullptr) << "cancel forgets the last error";
}

TEST(GrokSignIn, ARefusedAnnouncementStartsNothing) {
    GrokSidecar s;
    s.sidecar->shutdown();
    s.box.env().set("KLAVORA_STANDIN_GROK_REFUSE", "1");
    s.sidecar->spawn();
    testsupport::TempDir tmp;
    auto command = oauth_command("/bin/sh");
    command.argv = {"/bin/sh", "-c", "touch " + (tmp / "started").string()};
    try {
        s.auth->start(command, std::chrono::seconds(30), s.links());
        FAIL() << "the sidecar refused";
    } catch (const AppError& e) {
        EXPECT_EQ(e.text(), "Grok could not stop its active sessions. Retry the account change.");
    }
    EXPECT_FALSE(stdfs::exists(tmp / "started"));
    EXPECT_FALSE(s.auth->auth_change_pending());
    ASSERT_TRUE(sidecar::test_support::eventually([&] { return s.changes().size() == 2; }));
    EXPECT_EQ(s.changes(), (std::vector<std::string>{"true", "false"})) << "the announcement is withdrawn";
}

TEST(GrokSignIn, SignOutRemovesTheSavedLogin) {
    GrokSidecar s;
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("GROK_AUTH_PATH", (tmp / "auth.json").string());
    std::ofstream(tmp / "auth.json") << "{}";
    write_script(tmp / "grok", acp_script(R"({"authMethods":[]})", "{}"));
    s.auth->logout((tmp / "grok").string(), s.links());
    EXPECT_FALSE(stdfs::exists(tmp / "auth.json"));
    EXPECT_EQ(s.auth->status(std::nullopt)["loginError"], nullptr);

    std::ofstream(tmp / "auth.json") << "{}";
    write_script(tmp / "grok", "case \"$*\" in *stdio*) read l; echo '{\"id\":1,\"result\":{\"authMethods\":[]}}'; read l ;; esac");
    EXPECT_THROW(s.auth->logout((tmp / "grok").string(), s.links()), AppError);
    EXPECT_EQ(s.auth->status(std::nullopt)["loginError"],
              "Grok could not clear the saved login. Stop other Grok CLI activity and retry sign-out.");
    EXPECT_FALSE(s.auth->auth_change_pending());
}

TEST(GrokSignIn, AcknowledgementsAreConsumedOnlyWhenTheyAreOne) {
    GrokAuth auth;
    EXPECT_TRUE(auth.handle_auth_ack(R"({"kind":"grok_auth_changed","requestId":"nobody","ok":true})"));
    EXPECT_FALSE(auth.handle_auth_ack(R"({"kind":"stream","text":"grok_auth_changed"})"));
    EXPECT_FALSE(auth.handle_auth_ack(R"({"kind":"other"})"));
}

}  // namespace
}  // namespace klavora::grok_provider
