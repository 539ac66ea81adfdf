#include "src/agents/agent_config_sync/sync.h"

#include "src/storage/db/tests/db_test_support.h"
#include "src/storage/settings/settings.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::agent_config_sync {
namespace {

namespace stdfs = std::filesystem;
using OJson = nlohmann::ordered_json;

void write(const stdfs::path& p, const std::string& text) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Home {
    db::test_support::TestDb tdb;  // sets HOME to <tmp>/home
    stdfs::path home = tdb.tmp / "home";
    Home() {
        stdfs::create_directories(home);
        tdb.env.set("XDG_DATA_HOME", (tdb.tmp / "xdg").string()).set("KLAVORA_CONFIG_DIR", (tdb.tmp / "cfg").string());
    }
};

TEST(AgentConfigSync, MirrorsSkillsCommandsAndServers) {
    Home h;
    write(h.home / ".claude/skills/it's/SKILL.md", "Plain text without front matter\n");
    write(h.home / ".claude/skills/it's/.git/HEAD", "x");
    write(h.home / ".claude/skills/bom/SKILL.md", "\xEF\xBB\xBF---\nname: bom\n---\n");
    write(h.home / ".codex/skills/from-codex/SKILL.md", "no front matter");
    write(h.home / ".claude/commands/git/commit.md", "commit");
    write(h.home / ".claude/commands/.hidden/x.md", "x");
    write(h.home / ".claude/commands/notes.txt", "x");
    write(h.home / ".claude.json", R"({"theme":"dark","mcpServers":{
        "files":{"command":"npx","args":["-y","server-files"],"env":{"ROOT":"/tmp"}},
        "web":{"url":"https://x","headers":{"a":"b"},"httpHeaders":{"c":"d"}},
        "sse":{"type":"sse","url":"https://y"},
        "nulls":{"command":"c","env":{"A":null}}}})");
    write(h.home / ".codex/config.toml", "model = \"o4\"\n\n[mcp_servers.local]\ncommand = \"run\"\nbearer_token_env_var = \"T\"\n\n"
                                          "[mcp_servers.\"my server\"]\ncommand = \"go\"\nhttp_headers = { x = \"y\" }");

    auto result = sync_agent_configs_blocking(h.tdb.db);
    EXPECT_TRUE(result.failures.empty()) << result.to_json().dump();
    EXPECT_EQ(result.successes, 3u + 1u + 3u + 1u) << "3 skills, 1 command, 3 servers to Codex, 1 to Claude";
    EXPECT_EQ(result.unsupported_mcp, (std::vector<std::string>{"sse", "local"}));

    EXPECT_EQ(read(h.home / ".codex/skills/it's/SKILL.md"),
              "---\nname: 'it''s'\ndescription: Imported from Claude Code\n---\n\nPlain text without front matter\n");
    EXPECT_FALSE(stdfs::exists(h.home / ".codex/skills/it's/.git"));
    EXPECT_EQ(read(h.home / ".codex/skills/bom/SKILL.md"), "\xEF\xBB\xBF---\nname: bom\n---\n") << "front matter kept as is";
    EXPECT_EQ(read(h.home / ".claude/skills/from-codex/SKILL.md"), "no front matter") << "Codex skills are copied byte for byte";
    EXPECT_EQ(read(h.home / ".codex/prompts/git/commit.md"), "commit");
    EXPECT_FALSE(stdfs::exists(h.home / ".codex/prompts/.hidden"));

    auto toml = read(h.home / ".codex/config.toml");
    EXPECT_NE(toml.find("\"y\" }\n[mcp_servers.files]\ncommand = \"npx\"\nargs = [\"-y\", \"server-files\"]\nenv = { ROOT = \"/tmp\" }\n"),
              std::string::npos) << toml;
    EXPECT_NE(toml.find("[mcp_servers.web]\nurl = \"https://x\"\nheaders = { a = \"b\" }\nhttp_headers = { c = \"d\" }\n"), std::string::npos);
    EXPECT_NE(toml.find("[mcp_servers.nulls]\ncommand = \"c\"\n"), std::string::npos);
    EXPECT_EQ(toml.find("env = { A"), std::string::npos) << "a value holding null is left out";

    auto claude = OJson::parse(read(h.home / ".claude.json"));
    EXPECT_EQ(claude.begin().key(), "theme") << "keys keep their order";
    EXPECT_EQ(claude["mcpServers"]["my server"]["httpHeaders"]["x"], "y");
    EXPECT_EQ(read(h.home / ".claude.json").back(), '\n');

    auto again = sync_agent_configs_blocking(h.tdb.db);
    EXPECT_EQ(again.successes, 0u);
}

