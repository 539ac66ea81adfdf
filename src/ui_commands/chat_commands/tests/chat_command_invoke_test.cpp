// The registered commands driven through the headless runner, as klavora-invoke drives them.

#include "src/ui_commands/chat_commands/register.h"

#include "src/storage/db/tests/db_test_support.h"
#include "testsupport/commands/command_runner.h"

#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::chat_commands {
namespace {

using nlohmann::json;

struct ChatCommandInvoke : ::testing::Test {
    db::test_support::TestDb t;

    // Runs request lines and answers the output lines.
    std::vector<json> run(const std::string& requests) {
        return testsupport::run_command_lines([this](dispatch::CommandTable& table) { add_commands(table, worktree::AccountLookup(), t.db); },
                                              requests);
    }
    json one(const std::string& cmd, const json& payload) {
        return testsupport::run_command([this](dispatch::CommandTable& table) { add_commands(table, worktree::AccountLookup(), t.db); }, cmd,
                                        payload);
    }
    void seed_workspace() {
        t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '/p', 'folder');"
               "INSERT INTO workspaces (id, name, project_id, mode) VALUES ('w', 'W', 'p', 'code');");
    }
};

TEST_F(ChatCommandInvoke, ProjectCreateRefusesEmptyAndReservedNames) {
    auto out = run(R"({"cmd":"project_create","payload":{"args":{"name":"  "}}})" "\n"
                   R"({"cmd":"project_create","payload":{"args":{"name":" scheduled "}}})" "\n"
                   R"({"cmd":"project_create","payload":{"args":{"name":null}}})" "\n"
                   R"({"cmd":"project_create","payload":{"args":["Film"]}})" "\n"
                   R"({"cmd":"project_create","payload":{"args":["Film", false, null]}})" "\n");
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].dump(), R"({"error":"project name is empty","ok":false})");
    EXPECT_EQ(out[1]["error"], "\"scheduled\" is reserved for the Scheduled page");
    EXPECT_EQ(out[2]["ok"], false);
    EXPECT_EQ(out[3]["ok"], false);  // the array form needs the optional app mode's element
    EXPECT_EQ(out[4]["ok"], true);
    EXPECT_EQ(out[4]["value"]["slug"], "film");
    EXPECT_EQ(out[4]["value"]["createdAt"], "");
    EXPECT_EQ(t.count("SELECT count(*) FROM projects"), 1);
}

TEST_F(ChatCommandInvoke, BranchNamesThatGitWouldReadAsOptionsAreRefused) {
    t.exec("INSERT INTO projects (id, name, slug, path, source, default_branch) VALUES ('p', 'P', 'p', '/p', 'github', 'main');");
    const std::string bad = "--upload-pack=touch /tmp/x;git-upload-pack";
    auto out = run(json{{"cmd", "project_set_default_branch"}, {"payload", {{"id", "p"}, {"branch", bad}}}}.dump() + "\n" +
                   json{{"cmd", "workspace_create"},
                        {"payload", {{"args", {{"projectId", "p"}, {"name", "W"}, {"mode", "code"}, {"baseBranch", bad}}}}}}
                       .dump() + "\n" +
                   json{{"cmd", "project_set_default_branch"}, {"payload", {{"id", "p"}, {"branch", " dev "}}}}.dump() + "\n");
    ASSERT_EQ(out.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(out[i]["ok"], false) << out[i].dump();
        EXPECT_NE(out[i]["error"].get<std::string>().find("not a valid branch name"), std::string::npos) << out[i].dump();
    }
    EXPECT_EQ(out[2]["value"]["defaultBranch"], "dev");
    EXPECT_EQ(t.count("SELECT count(*) FROM workspaces"), 0);
}

