#include "src/agents/providers/tests/provider_fixture.h"

#include "src/agents/sidecar/tests/sidecar_fixture.h"
#include "testsupport/secret_session.h"

#include <gtest/gtest.h>

namespace klavora::providers {
namespace {

using sidecar::test_support::SidecarSandbox;
namespace stdfs = std::filesystem;

// The sandbox's folders are the ones the providers see.
struct SidecarProviders {
    SidecarSandbox box;
    test_support::ProviderFixture f;
    std::shared_ptr<sidecar::ManagedSidecar> sidecar;

    SidecarProviders() {
        box.env().set("KLAVORA_APP_DATA", (f.tdb.tmp / "app").string());
        sidecar::SidecarServices services;
        install_sidecar_hooks(services, f.host->host(), "");
        sidecar = box.make(std::move(services));
        f.host->manage(sidecar);
    }
    ~SidecarProviders() { sidecar->shutdown(); }

    nlohmann::json next_auth_line(std::size_t from) {
        auto seen = box.sink().wait_for(
            [](const sidecar::test_support::Event& e) {
                return sidecar::test_support::RecordingSink::kind_of(e) == "seen" &&
                       e.object()["line"].get<std::string>().find("provider_auth_settings") != std::string::npos;
            },
            from);
        return seen ? nlohmann::json::parse(seen->object()["line"].get<std::string>()) : nlohmann::json();
    }
};

TEST(ProviderAuthSettings, TheSidecarGetsMethodsKeysAndExecutables) {
    SidecarProviders s;
    s.f.setting("codex_executable_path", "\" /opt/custom/codex \"");
    s.f.setting("claude_auth_method", "\"api_key\"");
    s.f.keychain->set_keychain_setting_blocking(kClaudeApiKey, "sk-ant-secret");
    s.f.keychain->set_keychain_setting_blocking(kCodexApiKey, "sk-codex-inactive");
    s.f.keychain->set_keychain_setting_blocking(kOpencodeKeys, "[1,2]");

    auto answer = s.f.host->invoke("provider_apply_auth_settings");
    ASSERT_TRUE(answer.ok) << answer.json;
    auto line = s.next_auth_line(0);
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line["type"], "provider_auth_settings");
    EXPECT_EQ(line["claudeAuthMethod"], "api_key");
    EXPECT_EQ(line["claudeApiKey"], "sk-ant-secret");
    EXPECT_EQ(line["codexAuthMethod"], "oauth");
    EXPECT_EQ(line["codexApiKey"], "") << "a key of a provider that signs in on its own is not sent";
    EXPECT_EQ(line["codexExecutablePath"], "/opt/custom/codex");
    EXPECT_EQ(line["codexExecutableCustom"], true);
    EXPECT_EQ(line["claudeExecutablePath"], (s.f.tdb.tmp / "app/bin/claude").string());
    EXPECT_EQ(line["opencodeProviderApiKeys"], nlohmann::json::object()) << "an array is sent as an empty object";
    EXPECT_EQ(line["managedLlm"], nullptr);
    EXPECT_EQ(line["authSettingsRevision"], 1);

    // The same custom path reaches the sidecar's own environment.
    auto from = s.box.sink().events().size();
    s.sidecar->send(R"({"type":"env"})");
    auto env = s.box.sink().wait_for_kind("env", from);
    ASSERT_TRUE(env);
    EXPECT_EQ(env->object()["vars"]["KLAVORA_CODEX_BIN_PATH"], "/opt/custom/codex");
    EXPECT_EQ(env->object()["vars"]["KLAVORA_CODEX_BIN_CUSTOM"], "1");

    from = s.box.sink().events().size();
    nlohmann::json credential = {{"token", "managed-token"}, {"baseUrl", "https://llm"}, {"provider", {{"id", "x"}}}};
    ASSERT_TRUE(s.f.host->invoke("provider_set_managed_llm_credential", {{"credential", credential}}).ok);
    line = s.next_auth_line(from);
    EXPECT_EQ(line["managedLlm"]["token"], "managed-token");
    EXPECT_EQ(line["authSettingsRevision"], 2);
}

TEST(ProviderAuthSettings, UnreadableKeysAreSentAsUnavailableAndReported) {
    SidecarProviders s;
    s.f.setting("codex_auth_method", "\"api_key\"");
    stdfs::create_directories(s.f.secrets);
    std::ofstream(s.f.secrets / "secrets.json") << "damaged";
    stdfs::permissions(s.f.secrets / "secrets.json", stdfs::perms(0600));
    auto answer = s.f.host->invoke("provider_apply_auth_settings");
    EXPECT_EQ(answer.error(),
              "could not read provider credentials from Keychain: Codex API key: read keychain setting: the secrets file is "
              "damaged; OpenCode provider keys: read keychain setting: the secrets file is damaged");
    auto line = s.next_auth_line(0);
    EXPECT_EQ(line["codexApiKeyUnavailable"], true);
    EXPECT_EQ(line["claudeApiKeyUnavailable"], false) << "inactive providers do not report their keys";
    EXPECT_EQ(line["opencodeProviderApiKeysUnavailable"], true);
}

// End to end: the real program stores a key through the command, the Secret Service holds it, and
// no file of the application's data folder does.
TEST(ProviderAuthSettings, KeysLiveInTheSecretServiceAndNowhereElse) {
    if (!testsupport::secret_session_available()) GTEST_SKIP() << "gnome-keyring and secret-tool are not installed";
    testsupport::TempDir tmp;
    std::string invoke = std::string(KLAVORA_BUILD_BIN_DIR) + "/klavora-invoke";
    std::string requests =
        R"({"cmd":"provider_set_api_key","payload":{"key":"codex_api_key","value":"sk-acceptance-7f3a"}})" "\n"
        R"({"cmd":"provider_get_api_key","payload":{"key":"codex_api_key"}})";
    auto out = testsupport::run_in_secret_session(
        tmp.path(),
        "printf '%s\\n' '" + requests + "' | '" + invoke + "'\n"
        "printf 'lookup='; secret-tool lookup service com.klavora.zem.settings.v2 account codex_api_key; echo\n"
        "if grep -r -l 'sk-acceptance-7f3a' \"$KLAVORA_APP_DATA\" \"$KLAVORA_DATA_DIR\"; then echo LEAKED; fi",
        {{"KLAVORA_APP_DATA", (tmp / "app").string()}, {"KLAVORA_DATA_DIR", (tmp / "data").string()},
         {"KLAVORA_CONFIG_DIR", (tmp / "config").string()}, {"KLAVORA_LOG", "debug"}});
    ASSERT_TRUE(out.status.success()) << out.out << out.err;
    EXPECT_NE(out.out.find(R"("ok":true)"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("sk-acceptance-7f3a\"}"), std::string::npos) << "read back through the command: " << out.out;
    EXPECT_NE(out.out.find("lookup=sk-acceptance-7f3a"), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("LEAKED"), std::string::npos) << out.out;
    EXPECT_FALSE(stdfs::exists(tmp / "app" / "secrets" / "secrets.json")) << "no file store was used";
}

}  // namespace
}  // namespace klavora::providers
