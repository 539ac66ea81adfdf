#include "platform/media/memory/memory_asset_loader.h"
#include "platform/media/video_composition.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform::media {
namespace {

MediaTime frames(std::int64_t n) { return MediaTime(n, 30); }
MediaTimeRange frame_range(std::int64_t start, std::int64_t count) {
    return MediaTimeRange(frames(start), frames(count));
}

// An instruction type of the kind an editor adds: its own layer list beside the required tracks.
struct NamedInstruction : VideoCompositionInstruction {
    NamedInstruction(MediaTimeRange range, std::vector<std::int32_t> tracks, std::string name)
        : VideoCompositionInstruction(std::move(range)), name(std::move(name)) {
        required_source_track_ids = std::move(tracks);
    }
    std::string name;
};

struct RecordingCompositor : VideoCompositor {
    std::vector<FrameRequest> requests;
    std::shared_ptr<const VideoFrame> render(const FrameRequest& request) override {
        requests.push_back(request);
        auto out = std::make_shared<VideoFrame>();
        out->width = static_cast<int>(request.render_size.width);
        out->height = static_cast<int>(request.render_size.height);
        return out;
    }
};

class CompositionVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = std::make_shared<Asset>("/media/a.mov", memory::movie(MediaTime(10, 1), {1280, 720}, 30, false));
        b = std::make_shared<Asset>("/media/b.mov", memory::movie(MediaTime(10, 1), {640, 480}, 25, false));
        top = composition.add_track(MediaType::video);
        under = composition.add_track(MediaType::video);
        // top: a[0,30) slowed to 60 frames, then 30 empty frames; under: b from its 2 s mark for 90 frames.
        top->insert_time_range(frame_range(0, 30), a->tracks().at(0), frames(0));
        top->scale_time_range(frame_range(0, 30), frames(60));
        top->insert_empty_time_range(frame_range(60, 30));
        under->insert_time_range(frame_range(60, 90), b->tracks().at(0), frames(0));

        video.render_size = {1920, 1080};
        video.frame_duration = frames(1);
        video.compositor = compositor;
        video.instructions.push_back(std::make_shared<NamedInstruction>(
            frame_range(0, 60), std::vector<std::int32_t>{under->track_id(), top->track_id()}, "both"));
        video.instructions.push_back(std::make_shared<NamedInstruction>(
            frame_range(60, 30), std::vector<std::int32_t>{under->track_id(), top->track_id()}, "tail"));
    }

    std::shared_ptr<Asset> a, b;
    Composition composition;
    std::shared_ptr<CompositionTrack> top, under;
    std::shared_ptr<RecordingCompositor> compositor = std::make_shared<RecordingCompositor>();
    VideoComposition video;
};

TEST_F(CompositionVideoTest, RequestsNameTheSourceFramesAtTheCompositionTime) {
    memory::MemoryFrameSource pictures;
    auto request = make_frame_request(composition, video, frames(45), &pictures);
    ASSERT_TRUE(request);
    EXPECT_EQ(static_cast<const NamedInstruction&>(*request->instruction).name, "both");
    ASSERT_EQ(request->sources.size(), 2u);
    EXPECT_EQ(request->sources[0].track_id, under->track_id());  // the instruction's order
    const SourceFrameRef* slow = request->source(top->track_id());
    ASSERT_TRUE(slow && slow->source);
    EXPECT_EQ(slow->source->asset_path(), "/media/a.mov");
    EXPECT_EQ(slow->source_time, MediaTime(3, 4));  // half speed
    ASSERT_TRUE(slow->frame);
    EXPECT_EQ(memory::MemoryFrameSource::identify(*slow->frame), (std::pair<int, int>{1, 22}));
    const SourceFrameRef* shifted = request->source(under->track_id());
    EXPECT_EQ(shifted->source_time, MediaTime(3, 2) + MediaTime(2, 1));  // 2 s into b, plus 1.5 s
    EXPECT_EQ(memory::MemoryFrameSource::identify(*shifted->frame), (std::pair<int, int>{1, 87}));

    // Where a track is empty its ref has no source; outside every instruction there is no request.
    auto tail = make_frame_request(composition, video, frames(75));
    ASSERT_TRUE(tail);
    EXPECT_EQ(static_cast<const NamedInstruction&>(*tail->instruction).name, "tail");
    EXPECT_EQ(tail->source(top->track_id())->source, nullptr);
    EXPECT_FALSE(tail->source(top->track_id())->source_time.is_valid());
    EXPECT_TRUE(tail->source(under->track_id())->source);
    EXPECT_EQ(tail->source(under->track_id())->frame, nullptr);
    EXPECT_EQ(make_frame_request(composition, video, frames(90)), nullptr);
    EXPECT_EQ(make_frame_request(composition, video, MediaTime::invalid()), nullptr);
}

TEST_F(CompositionVideoTest, TheCompositorReceivesEachRequest) {
    ASSERT_TRUE(render_frame(composition, video, frames(0)));
    ASSERT_TRUE(render_frame(composition, video, frames(89)));
    EXPECT_EQ(render_frame(composition, video, frames(90)), nullptr);
    ASSERT_EQ(compositor->requests.size(), 2u);
    EXPECT_EQ(compositor->requests[1].composition_time, frames(89));
    EXPECT_EQ(compositor->requests[1].render_size, (Size{1920, 1080}));
    video.compositor = nullptr;
    EXPECT_EQ(render_frame(composition, video, frames(0)), nullptr);
}

TEST_F(CompositionVideoTest, ValidationFindsGapsOverlapsShortfallsAndWrongTracks) {
    EXPECT_TRUE(validate(video, composition).empty());
    EXPECT_TRUE(validate(composition).empty());

    auto audio = composition.add_track(MediaType::audio);
    VideoComposition broken = video;
    broken.render_size = {0, 1080};
    broken.frame_duration = MediaTime::invalid();
    broken.instructions = {
        std::make_shared<NamedInstruction>(frame_range(0, 40), std::vector<std::int32_t>{top->track_id()}, "x"),
        std::make_shared<NamedInstruction>(frame_range(30, 20), std::vector<std::int32_t>{99}, "overlap"),
        std::make_shared<NamedInstruction>(frame_range(60, 10), std::vector<std::int32_t>{audio->track_id()}, "gap"),
        std::make_shared<NamedInstruction>(frame_range(70, 0), std::vector<std::int32_t>{}, "empty"),
    };
    const auto problems = validate(broken, composition);
    auto mentions = [&](const std::string& text) {
        return std::count_if(problems.begin(), problems.end(),
                             [&](const std::string& p) { return p.find(text) != std::string::npos; });
    };
    EXPECT_EQ(mentions("render size"), 1);
    EXPECT_EQ(mentions("frame duration"), 1);
    EXPECT_EQ(mentions("overlaps"), 1);
    EXPECT_EQ(mentions("leaves a gap"), 1);
    EXPECT_EQ(mentions("track 99"), 1);
    EXPECT_EQ(mentions("track " + std::to_string(audio->track_id())), 1);
    EXPECT_EQ(mentions("positive numeric range"), 1);
    EXPECT_EQ(mentions("before the composition's end"), 1);
    EXPECT_EQ(problems.size(), 8u);
}

}  // namespace
}  // namespace platform::media
