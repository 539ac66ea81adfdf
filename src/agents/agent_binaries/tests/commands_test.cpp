// The agent binary commands through a command table, with the progress events they emit.

#include "src/agents/agent_binaries/register.h"

#include "src/agents/agent_binaries/store.h"
#include "src/agents/agent_binaries/tests/fixtures.h"
#include "testsupport/commands/command_runner.h"
#include "testsupport/env_guard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::agent_binaries {
namespace {

using namespace test_support;
using nlohmann::json;

struct Commands {
    Store store;
    std::vector<std::chrono::milliseconds> pauses;

    std::vector<json> run(const std::string& requests) {
        return testsupport::run_command_lines(
            [this](dispatch::CommandTable& t) {
                add_commands(t, "", db::Db(), store.sources(), [this](std::chrono::milliseconds p) { pauses.push_back(p); });
            },
            requests);
    }
    // The answer line, and the states of the progress events before it.
    std::pair<json, std::vector<std::string>> download(const std::string& agent) {
        auto lines = run(json{{"cmd", "request_agent_binary_download"}, {"payload", {{"agent", agent}}}}.dump() + "\n");
        std::vector<std::string> states;
        for (const auto& l : lines)
            if (l.contains("event")) {
                EXPECT_EQ(l["event"], "agent_binary_progress");
                states.push_back(l["payload"]["agent"].get<std::string>() + ":" + l["payload"]["state"].get<std::string>());
            }
        return {lines.back(), states};
    }
};

TEST(AgentBinaryCommands, StateRowsInProviderOrder) {
    Commands c;
    auto lines = c.run(R"({"cmd":"get_agent_binary_state","payload":{}}
{"cmd":"get_toolchain_state","payload":{}}
{"cmd":"prefetch_agent_binaries_for_update","payload":{}}
)");
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> agents;
    for (const auto& row : lines[0]["value"]) {
        agents.push_back(row["agent"]);
        EXPECT_EQ(row["state"], "failed");
        EXPECT_EQ(row["bytesDownloaded"], 0);
    }
    EXPECT_EQ(agents, (std::vector<std::string>{"claude", "codex", "grok", "acp"}));
    EXPECT_EQ(lines[1]["value"]["binDir"], (c.store.app_data / "bin").string());
    EXPECT_TRUE(stdfs::is_directory(c.store.app_data / "bin"));
    EXPECT_EQ(lines[2]["value"]["binaries"].size(), 4u);
}

TEST(AgentBinaryCommands, InstallsTheApplicationsOwnCopy) {
    Commands c;
    write_native(c.store.vendor / "opencode");
    auto [answer, states] = c.download("opencode");
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(states, (std::vector<std::string>{"acp:started", "acp:downloading", "acp:ready"}));
    auto link = c.store.app_data / "bin" / "opencode";
    EXPECT_EQ(stdfs::read_symlink(link), runtime_root(c.store.app_data) / "acp" / "bundled" / "opencode");
    EXPECT_TRUE(stdfs::exists(metadata_path(c.store.app_data, AgentProvider::OpenCode, "bundled")));
    auto rows = answer["value"];
    EXPECT_EQ(rows[3]["agent"], "acp");
    EXPECT_EQ(rows[3]["state"], "ready");
    EXPECT_EQ(rows[3]["version"], "bundled");
    EXPECT_EQ(rows[3]["bytesDownloaded"], 1048576);

    // Installed and current: a second request keeps it without copying again.
    auto [again, again_states] = c.download("acp");
    EXPECT_EQ(again["ok"], true);
    EXPECT_EQ(again_states, (std::vector<std::string>{"acp:started", "acp:ready"}));
}

TEST(AgentBinaryCommands, CodexComesWithItsCompanions) {
    Commands c;
    write_native(c.store.vendor / "codex" / "codex", "main");
    write_native(c.store.vendor / "codex" / "codex-sandbox", "sandbox");
    write_file(c.store.vendor / "codex" / "README", "not a program");
    auto [answer, states] = c.download("codex");
    ASSERT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["value"][1]["state"], "ready");
    EXPECT_TRUE(stdfs::is_symlink(c.store.app_data / "bin" / "codex-sandbox"));
    EXPECT_FALSE(stdfs::exists(c.store.app_data / "bin" / "README"));

    write_file(c.store.vendor / "codex" / ".hidden", "x");
    stdfs::remove(c.store.app_data / "bin" / "codex");
    auto [refused, refused_states] = c.download("codex");
    EXPECT_EQ(refused["error"], "Unsafe Codex runtime companion name: .hidden");
    EXPECT_EQ(refused_states, (std::vector<std::string>{"codex:started", "codex:downloading", "codex:retrying",
                                                        "codex:downloading", "codex:retrying", "codex:downloading",
                                                        "codex:failed"}));
    EXPECT_EQ(c.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000),
                                                                std::chrono::milliseconds(2000)}));
}

TEST(AgentBinaryCommands, RefusalsAndUnavailableDownloads) {
    Commands c;
    auto [unknown, unknown_states] = c.download("OpenCode");
    EXPECT_EQ(unknown["error"], "Unknown provider: OpenCode");
    EXPECT_TRUE(unknown_states.empty());

    auto [none, none_states] = c.download("grok");
    EXPECT_EQ(none["error"],
              "Downloading agent binaries is not available in this build, and this installation has no copy of Grok "
              "Build to install.");
    EXPECT_EQ(none_states, (std::vector<std::string>{"grok:started", "grok:failed"}));

    // A configured manifest location means a download was asked for: no silent fallback.
    testsupport::EnvGuard env;
    env.set("KLAVORA_AGENT_BINARY_MANIFEST_URL", "https://127.0.0.1:1/m.json");
    write_native(c.store.vendor / "grok");
    auto [overridden, overridden_states] = c.download("grok");
    EXPECT_EQ(overridden["error"].get<std::string>().rfind("https://127.0.0.1:1/m.json: ", 0), 0u) << overridden["error"];
    EXPECT_FALSE(stdfs::exists(c.store.app_data / "bin" / "grok"));
}

}  // namespace
}  // namespace klavora::agent_binaries
