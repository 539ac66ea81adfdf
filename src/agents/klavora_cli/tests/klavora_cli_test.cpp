#include "src/agents/klavora_cli/klavora_cli.h"

#include "src/agents/sidecar/tests/sidecar_fixture.h"
#include "testsupport/commands/command_host.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace klavora::klavora_cli {
namespace {

namespace stdfs = std::filesystem;

mode_t mode_of(const stdfs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(KlavoraCliKey, SetCheckAndClearThroughTheCommands) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("KLAVORA_APP_DATA", (tmp / "app").string());
    testsupport::CommandHost host([](dispatch::CommandTable& t) { add_commands(t, ""); });
    EXPECT_EQ(host.invoke("klavora_cli_has_key").json, "false");
    ASSERT_TRUE(host.invoke("klavora_cli_set_key", {{"args", {{"accessToken", " klvmcp_abc "}, {"baseUrl", "  "}}}}).ok);
    EXPECT_EQ(host.invoke("klavora_cli_has_key").json, "true");
    auto doc = nlohmann::json::parse(std::ifstream(config_path()));
    EXPECT_EQ(doc["profiles"]["default"]["access_token"], "klvmcp_abc");
    EXPECT_EQ(doc["profiles"]["default"]["base_url"], kDefaultBaseUrl);
    EXPECT_EQ(mode_of(config_path()), 0600u);
    EXPECT_EQ(mode_of(config_dir()), 0700u);

    std::ofstream(config_path()) << R"({"active_profile":"work","profiles":{"default":{"access_token":"klvmcp_x"},"work":{"access_token":"pat_other"}}})";
    EXPECT_EQ(host.invoke("klavora_cli_has_key").json, "false") << "the active profile's key is not one the application minted";
    EXPECT_EQ(host.invoke("klavora_cli_check_key").value()["status"], "missing") << "without a minted key the tool is not run";
    ASSERT_TRUE(host.invoke("klavora_cli_set_key", {{"args", {{"accessToken", "   "}}}}).ok);
    EXPECT_FALSE(stdfs::exists(config_path()));
    EXPECT_TRUE(host.invoke("klavora_cli_clear_key").ok) << "clearing nothing succeeds";
    EXPECT_NE(host.invoke("klavora_cli_open_global_install").error().find("npm install -g klavora@latest"), std::string::npos);

}

TEST(KlavoraCliKey, WhoamiAnswersAreClassified) {
    EXPECT_EQ(classify_whoami(0, R"({"email":" me@x ","id":"u1","workspace_id":"w"})", "")["userId"], "u1");
    EXPECT_EQ(classify_whoami(0, "not json", "")["status"], "valid");
    EXPECT_EQ(classify_whoami(3, R"({"error":"Not authenticated yet"})", "")["status"], "missing");
    EXPECT_EQ(classify_whoami(3, R"({"error":"expired"})", "")["status"], "invalid");
    EXPECT_EQ(classify_whoami(2, "", "")["detail"], "klavora whoami exited with code 2");
    EXPECT_EQ(classify_whoami(std::nullopt, "", " boom \n")["detail"], "boom");
    EXPECT_EQ(classify_whoami(std::nullopt, "", "")["detail"], "klavora whoami was killed");
}

TEST(KlavoraCliKey, TheCheckRunsTheVerifiedToolWithTheStoredKeyOnly) {
    sidecar::test_support::SidecarSandbox box;  // a verified tool under its resources
    write_key("klvmcp_123", std::nullopt);
    box.env().set("KLAVORA_API_KEY", "must-not-be-seen");
    auto result = check_key(box.resources());
    EXPECT_EQ(result["status"], "valid") << result.dump();
}

}  // namespace
}  // namespace klavora::klavora_cli