TEST(AgentConfigSync, BrokenFilesAndTheGate) {
    Home h;
    write(h.home / ".claude.json", "[1]");
    write(h.home / ".codex/config.toml", "[mcp_servers.a]\ncommand = \"x\"\n");
    auto result = sync_agent_configs_blocking(h.tdb.db);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].reason, (h.home / ".claude.json").string() + " must contain a JSON object");
    EXPECT_EQ(read(h.home / ".claude.json"), "[1]") << "nothing is written";

    {
        auto conn = h.tdb.db.write();
        settings::set(*conn, "account_workspace_id", "\"w1\"");
        settings::set(*conn, "desktop_auth_account_cache",
                      R"({"workspaces":[{"id":"w0"},{"id":"w1","settings":{"enterprise_data_privacy":true}}]})");
    }
    EXPECT_EQ(db::test_support::error_of([&] { sync_agent_configs_blocking(h.tdb.db); }),
              "Enterprise data privacy is managed by the selected workspace; custom agent config import is disabled.");
    EXPECT_EQ(db::test_support::error_of([&] { import_claude_desktop_mcp_config_blocking(h.tdb.db); }),
              "Enterprise data privacy is managed by the selected workspace; custom agent config import is disabled.");
}

TEST(ClaudeDesktopImport, AddsMissingServersInTheSourcesOrder) {
    Home h;
    auto source = h.tdb.tmp / "xdg/Claude/claude_desktop_config.json";
    EXPECT_EQ(db::test_support::error_of([&] { import_claude_desktop_mcp_config_blocking(h.tdb.db); }),
              "Claude Desktop MCP config not found at " + source.string());
    write(source, R"({"mcpServers":{"b":{"command":"b"},"a":{"command":"a"}}})");
    write(h.home / ".claude.json", R"({"mcpServers":{"a":{"command":"mine"}}})");
    auto result = import_claude_desktop_mcp_config_blocking(h.tdb.db);
    EXPECT_EQ(result["imported"], OJson({"b"}));
    EXPECT_EQ(result["skipped"], OJson({"a"}));
    EXPECT_EQ(read(h.home / ".claude.json"), "{\n  \"mcpServers\": {\n    \"a\": {\n      \"command\": \"mine\"\n    },\n"
                                              "    \"b\": {\n      \"command\": \"b\"\n    }\n  }\n}\n");
    write(h.home / ".claude.json", R"({"mcpServers":null})");
    EXPECT_EQ(db::test_support::error_of([&] { import_claude_desktop_mcp_config_blocking(h.tdb.db); }),
              (h.home / ".claude.json").string() + " has mcpServers, but it is not an object");
}

TEST(AgentConfigSync, TomlTexts) {
    EXPECT_EQ(toml_key("ok_name-1"), "ok_name-1");
    EXPECT_EQ(toml_key("my server"), "\"my server\"");
    EXPECT_EQ(toml_key(""), "\"\"");
    EXPECT_EQ(toml_key("a\"b\\\x01"), "\"a\\\"b\\\\\\u0001\"");
    EXPECT_EQ(toml_inline(OJson::array()), "[]");
    EXPECT_EQ(toml_inline(OJson::object()), "{  }");
    EXPECT_EQ(toml_inline(OJson::parse("[1, 2.5, true]")), "[1, 2.5, true]");
    EXPECT_EQ(toml_inline(OJson::parse("[1, null]")), std::nullopt);
}

}  // namespace
}  // namespace klavora::agent_config_sync
