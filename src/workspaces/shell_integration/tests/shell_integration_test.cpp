#include "src/workspaces/shell_integration/shell_integration.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace si = klavora::shell_integration;
namespace fs = std::filesystem;

namespace {

std::optional<si::ShellMarker> osc(std::vector<std::string_view> params) { return si::parse_osc(params); }

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(ShellIntegration, MarkersAndExitCodes) {
    EXPECT_EQ(osc({"133", "A"}), si::ShellMarker(si::PromptStart{}));
    EXPECT_EQ(osc({"133", "B"}), si::ShellMarker(si::PromptEnd{}));
    EXPECT_EQ(osc({"133", "C"}), si::ShellMarker(si::CommandStart{}));
    EXPECT_EQ(osc({"133", "D"}), si::ShellMarker(si::CommandDone{}));
    EXPECT_EQ(osc({"133", "D", ""}), si::ShellMarker(si::CommandDone{}));
    EXPECT_EQ(osc({"133", "D", "-1"}), si::ShellMarker(si::CommandDone{-1}));
    EXPECT_EQ(osc({"133", "D", "2147483648"}), si::ShellMarker(si::CommandDone{}));
    EXPECT_EQ(osc({"133", "D", " +7 ", "x"}), si::ShellMarker(si::CommandDone{7}));
    EXPECT_FALSE(osc({"133", "AB"}));
    EXPECT_FALSE(osc({"133"}));
    EXPECT_FALSE(osc({"0", "title"}));
    EXPECT_EQ(osc({"8668", "klavora", "command"}), si::ShellMarker(si::CommandInfo{}));
    EXPECT_FALSE(osc({"8668", "other", "command"}));
}

TEST(ShellIntegration, CommandFieldsAreDecodedAndCleaned) {
    auto info = si::parse_command_fields({"label=make%20test%3Bdone", "id=%zz", "program=git", "junk", "other=1"});
    EXPECT_EQ(info.label, "make test;done");
    EXPECT_EQ(info.id, "%zz");
    EXPECT_EQ(info.program, "git");
    // A later field replaces an earlier one, also with nothing.
    EXPECT_FALSE(si::parse_command_fields({"id=a", "id=%20%09"}).id);
    EXPECT_EQ(si::decode_text("a%E2%80%AEb", 64), "ab");  // right-to-left override dropped
    EXPECT_EQ(si::decode_text("x%09y", 64), "x y");
    EXPECT_FALSE(si::decode_text("%01%02  ", 64));
    std::string long_label;
    for (int i = 0; i < 1500; ++i) long_label += "%C3%A9";  // 3000 bytes of two-byte characters
    auto cut = si::decode_text(long_label, 2048);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 2048u);
    EXPECT_EQ(si::decode_text(std::string(3000, 'a'), 2048)->size(), 2048u);
}

TEST(ShellIntegration, IntegrationFoldersAreRecognised) {
    EXPECT_TRUE(si::is_integration_zdotdir(""));
    EXPECT_TRUE(si::is_integration_zdotdir("/x/terminal-shell-integration-v2/zsh"));
    EXPECT_TRUE(si::is_integration_zdotdir("/x/terminal-shell-integration/zsh/."));
    EXPECT_TRUE(si::is_integration_zdotdir("/x/terminal-shell-integration-v2/zsh/"));
    EXPECT_FALSE(si::is_integration_zdotdir("/x/other/zsh"));
    EXPECT_FALSE(si::is_integration_zdotdir("/home/someone"));
}

TEST(ShellIntegration, EnvChangesKeepTheUsersOwnFolderOnly) {
    testsupport::TempDir tmp;
    auto integration = tmp / "app" / "terminal-shell-integration-v2" / "zsh";
    fs::create_directories(integration);
    fs::create_directory_symlink(integration, tmp / "link");
    auto changes = si::zsh_env_changes(integration, tmp / "mine");
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes[4], (si::EnvChange{"KLAVORA_ZSH_USER_ZDOTDIR", (tmp / "mine").string()}));
    EXPECT_EQ(changes[5], (si::EnvChange{"ZDOTDIR", integration.string()}));
    EXPECT_EQ(si::zsh_env_changes(integration, tmp / "link").size(), 5u);
    EXPECT_EQ(si::zsh_env_changes(integration, std::nullopt).size(), 5u);
    EXPECT_EQ(si::no_integration_env_changes(integration.string()).back(), (si::EnvChange{"ZDOTDIR", std::nullopt}));
    EXPECT_EQ(si::no_integration_env_changes(std::string("/home/me")).size(), 4u);
}

TEST(ShellIntegration, StagingCopiesWhatChangedAndCompletesTheFolder) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("KLAVORA_APP_DATA", (tmp / "data").string());
    for (auto name : si::kZshFiles) write(tmp / "res" / "zsh" / std::string(name), std::string(name) + "\n");
    fs::remove(tmp / "res" / "zsh" / ".zlogin");
    si::stage_from_resources(tmp / "res");
    auto staged = si::zsh_dir();
    EXPECT_FALSE(si::is_complete(staged));
    EXPECT_TRUE(fs::exists(staged / ".zshrc"));
    write(tmp / "res" / "zsh" / ".zlogin", "login\n");
    auto before = fs::last_write_time(staged / ".zshrc");
    si::stage_from_resources(tmp / "res");
    EXPECT_TRUE(si::is_complete(staged));
    EXPECT_EQ(fs::last_write_time(staged / ".zshrc"), before);
    EXPECT_EQ(si::active_dir(), staged);
    for (const auto& entry : fs::directory_iterator(staged))
        EXPECT_EQ(entry.path().filename().string().find(".staging-"), std::string::npos);
}
