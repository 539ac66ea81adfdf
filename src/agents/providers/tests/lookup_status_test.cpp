#include "src/agents/providers/login_terminal.h"
#include "src/agents/providers/lookup.h"
#include "src/agents/providers/status.h"
#include "src/agents/providers/tests/provider_fixture.h"
#include "testsupport/env_guard.h"

#include <gtest/gtest.h>

namespace klavora::providers {
namespace {

using test_support::write_script;
namespace stdfs = std::filesystem;

// A JWT whose payload is `payload` (no padding, URL-safe alphabet).
std::string jwt(const std::string& payload) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t buf = 0;
    int bits = 0;
    for (unsigned char c : payload) {
        buf = (buf << 8) | c;
        bits += 8;
        while (bits >= 6) out += a[(buf >> (bits -= 6)) & 63];
    }
    if (bits > 0) out += a[(buf << (6 - bits)) & 63];
    return "h." + out + ".s";
}

TEST(ProviderLookup, SearchPathsPutTheManagedFolderFirst) {
    testsupport::EnvGuard env;
    env.set("HOME", "/h").set("PATH", "/usr/bin::/m:/bin");
    EXPECT_EQ(augmented_path("/m"), "/m:/h/.local/bin:/h/.bun/bin:/opt/homebrew/bin:/usr/local/bin:/h/.cargo/bin:/usr/bin::/m:/bin");
    EXPECT_EQ(system_search_path("/m"), "/h/.local/bin:/h/.bun/bin:/opt/homebrew/bin:/usr/local/bin:/h/.cargo/bin:/usr/bin:/bin");
    env.unset("PATH");
    EXPECT_EQ(augmented_path(std::nullopt), "/h/.local/bin:/h/.bun/bin:/opt/homebrew/bin:/usr/local/bin:/h/.cargo/bin");
}

TEST(ProviderLookup, FindsProgramsAndKnowsWhichAgentsAreUsed) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("HOME", tmp.path().string()).set("PATH", "/nonexistent");
    write_script(tmp / ".cargo/bin/codex", "exit 0");
    write_script(tmp / "managed/claude", "exit 0");
    EXPECT_TRUE(executable_resolves("codex", std::nullopt));
    EXPECT_FALSE(executable_resolves((tmp / "nope").string(), std::nullopt));
    EXPECT_TRUE(executable_resolves(tmp.path().string(), std::nullopt)) << "an existing folder path resolves";
    EXPECT_EQ(detect_system_agent_path("codex", (tmp / "managed").string()), (tmp / ".cargo/bin/codex").string());
    EXPECT_EQ(detect_system_agent_path("claude", (tmp / "managed").string()), std::nullopt) << "managed copies are not reported";
    EXPECT_EQ(detect_system_agent_path("acp", std::nullopt), std::nullopt);
    EXPECT_THROW(detect_system_agent_path("grok", std::nullopt), AppError);

    stdfs::create_directories(tmp / ".claude/skills");
    std::ofstream(tmp / ".claude/.DS_Store") << "";
    EXPECT_FALSE(cli_home_used(tmp / ".claude"));
    EXPECT_FALSE(cli_home_used(tmp / ".missing"));
    std::ofstream(tmp / ".claude/settings.json") << "{}";
    EXPECT_TRUE(cli_home_used(tmp / ".claude"));

    LocalUseContext c;
    c.home = tmp / "empty-home";
    c.search = (tmp / ".cargo/bin").string();
    std::set<std::string> vars;
    c.env_set = [&vars](const std::string& name) { return vars.count(name) > 0; };
    auto keychain = platform::keychain::Presence::No;
    c.claude_keychain_item = [&keychain] { return keychain; };
    auto use = local_agent_use(c);
    EXPECT_FALSE(use.claude);
    EXPECT_TRUE(use.codex) << "codex is on the search list";
    EXPECT_FALSE(use.grok);
    keychain = platform::keychain::Presence::Unknown;
    EXPECT_TRUE(local_agent_use(c).claude) << "a keychain that cannot tell counts as used";
    keychain = platform::keychain::Presence::No;
    vars.insert("GROK_AUTH_PATH");
    vars.insert("ANTHROPIC_API_KEY");
    use = local_agent_use(c);
    EXPECT_TRUE(use.claude);
    EXPECT_TRUE(use.grok);
}