TEST_F(ChatCommandInvoke, RemoteCredentialsAreNeitherStoredNorShown) {
    auto repo = t.tmp / "repo";
    std::filesystem::create_directories(repo);
    for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q"},
                                          {"remote", "add", "origin", "https://user:TOKEN@host.example/o/r.git"},
                                          {"-c", "user.name=t", "-c", "user.email=t@example.org", "commit", "-q",
                                           "--allow-empty", "-m", "first"}}) {
        platform::process::SpawnOptions options;
        options.argv = {"git", "-C", repo.string()};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        ASSERT_TRUE(platform::process::run(options).status.success());
    }
    auto out = run(json{{"cmd", "project_inspect_folder"}, {"payload", {{"args", {{"path", repo.string()}}}}}}.dump() +
                   "\n" +
                   json{{"cmd", "project_open_folder"},
                        {"payload", {{"args", {{"path", repo.string()}, {"mode", "isolated"}}}}}}
                       .dump() + "\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["value"]["remoteUrl"], "https://host.example/o/r.git") << out[0].dump();
    EXPECT_EQ(out[1]["value"]["remoteUrl"], "https://host.example/o/r.git") << out[1].dump();
    EXPECT_EQ(t.count("SELECT count(*) FROM projects WHERE remote_url LIKE '%TOKEN%'"), 0);
    EXPECT_EQ(t.count("SELECT count(*) FROM projects"), 1);
}

TEST_F(ChatCommandInvoke, UnknownIdsAreErrorsThatWriteNothing) {
    seed_workspace();
    t.exec("INSERT INTO chats (id, title, workspace_id) VALUES ('c', 'C', 'w')");
    auto message = [](const std::string& chat, const std::string& role) {
        return json{{"args", {{"id", "m-" + chat + role}, {"chatId", chat}, {"role", role}, {"content", "hi"}}}};
    };
    const std::pair<const char*, json> calls[] = {
        {"chat_append_message", message("nope", "user")},
        {"chat_append_message", message("c", "x")},
        {"chat_rename", {{"chatId", "nope"}, {"title", "T"}}},
        {"chat_delete", {{"chatId", "nope"}}},
        {"project_rename", {{"id", "nope"}, {"name", "N"}}},
        {"project_delete", {{"id", "nope"}}},
        {"workspace_rename", {{"id", "nope"}, {"name", "N"}, {"userSet", true}}},
        {"workspace_delete", {{"id", "nope"}}},
    };
    for (const auto& [cmd, payload] : calls) {
        auto out = one(cmd, payload);
        EXPECT_EQ(out["ok"], false) << cmd << " " << out.dump();
    }
    EXPECT_EQ(t.count("SELECT count(*) FROM chat_messages"), 0);
    EXPECT_EQ(t.text("SELECT title FROM chats WHERE id = 'c'"), "C");
    EXPECT_EQ(one("chat_append_message", message("c", "user"))["ok"], true);
    EXPECT_EQ(t.count("SELECT count(*) FROM chat_messages"), 1);
}

TEST_F(ChatCommandInvoke, WorkspaceReorderWithARepeatedIdChangesNothing) {
    t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '/p', 'folder');"
           "INSERT INTO workspaces (id, name, project_id, mode, position) VALUES ('a', 'A', 'p', 'code', 5);"
           "INSERT INTO workspaces (id, name, project_id, mode, position) VALUES ('b', 'B', 'p', 'code', 6);");
    auto out = run(R"({"cmd":"workspace_reorder","payload":{"args":{"projectId":"p","orderedIds":["b","b"]}}})" "\n"
                   R"({"cmd":"workspace_reorder","payload":{"args":{"projectId":"p","orderedIds":["b"]}}})" "\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["error"], "reorder_workspaces contains duplicate id b");
    EXPECT_EQ(out[1]["error"], "reorder_workspaces expected 2 ids for project p, got 1");
    EXPECT_EQ(t.text("SELECT group_concat(position) FROM (SELECT position FROM workspaces ORDER BY id)"), "5,6");
}

TEST_F(ChatCommandInvoke, CityPassportSummaryOnAnEmptyDatabase) {
    auto out = run(R"({"cmd":"city_passport_summary","payload":{}})" "\n");
    ASSERT_EQ(out.size(), 1u);
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(out[0]["value"].dump());
    EXPECT_EQ(out[0]["ok"], true);
    EXPECT_EQ(out[0]["value"],
              nlohmann::json::parse(
                  R"({"catalogVersion":3,"totals":{"catalogCities":430,"catalogDiscovered":0,"legacyDiscovered":0,)"
                  R"("totalVisits":0,"rareCities":0},"tiers":[{"tier":"mythic","label":"Mythic","discoveredCities":0},)"
                  R"({"tier":"legendary","label":"Legendary","discoveredCities":0},)"
                  R"({"tier":"rare","label":"Rare","discoveredCities":0}],"rareFinds":[]})"));
}

