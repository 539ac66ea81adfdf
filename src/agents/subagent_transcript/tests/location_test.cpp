#include "src/agents/subagent_transcript/location.h"

#include "src/base/error/error.h"
#include "src/agents/subagent_transcript/tests/home_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace klavora::subagent_transcript {
namespace {

using test_support::error_of;
using test_support::Home;


TEST(SubagentLocation, ProjectKeys) {
    EXPECT_EQ(project_key("/Users/me/My Project.beta"), "-Users-me-My-Project-beta");
    EXPECT_EQ(project_key("/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80x"), "-tmp-caf----x");
    std::string long_key = project_key("/" + std::string(250, 'a'));
    EXPECT_EQ(long_key, "-" + std::string(199, 'a') + "-feo44x");
    EXPECT_EQ(long_key.size(), 207u);
    EXPECT_EQ(project_key("/" + std::string(199, 'b')), "-" + std::string(199, 'b'));
}

TEST(SubagentLocation, IdentifierRules) {
    EXPECT_TRUE(is_safe_id("a-b_C9"));
    for (std::string bad : {std::string(), std::string(129, 'a'), std::string("a.b"), std::string("a/b"), std::string("a b")})
        EXPECT_FALSE(is_safe_id(bad)) << bad;
    EXPECT_EQ(agent_id_from_file_name("agent-abc123.jsonl"), "abc123");
    EXPECT_FALSE(agent_id_from_file_name("agent-.jsonl"));
    EXPECT_FALSE(agent_id_from_file_name("agent-a_b.jsonl"));
    EXPECT_TRUE(is_thread_id("0199a2b3-c4d5"));
    EXPECT_FALSE(is_thread_id("xyz"));
    EXPECT_FALSE(is_thread_id(std::string(65, 'a')));
}

TEST(SubagentLocation, CodexRootsFromHomeAndAppData) {
    Home home;
    auto roots = codex_session_roots({});
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0], home.home() / ".codex" / "sessions");
    EXPECT_EQ(roots[1], home.home() / ".codex" / "archived_sessions");
    EXPECT_EQ(roots[2], home.path("appdata") / "codex-home");

    home.env().set("CODEX_HOME", "relative/dir");
    EXPECT_EQ(codex_session_roots({}).size(), 3u);
    home.env().set("CODEX_HOME", home.path("codex").string());
    const Sources login{[] { return std::optional<EnvMap>(EnvMap{{"CODEX_HOME", "/login/codex"}}); }, {}, {}, {}};
    roots = codex_session_roots(login);
    ASSERT_EQ(roots.size(), 7u);
    EXPECT_EQ(roots[0], home.path("codex") / "sessions");
    EXPECT_EQ(roots[2], std::filesystem::path("/login/codex/sessions"));
}

TEST(SubagentLocation, ClaudeRootsAndConfiguredFolders) {
    Home home;
    EXPECT_EQ(claude_projects_roots({}), std::vector<std::filesystem::path>{home.claude_projects()});

    std::filesystem::path project = home.path("proj");
    std::filesystem::path other = home.path("userdata") / "projects" / "slug" / "ws1";
    Sources sources;
    sources.list_projects = [project] {
        return std::vector<ProjectRecord>{{"p1", "slug", project.string(), "local_git"}};
    };
    sources.list_workspaces = [] {
        return std::vector<WorkspaceRecord>{{"p1", std::nullopt, std::string("ws1")}, {"p2", std::nullopt, std::string("x")}};
    };

    // A relative CLAUDE_CONFIG_DIR is no root by itself, only joined to each project folder.
    home.env().set("CLAUDE_CONFIG_DIR", ".claude-local");
    auto roots = claude_projects_roots(sources);
    EXPECT_EQ(roots, (std::vector<std::filesystem::path>{project / ".claude-local" / "projects",
                                                          other / ".claude-local" / "projects"}));

    // Configuration may point inside its folder, never outside it.
    sources.resolve_env = [project](const std::filesystem::path&, const std::filesystem::path& folder) {
        if (folder == project) return EnvMap{{"CLAUDE_CONFIG_DIR", "/etc"}};
        return EnvMap{{"CLAUDE_CONFIG_DIR", "cfg/../inner"}};
    };
    EXPECT_EQ(project_configured_dirs(sources, "CLAUDE_CONFIG_DIR"),
              (std::vector<std::filesystem::path>{other / "cfg/../inner"}));
    sources.resolve_env = [](const std::filesystem::path&, const std::filesystem::path&) {
        return EnvMap{{"CLAUDE_CONFIG_DIR", "../escape"}};
    };
    EXPECT_TRUE(project_configured_dirs(sources, "CLAUDE_CONFIG_DIR").empty());

    // A "folder" project contributes its own folder for every workspace.
    sources.resolve_env = {};
    sources.list_projects = [project] {
        return std::vector<ProjectRecord>{{"p1", "slug", project.string(), "folder"}};
    };
    EXPECT_EQ(project_configured_dirs(sources, "CLAUDE_CONFIG_DIR"),
              (std::vector<std::filesystem::path>{project / ".claude-local"}));

    sources.list_projects = []() -> std::vector<ProjectRecord> { throw std::runtime_error("db down"); };
    EXPECT_EQ(error_of([&] { claude_projects_roots(sources); }), "no registered transcript directory");
    home.env().unset("CLAUDE_CONFIG_DIR").unset("HOME");
    EXPECT_EQ(error_of([&] { claude_projects_roots(sources); }), "HOME not set");
}

