#include "src/agents/providers/tests/provider_fixture.h"

#include "src/agents/providers/credentials.h"
#include "testsupport/env_guard.h"

#include <gtest/gtest.h>

namespace klavora::providers {
namespace {

using test_support::ProviderFixture;

TEST(ProviderKeys, ALegacyRowMovesIntoTheKeychainOnFirstRead) {
    ProviderFixture f;
    f.setting(kCodexApiKey, "\"  sk-legacy-1234  \"");
    auto got = f.host->invoke("provider_get_api_key", {{"key", kCodexApiKey}});
    ASSERT_TRUE(got.ok) << got.json;
    EXPECT_EQ(got.value(), "sk-legacy-1234") << "trimmed";
    EXPECT_EQ(f.keychain->get_keychain_setting_blocking(kCodexApiKey), "sk-legacy-1234");
    EXPECT_EQ(f.row(kCodexApiKey), std::nullopt) << "the legacy row is deleted once the keychain holds the key";

    f.setting(kClaudeApiKey, "bare-word");
    EXPECT_EQ(f.host->invoke("provider_get_api_key", {{"key", kClaudeApiKey}}).json, "null")
        << "a row that is not a JSON string is no key";
}

TEST(ProviderKeys, ABlankKeychainItemIsReplacedByTheLegacyCopy) {
    ProviderFixture f;
    f.keychain->set_keychain_setting_blocking(kClaudeApiKey, "   ");
    f.setting(kClaudeApiKey, "\"sk-ant\"");
    EXPECT_EQ(f.host->invoke("provider_get_api_key", {{"key", kClaudeApiKey}}).value(), "sk-ant");
    EXPECT_EQ(f.keychain->get_keychain_setting_blocking(kClaudeApiKey), "sk-ant");
}

TEST(ProviderKeys, AnUnreadableKeychainNeitherReturnsNorDeletesTheLegacyCopy) {
    ProviderFixture f;
    f.setting(kCodexApiKey, "\"sk-legacy\"");
    std::filesystem::create_directories(f.secrets);
    std::ofstream(f.secrets / "secrets.json") << "not json";
    std::filesystem::permissions(f.secrets / "secrets.json", std::filesystem::perms(0600));
    auto got = f.host->invoke("provider_get_api_key", {{"key", kCodexApiKey}});
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error(), "read keychain setting: the secrets file is damaged");
    EXPECT_EQ(f.row(kCodexApiKey), "\"sk-legacy\"");
}

TEST(ProviderKeys, SavingAndRemovingKeys) {
    ProviderFixture f;
    f.setting(kCodexApiKey, "\"old\"");
    EXPECT_TRUE(f.host->invoke("provider_set_api_key", {{"key", kCodexApiKey}, {"value", " sk-new "}}).ok);
    EXPECT_EQ(f.keychain->get_keychain_setting_blocking(kCodexApiKey), "sk-new");
    EXPECT_EQ(f.row(kCodexApiKey), std::nullopt);

    f.setting(kCodexApiKey, "\"old\"");
    EXPECT_TRUE(f.host->invoke("provider_set_api_key", {{"key", kCodexApiKey}, {"value", "   "}}).ok);
    EXPECT_EQ(f.keychain->get_keychain_setting_blocking(kCodexApiKey), std::nullopt);
    EXPECT_EQ(f.row(kCodexApiKey), std::nullopt);

    for (const char* bad : {"opencode_provider_api_keys", "CODEX_API_KEY"}) {
        EXPECT_EQ(f.host->invoke("provider_set_api_key", {{"key", bad}, {"value", "x"}}).error(), "Unknown provider API key");
        EXPECT_EQ(f.host->invoke("provider_get_api_key", {{"key", bad}}).error(), "Unknown provider API key");
    }
}

TEST(ProviderKeys, ManagedCredentialAndOpenCodeKeys) {
    ProviderFixture f;
    EXPECT_EQ(f.host->invoke("provider_has_opencode_credentials").value(), false);
    f.keychain->set_keychain_setting_blocking(kOpencodeKeys, R"({"ANTHROPIC_API_KEY":"x"})");
    EXPECT_EQ(f.host->invoke("provider_has_opencode_credentials").value(), false) << "only the listed providers count";
    f.keychain->set_keychain_setting_blocking(kOpencodeKeys, R"({"XAI_API_KEY":" xai "})");
    EXPECT_EQ(f.host->invoke("provider_has_opencode_credentials").value(), true);
    f.keychain->set_keychain_setting_blocking(kOpencodeKeys, "not json");
    EXPECT_EQ(f.host->invoke("provider_has_opencode_credentials").value(), false);

    // The sidecar is not managed here: a valid credential is stored before the push fails.
    for (auto bad : {nlohmann::json{{"token", "  "}, {"baseUrl", ""}, {"provider", nlohmann::json::object()}},
                     nlohmann::json{{"token", "t"}, {"baseUrl", ""}, {"provider", "openai"}}})
        EXPECT_EQ(f.host->invoke("provider_set_managed_llm_credential", {{"credential", bad}}).error(),
                  "invalid managed LLM credential");
    EXPECT_EQ(f.host->invoke("provider_managed_llm_status").json, "null");
    f.state->set_managed_llm_credential(nlohmann::ordered_json{{"token", "secret"}, {"baseUrl", "u"}, {"provider", {{"id", "p"}}}});
    auto status = f.host->invoke("provider_managed_llm_status").value();
    EXPECT_FALSE(status.contains("token"));
    EXPECT_EQ(status["baseUrl"], "u");
    EXPECT_EQ(f.host->invoke("provider_has_opencode_credentials").value(), true);
    EXPECT_EQ(f.host->invoke("provider_has_opencode_credentials", {{"includeManaged", false}}).value(), false);
}

TEST(ProviderKeys, CodexSignInIsConfiguredByKeyOrByItsOwnLogin) {
    ProviderFixture f;
    testsupport::EnvGuard env;
    auto home = f.tdb.tmp / "codex-home";
    env.set("CODEX_HOME", home.string());
    std::filesystem::create_directories(home);
    EXPECT_FALSE(codex_auth_configured(f.credentials()));
    for (auto [text, expected] : std::vector<std::pair<std::string, bool>>{
             {R"({"auth_mode":"chatgpt"})", true}, {R"({"auth_mode":""})", false}, {R"({"auth_mode":3})", false}, {"{", false}}) {
        std::ofstream(home / "auth.json") << text;
        EXPECT_EQ(codex_auth_configured(f.credentials()), expected) << text;
    }
    f.setting("codex_auth_method", "\"api_key\"");
    EXPECT_FALSE(codex_auth_configured(f.credentials())) << "the API-key method needs a key";
    f.setting(kCodexApiKey, "\"sk\"");
    EXPECT_TRUE(codex_auth_configured(f.credentials())) << "a legacy copy counts";
}

}  // namespace
}  // namespace klavora::providers