TEST_F(ChatCommandInvoke, ChatLifecycleThroughCommands) {
    seed_workspace();
    auto out = run(
        R"({"cmd":"chat_upsert","payload":{"args":{"id":"c","title":"Untitled","mode":"code","workspaceId":"w"}}})" "\n"
        R"({"cmd":"chat_append_message","payload":{"args":{"id":"t1:user","chatId":"c","role":"user","content":"cut it","turnId":"t1","titlePrompt":"cut it","titleInitialTitle":"Untitled"}}})" "\n"
        R"({"cmd":"chat_append_message","payload":{"args":{"id":"t2:user","chatId":"c","role":"user","content":"more","turnId":"t2"}}})" "\n"
        R"({"cmd":"chat_title_pending","payload":{}})" "\n"
        R"({"cmd":"chat_truncate_at","payload":{"args":{"chatId":"c","userMessageTurnId":"t2"}}})" "\n"
        R"({"cmd":"chat_set_run_status","payload":{"chatId":"c","status":"running"}})" "\n"
        R"({"cmd":"chat_get","payload":{"chatId":"nope"}})" "\n"
        R"({"cmd":"chat_set_message_rating","payload":{"args":{"chatId":"c","messageId":"t1:user","rating":"Up"}}})" "\n"
        R"({"cmd":"chat_delete","payload":{"chatId":"c"}})" "\n"
        R"({"cmd":"chat_list","payload":{}})" "\n");
    ASSERT_EQ(out.size(), 10u);
    for (int i : {0, 1, 2, 7, 8}) EXPECT_EQ(out[i].dump(), R"({"ok":true,"value":null})") << i;
    EXPECT_EQ(out[3]["value"][0]["chatId"], "c");
    EXPECT_EQ(out[4]["value"].dump(), R"({"deleted":1,"providerSessionCleared":false})");
    EXPECT_EQ(out[5]["error"], "invalid chat run status: running");
    EXPECT_EQ(out[6]["value"], nullptr);
    EXPECT_EQ(out[9]["value"], nlohmann::json::array());
}

TEST_F(ChatCommandInvoke, GeneratedTitleNamesTheAutomaticProjectAndTellsTheMainWindow) {
    auto created = run(R"({"cmd":"project_create","payload":{"args":{"name":"New project","autoNameFromChat":true}}})" "\n");
    auto project = created.at(0)["value"]["id"].get<std::string>();
    auto ws = run(R"({"cmd":"workspace_create","payload":{"args":{"projectId":")" + project +
                  R"(","name":"","mode":"code"}}})" "\n");
    auto workspace = ws.at(0)["value"]["workspace"]["id"].get<std::string>();
    auto out = run(R"({"cmd":"chat_upsert","payload":{"args":{"id":"c","title":"Untitled","mode":"code","workspaceId":")" +
                   workspace + R"("}}})" "\n"
                   R"({"cmd":"project_bind_automatic_title","payload":{"projectId":")" + project +
                   R"(","workspaceId":")" + workspace + R"(","chatId":"c"}})" "\n"
                   R"({"cmd":"chat_append_message","payload":{"args":{"id":"t1:user","chatId":"c","role":"user","content":"cut","titlePrompt":"cut","titleInitialTitle":"Untitled"}}})" "\n"
                   R"({"cmd":"chat_title_claim","payload":{"chatId":"c"}})" "\n");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1]["value"], true);
    auto request = out[3]["value"]["requestId"].get<std::string>();
    out = run(R"({"cmd":"chat_title_complete","payload":{"chatId":"c","requestId":")" + request +
              R"(","title":" Trailer cut ","fallbackTitle":false}})" "\n");
    json target = {{"projectId", project}, {"workspaceId", workspace}};
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["event"], "workspaces:changed");
    EXPECT_EQ(out[0]["target"], "main");
    EXPECT_EQ(out[0]["payload"], target);
    EXPECT_EQ(out[1]["value"], json::array({"Trailer cut", target}));
    EXPECT_EQ(t.text("SELECT name FROM projects"), "Trailer cut");
    EXPECT_EQ(t.text("SELECT name FROM workspaces"), "Trailer cut");

    // A stale expected title applies nothing and announces nothing; a matching one renames and announces.
    EXPECT_EQ(one("chat_rename_generated", {{"chatId", "c"}, {"title", "Other"}, {"expectedTitle", "Untitled"}}),
              json::parse(R"({"ok":true,"value":[null,null]})"));
    out = run(json{{"cmd", "chat_rename_generated"},
                   {"payload", {{"chatId", "c"}, {"title", "Final cut"}, {"expectedTitle", "Trailer cut"}}}}
                  .dump() +
              "\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["payload"], target);
    EXPECT_EQ(out[1]["value"], json::array({"Final cut", target}));
    EXPECT_EQ(t.text("SELECT title FROM chats WHERE id = 'c'"), "Final cut");
}

