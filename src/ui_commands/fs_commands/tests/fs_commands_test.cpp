// File commands driven through the dispatcher.

#include "src/ui_commands/fs_commands/register.h"

#include "src/base/error/error.h"
#include "src/ui_commands/fs_commands/gtk_dialogs.h"
#include "src/ui_commands/fs_commands/tests/http_server.h"

#include "testsupport/commands/command_runner.h"
#include "testsupport/temp_dir.h"

#include "src/ui_commands/fs_commands/tests/helpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace klavora::fs_commands {
namespace {

using test_support::slurp;

nlohmann::json path_kinds_of(const nlohmann::json& paths) {
    return testsupport::run_command([](dispatch::CommandTable& table) { add_commands(table); }, "fs_path_kinds",
                                         {{"paths", paths}});
}

TEST(FsCommandPathKinds, OneKindPerPathInOrder) {
    testsupport::TempDir tmp;
    namespace fs = std::filesystem;
    fs::create_directories(tmp / "dir");
    std::ofstream(tmp / "file.txt") << "x";
    fs::create_symlink(tmp / "file.txt", tmp / "link");
    fs::create_symlink(tmp / "missing", tmp / "dangling");
    fs::create_directory_symlink(tmp / "dir", tmp / "dirlink");
    // A socket is neither a file nor a folder.
    std::string sock = (tmp / "s").string();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof(addr.sun_path));
    std::copy(sock.begin(), sock.end(), addr.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    nlohmann::json paths = {"relative/file.txt", (tmp / "missing").string(), (tmp / "dir").string(),
                            (tmp / "link").string(), (tmp / "dangling").string(), (tmp / "dirlink").string(),
                            sock, (tmp / "file.txt").string(), ""};
    auto out = path_kinds_of(paths);
    ::close(fd);
    EXPECT_EQ(out["ok"], true);
    EXPECT_EQ(out["value"], nlohmann::json::parse(R"([null,null,"dir","file",null,"dir",null,"file",null])"));

    auto empty = path_kinds_of(nlohmann::json::array());
    EXPECT_EQ(empty["value"], nlohmann::json::array());
    EXPECT_EQ(path_kinds_of("/tmp")["ok"], false);
}

// Answers every dialog with `answer` (none: cancelled) and remembers what was asked.
struct ScriptedDialogs {
    std::optional<std::string> answer;
    std::vector<DialogRequest> seen;
    DialogService service() {
        return [this](DialogRequest request, DialogDone done) {
            seen.push_back(std::move(request));
            done(answer);
        };
    }
};

nlohmann::json run_with(ScriptedDialogs& dialogs, const std::string& cmd, const nlohmann::json& payload) {
    return testsupport::run_command([&](dispatch::CommandTable& t) { add_commands(t, {dialogs.service(), {}, {}}); }, cmd,
                                         payload);
}

TEST(FsCommandDialogs, PickersAnswerThePathOrNull) {
    testsupport::TempDir tmp;
    ScriptedDialogs dialogs;
    dialogs.answer = (tmp / "chosen").string();
    for (const char* cmd : {"pick_folder", "pick_image_file", "pick_editor_project", "pick_executable_file"}) {
        auto out = run_with(dialogs, cmd, {{"args", {{"defaultPath", nullptr}, {"title", "T"}}}});
        EXPECT_EQ(out["value"], (tmp / "chosen").string()) << cmd;
    }
    ASSERT_EQ(dialogs.seen.size(), 4u);
    EXPECT_EQ(dialogs.seen[0].kind, DialogKind::OpenFolder);
    EXPECT_EQ(dialogs.seen[0].title, "T");
    EXPECT_EQ(dialogs.seen[1].title, std::nullopt);
    EXPECT_EQ(dialogs.seen[3].title, "T");

    dialogs.answer.reset();
    EXPECT_EQ(run_with(dialogs, "pick_folder", {{"args", nlohmann::json::object()}})["value"], nullptr);
    auto bad = run_with(dialogs, "pick_folder", {{"args", {{"title", 3}}}});
    EXPECT_EQ(bad["ok"], false);
}

TEST(FsCommandDialogs, ImageSaveAsWritesTheBytesAsTheyAre) {
    testsupport::TempDir tmp;
    ScriptedDialogs dialogs;
    auto dest = tmp / "shot.png";
    std::ofstream(dest) << "previous";
    dialogs.answer = dest.string();
    auto out = run_with(dialogs, "image_save_as",
                        {{"args", {{"src", "data:image/jpeg;base64,/9j/4A=="}, {"suggestedName", "My Shot.PNG"}}}});
    EXPECT_EQ(out["value"], dest.string());
    EXPECT_EQ(slurp(dest), std::string("\xff\xd8\xff\xe0", 4));
    EXPECT_EQ(dialogs.seen.back().file_name, "My Shot.PNG");

    // A web address fails after the dialog and leaves the destination alone.
    auto web = run_with(dialogs, "image_save_as", {{"args", {{"src", "https://x/a.png"}, {"suggestedName", "a"}}}});
    EXPECT_EQ(web["ok"], false);
    EXPECT_EQ(web["error"], "Downloading remote URLs isn't supported yet — open the link in a browser to save.");
    EXPECT_EQ(slurp(dest), std::string("\xff\xd8\xff\xe0", 4));

    // Cancelled: the source is never read.
    dialogs.answer.reset();
    auto cancelled = run_with(dialogs, "image_save_as",
                              {{"args", {{"src", (tmp / "missing.png").string()}, {"suggestedName", "a"}}}});
    EXPECT_EQ(cancelled["ok"], true);
    EXPECT_EQ(cancelled["value"], nullptr);
}

TEST(FsCommandDialogs, TranscriptSaveAs) {
    testsupport::TempDir tmp;
    ScriptedDialogs dialogs;
    dialogs.answer = (tmp / "chat.md").string();
    auto out = run_with(dialogs, "transcript_save_as", {{"args", {{"content", "# Hi"}, {"suggestedName", "Hi There"}}}});
    EXPECT_EQ(out["value"], (tmp / "chat.md").string());
    EXPECT_EQ(slurp(tmp / "chat.md"), "# Hi");
    EXPECT_EQ(dialogs.seen.back().file_name, "hi-there.md");
    auto missing = run_with(dialogs, "transcript_save_as", {{"args", {{"content", "x"}}}});
    EXPECT_EQ(missing["ok"], false);
}

TEST(FsCommandDialogs, WithoutADisplayTheDesktopDialogEndsTheHandOff) {
    try {
        run_dialog(gtk_dialog_service(), pick_folder_request({}), "folder");
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "The folder dialog could not be shown: this process has no display to show it on");
    }
}

