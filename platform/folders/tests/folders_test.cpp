#include "platform/folders/folders.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

namespace folders = platform::folders;
using testsupport::EnvGuard;
using testsupport::TempDir;

namespace {

const char* const kXdgVariables[] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                     "XDG_RUNTIME_DIR"};

// Starts every case from HOME alone, with no XDG variable set.
void isolate(EnvGuard& env, const std::string& home) {
    env.set("HOME", home);
    for (const char* name : kXdgVariables) env.unset(name);
}

std::vector<std::optional<std::string>> all_folders() {
    return {folders::home(),   folders::application_support(), folders::caches(),     folders::preferences(),
            folders::logs(),   folders::user_applications(),    folders::runtime_dir()};
}

}  // namespace

TEST(Folders, WithoutUsableHomeEverythingIsMissing) {
    TempDir tmp;
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(home ? home : "(unset)");
        EnvGuard env;
        isolate(env, "/unused");
        if (home) env.set("HOME", home);
        else env.unset("HOME");
        // Absolute XDG folders do not stand in for HOME.
        for (const char* name : kXdgVariables) env.set(name, tmp.path().string());
        for (const auto& folder : all_folders()) EXPECT_FALSE(folder.has_value());
    }
}

TEST(Folders, DefaultsUnderHomeAndXdgOnlyWhenAbsolute) {
    struct Case {
        const char* variable;
        std::optional<std::string> (*get)();
        const char* fallback;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", folders::application_support, "/home/u/.local/share"},
        {"XDG_CACHE_HOME", folders::caches, "/home/u/.cache"},
        {"XDG_CONFIG_HOME", folders::preferences, "/home/u/.config"},
        {"XDG_STATE_HOME", folders::logs, "/home/u/.local/state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        EnvGuard env;
        isolate(env, "/home/u");
        EXPECT_EQ(c.get(), c.fallback);
        env.set(c.variable, "relative/dir");
        EXPECT_EQ(c.get(), c.fallback);
        env.set(c.variable, "");
        EXPECT_EQ(c.get(), c.fallback);
        env.set(c.variable, "/srv/xdg");
        EXPECT_EQ(c.get(), "/srv/xdg");
    }
    EnvGuard env;
    isolate(env, "/home/u");
    env.set("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(folders::home(), "/home/u");
    EXPECT_EQ(folders::user_applications(), "/home/u/.local/share/applications");
}

TEST(Folders, RuntimeDirUsesOwnXdgRuntimeDir) {
    TempDir tmp;
    EnvGuard env;
    isolate(env, (tmp / "home").string());
    const auto runtime = tmp / "run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    env.set("XDG_RUNTIME_DIR", runtime.string());
    EXPECT_EQ(folders::runtime_dir(), runtime.string());
    // Nothing was created under HOME.
    EXPECT_FALSE(std::filesystem::exists(tmp / "home"));
}

TEST(Folders, RuntimeDirFallsBackToPrivateFolder) {
    TempDir tmp;
    const auto not_a_folder = tmp / "file";
    platform::fs::atomic_write(not_a_folder, "x");
    const auto foreign = tmp / "foreign";
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    const bool can_chown = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;

    std::vector<std::optional<std::string>> unusable = {std::nullopt, "relative/run", (tmp / "missing").string(),
                                                        not_a_folder.string()};
    if (can_chown) unusable.push_back(foreign.string());
    for (const auto& value : unusable) {
        SCOPED_TRACE(value.value_or("(unset)"));
        EnvGuard env;
        isolate(env, (tmp / "home").string());
        if (value) env.set("XDG_RUNTIME_DIR", *value);
        const std::string expected = (tmp / "home/.local/share/klavora-runtime").string();
        EXPECT_EQ(folders::runtime_dir(), expected);
        EXPECT_EQ(platform::fs::mode_of(expected), 0700u);
    }
}

TEST(Folders, RuntimeDirFallbackIsMadePrivateAgain) {
    TempDir tmp;
    EnvGuard env;
    isolate(env, (tmp / "home").string());
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    const auto dir = tmp / "data/klavora-runtime";
    std::filesystem::create_directories(dir);
    platform::fs::set_mode(dir, 0755);
    EXPECT_EQ(folders::runtime_dir(), dir.string());
    EXPECT_EQ(platform::fs::mode_of(dir), 0700u);
}

TEST(Folders, RuntimeDirFallbackThatIsNotAFolderThrows) {
    TempDir tmp;
    EnvGuard env;
    isolate(env, (tmp / "home").string());
    env.set("XDG_DATA_HOME", tmp.path().string());
    platform::fs::atomic_write(tmp / "klavora-runtime", "x");
    try {
        folders::runtime_dir();
        FAIL() << "expected an error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
        EXPECT_NE(std::string(e.what()).find("klavora-runtime"), std::string::npos);
    }
}

TEST(Folders, MoviesFollowTheUserDirsFileElseVideos) {
    TempDir tmp;
    EnvGuard env;
    isolate(env, tmp.path().string());
    EXPECT_EQ(folders::movies(), tmp.path().string() + "/Videos");
    std::filesystem::create_directories(tmp / ".config");
    {
        std::ofstream dirs(tmp / ".config" / "user-dirs.dirs");
        dirs << "# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    }
    EXPECT_EQ(folders::movies(), tmp.path().string() + "/Filme");
    {
        std::ofstream dirs(tmp / ".config" / "user-dirs.dirs");
        dirs << "XDG_VIDEOS_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=\"relative\"\n";
    }
    EXPECT_EQ(folders::movies(), tmp.path().string() + "/Videos");
}
