#include "KlavoraRodariraZuv/native/Base64.h"
#include "KlavoraRodariraZuv/tests/HelperFixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rodarira::test_support {
namespace {

namespace pd = platform::desktop;
using nlohmann::json;

// The panel's heartbeat runs every 10 seconds while it is shown.
std::vector<json> withoutHeartbeats(std::vector<json> lines) {
    std::erase_if(lines, [](const json& l) { return l.value("kind", "") == "heartbeat"; });
    return lines;
}

class Act : public HelperFixture {
protected:
    void SetUp() override {
        app = addTextEditor();
        auto r = result("open", {{"app", app.entryPath}, {"ownerToken", "task-1"}});
        target = r["targetId"].get<std::string>();
        snapshot = r["snapshotId"].get<std::string>();
        for (const auto& e : r["elements"]) {
            if (e.value("label", "") == "OK") button = e["id"].get<std::string>();
            if (e.value("label", "") == "Name") field = e["id"].get<std::string>();
        }
        ASSERT_FALSE(button.empty());
        ASSERT_FALSE(field.empty());
    }
    json act(json args) {
        args["targetId"] = target;
        if (!args.contains("snapshotId")) args["snapshotId"] = snapshot;
        auto reply = call("act", args);
        if (reply.value("ok", false) && reply["result"].contains("snapshotId"))
            snapshot = reply["result"]["snapshotId"].get<std::string>();
        return reply;
    }
    AppScript app;
    std::string target, snapshot, button, field;
};

TEST_F(Act, AnElementClickPressesThroughAccessibilityAndReturnsAFreshObservation) {
    int presses = 0;
    app.button->on_action = [&](pd::memory::Node&, const std::string& action) {
        if (action == "AXPress") ++presses;
    };
    auto old = snapshot;
    auto reply = act({{"action", "click"}, {"element", button}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(desktop.pointer_events.empty());
    EXPECT_NE(reply["result"]["snapshotId"], old);
    EXPECT_EQ(reply["result"]["actionDispatched"], true);
    EXPECT_EQ(reply["result"]["visualAction"], false);
    EXPECT_TRUE(reply["result"].contains("foregroundAppBefore"));
    // The snapshot that act consumed is stale now.
    EXPECT_EQ(act({{"action", "click"}, {"element", button}, {"snapshotId", old}})["error"],
              "This observation is stale. Observe the app before acting.");
}

TEST_F(Act, CoordinatesNeedAScreenshotAndMapOntoTheWindow) {
    // An unmoved window is observed from accessibility alone, without a screenshot.
    auto r = result("observe", {{"targetId", target}});
    ASSERT_EQ(r["captureOmitted"], true);
    snapshot = r["snapshotId"];
    EXPECT_EQ(act({{"action", "hover"}, {"x", 10}, {"y", 10}})["error"], "Observe a screenshot before using coordinates.");
    r = result("observe", {{"targetId", target}, {"screenshot", true}});
    snapshot = r["snapshotId"];
    EXPECT_EQ(act({{"action", "click"}, {"x", 800}, {"y", 0}})["error"], "Use a point inside the latest screenshot.");
    r = result("observe", {{"targetId", target}, {"screenshot", true}});
    snapshot = r["snapshotId"];
    desktop.pointer_events.clear();
    auto reply = act({{"action", "click"}, {"x", 400}, {"y", 100}, {"clickCount", 2}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["visualAction"], true);
    EXPECT_TRUE(reply["result"].contains("image"));
    std::vector<pd::PointerEvent::Kind> kinds;
    for (const auto& e : desktop.pointer_events) kinds.push_back(e.event.kind);
    using K = pd::PointerEvent::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Move, K::Down, K::Up, K::Down, K::Up}));
    EXPECT_EQ(desktop.pointer_events[1].event.location, (pd::Point{500, 150}));
    EXPECT_FALSE(desktop.pointer_events[1].target.foreground);
    EXPECT_EQ(desktop.pointer_events[1].target.marker, 777);
    EXPECT_EQ(desktop.pointer_events[3].event.click_count, 2);
    // The background click shows the agent pointer over the window.
    EXPECT_TRUE(reply["result"].contains("pointer") || !desktop.overlays.empty());
}

TEST_F(Act, ChecksComeInTheirOrder) {
    EXPECT_EQ(act({{"action", "click"}, {"element", button}, {"x", 1}})["error"],
              "Choose an element or screenshot coordinates, not both.");
    // That act consumed the observation.
    EXPECT_EQ(act({{"action", "click"}, {"element", button}})["error"],
              "This observation is stale. Observe the app before acting.");
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    EXPECT_EQ(act({{"action", "dance"}})["error"], "Unsupported action.");
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    EXPECT_EQ(act({{"action", "click"}, {"clickCount", 4}, {"element", button}})["error"], "Unsupported click variant.");
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    desktop.locked = true;
    EXPECT_EQ(act({{"action", "click"}, {"element", button}})["error"], "Unlock this system before controlling an app.");
    desktop.locked = false;
    desktop.move_window(app.window, {101, 50, 800, 600});
    EXPECT_EQ(act({{"action", "click"}, {"element", button}})["error"], "The app window changed. Observe before acting.");
}

TEST_F(Act, TypingReplacesTheFieldAndIsConfirmed) {
    auto reply = act({{"action", "type"}, {"element", field}, {"text", "Hi!"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(std::get<std::string>(app.field->value), "Hi!");
    EXPECT_EQ(reply["result"]["visualAction"], false);
    // The typed characters carry their text; "!" is typed with Shift.
    std::u16string typed;
    for (const auto& k : desktop.key_events)
        if (k.event.down && !k.event.flags_changed) typed += k.event.text;
    EXPECT_EQ(typed, u"Hi!");
    reply = act({{"action", "type"}, {"element", field}, {"text", ""}});
    EXPECT_EQ(std::get<std::string>(app.field->value), "");
    EXPECT_EQ(act({{"action", "type"}, {"element", field}, {"text", std::string(8001, 'a')}})["error"], "Text is too long.");
}

TEST_F(Act, ValuesAndSelectionsGoThroughAccessibility) {
    ASSERT_EQ(act({{"action", "set_value"}, {"element", field}, {"text", "def"}, {"replace", false}})["ok"], true);
    EXPECT_EQ(std::get<std::string>(app.field->value), "abcdef");
    app.field->value = std::string("banana");
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    auto reply = act({{"action", "select_text"}, {"element", field}, {"text", "an"}});
    EXPECT_EQ(reply["error"], "Text did not match uniquely. Supply prefix or suffix to disambiguate.") << reply.dump();
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    reply = act({{"action", "select_text"}, {"element", field}, {"text", "an"}, {"prefix", "b"},
                 {"selection", "cursor_after"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(app.field->selection, (pd::TextRange{3, 0}));
}

TEST_F(Act, ARefusedSecondaryActionIsReportedNotFailed) {
    app.button->actions = {"AXPress", "AXShowMenu"};
    app.button->action_status = -25200;
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    EXPECT_EQ(act({{"action", "secondary"}, {"element", button}, {"secondaryAction", "AXRaise"}})["error"],
              "Raising an app requires foreground control. Continue in the background.");
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    auto reply = act({{"action", "secondary"}, {"element", button}, {"secondaryAction", "AXShowMenu"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["actionDispatched"], false);
    EXPECT_EQ(reply["result"]["actionError"],
              "The app returned accessibility status -25200. Check the resulting state before retrying.");
}

TEST_F(Act, ScrollingClampsAndUsesPixelsOfTheWindowHeight) {
    EXPECT_EQ(act({{"action", "scroll"}, {"element", button}, {"direction", "Up"}})["error"], "Choose up, down, left or right.");
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    ASSERT_EQ(act({{"action", "scroll"}, {"element", button}, {"direction", "down"}, {"amount", 2}})["ok"], true);
    int total = 0;
    for (const auto& e : desktop.pointer_events)
        if (e.event.kind == pd::PointerEvent::Kind::Scroll) total += e.event.scroll_dy;
    // 0.7 x 600 = 420 per step, two steps; 30 events of -28.
    EXPECT_EQ(total, -840);
}

TEST_F(Act, PasteBorrowsAndRestoresTheUsersClipboard) {
    desktop.clipboard_items = {pd::ClipboardItem{{{"text/plain;charset=utf-8", std::string("user's")},
                                                 {"image/png", std::string("\x89PNG")}}}};
    std::vector<std::string> seen;
    desktop.on_key = [&](const pd::KeyEvent& e, const pd::EventTarget&) {
        if (e.down && !e.flags_changed && e.key_code == 9 && desktop.clipboard_items.size() == 1)
            seen.push_back(*desktop.clipboard_items[0].representations[0].second);
    };
    auto reply = act({{"action", "paste"}, {"text", "<b>Bold</b> move"}, {"format", "html"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(seen, (std::vector<std::string>{"<b>Bold</b> move"}));
    ASSERT_EQ(desktop.clipboard_items.size(), 1u);
    EXPECT_EQ(*desktop.clipboard_items[0].representations[0].second, "user's");
    EXPECT_EQ(desktop.clipboard_items[0].representations.size(), 2u);
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    EXPECT_EQ(act({{"action", "paste"}, {"text", "x"}, {"format", "rtf"}})["error"], "Unsupported clipboard format or size.");
}

TEST_F(Act, WaitObservesUntilTheTextAppearsOrTheTimeOutPasses) {
    auto r = result("wait", {{"targetId", target}, {"text", "ok"}});
    EXPECT_EQ(r["waitMatched"], true);
    EXPECT_EQ(r["waitPresent"], true);
    auto captures = desktop.capture_count;
    r = result("wait", {{"targetId", target}, {"text", "Saved"}, {"timeoutMs", 0}});
    EXPECT_EQ(r["waitMatched"], false);
    EXPECT_LE(desktop.capture_count - captures, 1);
    EXPECT_EQ(error("wait", {{"targetId", target}, {"text", "x"}, {"timeoutMs", 10001}}),
              "Wait timeout must be between 0 and 10000 milliseconds.");
    EXPECT_EQ(error("wait", {{"targetId", target}, {"text", std::string(401, 'a')}}),
              "Wait needs 1–400 characters of accessible text.");
    r = result("wait", {{"targetId", target}, {"text", "Saved"}, {"present", false}, {"timeoutMs", 100}});
    EXPECT_EQ(r["waitMatched"], true);
}

TEST_F(Act, BatchRunsStepsUntilOneFails) {
    EXPECT_EQ(error("batch", {{"targetId", target}, {"snapshotId", snapshot}, {"steps", json::array()}}),
              "A batch needs 1–12 actions.");
    json thirteen = json::array();
    for (int i = 0; i < 13; ++i) thirteen.push_back({{"action", "click"}});
    EXPECT_EQ(error("batch", {{"targetId", target}, {"snapshotId", snapshot}, {"steps", thirteen}}),
              "A batch needs 1–12 actions.");
    auto r = result("batch", {{"targetId", target},
                              {"snapshotId", snapshot},
                              {"steps", json::array({{{"action", "click"}, {"element", button}},
                                                     {{"action", "click"}, {"element", "e0"}}})}});
    EXPECT_EQ(r["completedSteps"], 1);
    EXPECT_EQ(r["actionDispatched"], true);
    EXPECT_EQ(r["observationError"], "Batch stopped at step 2: Element is not in this observation.");
}

TEST_F(Act, ForegroundNeedsTheOwnerAndIsReleased) {
    EXPECT_EQ(error("foreground", {{"targetId", target}}), "Foreground access is not owned by this task.");
    auto r = result("foreground", {{"targetId", target}, {"ownerToken", "task-1"}});
    EXPECT_EQ(r["inputMode"], "foreground");
    EXPECT_EQ(controller->foregroundTarget(), target);
    EXPECT_TRUE(controller->monitoring());
    EXPECT_EQ(error("release_foreground", {{"targetId", target}, {"ownerToken", "other"}}),
              "Foreground access is not owned by this task.");
    r = result("release_foreground", {{"targetId", target}, {"ownerToken", "task-1"}});
    EXPECT_EQ(r["foregroundReleased"], true);
    EXPECT_FALSE(controller->foregroundTarget());
    EXPECT_FALSE(controller->monitoring());
    desktop.activate_raises_frontmost = false;
    desktop.frontmost = 1;
    EXPECT_EQ(error("foreground", {{"targetId", target}, {"ownerToken", "task-1"}}),
              "This system did not grant foreground access to the app.");
    EXPECT_FALSE(controller->foregroundTarget());
}

TEST_F(Act, TheUsersInputInterruptsOnlyWhatItReaches) {
    ASSERT_EQ(act({{"action", "click"}, {"element", button}})["ok"], true);
    ASSERT_TRUE(controller->monitoring());
    take();
    // The agent's own event and a mere pointer move change nothing in the background.
    desktop.emit_user_event({1, clock.uptimeSeconds(), 0, app.pid, 0, 777, 0});
    desktop.emit_user_event({5, clock.uptimeSeconds(), 0, 0, 0, 0, 0.01});
    run();
    EXPECT_TRUE(take().empty());
    // The user's click into the target's window.
    desktop.emit_user_event({1, clock.uptimeSeconds(), 0, 0, app.window, 0, 0});
    run();
    auto lines = take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "user_interrupted");
    EXPECT_EQ(lines[0]["targetId"], target);
    EXPECT_EQ(lines[0]["inputMode"], "background");
    EXPECT_EQ(lines[0]["inputType"], 1);
    EXPECT_TRUE(controller->targets().at(target).yieldedToUser);
    EXPECT_FALSE(controller->monitoring());
}

TEST_F(Act, TakeOverHandsTheViewToTheUserForGood) {
    EXPECT_EQ(error("take_over", {{"targetId", target}, {"windowId", "1"}}),
              "This app view is no longer available for takeover.");
    EXPECT_EQ(error("take_over", {{"targetId", target}, {"windowId", app.window}, {"ownerToken", "other"}}),
              "This app view is no longer available for takeover.");
    EXPECT_EQ(result("take_over", {{"targetId", target}, {"windowId", app.window}, {"ownerToken", "task-1"}})["takenOver"],
              true);
    EXPECT_EQ(desktop.frontmost, app.pid);
    EXPECT_EQ(error("observe", {{"targetId", target}}), "The user took over this app. Open a new app session to continue.");
}

TEST_F(Act, PresentationPanelActionsBecomeEventsAndATakeOverCancelsTheTargetsRequests) {
    auto state = result("presentation", {{"chatId", "c1"}, {"revision", 0}, {"enabled", true}, {"active", true},
                                         {"floating", true}, {"targetId", target}, {"turnId", "t1"}});
    EXPECT_EQ(state["revision"], 0);
    EXPECT_EQ(error("presentation", {{"chatId", ""}, {"revision", 0}}), "Invalid preview presentation.");
    // A frame of the target reaches the task's card through an observation.
    result("observe", {{"targetId", target}, {"screenshot", true}});
    EXPECT_EQ(result("presentation", {{"chatId", "c1"}, {"revision", 0}})["viewCount"], 1);
    take();
    controller->receive(json({{"id", "w"}, {"op", "wait"},
                              {"args", {{"targetId", target}, {"text", "never"}, {"timeoutMs", 10000}}}})
                            .dump());
    loop.runReady();
    controller->handlePresentationAction("presentation_action", {{"chatId", "c1"}, {"turnId", "t1"}, {"kind", "take_over"},
                                                                  {"targetId", target}, {"windowId", app.window}});
    run();
    auto lines = withoutHeartbeats(take());
    // The event line comes first; the cancelled request answers at its next check.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "presentation_action");
    EXPECT_EQ(lines[0]["kind"], "take_over");
    EXPECT_EQ(lines[1]["error"], "Operation cancelled. Observe before retrying.");
    controller->handlePresentationAction("presentation_action", {{"chatId", "c1"}, {"turnId", "t1"}, {"kind", "take_over"},
                                                                  {"targetId", target}, {"windowId", app.window}});
    controller->handlePresentationAction("presentation_action",
                                         {{"chatId", "c1"}, {"turnId", "t1"}, {"kind", "heartbeat"}, {"event", "x"}});
    lines = take();
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin(), lines.end() - 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "presentation_action");
    EXPECT_EQ(lines[0]["kind"], "heartbeat");
}

TEST_F(Act, PreviewStreamsFramesAndFrameCapturesOne) {
    EXPECT_TRUE(result("preview", {{"targetId", target}}).size() == 1);   // only the duration: stopped
    ASSERT_EQ(result("preview", {{"targetId", target}, {"visible", true}, {"maximumEdge", 400}})["streaming"], true);
    take();
    run(1'000'000'000);
    auto lines = take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0]["event"], "preview_frame");
    EXPECT_EQ(lines[0]["frame"]["width"], 400);
    EXPECT_EQ(lines[0]["frame"]["windowId"], app.window);
    auto frame = result("frame", {{"targetId", target}});
    EXPECT_EQ(frame["mimeType"], "image/jpeg");
    EXPECT_EQ(frame["width"], 800);
    EXPECT_FALSE(frame.contains("pointer"));
    desktop.locked = true;
    run(1'000'000'000);
    lines = take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"], "preview_error");
    EXPECT_EQ(lines.back()["error"], "Preview will resume when this system is unlocked.");
    EXPECT_TRUE(controller->previews().empty());
}

pd::ClipboardItem textItem(const std::string& text) { return pd::ClipboardItem{{{"text/plain;charset=utf-8", text}}}; }

// The items as comparable values.
using Contents = std::vector<std::vector<std::pair<std::string, std::optional<std::string>>>>;
Contents contents(const std::vector<pd::ClipboardItem>& items) {
    Contents out;
    for (const auto& item : items) out.push_back(item.representations);
    return out;
}

TEST_F(Act, PastesAnyPayloadAndGivesTheUsersClipboardBack) {
    desktop.clipboard_items = {textItem("user's"), pd::ClipboardItem{{{"image/png", std::string("\x89PNG")}}}};
    const auto user = desktop.clipboard_items;
    std::vector<Contents> seen;
    desktop.on_key = [&](const pd::KeyEvent& e, const pd::EventTarget&) {
        if (e.down && !e.flags_changed && e.key_code == 9) seen.push_back(contents(desktop.clipboard_items));
    };
    auto reply = act({{"action", "paste_payload"}, {"base64", base64Encode("<b>hi</b>")}, {"uti", "public.html"}, {"alsoText", "hi"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].size(), 1u);
    EXPECT_EQ(seen[0][0][0], (std::pair<std::string, std::optional<std::string>>{"text/html", std::string("<b>hi</b>")}));
    EXPECT_EQ(contents(desktop.clipboard_items), contents(user));

    // Something newer written while the target consumed the paste stays.
    desktop.on_key = [&](const pd::KeyEvent& e, const pd::EventTarget&) {
        if (e.down && !e.flags_changed && e.key_code == 9) desktop.write({textItem("copied by the app")});
    };
    ASSERT_EQ(act({{"action", "paste_payload"}, {"text", "x"}})["ok"], true);
    EXPECT_EQ(contents(desktop.clipboard_items), contents({textItem("copied by the app")}));
}

TEST_F(Act, RefusesWhatItCouldNotGiveBack) {
    desktop.clipboard_items = {pd::ClipboardItem{{{"image/png", std::nullopt}}}};
    auto reply = act({{"action", "paste_payload"}, {"text", "x"}});
    EXPECT_EQ(reply["error"],
              "Clipboard paste failed (The complete prior clipboard could not be read; no temporary payload was written.). "
              "Cause: The complete prior clipboard could not be read; no temporary payload was written. Correct the clipboard "
              "request before retrying; no paste input was sent.");
    EXPECT_TRUE(desktop.key_events.empty());

    // Another paste transaction of the user holds the gate: this one times out, nothing pasted.
    desktop.clipboard_items = {textItem("user's")};
    snapshot = result("observe", {{"targetId", target}})["snapshotId"];
    auto lockPath = temp.path() / "support" / "Glimmet" / "clipboard-paste-transaction.lock";
    std::filesystem::create_directories(lockPath.parent_path());
    std::filesystem::permissions(lockPath.parent_path(), std::filesystem::perms::owner_all);
    int other = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    reply = act({{"action", "paste_payload"}, {"text", "x"}});
    EXPECT_EQ(reply["error"], "Timed out waiting for the exclusive clipboard paste transaction lock at " + lockPath.string() + ".");
    EXPECT_TRUE(desktop.key_events.empty());
    EXPECT_EQ(contents(desktop.clipboard_items), contents({textItem("user's")}));
    ::close(other);
}

TEST_F(Act, EveryActIsRecordedInTheUsersMutationJournal) {
    EXPECT_TRUE(result("mutation_watermark")["watermark"].is_null());
    ASSERT_EQ(act({{"action", "click"}, {"element", button}})["ok"], true);
    auto global = result("mutation_watermark");
    auto mine = result("mutation_watermark", {{"targetId", target}});
    EXPECT_EQ(global["scope"], "global");
    EXPECT_EQ(mine["scope"], "window");
    ASSERT_TRUE(mine["watermark"].is_number()) << mine.dump();
    EXPECT_EQ(global["watermark"], mine["watermark"]);

    // Any other process of the user reads the same journal; an unrelated window is not stale.
    glimmet::DesktopMutationWatermarkStore::Options options;
    options.directory = temp.path() / "glimmet";
    glimmet::DesktopMutationWatermarkStore other(options);
    EXPECT_EQ(other.effectiveWatermark(), global["watermark"].get<double>());
    EXPECT_FALSE(other.effectiveWatermark(glimmet::DesktopOperationScope::window({1, 999, 5, std::nullopt, std::nullopt})));
    EXPECT_EQ(error("mutation_watermark", {{"targetId", "gone"}}), "The target app has closed. Open a new session.");
}

TEST_F(Act, ActsOnOneWindowTakeTurnsThroughItsLane) {
    int presses = 0;
    app.button->on_action = [&](pd::memory::Node&, const std::string& action) {
        if (action == "AXPress") ++presses;
    };
    ASSERT_EQ(act({{"action", "click"}, {"element", button}})["ok"], true);
    std::filesystem::path lane;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path() / "glimmet")) {
        auto name = entry.path().filename().string();
        if (name.starts_with("window-") && !name.ends_with(".turnstile.lock")) lane = entry.path();
    }
    ASSERT_FALSE(lane.empty());
    // Another operation on the window (in any process) holds its lane.
    int other = ::open(lane.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    // This act waits without holding up the loop, then goes on once the lane is free.
    controller->receive(json({{"id", "waiting"}, {"op", "act"},
                              {"args", {{"targetId", target}, {"snapshotId", snapshot}, {"action", "click"}, {"element", button}}}})
                            .dump());
    run(1'000'000'000LL);
    controller->receive(json({{"id", "meanwhile"}, {"op", "status"}, {"args", json::object()}}).dump());
    run(100'000'000LL);
    EXPECT_EQ(replyTo("meanwhile")["ok"], true);
    for (const auto& line : sink.lines) EXPECT_NE(json::parse(line).value("id", ""), "waiting") << line;
    EXPECT_EQ(presses, 1);
    ::flock(other, LOCK_UN);
    run();
    auto waited = replyTo("waiting");
    ASSERT_EQ(waited["ok"], true) << waited.dump();
    EXPECT_EQ(presses, 2);
    snapshot = waited["result"]["snapshotId"].get<std::string>();

    // Held past the lane wait (15 s): refused before anything was sent.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    auto refused = act({{"action", "click"}, {"element", button}});
    EXPECT_EQ(refused["error"], "Timed out waiting for the desktop operation lane lock at " + lane.string() + ".");
    EXPECT_EQ(presses, 2);
    ::close(other);
    // The refused act consumed nothing: its observation is still current.
    EXPECT_EQ(act({{"action", "click"}, {"element", button}})["ok"], true);
    EXPECT_EQ(presses, 3);
}

}  // namespace
}  // namespace rodarira::test_support
