// Paths the page names reach only the application's folders and what the user chose in a dialog.

#include "src/ui_commands/fs_commands/register.h"

#include "src/storage/db/tests/db_test_support.h"
#include "testsupport/commands/command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace klavora::fs_commands {
namespace {

namespace fs = std::filesystem;

struct FsPathAccess : ::testing::Test {
    db::test_support::TestDb t;
    fs::path workspace = t.tmp / "repo";
    fs::path outside = t.tmp / "elsewhere";
    std::optional<std::string> dialog_answer;

    void SetUp() override {
        fs::create_directories(workspace / ".context" / "plans");
        fs::create_directories(outside);
        std::ofstream(workspace / "notes.txt") << "workspace text";
        std::ofstream(outside / "secret.txt") << "not for the page";
        fs::create_symlink("/etc/passwd", workspace / "passwd-link");
        t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '" + workspace.string() +
               "', 'local_git')");
    }

    // Runs the calls on one table (dialog choices carry over between them); one answer per call.
    std::vector<nlohmann::json> run(const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
        std::string requests;
        for (const auto& [cmd, payload] : calls) requests += nlohmann::json{{"cmd", cmd}, {"payload", payload}}.dump() + "\n";
        auto dialogs = [this](DialogRequest, DialogDone done) { done(dialog_answer); };
        auto known = [this](const std::string& folder) { return workspace_folders::known_workspace_folder(t.db, folder); };
        return testsupport::run_command_lines([&](dispatch::CommandTable& table) { add_commands(table, {dialogs, {}, known}); },
                                              requests);
    }
};

nlohmann::json read_file(const std::string& path) { return {{"args", {{"path", path}}}}; }

TEST_F(FsPathAccess, FilesOutsideTheApplicationsFoldersAreRefused) {
    const auto secret = (outside / "secret.txt").string();
    struct Case {
        std::string cmd;
        nlohmann::json payload;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"fs_read_text_file", read_file("/etc/passwd"), "fs_read_text_file: not inside a workspace or project folder: /etc/passwd"},
        {"fs_read_text_file", read_file(secret), "fs_read_text_file: not inside a workspace or project folder: " + secret},
        // A link inside the workspace is followed before the check.
        {"fs_read_text_file", read_file((workspace / "passwd-link").string()),
         "fs_read_text_file: not inside a workspace or project folder: " + (workspace / "passwd-link").string()},
        {"fs_read_text_file", read_file((workspace / ".." / "elsewhere" / "secret.txt").string()),
         "fs_read_text_file: not inside a workspace or project folder: " + (workspace / ".." / "elsewhere" / "secret.txt").string()},
        {"fs_read_text_file", read_file("notes.txt"), "fs_read_text_file: not inside a workspace or project folder: notes.txt"},
        {"fs_read_text_attachment", read_file(secret), "fs_read_text_attachment: not inside a workspace or project folder: " + secret},
        {"fs_quicklook_thumbnail", read_file(secret), "fs_quicklook_thumbnail: not inside a workspace or project folder: " + secret},
        {"open_in_finder", {{"path", "/etc"}}, "open_in_finder: not inside a workspace or project folder: /etc"},
        {"list_plans", {{"cwd", "/etc"}}, "not a workspace folder: /etc"},
        {"fs_delete_workspace_attachment", {{"args", {{"path", secret}, {"workspaceCwd", outside.string()}}}},
         "not a workspace folder: " + outside.string()},
        {"download_media", {{"url", "https://x/a"}, {"workspaceCwd", "/etc"}}, "download_media: not a workspace or project folder: /etc"},
        {"fs_read_dir", {{"path", "/etc"}}, "fs_read_dir: folder is not open to the page: /etc"},
        {"fs_read_dir", {{"path", outside.string()}}, "fs_read_dir: folder is not open to the page: " + outside.string()},
    };
    std::vector<std::pair<std::string, nlohmann::json>> calls;
    for (const auto& c : cases) calls.emplace_back(c.cmd, c.payload);
    auto out = run(calls);
    ASSERT_EQ(out.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(out[i]["ok"], false) << cases[i].cmd << " " << out[i];
        EXPECT_EQ(out[i]["error"], cases[i].error) << cases[i].cmd;
    }
    EXPECT_TRUE(fs::exists(outside / "secret.txt"));
}

TEST_F(FsPathAccess, WorkspaceFilesHomeFoldersAndDialogChoicesStayReachable) {
    const auto home = t.tmp / "home";
    fs::create_directories(home / "code");
    fs::create_directories(home / ".ssh");
    const auto secret = (outside / "secret.txt").string();
    dialog_answer = secret;
    auto out = run({
        {"fs_read_text_file", read_file((workspace / "notes.txt").string())},
        {"fs_read_text_file", read_file((workspace / "missing.txt").string())},
        {"list_plans", {{"cwd", workspace.string()}}},
        {"fs_read_dir", {{"path", (home / "code").string()}}},
        {"fs_read_dir", {{"path", (home / ".ssh").string()}}},
        {"fs_read_dir", {{"path", workspace.string()}}},
        // Chosen in a native dialog: the page may use it from then on.
        {"pick_image_file", {{"args", nlohmann::json::object()}}},
        {"fs_read_text_attachment", read_file(secret)},
        {"fs_copy_attachment", {{"args", {{"sourcePath", secret}, {"workspaceCwd", workspace.string()}}}}},
    });
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0]["value"]["content"], "workspace text") << out[0];
    EXPECT_EQ(out[1]["error"], "not a regular file: " + (workspace / "missing.txt").string());
    EXPECT_EQ(out[2]["value"], nlohmann::json::array()) << out[2];
    EXPECT_EQ(out[3]["value"], nlohmann::json::array()) << out[3];
    EXPECT_EQ(out[4]["error"], "fs_read_dir: folder is not open to the page: " + (home / ".ssh").string());
    EXPECT_EQ(out[5]["ok"], true) << out[5];
    EXPECT_EQ(out[6]["value"], secret);
    EXPECT_EQ(out[7]["value"], "not for the page") << out[7];
    EXPECT_EQ(out[8]["value"]["path"], (workspace / ".context" / "attachments" / "secret.txt").string()) << out[8];
}

}  // namespace
}  // namespace klavora::fs_commands
