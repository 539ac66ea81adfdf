#include "src/storage/app_home/app_home.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace klavora::app_home {
namespace {

using testsupport::EnvGuard;
using testsupport::TempDir;

mode_t mode_of(const stdfs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

void touch(const stdfs::path& p, const std::string& content = "x") { std::ofstream(p) << content; }

class AppHomeTest : public ::testing::Test {
protected:
    TempDir tmp;
    EnvGuard env;
    void SetUp() override {
        env.set("HOME", (tmp / "home").string())
            .unset("KLAVORA_APP_DATA")
            .unset("KLAVORA_DATA_DIR")
            .unset("KLAVORA_CONFIG_DIR")
            .unset("XDG_DATA_HOME");
        stdfs::create_directories(tmp / "home");
    }
};

TEST_F(AppHomeTest, MainFoldersAreCreatedWithTheirModes) {
    stdfs::path data = tmp / "deep" / "er" / "app";
    env.set("KLAVORA_APP_DATA", data.string());
    EXPECT_EQ(app_data(), data);
    EXPECT_EQ(mode_of(data), 0700);

    // An existing folder with other bits is brought back.
    ::chmod(data.c_str(), 0755);
    app_data();
    EXPECT_EQ(mode_of(data), 0700);

    EXPECT_EQ(user_data(), tmp / "home" / "klavora");
    EXPECT_EQ(mode_of(tmp / "home" / "klavora"), 0755);
    EXPECT_EQ(user_config_dir(), tmp / "home" / ".klavora");
    EXPECT_EQ(project_icons_dir(), data / "cache" / "project-icons");
}

TEST_F(AppHomeTest, DefaultApplicationDataFolderIsUnderTheUsersDataHome) {
    stdfs::path expected = tmp / "home" / ".local" / "share" / kAppIdentifier;
    EXPECT_EQ(app_data(), expected);
    EXPECT_EQ(mode_of(expected), 0700);
}

TEST_F(AppHomeTest, HomeIsNeededOnlyWithoutOverrides) {
    env.unset("HOME").set("KLAVORA_DATA_DIR", (tmp / "data").string());
    EXPECT_EQ(user_data(), tmp / "data");
    EXPECT_NO_THROW(normalize_user_data_case());
    try {
        app_data();
        FAIL() << "app_data resolved without HOME";
    } catch (const AppHomeError& e) {
        EXPECT_STREQ(e.what(), "HOME not set");
    }
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppHomeError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST_F(AppHomeTest, FolderVariablesThatNameNoFolderChangeNothing) {
    env.set("KLAVORA_APP_DATA", "");
    EXPECT_EQ(error_of([] { app_data(); }), "KLAVORA_APP_DATA is set but empty: set it to a folder, or unset it");

    auto file = tmp / "file";
    touch(file);
    ::chmod(file.c_str(), 0600);
    env.set("KLAVORA_DATA_DIR", file.string());
    EXPECT_EQ(error_of([] { user_data(); }), "KLAVORA_DATA_DIR names " + file.string() + ", which is not a folder");
    EXPECT_EQ(mode_of(file), 0600);

    // A link to a file is refused; a link to a folder is used without changing the folder's mode.
    stdfs::create_symlink(file, tmp / "to-file");
    env.set("KLAVORA_CONFIG_DIR", (tmp / "to-file").string());
    EXPECT_NE(error_of([] { user_config_dir(); }).find("which is not a folder"), std::string::npos);
    EXPECT_EQ(mode_of(file), 0600);
    stdfs::create_directories(tmp / "shared");
    ::chmod((tmp / "shared").c_str(), 0775);
    stdfs::create_directory_symlink(tmp / "shared", tmp / "to-folder");
    env.set("KLAVORA_APP_DATA", (tmp / "to-folder").string());
    EXPECT_EQ(app_data(), tmp / "to-folder");
    EXPECT_EQ(mode_of(tmp / "shared"), 0775);

    // A database entry that is a link is never followed.
    auto data = tmp / "app";
    stdfs::create_directories(data);
    env.set("KLAVORA_APP_DATA", data.string());
    stdfs::create_symlink(file, data / "chat.db");
    EXPECT_NE(error_of([] { repair_permissions(); }).find("is not a regular file"), std::string::npos);
    EXPECT_EQ(mode_of(file), 0600);
}

TEST_F(AppHomeTest, RepairPermissionsSkipsMissingDatabaseFiles) {
    stdfs::path data = tmp / "app";
    env.set("KLAVORA_APP_DATA", data.string());
    stdfs::create_directories(data);
    ::chmod(data.c_str(), 0777);
    touch(data / "chat.db");
    ::chmod((data / "chat.db").c_str(), 0644);
    repair_permissions();
    EXPECT_EQ(mode_of(data), 0700);
    EXPECT_EQ(mode_of(data / "chat.db"), 0600);
    EXPECT_FALSE(stdfs::exists(data / "chat.db-wal"));
}

TEST_F(AppHomeTest, LegacyLocations) {
    auto support = tmp / "home" / ".local" / "share";
    EXPECT_EQ(legacy_dev_app_data(), support / (std::string(kAppIdentifier) + ".dev"));
    EXPECT_EQ(legacy_dev_user_root(), tmp / "home" / "klavora-dev");
    env.set("KLAVORA_APP_DATA", (tmp / "app").string()).set("KLAVORA_DATA_DIR", (tmp / "data").string());
    EXPECT_FALSE(legacy_dev_app_data());
    EXPECT_FALSE(legacy_dev_user_root());
    auto roots = legacy_app_data_roots_pre_0_0_4();
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], support / (std::string(kAppIdentifier) + ".chat"));
    EXPECT_EQ(roots[1], support / (std::string(kAppIdentifier) + ".chat.dev"));
    auto users = legacy_user_roots_pre_0_0_4();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0], tmp / "home" / "klavora-chat");
    EXPECT_EQ(users[1], tmp / "home" / "klavora-chat-dev");
}

TEST_F(AppHomeTest, CaseRepairRenamesTheOnlyNearMatch) {
    stdfs::path home = tmp / "home";
    stdfs::create_directories(home / "KLavora" / "work");
    touch(home / "KLavora" / "work" / "notes.txt", "keep me");
    stdfs::create_directories(home / "Klavora2");
    normalize_user_data_case();
    EXPECT_FALSE(stdfs::exists(home / "KLavora"));
    EXPECT_TRUE(stdfs::exists(home / "Klavora2"));
    std::ifstream in(home / "klavora" / "work" / "notes.txt");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
}

TEST_F(AppHomeTest, CaseRepairNeverMergesOrReplacesFolders) {
    stdfs::path home = tmp / "home";
    // Both spellings exist (a case-sensitive file system): nothing moves.
    stdfs::create_directories(home / "Klavora");
    stdfs::create_directories(home / "klavora");
    touch(home / "Klavora" / "a");
    normalize_user_data_case();
    EXPECT_TRUE(stdfs::exists(home / "Klavora" / "a"));
    EXPECT_TRUE(stdfs::is_empty(home / "klavora"));

    // A left-over temporary folder from an interrupted repair is never replaced.
    stdfs::remove_all(home / "klavora");
    stdfs::create_directories(home / "klavora.case-fix-tmp");
    touch(home / "klavora.case-fix-tmp" / "b");
    EXPECT_THROW(normalize_user_data_case(), AppHomeError);
    EXPECT_TRUE(stdfs::exists(home / "Klavora" / "a"));
    EXPECT_TRUE(stdfs::exists(home / "klavora.case-fix-tmp" / "b"));
}

}  // namespace
}  // namespace klavora::app_home