TEST(ProviderStatus, LabelsAndTokens) {
    EXPECT_EQ(mask_secret(" 12345678 "), "\u2022\u2022\u2022\u2022");
    EXPECT_EQ(mask_secret("sk-abcdefgh"), "sk-a\u2026efgh");
    EXPECT_EQ(mask_secret("\u00e9\u00e9\u00e9\u00e9\u00e9"), "\u00e9\u00e9\u00e9\u00e9\u2026\u00e9\u00e9\u00e9\u00e9") << "characters, not bytes";
    EXPECT_EQ(prettify_plan("pro"), "Claude Pro");
    EXPECT_EQ(prettify_plan("free"), "Free");
    EXPECT_EQ(capitalise("\u00dfx"), "SSx") << "full upper-case mapping";
    EXPECT_EQ(prettify_api_provider("bedrock"), "AWS Bedrock");
    EXPECT_EQ(prettify_api_provider("other"), "other");
    EXPECT_EQ(decode_jwt_payload(jwt(R"({"email":"a@b.c"})"))->at("email"), "a@b.c");
    auto padded = jwt(R"({"e":1})");
    padded.insert(padded.rfind('.'), "=");
    EXPECT_EQ(decode_jwt_payload(padded), std::nullopt) << "padding is refused";
    EXPECT_EQ(decode_jwt_payload("only-one-piece"), std::nullopt);
}

TEST(ProviderStatus, CodexLoginStatus) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("CODEX_HOME", (tmp / "codex-home").string());
    auto codex = tmp / "codex";
    StatusInputs in{codex.string(), "oauth", {}, {}, {}};

    write_script(codex, "echo 'Error: Not Logged In' >&2; exit 1");
    auto out = codex_status_blocking(in);
    EXPECT_EQ(out["connected"], false);
    EXPECT_TRUE(out["error"].is_null()) << "signed out is no error";

    write_script(codex, "printf 'line one\\n\\n   line   two\\n'; exit 2");
    EXPECT_EQ(codex_status_blocking(in)["error"], "line one line two");

    write_script(codex, "exit 0");
    stdfs::create_directories(tmp / "codex-home");
    auto token = jwt(R"({"email":"me@x.io","https://api.openai.com/auth":{"chatgpt_plan_type":"pro"}})");
    std::ofstream(tmp / "codex-home/auth.json") << nlohmann::json{{"auth_mode", "chatgpt"}, {"tokens", {{"id_token", token}}}}.dump();
    out = codex_status_blocking(in);
    std::vector<std::string> keys;
    for (auto& [k, v] : out.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"connected", "installed", "provider", "plan", "auth", "account", "error"}));
    EXPECT_EQ(out["connected"], true);
    EXPECT_EQ(out["provider"], "OpenAI");
    EXPECT_EQ(out["plan"], "Pro");
    EXPECT_EQ(out["account"], "me@x.io");
    EXPECT_EQ(out["auth"], "OAuth");

    StatusInputs api{(tmp / "missing").string(), "api_key", "sk-123456789", {}, {}};
    out = codex_status_blocking(api);
    EXPECT_EQ(out["installed"], false);
    EXPECT_EQ(out["account"], "sk-1\u20266789");
    EXPECT_EQ(out["error"], "Codex CLI not found.");
}

TEST(ProviderStatus, ClaudeAuthStatusIsReadAsJson) {
    testsupport::TempDir tmp;
    auto claude = tmp / "claude";
    StatusInputs in{claude.string(), "oauth", {}, {}, {}};
    write_script(claude, R"(echo '{"loggedIn":true,"apiProvider":"firstParty","subscriptionType":"max","email":"e@x","orgName":"Org"}'; exit 1)");
    auto out = claude_status_blocking(in);
    EXPECT_EQ(out["connected"], true) << "a non-zero exit with valid JSON is still read";
    EXPECT_EQ(out["provider"], "Anthropic API");
    EXPECT_EQ(out["plan"], "Claude Max");
    EXPECT_EQ(out["org"], "Org");
    write_script(claude, R"(echo '{"loggedIn":"yes"}')");
    EXPECT_EQ(claude_status_blocking(in)["error"], "Claude auth status returned an unexpected payload.");
    write_script(claude, "echo nope");
    EXPECT_EQ(claude_status_blocking(in)["error"].get<std::string>().rfind("Failed to parse Claude auth status: ", 0), 0u);
}

