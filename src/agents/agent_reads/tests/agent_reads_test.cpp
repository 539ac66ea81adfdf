#include "src/agents/agent_reads/tests/reads_fixture.h"
#include "src/storage/db/workspaces.h"

#include "src/storage/transcript_index/digests.h"
#include "src/storage/transcript_index/search.h"

#include "platform/process/process.h"
#include "testsupport/git_repo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace klavora::agent_reads {
namespace {

using test_support::Json;
using test_support::ReadsDb;

const std::vector<std::string> kOps = {"zem_whoami",          "zem_read_chat",        "zem_list_chats",
                                       "zem_list_projects",   "zem_list_workspaces",  "zem_workspace_status",
                                       "zem_search_transcripts", "zem_nonexistent"};

// Two projects with a workspace each; c1 lives in w1, c2 (started by c1) in w2.
struct AgentReads : ::testing::Test {
    ReadsDb f;
    void SetUp() override {
        f.project("p1", "Alpha", "main");
        f.project("p2", "Beta");
        f.workspace("w1", "p1", "Oslo");
        f.workspace("w2", "p2", "Lima");
        f.chat("c1", "w1", "First");
        f.chat("c2", "w2", "Second", "c1");
    }
    Json args(const std::string& chat, Json extra = Json::object()) {
        extra["chatSessionId"] = chat;
        return extra;
    }
};

TEST_F(AgentReads, CallerIsRequiredBeforeTheOp) {
    for (const auto& op : kOps) {
        EXPECT_EQ(f.error(op, Json::object()), "missing chatSessionId") << op;
        EXPECT_EQ(f.error(op, Json{{"chatSessionId", 5}}), "missing chatSessionId") << op;
        EXPECT_EQ(f.error(op, Json{{"chatSessionId", " \t\u00a0"}}), "missing chatSessionId") << op;
        EXPECT_EQ(f.error(op, Json::array()), "missing chatSessionId") << op;
    }
    EXPECT_EQ(f.error("ZEM_WHOAMI", args("c1")), "unknown zem op: ZEM_WHOAMI");
    EXPECT_EQ(f.error("zem_nonexistent", args("nobody")), "unknown zem op: zem_nonexistent");
    // Without opened pools every request fails with the pool's error.
    EXPECT_EQ(std::string([] {
                  try {
                      dispatch("zem_list_projects", Json{{"chatSessionId", "c1"}});
                  } catch (const AppError& e) {
                      return std::string(e.what());
                  }
                  return std::string("<no error>");
              }()),
              "db pools not initialised \u2014 call Db::open() first");
}

TEST_F(AgentReads, Whoami) {
    f.exec("UPDATE chats SET model_id = 'gpt-x' WHERE id = 'c1'");
    Json me = f.run("zem_whoami", args("  c1 \n"));
    EXPECT_EQ(me.dump(), Json::parse(R"({"chatId":"c1","chatTitle":"First","workspaceId":"w1","workspaceName":"Oslo",
        "projectId":"p1","projectName":"Alpha","mode":"code","provider":"codex","model":"gpt-x","origin":null,"depth":0,
        "editorProjectPath":null})").dump());
    Json started = f.run("zem_whoami", args("c2"));
    EXPECT_EQ(started["origin"], (Json{{"chatId", "c1"}}));
    EXPECT_EQ(started["depth"], 1);
    EXPECT_TRUE(started["model"].is_null());
    EXPECT_EQ(f.error("zem_whoami", args("ghost")), "chat ghost has no row yet; send one message first");

    // The effective editor project: chat value, unlinked, or the workspace's.
    const std::vector<std::tuple<std::string, std::string, Json>> cases = {
        {"'/chat.klproject'", "'/ws.klproject'", "/chat.klproject"},
        {"''", "'/ws.klproject'", nullptr},
        {"NULL", "'/ws.klproject'", "/ws.klproject"},
        {"NULL", "''", ""},
        {"NULL", "NULL", nullptr},
    };
    for (const auto& [chat, workspace, expected] : cases) {
        f.exec("UPDATE chats SET editor_project_path = " + chat + " WHERE id = 'c1'");
        f.exec("UPDATE workspaces SET editor_project_path = " + workspace + " WHERE id = 'w1'");
        EXPECT_EQ(f.run("zem_whoami", args("c1"))["editorProjectPath"], expected) << chat << " " << workspace;
        EXPECT_EQ(f.run("zem_list_chats", args("c1", {{"workspaceId", "w1"}}))["chats"][0]["editorProjectPath"], expected);
    }
}

TEST_F(AgentReads, ListProjects) {
    for (int i = 0; i < 99; ++i) f.project(fmt::format("q{:03}", i), fmt::format("Q{}", i));
    f.project("scratch", "Scheduled");
    f.workspace("w3", "p1");
    f.workspace("w4", "p1");
    f.exec("UPDATE workspaces SET state = 'archived' WHERE id = 'w4'");
    auto by_id = [](const Json& answer, const std::string& id) {
        for (const auto& p : answer["projects"])
            if (p["id"] == id) return p;
        return Json();
    };
    // 101 projects besides the scratch project, which is never listed.
    f.exec(R"(INSERT OR REPLACE INTO settings (key, value) VALUES ('scheduled_scratch_project_id', '"scratch"'))");
    Json answer = f.run("zem_list_projects", args("nobody"));
    EXPECT_EQ(answer["projects"].size(), 100u);
    EXPECT_TRUE(answer["truncated"].get<bool>());
    EXPECT_TRUE(by_id(answer, "scratch").is_null());
    // Oldest position last: the first project created is the one cut off.
    EXPECT_TRUE(by_id(answer, "p1").is_null());
    EXPECT_EQ(answer["projects"][0]["id"], "q098");
    EXPECT_EQ(by_id(answer, "q000")["workspaceCount"], 0);

    f.exec("DELETE FROM projects WHERE id = 'q000'");
    answer = f.run("zem_list_projects", args("c1"));
    EXPECT_EQ(answer["projects"].size(), 100u);
    EXPECT_FALSE(answer["truncated"].get<bool>());
    EXPECT_EQ(by_id(answer, "p1").dump(), Json::parse(fmt::format(R"({{"id":"p1","name":"Alpha","source":"local_git",
        "path":"{}","modeScope":"both","workspaceCount":2}})", (f.tmp / "projects" / "p1").string())).dump());
    // A null or missing setting hides nothing.
    for (const char* value : {"null", "not json"}) {
        f.exec(std::string("UPDATE settings SET value = '") + value + "' WHERE key = 'scheduled_scratch_project_id'");
        answer = f.run("zem_list_projects", args("c1"));
        EXPECT_FALSE(by_id(answer, "scratch").is_null()) << value;
        EXPECT_TRUE(answer["truncated"].get<bool>());
    }
}

TEST_F(AgentReads, ListWorkspaces) {
    for (int i = 0; i < 120; ++i) f.workspace(fmt::format("x{:03}", i), "p2", "Extra");
    f.exec("UPDATE workspaces SET updated_at = '2020-01-01 00:00:00'");
    f.exec("UPDATE workspaces SET updated_at = '2030-01-01 00:00:00' WHERE id = 'w2'");
    f.exec("UPDATE chats SET updated_at = '2031-01-01 00:00:00' WHERE id = 'c1'");
    f.exec("UPDATE workspaces SET state = 'archived' WHERE id = 'x000'");
    auto ids = [](const Json& answer) {
        std::vector<std::string> out;
        for (const auto& w : answer["workspaces"]) out.push_back(w["id"]);
        return out;
    };
    const std::vector<std::pair<Json, std::size_t>> limits = {
        {0, 1}, {250, 100}, {-5, 50}, {2.5, 50}, {"10", 50}, {nullptr, 50}, {7, 7}};
    for (const auto& [limit, expected] : limits) {
        Json answer = f.run("zem_list_workspaces", args("c1", {{"limit", limit}}));
        EXPECT_EQ(answer["workspaces"].size(), expected) << limit.dump();
        EXPECT_TRUE(answer["truncated"].get<bool>());
    }
    // Latest activity first: the chat's update lifts w1 above w2.
    Json all = f.run("zem_list_workspaces", args("c1", {{"limit", 3}}));
    EXPECT_EQ(ids(all), (std::vector<std::string>{"w1", "w2", ids(all)[2]}));
    EXPECT_EQ(all["workspaces"][0]["lastActivity"], "2031-01-01 00:00:00");
    EXPECT_TRUE(all["workspaces"][0]["isThisWorkspace"].get<bool>());
    EXPECT_FALSE(all["workspaces"][1]["isThisWorkspace"].get<bool>());
    EXPECT_EQ(all["workspaces"][0]["chatCount"], 1);

    // Archived ones only on request, and only as a real boolean.
    auto with_archived = [&](const Json& flag) {
        auto list = ids(f.run("zem_list_workspaces", args("c1", {{"projectId", "p2"}, {"includeArchived", flag}, {"limit", 100}})));
        return std::find(list.begin(), list.end(), "x000") != list.end();
    };
    EXPECT_TRUE(with_archived(true));
    EXPECT_FALSE(with_archived("true"));
    EXPECT_EQ(ids(f.run("zem_list_workspaces", args("c1", {{"projectId", "p1"}}))), std::vector<std::string>{"w1"});
    EXPECT_EQ(f.run("zem_list_workspaces", args("c1", {{"projectId", "  "}, {"limit", 100}}))["workspaces"].size(), 100u);
    // A caller without a row has no workspace of its own.
    Json foreign = f.run("zem_list_workspaces", args("ghost", {{"limit", 100}}));
    for (const auto& w : foreign["workspaces"]) EXPECT_FALSE(w["isThisWorkspace"].get<bool>());
}

TEST_F(AgentReads, WorkspaceRecordFields) {
    const std::vector<std::tuple<std::string, std::string, Json, Json>> cases = {
        // manual status, target branch, derivedStatus, targetBranch
        {"NULL", "NULL", "in-progress", "main"},
        {"''", "'   '", "", "main"},
        {"'done'", "'release '", "done", "release "},
    };
    for (const auto& [manual, target, status, branch] : cases) {
        f.exec("UPDATE workspaces SET derived_status = 'in-progress', manual_status = " + manual +
               ", intended_target_branch = " + target + " WHERE id = 'w1'");
        Json w = f.run("zem_workspace_status", args("c1"));
        EXPECT_EQ(w["derivedStatus"], status) << manual;
        EXPECT_EQ(w["targetBranch"], branch) << target;
    }
    // A project without a default branch gives null.
    EXPECT_TRUE(f.run("zem_workspace_status", args("c2"))["targetBranch"].is_null());
    // A workspace that only a scheduled run owns is marked; one the user also chats in is not.
    f.workspace("w9", "p1", "Run");
    f.exec("INSERT INTO scheduled_task_runs (id, task_id, workspace_id, started_at, workspace_owned)"
           " VALUES ('r1', 't1', 'w9', 1, 1), ('r2', 't1', 'w1', 1, 1)");
    EXPECT_TRUE(f.run("zem_workspace_status", args("c1", {{"workspaceId", "w9"}}))["scheduledOnly"].get<bool>());
    EXPECT_FALSE(f.run("zem_workspace_status", args("c1"))["scheduledOnly"].get<bool>());
}

TEST_F(AgentReads, WorkspaceStatusScope) {
    f.db.workspaces().add_workspace_link("w1", "w2");
    f.db.workspaces().add_workspace_link("w1", "gone");
    f.db.workspaces().add_directory_link("w1", "/srv/assets");
    f.exec("UPDATE chats SET context_used_percent = 42.5, updated_at = '2031-01-01 00:00:00' WHERE id = 'c1'");
    f.exec("UPDATE workspaces SET pr_title = 'Cut the trailer' WHERE id = 'w1'");

    Json own = f.run("zem_workspace_status", args("c1"));
    EXPECT_EQ(own["id"], "w1");
    EXPECT_TRUE(own["isThisWorkspace"].get<bool>());
    EXPECT_EQ(own["chatCount"], 1);
    EXPECT_EQ(own["lastActivity"], "2031-01-01 00:00:00");
    EXPECT_EQ(own["prTitle"], "Cut the trailer");
    EXPECT_EQ(own["linkedWorkspaceIds"], (Json{"w2", "gone"}));
    EXPECT_EQ(own["linkedWorkspaces"], (Json{{{"id", "w2"}, {"name", "Lima"}, {"branch", "klavora/w2"}}}));
    EXPECT_EQ(own["linkedDirectoryPaths"], (Json{"/srv/assets"}));
    EXPECT_EQ(own["chats"], Json::parse(R"([{"id":"c1","title":"First","runStatus":"idle","contextUsedPercent":42.5,
        "editorProjectPath":null}])"));
    EXPECT_TRUE(own["diff"].is_null());
    EXPECT_TRUE(own["note"].is_null());
    std::vector<std::string> keys;
    for (const auto& item : own.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "projectId", "state", "derivedStatus", "branch", "targetBranch",
                                              "lastActivity", "chatCount", "isThisWorkspace", "scheduledOnly", "prTitle",
                                              "editorProjectPath", "linkedWorkspaceIds", "linkedWorkspaces",
                                              "linkedDirectoryPaths", "chats", "diff", "note"}));

    // Another workspace, even with a working directory: no git runs.
    auto runs = std::make_shared<std::atomic<int>>(0);
    f.context.diff.producer = [runs](const std::string&, const std::string&) {
        ++*runs;
        return std::string("\n1 file(s) changed");
    };
    Json other = f.run("zem_workspace_status", args("c1", {{"workspaceId", " w2 "}, {"cwd", f.tmp.path().string()}}));
    EXPECT_EQ(other["id"], "w2");
    EXPECT_TRUE(other["diff"].is_null());
    EXPECT_EQ(other["note"], "diff is only reported for this chat's own workspace");
    EXPECT_TRUE(other["chats"][0]["contextUsedPercent"].is_null());
    EXPECT_EQ(runs->load(), 0);
    Json mine = f.run("zem_workspace_status", args("c1", {{"cwd", f.tmp.path().string()}}));
    EXPECT_EQ(mine["diff"], (Json{{"changedFiles", 1}, {"insertions", 0}, {"deletions", 0}}));
    EXPECT_EQ(runs->load(), 1);

    EXPECT_EQ(f.error("zem_workspace_status", args("ghost")), "no workspace: pass workspaceId");
    EXPECT_EQ(f.error("zem_workspace_status", args("ghost", {{"workspaceId", "nope"}})),
              "No workspace has the id \"nope\"");
    Json empty = f.run("zem_workspace_status", args("ghost", {{"workspaceId", "w2"}, {"cwd", "/tmp"}}));
    f.exec("DELETE FROM chats WHERE workspace_id = 'w2'");
    empty = f.run("zem_workspace_status", args("ghost", {{"workspaceId", "w2"}}));
    EXPECT_EQ(empty["chats"], Json::array());
    EXPECT_EQ(empty["chatCount"], 0);
    EXPECT_EQ(empty["lastActivity"], f.run("zem_list_workspaces", args("ghost", {{"projectId", "p2"}}))["workspaces"][0]["lastActivity"]);
}

