#include "KlavoraEditor/server/runtime/EditorLaunch.h"

#include <gtest/gtest.h>

using namespace klavora::editor;

TEST(EditorLaunch, ModeProjectAndAppearance) {
    EXPECT_EQ(EditorLaunch::mode({"editor", "--appearance", "--headless"}), EditorLaunchMode::headless);
    EXPECT_EQ(EditorLaunch::mode({"editor", "--HEADLESS", "--headless=1"}), EditorLaunchMode::visible);

    EXPECT_EQ(EditorLaunch::launchProjectURL({"editor", "--project", "/a/A.klproject", "/b/B.klproject"}),
              "/a/A.klproject");
    EXPECT_EQ(EditorLaunch::launchProjectURL({"editor", "/b/B.KLPROJECT", "--project"}), std::nullopt);
    EXPECT_EQ(EditorLaunch::launchProjectURL({"editor", "--project", "~/Film.klproject"}),
              EditorUserHome::home() / "Film.klproject");

    EXPECT_EQ(EditorLaunch::launchAppearance({{"KLAVORA_EDITOR_APPEARANCE", "Dark"}}, {"e", "--appearance", "light"}),
              std::nullopt);
    EXPECT_EQ(EditorLaunch::launchAppearance({{"KLAVORA_EDITOR_APPEARANCE", "dark"}}, {"e", "--appearance", "light"}),
              "dark");
    EXPECT_EQ(EditorLaunch::launchAppearance({}, {"e", "--appearance", "light"}), "light");
    EXPECT_EQ(EditorLaunch::launchAppearance({}, {"e", "--appearance"}), std::nullopt);
}