TEST(ProviderStatus, GithubChoosesThePublicActiveAccount) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("PATH", (tmp / "bin").string()).set("HOME", tmp.path().string());
    nlohmann::ordered_json answer = {
        {"hosts",
         {{"ghe.example", {{{"state", "success"}, {"active", true}, {"login", "corp"}, {"scopes", "repo"}}}},
          {"github.com",
           {{{"state", "success"}, {"active", false}, {"login", "old"}},
            {{"state", "success"}, {"active", true}, {"login", "me"}, {"scopes", "gist, read:org, workflow"}, {"tokenSource", "keyring"}}}}}}};
    write_script(tmp / "bin/gh", "printf '%s\\n' '" + answer.dump() + "'");
    auto out = github_status_blocking(std::nullopt);
    EXPECT_EQ(out["connected"], true);
    EXPECT_EQ(out["account"], "me");
    EXPECT_EQ(out["host"], "github.com");
    EXPECT_EQ(out["scopes"], nlohmann::json({"gist", "read:org", "workflow"}));
    EXPECT_EQ(out["missingScopes"], nlohmann::json({"repo"}));
    EXPECT_TRUE(out["version"].is_null());
    EXPECT_EQ(github_login_blocking(std::nullopt), "me");  // what a "github_username" branch prefix is made from

    nlohmann::ordered_json failing = {
        {"hosts", {{"github.com", {{{"state", "error"}, {"active", true}, {"login", "me"}, {"error", "token expired"}}}}}}};
    write_script(tmp / "bin/gh", "printf '%s\\n' '" + failing.dump() + "'");
    EXPECT_EQ(github_status_blocking(std::nullopt)["account"], "me");
    EXPECT_FALSE(github_login_blocking(std::nullopt)) << "an account that is not signed in gives no login";

    write_script(tmp / "bin/gh", "exit 1");
    EXPECT_EQ(github_status_blocking(std::nullopt)["error"], "gh auth status exited Some(1)");
    EXPECT_FALSE(github_login_blocking(std::nullopt));
    write_script(tmp / "bin/gh", "echo '{\"hosts\":{}}'");
    EXPECT_EQ(github_status_blocking(std::nullopt)["error"], "No GitHub accounts found. Run gh auth login.");
    stdfs::remove(tmp / "bin/gh");
    EXPECT_EQ(github_status_blocking(std::nullopt)["error"], "GitHub CLI not found.");
    EXPECT_FALSE(github_login_blocking(std::nullopt));
}

TEST(ProviderLogin, CommandLinesQuoteWhatTheyInsert) {
    EXPECT_EQ(shell_quote("/opt/it's here/codex"), "'/opt/it'\\''s here/codex'");
    EXPECT_EQ(login_command_line("codex", "/a b/codex", std::nullopt), "'/a b/codex' login");
    EXPECT_EQ(login_command_line("codex", std::nullopt, std::nullopt), "codex login");
    EXPECT_EQ(login_command_line("github", std::nullopt, "  "), "gh auth login");
    EXPECT_EQ(login_command_line("github-refresh", std::nullopt, "/m bin"), "PATH='/m bin':$PATH gh auth refresh -s repo");
    EXPECT_THROW(login_command_line("Codex", std::nullopt, std::nullopt), AppError);
    try {
        open_login_terminal("claude", std::nullopt, std::nullopt);
        FAIL() << "the terminal window is not built yet";
    } catch (const AppError& e) {
        EXPECT_NE(e.text().find("claude auth login"), std::string::npos) << e.text();
    }
}

}  // namespace
}  // namespace klavora::providers