TEST(SubagentLocation, TranscriptPathCheck) {
    Home home;
    auto session = home.claude_projects() / "-work" / "S1";
    Home::write(session / "subagents" / "agent-a1.jsonl", "{}\n");
    Home::write(session / "tool-results" / "report.txt", "out");
    Home::write(session / "results" / "report.txt", "out");
    Home::write(home.codex_sessions() / "2026" / "rollout-x-abc.jsonl", "{}\n");
    Home::write(home.path("outside") / "agent-evil.jsonl", "secret\n");
    std::filesystem::create_directories(session / "subagents" / "agent-dir.jsonl");
    std::filesystem::create_symlink(home.path("outside") / "agent-evil.jsonl", session / "subagents" / "agent-link.jsonl");

    auto agent = validate_transcript_path({}, (session / "subagents" / "." / "agent-a1.jsonl").string());
    EXPECT_EQ(agent.kind, TranscriptKind::ClaudeAgent);
    EXPECT_EQ(agent.path, std::filesystem::canonical(session / "subagents" / "agent-a1.jsonl"));
    EXPECT_EQ(validate_transcript_path({}, (session / "tool-results" / "report.txt").string()).kind, TranscriptKind::ToolOutput);
    EXPECT_EQ(validate_transcript_path({}, (home.codex_sessions() / "2026" / "rollout-x-abc.jsonl").string()).kind,
              TranscriptKind::CodexRollout);

    struct Case {
        std::filesystem::path path;
        std::string error;
    };
    std::vector<Case> cases = {
        {session / "results" / "report.txt", "not a sub-agent transcript"},
        {session / "subagents" / "notes.md", "not a sub-agent transcript"},
        {session / "subagents" / "..", "not a sub-agent transcript"},
        {session / "subagents" / "agent-missing.jsonl", "transcript not found"},
        {session / "subagents" / "agent-dir.jsonl", "transcript not found"},
        {session / "subagents" / "agent-link.jsonl", "transcript path outside the allowed directories"},
        {home.path("outside") / "agent-evil.jsonl", "transcript path outside the allowed directories"},
        {home.path("outside") / "agent-evil.jsonl/../agent-evil.jsonl", "transcript not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { validate_transcript_path({}, c.path.string()); }), c.error) << c.path;
}

TEST(SubagentLocation, SharedTemporaryFolderMustBePrivate) {
    testsupport::TempDir dir;
    auto mine = dir / "mine";
    auto open = dir / "open";
    std::filesystem::create_directory(mine);
    std::filesystem::create_directory(open);
    ::chmod(mine.c_str(), 0700);
    ::chmod(open.c_str(), 0777);
    std::filesystem::create_directory_symlink(mine, dir / "link");
    EXPECT_TRUE(is_private_dir(mine));
    EXPECT_FALSE(is_private_dir(open));
    EXPECT_FALSE(is_private_dir(dir / "link"));
    EXPECT_FALSE(is_private_dir(dir / "missing"));
}

}  // namespace
}  // namespace klavora::subagent_transcript
