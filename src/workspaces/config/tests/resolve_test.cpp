// Resolution of the layered configuration and its run-script list.

#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/run_scripts.h"
#include "src/workspaces/config/tests/config_test_support.h"
#include "src/storage/db/tests/db_test_support.h"
#include "src/storage/settings/settings.h"

#include <gtest/gtest.h>

namespace klavora::config {
namespace {

using test_support::ConfigFolders;

TEST(ConfigResolve, DefaultsWithoutAnyFile) {
    ConfigFolders f;
    Json j = f.resolve_root();
    EXPECT_EQ(j.dump(),
              R"({"setupScript":null,"runScript":null,"runScripts":[],"archiveScript":null,"runMode":"concurrent",)"
              R"("autoRunAfterSetup":false,"environmentVariables":{},"environmentVariableFiles":[],)"
              R"("fileIncludeGlobs":[],"deleteBranchOnArchive":false,"archiveOnMerge":false,)"
              R"("worktreePushAutoSetupRemote":true,"branchPrefixType":"github_username","branchPrefix":null,)"
              R"("defaultModel":null,"reviewModel":null,"defaultFastMode":null,"defaultPlanMode":null,)"
              R"("claudeDefaultEffort":null,"claudeReviewEffort":null,"codexDefaultThinking":null,)"
              R"("codexReviewThinking":null,"codexPersonality":null,"promptCodeReview":null,"promptCreatePr":null,)"
              R"("promptFixErrors":null,"promptResolveMergeConflicts":null,"promptRenameBranch":null,)"
              R"("promptGeneral":null,"claudeCodeExecutablePath":null,"codexExecutablePath":null,)"
              R"("bedrockRegion":null,"vertexProjectId":null,"sshKeyPath":null,"enterpriseDataPrivacy":false,)"
              R"("toolApprovalsEnabled":false,"errors":[]})");
}

TEST(ConfigResolve, LayerPrecedenceAndUserOnlyKeys) {
    ConfigFolders f;
    f.user_layer("tool_approvals_enabled = true\n[models]\ndefault = \"user-model\"\n[scripts]\nsetup = \"user\"\n"
                 "[git]\nbranch_prefix = \"u/\"\n");
    f.shared_layer("enterprise_data_privacy = true\ntool_approvals_enabled = false\n"
                   "[models]\ndefault = \"project-model\"\nreview = \"r\"\n[scripts]\nsetup = \"shared\"\n"
                   "archive = \"arch\"\n[environment_variables]\nA = \"shared\"\nB = \"b\"\n"
                   "[git]\nbranch_prefix_type = \"custom\"\n");
    f.local_layer("[scripts]\nsetup = \"local\"\n[environment_variables]\nA = \"local\"\n");
    f.managed_layer("[models]\ndefault = \"managed-model\"\n[git]\nbranch_prefix = \"m/\"\n");
    auto cfg = f.resolve_root();
    EXPECT_EQ(cfg.default_model, "managed-model");
    EXPECT_FALSE(cfg.review_model);
    EXPECT_TRUE(cfg.tool_approvals_enabled);
    EXPECT_TRUE(cfg.enterprise_data_privacy);
    EXPECT_EQ(cfg.setup_script, "local");
    EXPECT_EQ(cfg.archive_script, "arch");
    EXPECT_EQ(cfg.environment_variables, (EnvMap{{"A", "local"}, {"B", "b"}}));
    EXPECT_EQ(cfg.branch_prefix_type, "custom");
    EXPECT_EQ(cfg.branch_prefix, "m/");

    // An empty setup replaces; an empty list empties; a table never removes a variable.
    f.local_layer("environment_variable_files = []\n[scripts]\nsetup = \"\"\n[environment_variables]\nC = \"c\"\n");
    f.shared_layer("environment_variable_files = [\".env\"]\n[environment_variables]\nA = \"a\"\n");
    cfg = f.resolve_root();
    EXPECT_EQ(cfg.setup_script, "");
    EXPECT_TRUE(cfg.environment_variable_files.empty());
    EXPECT_EQ(cfg.environment_variables, (EnvMap{{"A", "a"}, {"C", "c"}}));
}

TEST(ConfigResolve, BrokenLayerIsOneErrorAndTheOthersApply) {
    ConfigFolders f;
    f.user_layer("[scripts]\nsetup = \"user\"\narchive = \"ua\"\n");
    f.shared_layer("[scripts]\nsetup = \"shared\"\n");
    f.local_layer("[scripts]\nsetup = 5\narchive = \"lost\"\n");
    f.managed_layer("run_mode = \"ignored-at-top\"\n[scripts]\nrun_mode = \"serial\"\n");
    auto cfg = f.resolve_root();
    ASSERT_EQ(cfg.errors.size(), 1u);
    EXPECT_EQ(cfg.errors[0].path, (f.root / ".klavora" / "settings.local.toml").string());
    EXPECT_EQ(cfg.errors[0].message.rfind("TOML parse error at line 2, column 9", 0), 0u) << cfg.errors[0].message;
    EXPECT_EQ(cfg.setup_script, "shared");
    EXPECT_EQ(cfg.archive_script, "ua");
    EXPECT_EQ(cfg.run_mode, "serial");

    // Unreadable files count as absent.
    std::filesystem::remove(f.root / ".klavora" / "settings.local.toml");
    std::filesystem::create_directories(f.root / ".klavora" / "settings.local.toml");
    test_support::write_file(f.user / "settings.toml", std::string("[scripts]\nsetup = \"\xff\"\n"));
    cfg = f.resolve_root();
    EXPECT_TRUE(cfg.errors.empty());
    EXPECT_EQ(cfg.setup_script, "shared");
}

TEST(ConfigResolve, WithoutUserFolderOnlyProjectFilesApply) {
    ConfigFolders f;
    f.user_layer("[scripts]\narchive = \"user\"\n");
    f.shared_layer("[scripts]\nsetup = \"shared\"\n");
    f.env.unset("KLAVORA_CONFIG_DIR").unset("HOME");
    auto cfg = f.resolve_root();
    EXPECT_EQ(cfg.setup_script, "shared");
    EXPECT_FALSE(cfg.archive_script);
}

TEST(ConfigResolve, FlattenEnvRules) {
    Json table = Json::parse(R"({"A": "top", "local": {"A": "local", "L": "l", "bad-name": "x"}, "N": 5,
                                 "1ABC": "x", "A-B": "x", "Ä": "x", "_ok9": "y", "T": {"x": "y"}})");
    EXPECT_EQ(flatten_env(table), (EnvMap{{"A", "local"}, {"L", "l"}, {"_ok9", "y"}}));
    EXPECT_EQ(flatten_env(Json::parse(R"({"local": "not a table", "B": "b"})")), (EnvMap{{"B", "b"}}));
}

TEST(ConfigResolve, SettingsAndProjectColumns) {
    db::test_support::TestDb t;
    ConfigFolders f;
    Sources sources{t.db};
    t.exec("INSERT INTO projects (id, name, slug, path, source, setup_script, run_script) VALUES "
           "('p', 'P', 'p', '/p', 'folder', 'make setup', '  npm run dev  ')");
    {
        auto conn = t.db.write();
        settings::set(*conn, "branch_prefix_type", "\"   \"");
        settings::set(*conn, "branch_prefix_custom", "\"  \"");
    }
    auto cfg = resolve(f.root, std::string("p"), sources);
    EXPECT_EQ(cfg.branch_prefix_type, "github_username");
    EXPECT_FALSE(cfg.branch_prefix);
    EXPECT_EQ(cfg.setup_script, "make setup");
    EXPECT_EQ(cfg.run_script, "npm run dev");
    ASSERT_EQ(cfg.run_scripts.size(), 1u);
    EXPECT_EQ(Json(cfg.run_scripts[0]).dump(),
              R"({"id":"run","command":"npm run dev","args":[],"cwd":null,"default":true,"icon":null,)"
              R"("availableIn":[],"resolvedCommand":"npm run dev"})");

    {
        auto conn = t.db.write();
        settings::set(*conn, "branch_prefix_type", "\"custom\"");
        settings::set(*conn, "branch_prefix_custom", "\"team/\"");
    }
    f.user_layer("[scripts]\nrun = \"\"\n");
    cfg = resolve(f.root, std::string("p"), sources);
    EXPECT_EQ(cfg.branch_prefix_type, "custom");
    EXPECT_EQ(cfg.branch_prefix, "team/");
    EXPECT_FALSE(cfg.run_script);
    EXPECT_TRUE(cfg.run_scripts.empty());

    // Without a project id the columns are not consulted; an unknown project is skipped.
    EXPECT_FALSE(resolve(f.root, std::nullopt, sources).setup_script);
    EXPECT_FALSE(resolve(f.root, std::string("nope"), sources).setup_script);
}

TEST(ConfigResolve, RunScriptMerge) {
    ConfigFolders f;
    f.shared_layer("[scripts.run.web]\ncommand = \"bun dev\"\n[scripts.run.api]\ncommand = \"cargo run\"\n"
                   "default = true\nicon = \"  \"\noptions = { cwd = \" \" }\n"
                   "[scripts.run.docs]\ncommand = \"mdbook\"\navailable_in = \"Cloud\"\n"
                   "[scripts.run.both]\ncommand = \"x\"\navailable_in = [\"LOCAL\", \"local\", \"cloud\", \"moon\"]\n"
                   "[scripts.run.\" \"]\ncommand = \"blank id\"\n[scripts.run.nocmd]\nargs = [\"a\"]\n");
    f.local_layer("[scripts.run.web]\nargs = [\"--port\", \"it's\"]\n");
    auto cfg = f.resolve_root();
    ASSERT_EQ(cfg.run_scripts.size(), 3u);
    EXPECT_EQ(cfg.run_scripts[0].id, "web");
    EXPECT_EQ(cfg.run_scripts[0].resolved_command, "bun dev '--port' 'it'\\''s'");
    EXPECT_EQ(cfg.run_scripts[1].id, "api");
    EXPECT_FALSE(cfg.run_scripts[1].icon);
    EXPECT_FALSE(cfg.run_scripts[1].cwd);
    EXPECT_EQ(cfg.run_scripts[2].id, "both");
    EXPECT_EQ(cfg.run_scripts[2].available_in, (std::vector<std::string>{"local", "cloud"}));
    EXPECT_EQ(cfg.run_script, "cargo run");

    // A higher layer makes web the default; a blank command drops it from the resolved list only.
    f.managed_layer("[scripts.run.web]\ndefault = true\n");
    cfg = f.resolve_root();
    EXPECT_EQ(cfg.run_script, "bun dev '--port' 'it'\\''s'");
    EXPECT_FALSE(cfg.run_scripts[1].is_default);
    f.managed_layer("[scripts.run.web]\ncommand = \"\"\n");
    cfg = f.resolve_root();
    EXPECT_EQ(cfg.run_scripts.front().id, "api");
    auto shared = run_scripts_from_layer(decode_layer_text(test_support::read_file(shared_layer_path(f.root)), "s").scripts.run);
    ASSERT_EQ(shared.size(), 4u);
    EXPECT_EQ(shared[2].id, "docs");
    EXPECT_EQ(shared[2].available_in, std::vector<std::string>{"cloud"});

    // A later string replaces the named list.
    f.managed_layer("[scripts]\nrun = \" npm start \"\n");
    cfg = f.resolve_root();
    ASSERT_EQ(cfg.run_scripts.size(), 1u);
    EXPECT_EQ(cfg.run_scripts[0].id, "run");
    EXPECT_EQ(cfg.run_script, "npm start");
}

TEST(ConfigResolve, ShellQuoting) {
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_join({"a b", "$x"}), "'a b' '$x'");
}

}  // namespace
}  // namespace klavora::config
