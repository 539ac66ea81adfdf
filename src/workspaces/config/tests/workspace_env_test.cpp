// The workspace environment: configured variables, dotenv files and provider variables.

#include "src/workspaces/config/tests/config_test_support.h"
#include "src/workspaces/config/workspace_env.h"

#include <gtest/gtest.h>

namespace klavora::config {
namespace {

using test_support::ConfigFolders;
using test_support::write_file;

TEST(ConfigWorkspaceEnv, DotenvLines) {
    EnvMap env = parse_dotenv("# comment\r\n"
                              "export KEY=1\r\n"
                              "  SPACED  =  \"two words\"  \n"
                              "SINGLE='x'\n"
                              "OPEN=\"unclosed\n"
                              "NOTE=a # note\n"
                              "=x\n"
                              "ONLYKEY\n"
                              "EMPTY=\n"
                              "1ABC=no\n"
                              "A-B=no\n"
                              "KEY=2\n");
    EXPECT_EQ(env, (EnvMap{{"EMPTY", ""},
                           {"KEY", "2"},
                           {"NOTE", "a # note"},
                           {"OPEN", "\"unclosed"},
                           {"SINGLE", "x"},
                           {"SPACED", "two words"}}));
}

TEST(ConfigWorkspaceEnv, PrecedenceAndFileLookup) {
    ConfigFolders f;
    auto workspace = f.tmp / "workspace";
    write_file(workspace / ".env.local", "FROM=workspace\nAWS_REGION=file\nSHARED=file\n");
    write_file(f.root / ".env.local", "FROM=root\n");
    write_file(f.root / ".env.rootonly", "ROOTONLY=1\n");
    write_file(f.tmp / "home" / "h.env", "HOMEVAR=1\n");
    f.shared_layer("environment_variable_files = [\".env.local\", \".env.rootonly\", \"~/h.env\", \"missing.env\"]\n"
                   "bedrock_region = \"eu-west-1\"\nssh_key_path = \"/k/it's key\"\n"
                   "[environment_variables]\nSHARED = \"table\"\nZED = \"z\"\n");
    EnvMap env = resolve_env_for_workspace(f.root, workspace, std::nullopt, Sources{});
    EXPECT_EQ(env, (EnvMap{{"AWS_REGION", "eu-west-1"},
                           {"CLAUDE_CODE_USE_BEDROCK", "1"},
                           {"FROM", "workspace"},
                           {"GIT_SSH_COMMAND", "ssh -i '/k/it'\\''s key' -o IdentitiesOnly=yes"},
                           {"HOMEVAR", "1"},
                           {"ROOTONLY", "1"},
                           {"SHARED", "file"},
                           {"ZED", "z"}}));

    std::filesystem::remove(workspace / ".env.local");
    EXPECT_EQ(resolve_env_for_workspace(f.root, workspace, std::nullopt, Sources{}).at("FROM"), "root");
}

TEST(ConfigWorkspaceEnv, ProviderVariables) {
    ResolvedConfig cfg;
    EXPECT_TRUE(provider_env_overrides(cfg).empty());
    cfg.vertex_project_id = "";
    EXPECT_EQ(provider_env_overrides(cfg), (EnvMap{{"ANTHROPIC_VERTEX_PROJECT_ID", ""}, {"CLAUDE_CODE_USE_VERTEX", "1"}}));
}

}  // namespace
}  // namespace klavora::config
