#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/shottools/AgentSubjectTracking.h"
#include "KlavoraEditor/agent/v2/tests/ServiceCallHarness.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

// A red 40 x 40 box crossing a black 320 x 180 picture left to right over two seconds at 25 fps.
class AgentSubjectTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto source = dir.path() / "moving.mp4";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x180:r=25:d=2", "-f", "lavfi", "-i",
                                 "color=c=red:s=40x40:r=25:d=2", "-filter_complex", "[0][1]overlay=x=20+t*100:y=70",
                                 "-c:v", "libx264", "-pix_fmt", "yuv420p", source.string()});
        s().assignMediaManifest(json{
            {"version", 2},
            {"entries", {{{"id", "m"}, {"type", "video"}, {"source", {{"external", {{"absolutePath", source.string()}}}}}}}},
            {"folders", json::array()}});
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "m";
        asset->url = source;
        asset->sourceWidth = 320;
        asset->sourceHeight = 180;
        s().setMediaAssets({asset});
        Clip video = makeClip("v", 0, 50);
        video.mediaRef = "m";
        Clip sticker = makeClip("sticker", 0, 50);
        sticker.solidColorHex = "#FFFFFF";
        sticker.transform.width = 0.1;
        sticker.transform.height = 0.1;
        Timeline timeline;
        timeline.id = "tl-1";
        timeline.fps = 25;
        timeline.width = 1080;
        timeline.height = 1920;
        timeline.tracks = {makeTrack("v1", {video}), makeTrack("v2", {sticker, makeClip("words", 60, 10, MediaKind::text)})};
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("tl-1");
        service = std::make_unique<test_support::ServiceCallHarness>(f);
    }
    EditorSession& s() { return *f.session; }
    json inspect(json parameters) { return service->call("inspect", "subject", std::move(parameters)); }

    testsupport::TempDir dir;
    test_support::SessionFixture f;
    std::unique_ptr<test_support::ServiceCallHarness> service;
};

TEST_F(AgentSubjectTrackingTest, ArgumentsAreCheckedBeforeAnyAnalysis) {
    const std::string boxRefusal =
        "subject.box takes [x, y, width, height] of the object in the clip's own picture, each 0 to 1 with a top-left "
        "origin, as inspect media frames show it.";
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"clipId", "v"}, {"zoom", 2}},
         "subject does not take 'zoom'. It takes: atFrame, box, clipId, detect, endFrame, overlayClipId, reframe, "
         "startFrame."},
        {json::object(), "clipId is required."},
        {{{"clipId", "@found"}}, "No earlier action is named '@found'."},
        {{{"clipId", "nope"}}, "The active timeline has no clip nope."},
        {{{"clipId", "v"}, {"startFrame", 1.5}}, "subject.startFrame takes a whole number."},
        {{{"clipId", "v"}, {"detect", "eyes"}}, "subject.detect is one of: auto, face, body, saliency."},
        {{{"clipId", "v"}, {"box", {0.5, 0.5, 0.6, 0.2}}}, boxRefusal},
        {{{"clipId", "v"}, {"box", {0.1, 0.1, 0.2}}}, boxRefusal},
        {{{"clipId", "v"}, {"box", {0.1, 0.1, true, 0.2}}}, boxRefusal},
        {{{"clipId", "v"}, {"box", {0, 0, 1, 1}}, {"detect", "face"}},
         "Send box to track one object, or detect to find the subject; not both."},
        {{{"clipId", "v"}, {"atFrame", 3}}, "atFrame says where box is drawn; send it with box."},
        {{{"clipId", "v"}, {"reframe", "yes"}}, "subject.reframe takes true or false."},
        {{{"clipId", "v"}, {"overlayClipId", "v"}}, "overlayClipId has to name another clip on the active timeline."},
        {{{"clipId", "v"}, {"overlayClipId", "words"}},
         "overlayClipId takes a video, image, color or nested-timeline clip. Text keeps its box, so position keys do "
         "not move it."}};
    for (const auto& [parameters, message] : refused) {
        auto reply = inspect(parameters);
        EXPECT_EQ(reply["status"], "rejected") << parameters.dump();
        EXPECT_EQ(reply["error"]["message"], message) << parameters.dump();
    }
}

TEST_F(AgentSubjectTrackingTest, TracksABoxAndPlansTheReframeAndTheFollow) {
    const auto revision = s().projectRevision;
    auto reply = inspect({{"clipId", "v"},
                          {"box", {20.0 / 320, 70.0 / 180, 40.0 / 320, 40.0 / 180}},
                          {"atFrame", 0},
                          {"reframe", true},
                          {"overlayClipId", "sticker"}});
    ASSERT_EQ(reply["status"], "completed") << reply.dump();
    EXPECT_EQ(s().projectRevision, revision);  // nothing changed
    const auto data = reply["data"];
    EXPECT_EQ(data["subject"], "object");
    EXPECT_EQ(data["frames"], json({0, 50}));
    EXPECT_GE(data["found"].get<double>(), 0.9);
    const auto& path = data["path"];
    ASSERT_GE(path.size(), 40u);
    // The box moves right at 4 pixels a frame: about 0.5 of the picture over the clip.
    const double travelled = path.back()[1].get<double>() - path.front()[1].get<double>();
    EXPECT_NEAR(travelled, (path.back()[0].get<double>() - path.front()[0].get<double>()) * 4 / 320, 0.08);

    // A 16:9 picture on a 9:16 canvas: the window is 0.31640625 of its width and pans with the box.
    ASSERT_GE(data["actions"].size(), 2u);
    EXPECT_EQ(data["actions"][0]["kind"], "arrange");
    EXPECT_EQ(data["actions"][0]["fit"], "fill");
    const auto follow = data["actions"].back();
    EXPECT_EQ(follow["kind"], "animate");
    const auto shown = AgentShortIdentifiers::displayIdentifiers(AgentShortIdentifiers::knownIdentifiers(s()));
    EXPECT_EQ(follow["clipId"], shown.at("sticker"));
    EXPECT_EQ(follow["property"], "position");
    EXPECT_FALSE(follow["keyframes"].empty());
    EXPECT_EQ(data["note"].get<std::string>().rfind("Send actions as one edit_apply recipe with this context.", 0), 0u);
}

TEST_F(AgentSubjectTrackingTest, LostSpansRunToTheEndOfTheRange) {
    SubjectFramingPath path;
    path.frames = {0, 10, 20, 30, 40};
    path.boxes = {std::nullopt, SubjectBox{0, 0, 0.1, 0.1}, std::nullopt, std::nullopt, std::nullopt};
    path.cuts.assign(5, false);
    EXPECT_EQ(AgentSubjectTracking::lostSpans(path, 50),
              (std::vector<std::pair<int64_t, int64_t>>{{0, 10}, {20, 50}}));
    EXPECT_EQ(AgentSubjectTracking::lostSpans(path, 20), (std::vector<std::pair<int64_t, int64_t>>{{0, 10}}));
}

}  // namespace
}  // namespace klavora::editor
