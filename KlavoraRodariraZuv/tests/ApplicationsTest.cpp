#include "KlavoraRodariraZuv/tests/HelperFixture.h"

#include <fstream>

namespace rodarira::test_support {
namespace {

namespace pd = platform::desktop;

class Applications : public HelperFixture {};

TEST_F(Applications, OpenReservesTheApplicationUntilTheTargetCloses) {
    auto app = addTextEditor();
    auto first = result("open", {{"app", "org.example.Editor"}});
    ASSERT_TRUE(first["targetId"].is_string());
    EXPECT_EQ(first["snapshotId"].get<std::string>().rfind("view_", 0), 0u);
    EXPECT_EQ(first["accessibilityStatus"], "complete");
    EXPECT_EQ(first["bundleId"], "org.example.Editor");
    EXPECT_EQ(first["windowChanged"], false);
    bool sawButton = false;
    for (const auto& e : first["elements"])
        if (e.value("label", "") == "OK" && e["role"] == "button") sawButton = true;
    EXPECT_TRUE(sawButton) << first["elements"].dump();

    EXPECT_EQ(error("open", {{"app", "org.example.Editor"}}),
              "This app is controlled by another Klavora session. Stop it before continuing.");
    EXPECT_TRUE(result("close", {{"targetId", first["targetId"]}}).contains("nativeDurationMs"));
    EXPECT_TRUE(result("open", {{"app", "Editor"}}).contains("targetId"));
    EXPECT_TRUE(result("close", {{"targetId", "never-opened"}}).is_object());
}

TEST_F(Applications, OpenWithoutCaptureAnswersTheReservationAtOnce) {
    auto app = addTextEditor();
    auto r = result("open", {{"app", app.entryPath}, {"capture", false}, {"ownerToken", ""}});
    EXPECT_EQ(r["bundleId"], "org.example.Editor");
    EXPECT_EQ(r["app"], "Editor");
    EXPECT_EQ(r["processId"], app.pid);
    EXPECT_FALSE(r.contains("snapshotId"));
    EXPECT_EQ(desktop.capture_count, 0);
    EXPECT_EQ(controller->targets().at(r["targetId"].get<std::string>()).ownerToken, "");
    // A string is no boolean: this open captures.
    result("close", {{"targetId", r["targetId"]}});
    EXPECT_TRUE(result("open", {{"app", app.entryPath}, {"capture", "false"}}).contains("snapshotId"));
}

TEST_F(Applications, RefusedApplicationsAreNeverResolvedOrOpened) {
    for (auto [id, category] : std::vector<std::pair<std::string, std::string>>{
             {"org.gnome.Terminal", "System"}, {"my-term", "TerminalEmulator"}, {"org.gnome.Settings", "Settings"},
             {"org.keepassxc.KeePassXC", "Utility"}}) {
        auto path = (temp.path() / "applications" / (id + ".desktop")).string();
        std::ofstream(path) << "[Desktop Entry]\n";
        desktop.add_entry(pd::DesktopEntry{id, path, id, "/usr/bin/true", {category}, std::nullopt});
        EXPECT_EQ(error("resolve", {{"app", id}}), "This app is not available through Computer Use.") << id;
        EXPECT_EQ(error("open", {{"app", path}}), "This app is not available through Computer Use.") << id;
    }
    // The program of a terminal under another name is refused by what it runs.
    auto path = (temp.path() / "applications" / "renamed.desktop").string();
    std::ofstream(path) << "[Desktop Entry]\n";
    std::ofstream(temp.path() / "kitty") << "kitty";
    desktop.add_entry(pd::DesktopEntry{"renamed", path, "Renamed", (temp.path() / "kitty").string(), {"Utility"},
                                      std::nullopt});
    EXPECT_EQ(error("resolve", {{"app", "renamed"}}), "This application is not available through Computer Use.");
}

TEST_F(Applications, ResolutionByNameAndProcess) {
    auto editor = addTextEditor();
    addTextEditor(600, 0x500001, "org.example.EditorPro", "Editor Pro");
    auto record = result("resolve", {{"app", "editor"}});   // exact name, any case
    EXPECT_EQ(record["bundleId"], "org.example.Editor");
    EXPECT_EQ(record["identity"].get<std::string>().size(), 64u);
    EXPECT_EQ(error("resolve", {{"app", "dit"}}), "Choose an exact app name: Editor, Editor Pro");
    EXPECT_EQ(error("resolve", {{"app", "x"}}), "Use an app name or bundle identifier.");
    EXPECT_EQ(error("resolve", {{"app", "Nothing Like It"}}),
              "App not found. Use its exact installed name or bundle identifier.");
    EXPECT_EQ(error("resolve", {{"app", "Editor"}, {"processId", 0}}), "Choose a valid processId from list_apps.");
    EXPECT_EQ(error("resolve", {{"app", "Editor"}, {"processId", 2147483648LL}}), "Choose a valid processId from list_apps.");
    EXPECT_EQ(error("resolve", {{"app", "Editor"}, {"processId", 600}}),
              "The selected process does not match the requested app.");
    EXPECT_EQ(result("resolve", {{"app", "EDITOR.app"}, {"processId", 500}})["bundleId"], "org.example.Editor");
    // The identity changes with the program's bytes.
    std::ofstream(temp.path() / "bin-org.example.Editor", std::ios::app) << "update";
    EXPECT_NE(result("resolve", {{"app", "Editor"}})["identity"], record["identity"]);
    EXPECT_EQ(error("open", {{"app", "Editor"}, {"expectedIdentity", record["identity"]}}),
              "The application changed after approval. Resolve and approve it again.");
}

TEST_F(Applications, ListAppsSortsFiltersAndGroupsInstances) {
    auto editor = addTextEditor();
    addTextEditor(600, 0x500001, "org.example.Zed", "Zed");
    auto& second = desktop.add_app(601, "Zed", "org.example.Zed", "/usr/bin/zed");
    second.info.entry_path = (temp.path() / "applications" / "org.example.Zed.desktop").string();
    auto apps = result("list_apps", {{"query", "  zed \n"}})["apps"];
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0]["id"], "org.example.Zed");
    EXPECT_EQ(apps[0]["processIds"], nlohmann::json::array({600, 601}));
    auto all = result("list_apps", {{"includeNotRunning", "yes"}})["apps"];
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], "org.example.Editor");   // by file name
}

TEST_F(Applications, ListWindowsKeepsWindowsWiderAndHigherThan50Points) {
    auto app = addTextEditor();
    desktop.add_window(app.pid, 0x400002, {0, 0, 50, 400}, "Narrow");
    desktop.add_window(app.pid, 0x400003, {0, 0, 51, 51}, "Small");
    auto target = openTarget(app);
    auto windows = result("list_windows", {{"targetId", target}})["windows"];
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1]["id"], 0x400003);
    EXPECT_EQ(windows[0]["bounds"]["Width"], 800.0);
}

TEST_F(Applications, ATargetWhoseProcessRestartedIsClosed) {
    auto app = addTextEditor();
    auto target = openTarget(app);
    desktop.restart_process(app.pid, 42);
    EXPECT_EQ(error("observe", {{"targetId", target}}), "The target app has closed. Open a new session.");
}

}  // namespace
}  // namespace rodarira::test_support