// Search gets the argument object and the request's pooled connection, whoever asks.
TEST_F(AgentReads, SearchRunsOnTheRequestConnection) {
    f.turn("c2", "t1", "render the aurora timelapse", "done", 1000);
    transcript_index::Index index;
    index.open_file(f.tmp / "app" / "transcript-index.db");
    auto sources = transcript_sources(f.db);
    f.context.search = [&](const transcript_index::ChatConn& chat, const Json& a) {
        return transcript_index::search(index, sources, chat, nlohmann::json(a));
    };
    Json hits = f.run("zem_search_transcripts", args("c1", {{"query", "Aurora"}}))["hits"];
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]["chatId"], "c2");
    EXPECT_EQ(f.run("zem_search_transcripts", args("ghost", {{"query", "aurora"}}))["hits"], hits);
    // The application's own search checks the query before anything else.
    f.context.search = nullptr;
    EXPECT_EQ(f.error("zem_search_transcripts", args("c1", {{"query", "a b"}})),
              "query needs at least one word of 2+ characters");
}

TEST(AgentReadDiff, ParseStatSummary) {
    using Triple = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    const std::vector<std::pair<std::string, std::optional<Triple>>> cases = {
        {"", std::nullopt},
        {" a.txt | +1 -2\n", std::nullopt},
        {" a | +10 -2\r\n b | +1 -0\n c | (binary) words\n\n3 file(s) changed", Triple{3, 11, 2}},
        {" a | +x -2\n b | -1 +2\nfile(s) changed", Triple{0, 0, 0}},
        {" a | +5 -5\n\nmany file(s) changed\n", Triple{0, 5, 5}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_stat_summary(text), expected) << text;
}

using testsupport::git;

void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(AgentReadDiff, RealGitRepository) {
    testsupport::TempDir tmp;
    auto repo = tmp / "repo with space";
    std::filesystem::create_directories(repo);
    git(repo, {"init", "-q"});
    write(repo / "a.txt", "one\ntwo\nthree\n");
    write(repo / "-dash.txt", "x\n");
    // Before the first commit: tracked files against the empty tree.
    git(repo, {"add", "--", "a.txt", "-dash.txt"});
    EXPECT_EQ(parse_stat_summary(git_stat_summary(repo.string(), std::chrono::seconds(20))), std::make_tuple(2, 4, 0));
    git(repo, {"commit", "-q", "-m", "init"});
    EXPECT_EQ(git_stat_summary(repo.string(), std::chrono::seconds(20)), "");

    write(repo / "a.txt", "one\n2\nthree\nfour\n");
    write(repo / "-dash.txt", "");
    std::ofstream(repo / "blob.bin", std::ios::binary) << std::string("\0\1\2", 3);
    git(repo, {"add", "--", "blob.bin"});
    std::string text = git_stat_summary(repo.string(), std::chrono::seconds(20));
    EXPECT_EQ(parse_stat_summary(text), std::make_tuple(3, 2, 2)) << text;
    EXPECT_NE(text.find("(binary)"), std::string::npos);

    // Through the status op: the caller's own workspace with its working directory.
    Json status = {{"diff", nullptr}};
    Json attached = attach_workspace_diff(status, DiffTarget{repo.string(), "w1"});
    EXPECT_EQ(attached["diff"], (Json{{"changedFiles", 3}, {"insertions", 2}, {"deletions", 2}}));
    // Not a repository: zeros, never a failure.
    EXPECT_EQ(attach_workspace_diff(status, DiffTarget{tmp.path().string(), "w1"})["diff"],
              (Json{{"changedFiles", 0}, {"insertions", 0}, {"deletions", 0}}));
}

TEST(AgentReadDiff, SlowOrUnavailableGit) {
    Json status = {{"id", "w1"}, {"diff", nullptr}, {"note", nullptr}};
    DiffTarget target{"/nowhere", "w1"};
    DiffOptions unavailable;
    unavailable.git_unavailable = [](const std::string&) { return true; };
    unavailable.producer = [](const std::string&, const std::string&) -> std::string { throw std::logic_error("ran"); };
    EXPECT_EQ(attach_workspace_diff(status, target, unavailable)["diff"],
              (Json{{"changedFiles", 0}, {"insertions", 0}, {"deletions", 0}}));

    // A producer that outlives the wait: the answer says so, keeps its key order, and the late
    // result is dropped when it comes.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    DiffOptions slow;
    slow.wait = std::chrono::milliseconds(20);
    slow.producer = [gate](const std::string&, const std::string&) {
        std::unique_lock lock(gate->m);
        gate->cv.wait(lock, [&] { return gate->open; });
        return std::string(" a | +1 -1\n\n1 file(s) changed");
    };
    Json answer = attach_workspace_diff(status, target, slow);
    EXPECT_EQ(answer.dump(), R"({"id":"w1","diff":{"unavailable":"the diff summary took too long for this reply; call )"
                             R"(get_workspace_diff with stat: true"},"note":null})");
    {
        std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    // A producer that fails counts as a worker that ended without a text.
    DiffOptions failing;
    failing.producer = [](const std::string&, const std::string&) -> std::string { throw std::runtime_error("git gone"); };
    EXPECT_TRUE(attach_workspace_diff(status, target, failing)["diff"].contains("unavailable"));
}

}  // namespace
}  // namespace klavora::agent_reads
