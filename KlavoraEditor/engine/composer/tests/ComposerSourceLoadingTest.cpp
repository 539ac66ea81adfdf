// Loading clip sources: the per-build cache, offline and unprocessable answers, still-image carriers.
#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"

#include "platform/media/media_error.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

using namespace klavora::editor::test_support;
using platform::media::MediaError;
using platform::media::MediaType;
using Status = SourceLoadOutcome::Status;

Clip imageClip(const std::string& id, const std::string& ref, std::int64_t duration, double speed = 1) {
    Clip clip = videoClip(id, ref, 0, duration);
    clip.mediaType = MediaKind::image;
    clip.sourceClipType = MediaKind::image;
    clip.speed = speed;
    return clip;
}

TEST(ComposerSourceLoading, OpensEachMediaOncePerTypeAndBuild) {
    TestComposerServices services;
    services.addMovie("m", 10);
    auto pass = makePass(services);
    for (int i = 0; i < 3; ++i) {
        auto video = TimelineComposer::loadSource(videoClip("c" + std::to_string(i), "m", i * 10, 10), MediaType::video, *pass);
        EXPECT_EQ(video.status, Status::loaded);
        EXPECT_EQ(video.track->media_type(), MediaType::video);
    }
    EXPECT_EQ(services.loader.load_count("/media/m"), 1);
    auto audio = TimelineComposer::loadSource(videoClip("a", "m", 0, 10), MediaType::audio, *pass);
    EXPECT_EQ(audio.status, Status::loaded);
    EXPECT_EQ(services.loader.load_count("/media/m"), 2);
    EXPECT_EQ(pass->sourceLoadOutcomes.size(), 2u);
    // A second build opens it again.
    auto second = makePass(services);
    TimelineComposer::loadSource(videoClip("c", "m", 0, 10), MediaType::video, *second);
    EXPECT_EQ(services.loader.load_count("/media/m"), 3);
}

