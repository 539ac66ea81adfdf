#include "platform/tracking/memory/memory_subject_finder.h"
#include "platform/tracking/opencv/opencv_subject_finder.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace platform::tracking {
namespace {

namespace fs = std::filesystem;

class SubjectFinderTest : public ::testing::Test {
protected:
    fs::path make(const std::string& name, std::vector<std::string> args) {
        const fs::path out = dir.path() / name;
        args.push_back(out.string());
        testsupport::run_ffmpeg(args);
        return out;
    }
    static std::vector<TrackingMoment> moments(const std::vector<std::int64_t>& frames, double fps) {
        std::vector<TrackingMoment> out;
        for (std::int64_t f : frames) out.push_back({f, (static_cast<double>(f) + 0.5) / fps});
        return out;
    }
    testsupport::TempDir dir;
    std::atomic<bool> notCancelled{false};
};

TEST_F(SubjectFinderTest, SaliencyFindsTheBrightRectangleOfAStill) {
    // A bright 40x40 block whose centre is at (260, 90) on a dark 320x240 picture.
    const fs::path still = make("block.png", {"-f", "lavfi", "-i", "color=0x101010:size=320x240", "-frames:v", "1",
                                              "-vf", "drawbox=x=240:y=70:w=40:h=40:color=white:t=fill"});
    OpenCvSubjectFinder finder;
    std::vector<double> reports;
    const auto samples = finder.find({still, true, moments({3, 4, 9}, 25), FindDetect::saliency, {}},
                                     [&](double p) { reports.push_back(p); }, notCancelled);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2].frame, 9);
    EXPECT_EQ(samples[0].candidates, samples[2].candidates);
    EXPECT_FALSE(samples[1].startsShot);
    EXPECT_TRUE(samples[0].candidates.faces.empty());
    EXPECT_TRUE(samples[0].candidates.bodies.empty());
    ASSERT_TRUE(samples[0].candidates.attention);
    const TrackingBox& box = samples[0].candidates.attention->box;
    EXPECT_NEAR(box.x + box.width / 2, 260 / 320.0, 0.08);
    EXPECT_NEAR(box.y + box.height / 2, 90 / 240.0, 0.08);
    EXPECT_EQ(reports, std::vector<double>{1.0});
}

TEST_F(SubjectFinderTest, FaceCascadeLoadsAndFindsNoFaceOnAPlainPicture) {
    const fs::path still = make("plain.png", {"-f", "lavfi", "-i", "color=0x808080:size=320x240", "-frames:v", "1"});
    OpenCvSubjectFinder finder;
    const auto samples = finder.find({still, true, moments({0}, 25), FindDetect::face, {}}, {}, notCancelled);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].candidates, FoundCandidates{});

    OpenCvSubjectFinder noCascades(dir.path() / "nowhere");
    EXPECT_THROW(noCascades.find({still, true, moments({0}, 25), FindDetect::face, {}}, {}, notCancelled), TrackingError);
    // Without faces asked for, the cascade is not needed.
    EXPECT_NO_THROW(noCascades.find({still, true, moments({0}, 25), FindDetect::body, {}}, {}, notCancelled));
}

TEST_F(SubjectFinderTest, HardCutIsNarrowedToItsFirstFrame) {
    // One second of black, then one of white, at 25 frames a second: frame 25 starts the new shot.
    const fs::path movie = make("cut.mp4", {"-f", "lavfi", "-i", "color=black:size=160x90:rate=25:duration=1", "-f",
                                            "lavfi", "-i", "color=white:size=160x90:rate=25:duration=1",
                                            "-filter_complex", "[0][1]concat=n=2:v=1", "-c:v", "libx264", "-pix_fmt",
                                            "yuv420p"});
    auto secondsOf = [](std::int64_t f) { return (static_cast<double>(f) + 0.5) / 25.0; };
    OpenCvSubjectFinder finder;
    std::vector<double> reports;
    std::vector<std::int64_t> frames;
    for (std::int64_t f = 0; f < 50; f += 2) frames.push_back(f);  // 25 moments: batches of 12, 12, 1
    const auto samples = finder.find({movie, false, moments(frames, 25), FindDetect::saliency, secondsOf},
                                     [&](double p) { reports.push_back(p); }, notCancelled);
    ASSERT_EQ(samples.size(), 26u);
    std::vector<std::int64_t> starts;
    for (const auto& sample : samples) {
        if (sample.startsShot) starts.push_back(sample.frame);
    }
    EXPECT_EQ(starts, std::vector<std::int64_t>{25});
    EXPECT_EQ(samples[13].frame, 25);
    EXPECT_EQ(samples[14].frame, 26);
    EXPECT_EQ(samples[13].candidates, samples[14].candidates);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_DOUBLE_EQ(reports[0], 12 / 25.0);
    EXPECT_DOUBLE_EQ(reports[2], 1.0);

    // Without a frame mapping the cut is put at the later moment.
    const auto coarse = finder.find({movie, false, moments({0, 40}, 25), FindDetect::face, {}}, {}, notCancelled);
    ASSERT_EQ(coarse.size(), 2u);
    EXPECT_TRUE(coarse[1].startsShot);
}

