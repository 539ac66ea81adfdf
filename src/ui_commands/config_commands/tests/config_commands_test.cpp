// The configuration commands driven through the headless runner.

#include "src/workspaces/config/tests/config_test_support.h"
#include "src/ui_commands/config_commands/config_commands.h"
#include "src/ui_commands/config_commands/register.h"
#include "src/storage/db/tests/db_test_support.h"
#include "testsupport/commands/command_runner.h"

#include <gtest/gtest.h>

namespace klavora::config_commands {
namespace {

using config::test_support::git;
using config::test_support::read_file;
using config::test_support::write_file;

struct ConfigCommands : ::testing::Test {
    db::test_support::TestDb t;
    config::test_support::ConfigFolders f;

    void SetUp() override {
        t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '" + f.root.string() +
               "', 'folder')");
    }

    std::vector<Json> run(const std::string& requests) {
        return testsupport::run_command_lines<Json>([this](dispatch::CommandTable& table) { add_commands(table, t.db); },
                                              requests);
    }
    Json one(const std::string& request) {
        auto lines = run(request + "\n");
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? Json() : lines[0];
    }
};

TEST_F(ConfigCommands, ProjectWithoutConfigFolder) {
    f.user_layer("[scripts]\nsetup = \"user\"\n");
    Json out = one(R"({"cmd":"config_get_for_project","payload":{"projectId":"p"}})");
    ASSERT_EQ(out["ok"], true) << out.dump();
    Json v = out["value"];
    std::vector<std::string> keys;
    for (const auto& [k, _] : v.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"resolved", "shared", "projectRoot", "hasSharedFile", "hasLocalFile",
                                              "hasWorktreeInclude"}));
    EXPECT_EQ(v["shared"].dump(), R"({"environmentVariables":{},"fileIncludeGlobs":[],"runScripts":[]})");
    EXPECT_EQ(v["resolved"]["setupScript"], "user");
    EXPECT_EQ(v["projectRoot"], f.root.string());
    EXPECT_EQ(v["hasSharedFile"], false);
    EXPECT_EQ(v["hasLocalFile"], false);

    EXPECT_EQ(one(R"({"cmd":"config_get_for_project","payload":{"projectId":"nope"}})")["ok"], false);
    EXPECT_EQ(one(R"({"cmd":"config_get_user_layers","payload":{}})")["value"]["setupScript"], "user");
}

TEST_F(ConfigCommands, SetFieldScopesAndErrors) {
    f.init_repo();
    Json out = one(R"({"cmd":"config_set_field","payload":{"args":{"scope":"projectLocal","projectId":"p",)"
                   R"("key":"scripts.setup","value":"npm ci"}}})");
    ASSERT_EQ(out["ok"], true) << out.dump();
    EXPECT_EQ(out["value"]["hasLocalFile"], true);
    EXPECT_EQ(out["value"]["resolved"]["setupScript"], "npm ci");
    EXPECT_NE(read_file(f.root / ".git" / "info" / "exclude").find("!.klavora/settings.toml"), std::string::npos);

    auto lines = run(
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"projectShared","projectId":"p","key":"a","value":{"x":[1,null]}}}})" "\n"
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"Global","key":"a","value":[null]}}})" "\n"
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"Global","key":"a","value":1}}})" "\n"
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"projectShared","key":"a","value":1}}})" "\n"
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"projectShared","projectId":"gone","key":"a","value":1}}})" "\n"
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"global","projectId":"p","key":"n","value":18446744073709551615}}})" "\n"
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"global","key":"m","value":{"neg":-1,"f":1.0,"e":{},"a":[]}}}})" "\n"
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"projectLocal","projectId":"p","key":"scripts.setup","value":null}}})" "\n"
        R"({"cmd":"config_set_field","payload":{"args":{"scope":"projectLocal","projectId":"p","key":"scripts.archive"}}})" "\n");
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0]["error"], "null is not a writable value");
    EXPECT_EQ(lines[1]["error"], "null is not a writable value");
    EXPECT_EQ(lines[2]["error"], "unknown config scope: Global");
    EXPECT_EQ(lines[3]["error"], "project_id required for project scope");
    EXPECT_EQ(lines[4]["ok"], false);
    EXPECT_FALSE(std::filesystem::exists(config::shared_layer_path(f.root)));
    ASSERT_EQ(lines[5]["ok"], true) << lines[5].dump();
    EXPECT_EQ(lines[5]["value"]["projectRoot"], "");
    EXPECT_EQ(lines[5]["value"]["shared"]["runScripts"], Json::array());
    EXPECT_EQ(lines[5]["value"]["hasSharedFile"], false);
    auto user = config::toml_to_json(config::parse_toml(read_file(f.user / "settings.toml"), "u"));
    EXPECT_TRUE(user["n"].is_number_float());
    EXPECT_EQ(user["m"].dump(), R"({"neg":-1,"f":1.0,"e":{},"a":[]})");
    EXPECT_EQ(lines[7]["value"]["resolved"]["setupScript"], nullptr);
    EXPECT_EQ(lines[8]["ok"], true);
}

TEST_F(ConfigCommands, BrokenSharedFileShowsInErrorsOnly) {
    f.shared_layer("[scripts]\nsetup = 1\n");
    Json v = one(R"({"cmd":"config_get_for_project","payload":{"projectId":"p"}})")["value"];
    EXPECT_EQ(v["hasSharedFile"], true);
    EXPECT_EQ(v["shared"]["runScripts"], Json::array());
    ASSERT_EQ(v["resolved"]["errors"].size(), 1u);
    EXPECT_EQ(v["resolved"]["errors"][0]["path"], config::shared_layer_path(f.root).string());
}

TEST_F(ConfigCommands, PreviewFilesToCopy) {
    f.init_repo();
    write_file(f.root / ".gitignore", "*.secret\n.env*\n");
    for (int i = 0; i < 150; ++i) write_file(f.root / (std::to_string(1000 + i) + ".secret"), "x");
    write_file(f.root / ".env", "A=1");
    Json v = one(R"({"cmd":"config_preview_files_to_copy","payload":{"projectId":"p","globs":["*.secret"]}})")["value"];
    EXPECT_EQ(v["files"].size(), 100u);
    EXPECT_EQ(v["files"][0], "1000.secret");
    EXPECT_EQ(v["truncated"], true);
    EXPECT_EQ(v["globs"], Json::parse(R"(["*.secret"])"));

    v = one(R"({"cmd":"config_preview_files_to_copy","payload":{"projectId":"p"}})")["value"];
    EXPECT_EQ(v["files"], Json::parse(R"([".env"])"));
    EXPECT_EQ(v["truncated"], false);
    EXPECT_EQ(v["globs"], Json::parse(R"([".env*"])"));

    for (int i = 100; i < 150; ++i) std::filesystem::remove(f.root / (std::to_string(1000 + i) + ".secret"));
    write_file(f.root / ".worktreeinclude", "*.secret\n");
    v = one(R"({"cmd":"config_preview_files_to_copy","payload":{"projectId":"p","globs":[".env"]}})")["value"];
    EXPECT_EQ(v["files"].size(), 100u);
    EXPECT_EQ(v["truncated"], false);
    EXPECT_EQ(v["globs"], Json::parse(R"(["*.secret"])"));
}

}  // namespace
}  // namespace klavora::config_commands