TEST(ComposerSourceLoading, MissingUnresolvedAndRetiredMediaAreOfflineWithoutLogOrLookup) {
    TestComposerServices services;
    services.addMovie("m", 10);
    LogCapture log;
    auto pass = makePass(services);
    pass->missingMediaRefs = {"m"};
    EXPECT_EQ(TimelineComposer::loadSource(videoClip("c", "m", 0, 10), MediaType::video, *pass).status, Status::offline);
    EXPECT_EQ(services.loader.total_load_count(), 0);

    auto unresolved = makePass(services);
    unresolved->resolveURL = [](const std::string&) { return std::optional<std::string>(); };
    EXPECT_EQ(TimelineComposer::loadSource(videoClip("c", "m", 0, 10), MediaType::video, *unresolved).status,
              Status::offline);

    Clip lottie = videoClip("c", "m", 0, 10);
    lottie.mediaType = MediaKind::retiredAnimation;
    auto retired = makePass(services);
    EXPECT_EQ(TimelineComposer::loadSource(lottie, MediaType::video, *retired).status, Status::offline);
    EXPECT_EQ(services.loader.total_load_count(), 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST(ComposerSourceLoading, UnreadableMediaIsOfflineAndLoggedOncePerKey) {
    TestComposerServices services;
    services.loader.add_failure("/media/bad", MediaError(MediaError::Code::damaged, "The file is cut short."));
    services.loader.add("/media/silent", platform::media::memory::audio_file(platform::media::MediaTime(10, 1)));
    LogCapture log;
    auto pass = makePass(services);
    EXPECT_EQ(TimelineComposer::loadSource(videoClip("c1", "bad", 0, 10), MediaType::video, *pass).status, Status::offline);
    EXPECT_EQ(TimelineComposer::loadSource(videoClip("c2", "bad", 10, 10), MediaType::video, *pass).status, Status::offline);
    ASSERT_EQ(log.count("loadTracks did not complete"), 1);
    EXPECT_EQ(log.lines.back().message,
              "loadTracks did not complete, so the clip is skipped. clipId=c1 mediaRef=bad: The file is cut short.");
    EXPECT_EQ(log.lines.back().category, "stage");
    // No track of the asked type: offline, silently.
    EXPECT_EQ(TimelineComposer::loadSource(videoClip("c3", "silent", 0, 10), MediaType::video, *pass).status,
              Status::offline);
    EXPECT_EQ(log.count("loadTracks"), 1);
}

TEST(ComposerSourceLoading, StillImagesShareCarriersByLengthStep) {
    TestComposerServices services;
    services.imageSizes["/media/img"] = {1920, 1080};
    auto pass = makePass(services);
    // 600 s and 1700 s fall into the first 1800 s step.
    auto a = TimelineComposer::loadSource(imageClip("a", "img", 600 * 30), MediaType::video, *pass);
    auto b = TimelineComposer::loadSource(imageClip("b", "img", 1700 * 30), MediaType::video, *pass);
    EXPECT_EQ(a.status, Status::loaded);
    EXPECT_EQ(b.asset, a.asset);
    ASSERT_EQ(services.writtenCarriers.size(), 1u);
    EXPECT_EQ(services.writtenCarriers[0].destination, "/derived/img_fp_1920x1080_o.mov");
    EXPECT_EQ(services.writtenCarriers[0].seconds, 1800);

    struct Case {
        std::int64_t frames;
        double speed;
        std::int64_t seconds;
    } cases[] = {{54000, 2, 3600}, {54001, 2, 5400}, {54000, 1, 1800}, {54015, 1, 3600}};
    for (const Case& c : cases) EXPECT_EQ(TimelineComposer::carrierSeconds(imageClip("x", "img", c.frames, c.speed), 30), c.seconds);
    EXPECT_EQ(TimelineComposer::carrierSeconds(videoClip("v", "m", 0, 999999), 30), 0);

    TimelineComposer::loadSource(imageClip("c", "img", 54000, 2), MediaType::video, *pass);
    ASSERT_EQ(services.writtenCarriers.size(), 2u);
    EXPECT_EQ(services.writtenCarriers[1].destination, "/derived/img_fp_1920x1080_o_d3600.mov");
    // A later build finds the carrier again without writing it.
    auto later = makePass(services);
    TimelineComposer::loadSource(imageClip("a", "img", 600 * 30), MediaType::video, *later);
    EXPECT_EQ(services.writtenCarriers.size(), 2u);
}

TEST(ComposerSourceLoading, CarrierNamesFollowAlphaAndKnownSizes) {
    TestComposerServices services;
    services.imageSizes["/media/logo"] = {10000, 5000};
    services.alphaImages.insert("/media/logo");
    services.imageSizes["/media/a/b"] = {100, 100};
    auto pass = makePass(services);
    TimelineComposer::loadSource(imageClip("a", "logo", 30), MediaType::video, *pass);
    TimelineComposer::loadSource(imageClip("b", "a/b", 30), MediaType::video, *pass);
    pass->resolveSourceSize = [](const std::string&) { return std::optional<platform::media::Size>({641, 480}); };
    services.imageSizes["/media/sized"] = {10, 10};
    TimelineComposer::loadSource(imageClip("c", "sized", 30), MediaType::video, *pass);
    ASSERT_EQ(services.writtenCarriers.size(), 3u);
    EXPECT_EQ(services.writtenCarriers[0].destination, "/derived/logo_fp_4096x2048_a.mov");
    EXPECT_TRUE(services.writtenCarriers[0].keepsAlpha);
    // A reference with a slash stays one file name inside the derived folder.
    EXPECT_EQ(services.writtenCarriers[1].destination, "/derived/a_b_fp_100x100_o.mov");
    EXPECT_EQ(services.writtenCarriers[2].destination, "/derived/sized_fp_640x480_o.mov");
}

TEST(ComposerSourceLoading, FailedCarrierIsUnprocessableWhenTheImageExists) {
    testsupport::TempDir dir;
    const std::string present = (dir.path() / "photo.png").string();
    std::ofstream(present) << "not really a picture";
    TestComposerServices services;
    services.failCarrier = true;
    services.imageSizes[present] = {640, 480};
    LogCapture log;
    auto pass = makePass(services);
    pass->resolveURL = [&](const std::string& ref) -> std::optional<std::string> {
        return ref == "here" ? present : (dir.path() / "gone.png").string();
    };
    EXPECT_EQ(TimelineComposer::loadSource(imageClip("a", "here", 30), MediaType::video, *pass).status,
              Status::unprocessable);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].message,
              "stillVideo did not complete file=photo.png size=640x480 alpha=false: The carrier movie was not written.");
    EXPECT_EQ(log.lines[1].message,
              "stillVideo did not complete mediaRef=here size=640x480: The carrier movie was not written.");
    EXPECT_EQ(TimelineComposer::loadSource(imageClip("b", "gone", 30), MediaType::video, *pass).status, Status::offline);
    EXPECT_EQ(log.count("stillVideo did not complete"), 4);
}

}  // namespace
}  // namespace klavora::editor