TEST_F(SubjectFinderTest, RefusesWhatItCannotRead) {
    const fs::path sound = make("sound.wav", {"-f", "lavfi", "-i", "sine=duration=1"});
    OpenCvSubjectFinder finder;
    auto message = [&](const FindRequest& request) -> std::string {
        try {
            finder.find(request, {}, notCancelled);
        } catch (const TrackingError& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ(message({sound, false, moments({0}, 25), FindDetect::saliency, {}}),
              "This clip's source has no picture to analyse.");
    EXPECT_EQ(message({sound, true, moments({0}, 25), FindDetect::saliency, {}}),
              "This image could not be read for analysis.");
    EXPECT_TRUE(finder.find({sound, false, {}, FindDetect::automatic, {}}, {}, notCancelled).empty());
    std::atomic<bool> cancelled{true};
    EXPECT_THROW(finder.find({sound, false, moments({0}, 25), FindDetect::saliency, {}}, {}, cancelled),
                 TrackingCancelled);
}

TEST(SubjectPictureTest, HotRegionBox) {
    EXPECT_FALSE(hotRegionBox(std::vector<float>(12, 0.0f), 4, 3));
    EXPECT_FALSE(hotRegionBox({1, 2}, 3, 1));
    EXPECT_FALSE(hotRegionBox({}, 0, 0));
    // One hot cell among cells below 60 % of it.
    const auto one = hotRegionBox({0.1f, 0.1f, 0.1f, 0.1f, 1.0f, 0.5f, 0.1f, 0.1f, 0.1f}, 3, 3);
    ASSERT_TRUE(one);
    EXPECT_DOUBLE_EQ(one->x, 1 / 3.0);
    EXPECT_DOUBLE_EQ(one->width, 1 / 3.0);
    // The region follows connected cells at 60 % or more, not a warm cell elsewhere.
    const auto region = hotRegionBox({0.9f, 1.0f, 0.0f, 0.7f, 0.0f, 0.0f, 0.0f, 0.0f, 0.8f}, 3, 3);
    ASSERT_TRUE(region);
    EXPECT_EQ(*region, (TrackingBox{0, 0, 2 / 3.0, 2 / 3.0}));
}

TEST(SubjectPictureTest, SignaturesAndCuts) {
    PictureSignature black{};
    PictureSignature white;
    white.fill(255);
    PictureSignature grey;
    grey.fill(128);
    EXPECT_DOUBLE_EQ(signatureDistance(black, black), 0);
    EXPECT_DOUBLE_EQ(signatureDistance(black, white), 1);
    EXPECT_EQ(cutFrame(100, {black, black, white, white}), 102);
    EXPECT_FALSE(cutFrame(100, {black}));
    // An even dissolve has no step that carries the change.
    std::vector<PictureSignature> dissolve;
    for (int v = 0; v <= 250; v += 10) {
        PictureSignature s;
        s.fill(static_cast<std::uint8_t>(v));
        dissolve.push_back(s);
    }
    EXPECT_FALSE(cutFrame(0, dissolve));
    EXPECT_EQ(cutFrame(0, {black, grey, white}), 1);  // the larger of two near-halves carries the cut
}

TEST(MemorySubjectFinderTest, ScriptedCandidatesAndShots) {
    MemorySubjectFinder finder;
    FoundCandidates face;
    face.faces.push_back({{0.4, 0.2, 0.2, 0.3}, 0.9});
    finder.script = {FoundCandidates{}, face};
    finder.shotStarts = {0, 20};
    std::atomic<bool> no{false};
    const auto samples = finder.find({"x.mov", false, {{0, 0}, {10, 0.4}, {20, 0.8}}, FindDetect::face, {}}, {}, no);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].candidates, FoundCandidates{});
    EXPECT_EQ(samples[2].candidates, face);
    EXPECT_FALSE(samples[0].startsShot);
    EXPECT_TRUE(samples[2].startsShot);
    EXPECT_EQ(finder.requests.size(), 1u);
}

} // namespace
} // namespace platform::tracking