TEST_F(ChatCommandInvoke, FallbackTitleAnswersThePairWithoutATarget) {
    seed_workspace();
    run(R"({"cmd":"chat_upsert","payload":{"args":{"id":"c","title":"Untitled","mode":"code","workspaceId":"w"}}})" "\n"
        R"({"cmd":"chat_title_enqueue","payload":{"chatId":"c","prompt":"cut it","initialTitle":"Untitled"}})" "\n");
    auto claim = one("chat_title_claim", {{"chatId", "c"}});
    auto request = claim["value"]["requestId"].get<std::string>();
    auto done = one("chat_title_complete",
                    {{"chatId", "c"}, {"requestId", request}, {"title", "Cut"}, {"fallbackTitle", true}});
    EXPECT_EQ(done["value"], json::array({"Cut", nullptr}));
    // The same request again is stale.
    done = one("chat_title_complete", {{"chatId", "c"}, {"requestId", request}, {"title", "Cut"},
                                       {"fallbackTitle", false}, {"retryAfterMs", nullptr}});
    EXPECT_EQ(done["value"], json::array({nullptr, nullptr}));
}

TEST_F(ChatCommandInvoke, EditorProjectPathNeedsTheChatAndTakesAnOptionalWorkspace) {
    seed_workspace();
    t.exec("INSERT INTO chats (id, workspace_id) VALUES ('c', 'w')");
    auto linked = one("chat_set_editor_project_path", {{"chatId", "c"}, {"workspaceId", nullptr}, {"path", "/a.klproject"}});
    ASSERT_EQ(linked["ok"], true) << linked;
    EXPECT_EQ(linked["value"]["workspaceId"], "w");
    EXPECT_EQ(linked["value"]["chatEditorProjectPath"], "/a.klproject");
    auto gone = one("chat_set_editor_project_path", {{"chatId", "gone"}, {"workspaceId", "w"}, {"path", "/b.klproject"}});
    EXPECT_EQ(gone["value"]["chatLinked"], false);
    EXPECT_EQ(gone["value"]["workspaceEditorProjectPath"], "/b.klproject");
    EXPECT_EQ(one("chat_set_editor_project_path", {{"chatId", "gone"}, {"path", "/c.klproject"}})["error"],
              "set_chat_editor_project_path: chat gone no longer exists");
    EXPECT_EQ(one("chat_set_editor_project_path", {{"workspaceId", "w"}, {"path", "/c.klproject"}})["error"],
              "invalid args `chatId` for command `chat_set_editor_project_path`: command "
              "chat_set_editor_project_path missing required key chatId");
    EXPECT_EQ(t.text("SELECT editor_project_path FROM workspaces"), "/b.klproject");
    EXPECT_EQ(t.text("SELECT editor_project_path FROM chats"), "/a.klproject");
}

TEST_F(ChatCommandInvoke, WorkspaceRenameTreatsAMissingUserSetAsAutomatic) {
    seed_workspace();
    EXPECT_EQ(one("workspace_rename", {{"id", "w"}, {"name", "New"}})["value"], true);
    EXPECT_EQ(one("workspace_rename", {{"id", "w"}, {"name", " Auto "}, {"userSet", false}})["value"], true);
    EXPECT_EQ(one("workspace_rename", {{"id", "w"}, {"name", "Mine"}, {"userSet", true}})["value"], true);
    EXPECT_EQ(one("workspace_rename", {{"id", "w"}, {"name", "Auto again"}, {"userSet", false}})["value"], false);
    EXPECT_EQ(t.text("SELECT name FROM workspaces"), "Mine");
}

}  // namespace
}  // namespace klavora::chat_commands
