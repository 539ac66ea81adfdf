#include "KlavoraEditor/agent/v2/tests/ServiceCallHarness.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

// An image clip of a 64 x 32 photo and three imported results: a transparent cutout of the same
// shape, an opaque one and a transparent square.
class AgentBackgroundRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        struct Made {
            std::string id, colour, size, format;
        };
        json entries = json::array();
        std::vector<std::shared_ptr<LibraryAsset>> assets;
        for (const Made& made : {Made{"photo", "blue", "64x32", "rgb24"}, Made{"cutout", "red@0.5", "128x64", "rgba"},
                                 Made{"opaque", "red", "128x64", "rgb24"}, Made{"square", "red@0.5", "64x64", "rgba"}}) {
            const auto file = dir.path() / (made.id + ".png");
            testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=" + made.colour + ":s=" + made.size, "-frames:v", "1",
                                     "-pix_fmt", made.format, file.string()});
            auto asset = std::make_shared<LibraryAsset>();
            asset->id = made.id;
            asset->name = made.id;
            asset->type = MediaKind::image;
            asset->url = file;
            asset->sourceWidth = std::stoi(made.size.substr(0, made.size.find('x')));
            asset->sourceHeight = std::stoi(made.size.substr(made.size.find('x') + 1));
            assets.push_back(asset);
            entries.push_back({{"id", made.id}, {"type", "image"}, {"source", {{"external", {{"absolutePath", file.string()}}}}}});
        }
        s().setMediaAssets(assets);
        s().assignMediaManifest(json{{"version", 2}, {"entries", entries}, {"folders", json::array()}});
        auto reads = std::make_shared<MediaReadBackend>();
        reads->assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
        s().mediaReads = reads;
        Clip photo = makeClip("still", 0, 60, MediaKind::image);
        photo.mediaRef = "photo";
        Timeline timeline;
        timeline.id = "tl-1";
        timeline.tracks = {makeTrack("v1", {photo, makeClip("words", 60, 30, MediaKind::text)})};
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("tl-1");
        service = std::make_unique<test_support::ServiceCallHarness>(f);
    }
    EditorSession& s() { return *f.session; }
    json call(json parameters) { return service->call("library_manage", "background_removal", std::move(parameters)); }
    std::string refusal(json parameters) {
        auto reply = call(std::move(parameters));
        EXPECT_EQ(reply["status"], "rejected") << reply.dump();
        return reply["error"]["message"].get<std::string>();
    }

    testsupport::TempDir dir;
    test_support::SessionFixture f;
    std::unique_ptr<test_support::ServiceCallHarness> service;
};

TEST_F(AgentBackgroundRemovalTest, PrepareThenApplySwapsTheMediaAsOneAgentEdit) {
    auto prepared = call({{"action", "prepare"}, {"clipId", "still"}});
    ASSERT_EQ(prepared["status"], "completed") << prepared.dump();
    const auto data = prepared["data"];
    EXPECT_EQ(data["kind"], "image");
    EXPECT_EQ(data["source"]["path"], (dir.path() / "photo.png").string());
    EXPECT_GT(data["source"]["bytes"].get<int>(), 0);
    EXPECT_EQ(data["source"]["width"], 64);
    const std::string token = data["sourceToken"];
    EXPECT_EQ(call({{"action", "prepare"}, {"clipId", "still"}})["data"]["sourceToken"], token);

    const json apply = {{"action", "apply"}, {"clipId", "still"}, {"sourceToken", token}};
    EXPECT_EQ(refusal({{"action", "apply"}, {"clipId", "still"}, {"sourceToken", "0"}, {"assetId", "cutout"}}),
              "The source or clip changed after preparation. Prepare again and review the existing result before "
              "generating another paid job.");
    auto with = [&](const std::string& assetId) {
        json parameters = apply;
        parameters["assetId"] = assetId;
        return parameters;
    };
    EXPECT_EQ(refusal(with("photo")), "Import the completed cutout as a different, ready asset of the same media kind.");
    EXPECT_EQ(refusal(with("opaque")),
              "This result has no alpha channel. Import the transparent PNG or convert the original WebM with alpha "
              "preserved.");
    EXPECT_EQ(refusal(with("square")),
              "The cutout's aspect ratio differs from the original. Keep the original canvas when preparing the result.");
    EXPECT_EQ(s().findClip("still")->mediaRef, "photo");

    auto applied = call(with("cutout"));
    ASSERT_EQ(applied["status"], "completed") << applied.dump();
    EXPECT_EQ(s().findClip("still")->mediaRef, "cutout");
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Remove Background");
    EXPECT_EQ(service->raw("edit_undo", json::object())["status"], "completed");
    EXPECT_EQ(s().findClip("still")->mediaRef, "photo");
}

TEST_F(AgentBackgroundRemovalTest, ChangedSourcesAndWrongClipsAreRefused) {
    EXPECT_EQ(refusal({{"action", "remove"}, {"clipId", "still"}}), "Choose prepare or apply.");
    EXPECT_EQ(refusal({{"action", "prepare"}, {"clipId", "still"}, {"assetId", "cutout"}}),
              "background_removal does not take 'assetId'. It takes: action, clipId.");
    EXPECT_EQ(refusal({{"action", "prepare"}, {"clipId", "words"}}),
              "Choose one available image or video clip. Open a nested timeline to process its source.");
    EXPECT_EQ(refusal({{"action", "prepare"}, {"clipId", "@cut"}}), "No earlier action is named '@cut'.");

    const std::string token = call({{"action", "prepare"}, {"clipId", "still"}})["data"]["sourceToken"];
    const auto photo = dir.path() / "photo.png";
    fs::last_write_time(photo, fs::last_write_time(photo) + std::chrono::seconds(5));
    EXPECT_EQ(refusal({{"action", "apply"}, {"clipId", "still"}, {"sourceToken", token}, {"assetId", "cutout"}}),
              "The source or clip changed after preparation. Prepare again and review the existing result before "
              "generating another paid job.");
}

}  // namespace
}  // namespace klavora::editor
