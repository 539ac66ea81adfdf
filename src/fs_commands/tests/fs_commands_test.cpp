// File commands driven through the dispatcher.

#include "src/fs_commands/register.h"

#include "src/scheduled_commands/tests/command_lines.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace klavora::fs_commands {
namespace {

nlohmann::json path_kinds_of(const nlohmann::json& paths) {
    return klavora::testing::run_command([](dispatch::CommandTable& table) { add_commands(table); }, "fs_path_kinds",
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

}  // namespace
}  // namespace klavora::fs_commands