TEST(FsCommandDownloadMedia, MediaTypeMayBeOmittedOrNull) {
    testsupport::TempDir workspace;
    test_support::HttpServer server({{"/clip", test_support::ok("data")}});
    auto url = "http://localhost:" + std::to_string(server.port()) + "/clip";
    const auto owned = workspace.path().string();
    auto add = [owned](dispatch::CommandTable& t) {
        add_commands(t, {{}, {"localhost"}, [owned](const std::string& folder) { return folder == owned; }});
    };
    auto omitted = testsupport::run_command(add, "download_media", {{"url", url}, {"workspaceCwd", workspace.path()}});
    EXPECT_TRUE(omitted["value"].get<std::string>().ends_with(".bin")) << omitted;
    auto typed = testsupport::run_command(
        add, "download_media", {{"url", url}, {"workspaceCwd", workspace.path()}, {"mediaType", "video/mp4"}});
    EXPECT_TRUE(typed["value"].get<std::string>().ends_with(".mp4")) << typed;
    auto null_type = testsupport::run_command(
        add, "download_media", {{"url", url}, {"workspaceCwd", workspace.path()}, {"mediaType", nullptr}});
    EXPECT_EQ(null_type["value"], omitted["value"]);
    auto refused = testsupport::run_command(add, "download_media",
                                                 {{"url", "https://example.com/a"}, {"workspaceCwd", owned}});
    EXPECT_EQ(refused["error"], "download_media: untrusted host: example.com");
}

TEST(FsCommandReadDir, ListsThroughTheCommand) {
    testsupport::TempDir tmp;
    std::filesystem::create_directories(tmp / "sub");
    std::ofstream(tmp / ".hidden") << "x";
    const auto listed = tmp.path().string();
    auto run = [listed](const nlohmann::json& payload) {
        return testsupport::run_command(
            [listed](dispatch::CommandTable& t) {
                add_commands(t, {{}, {}, [listed](const std::string& folder) { return folder == listed; }});
            },
            "fs_read_dir", payload);
    };
    auto out = run({{"path", listed}});
    EXPECT_EQ(out["value"].dump(),
              nlohmann::json::parse(R"([{"name":"sub","path":")" + (tmp / "sub").string() +
                                    R"(","kind":"dir","hidden":false},{"name":".hidden","path":")" +
                                    (tmp / ".hidden").string() + R"(","kind":"file","hidden":true}])")
                  .dump());
    EXPECT_EQ(run({{"path", (tmp / "none").string()}})["error"],
              "no such directory: " + (tmp / "none").string());
}

}  // namespace
}  // namespace klavora::fs_commands

namespace klavora::fs_commands {

TEST(FsCommandWorkspaceWrites, OnlyFoldersTheApplicationOwnsTakeWrites) {
    testsupport::TempDir workspace;
    auto owned = workspace.path().string();
    auto add = [&](dispatch::CommandTable& t) {
        add_commands(t, {{}, {}, [owned](const std::string& folder) { return folder == owned; }});
    };
    auto saved = testsupport::run_command(add, "save_plan", {{"cwd", owned}, {"content", "# Launch"}});
    EXPECT_EQ(saved["value"], ".context/plans/launch.md") << saved;
    testsupport::TempDir other;
    auto refused = testsupport::run_command(add, "save_plan", {{"cwd", other.path().string()}, {"content", "x"}});
    EXPECT_EQ(refused["error"], "not a workspace folder: " + other.path().string());
    EXPECT_FALSE(std::filesystem::exists(other / ".context"));
    auto listed = testsupport::run_command(add, "list_plans", {{"cwd", owned}});
    EXPECT_EQ(listed["value"][0]["slug"], "launch");
    auto kinds = testsupport::run_command(add, "fs_path_exists", {{"path", owned}});
    EXPECT_EQ(kinds["value"], true);
}

}  // namespace klavora::fs_commands
