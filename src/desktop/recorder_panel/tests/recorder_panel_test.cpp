#include "src/desktop/recorder_panel/recorder_panel.h"

#include "testsupport/commands/command_host.h"

#include <gtest/gtest.h>

namespace klavora::recorder_panel {
namespace {

class Captured : public dispatch::EventSink {
public:
    struct Sent {
        std::string name, target, payload;
    };
    std::vector<Sent> sent;
    void deliver(const std::string& name, const dispatch::EventTarget& target, const std::string& payload) override {
        sent.push_back({name, target.label, payload});
    }
};

TEST(RecorderPanelLines, ValidLinesReachOnlyThePanel) {
    Captured events;
    EXPECT_TRUE(relay_line(events, R"({"type":"computer_use_recording_meter","level":0.25,"peak":1})"));
    ASSERT_EQ(events.sent.size(), 1u);
    EXPECT_EQ(events.sent[0].name, "computer-use:recording-meter");
    EXPECT_EQ(events.sent[0].target, "recorder");
    EXPECT_EQ(events.sent[0].payload, R"({"level":0.25,"peak":1.0})");

    EXPECT_TRUE(relay_line(events, R"({"type":"computer_use_recording_bubble","center":{"x":0,"y":1},"size":0.5,"z":1})"));
    EXPECT_EQ(events.sent.back().payload, R"({"center":{"x":0.0,"y":1.0},"size":0.5})");
    EXPECT_TRUE(relay_line(events, R"({"type":"computer_use_recording_access","media":"camera","access":"granted"})"));
    EXPECT_EQ(events.sent.back().payload, R"({"media":"camera","access":"granted"})");
    EXPECT_EQ(events.sent.size(), 3u);
}

TEST(RecorderPanelLines, BadPanelLinesAreConsumedWithoutAnEvent) {
    Captured events;
    const std::vector<std::string> consumed = {
        R"({"type":"computer_use_recording_meter","level":0.25,"peak":1.2})",
        R"({"type":"computer_use_recording_meter","peak":1})",
        R"({"type":"computer_use_recording_access","media":"screen","access":"granted"})",
        R"({"type":"computer_use_recording_access","media":"camera","access":"unknown"})",
        R"({"type":"computer_use_recording_meter",not json)",
        R"({"type":"computer_use_recording_meter","level":0.1,"peak":0.2,"pad":")" + std::string(1000, 'x') + "\"}",
    };
    for (const auto& line : consumed) EXPECT_TRUE(relay_line(events, line)) << line;
    EXPECT_TRUE(events.sent.empty());
    EXPECT_FALSE(relay_line(events, R"({"type": "computer_use_recording_meter","level":0.25,"peak":1})"));
    EXPECT_FALSE(relay_line(events, R"({"type":"computer_use_recording_region","selectionId":"a"})"));
    EXPECT_FALSE(relay_line(events, R"({"type":"computer_use_recording_metering"})"));
}

TEST(RecorderPanelChoices, BubbleAndBackgroundRules) {
    EXPECT_EQ(bubble_choice({{"shape", "circle"}, {"size", 0.4}, {"center", nullptr}})->dump(), R"({"shape":"circle","size":0.4})");
    EXPECT_FALSE(bubble_choice({{"size", 0.1}}));
    EXPECT_EQ(bubble_choice({{"size", 0.12}})->dump(), R"({"size":0.12})");
    EXPECT_EQ(bubble_choice({{"center", {{"x", 1}, {"y", 0}}}})->dump(), R"({"center":{"x":1.0,"y":0.0}})");
    EXPECT_FALSE(bubble_choice({{"center", "middle"}}));
    EXPECT_FALSE(bubble_choice("circle"));

    using Kind = BackgroundChoice::Kind;
    EXPECT_EQ(background_choice({{"kind", "color"}, {"color", "#ff8800"}}).background.dump(), R"({"kind":"color","color":"#FF8800"})");
    EXPECT_EQ(background_choice({{"kind", "color"}, {"color", "ff8800"}}).kind, Kind::Invalid);
    EXPECT_EQ(background_choice({{"kind", "color"}, {"color", "#ff880"}}).kind, Kind::Invalid);
    EXPECT_EQ(background_choice({{"kind", "image"}, {"path", "pic.png"}}).kind, Kind::Invalid);
    EXPECT_EQ(background_choice({{"kind", "image"}, {"path", "/pic.png"}}).kind, Kind::Background);
    EXPECT_EQ(background_choice({{"kind", "none"}}).kind, Kind::None);
    EXPECT_EQ(background_choice(nullptr).kind, Kind::None);
    EXPECT_EQ(background_choice("blur").kind, Kind::Invalid);
}

TEST(RecorderPanelStart, FirstBrokenRuleIsTheAnswer) {
    struct Case {
        Json args;
        std::string expected;   // empty: valid
    };
    const std::vector<Case> cases = {
        {{{"frameRate", 24}}, "frameRate must be 30 or 60."},
        {{{"frameRate", 30.0}}, "frameRate must be 30 or 60."},
        {{{"frameRate", 60}}, ""},
        {{{"hideNotifications", "yes"}}, "hideNotifications must be true or false."},
        {{{"options", {{"clicks", 1}}}}, "options.clicks must be true or false."},
        {{{"options", true}}, "options must be {cursor, clicks, keystrokes}."},
        {{{"bubble", {{"size", 0.9}}}}, "bubble must be {shape, size, mirror, center} as the panel offers them."},
        {{{"source", "camera"}}, "A camera recording needs a camera. Choose one."},
        {{{"source", "camera"}, {"camera", "usb-cam"}}, ""},
        {{{"layout", "bubble"}, {"camera", true}, {"source", "display"}}, ""},
        {{{"layout", "camera_only"}, {"camera", true}}, "layout must be bubble, side_by_side or camera_main."},
        {{{"layout", "bubble"}, {"camera", false}}, "layout needs a camera and a screen to record. Choose a camera."},
        {{{"background", {{"kind", "blur"}}}}, "background needs a camera to record. Choose a camera."},
        {{{"background", {{"kind", "neon"}}}, {"camera", true}}, "background must be none, blur, a #RRGGBB color or an image path."},
        {{{"background", nullptr}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_start(c.args).value_or(""), c.expected) << c.args.dump();
}

TEST(RecorderPanelStart, StopMediaRelaysBothEvenAfterAFailure) {
    std::vector<std::string> relayed;
    stop_media([&](const std::string& op, const Json& args) -> Json {
        relayed.push_back(op + " " + args.dump());
        if (op == "meter") throw std::runtime_error("Computer Use is not running. Try again in a moment.");
        return Json::object();
    });
    EXPECT_EQ(relayed, (std::vector<std::string>{R"(meter {"microphone":null})", R"(camera_preview {"camera":null})"}));
}

}  // namespace
}  // namespace klavora::recorder_panel
