#include "platform/media/media_error.h"
#include "platform/media/memory/memory_asset_loader.h"

#include <gtest/gtest.h>

namespace platform::media {
namespace {

TEST(MediaMemoryLoaderTest, ServesRegisteredAssetsAndCountsLoads) {
    memory::MemoryAssetLoader loader;
    loader.add("/media/clip.mov", memory::movie(MediaTime(5, 1), {1280, 720}, 24));
    loader.add("file:///media/voice%20over.wav", memory::audio_file(MediaTime(3, 1), 44100, 1));

    auto clip = loader.load("file:///media/clip.mov");
    EXPECT_EQ(clip->path(), "/media/clip.mov");
    EXPECT_EQ(clip->duration(), MediaTime(5, 1));
    ASSERT_EQ(clip->tracks().size(), 2u);
    auto video = clip->tracks(MediaType::video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0], clip->tracks(MediaType::video)[0]);  // the same object every time
    EXPECT_EQ(video[0]->natural_size(), (Size{1280, 720}));
    EXPECT_EQ(video[0]->natural_time_scale(), 24);
    EXPECT_EQ(video[0]->time_range(), MediaTimeRange(MediaTime::zero(), MediaTime(5, 1)));
    EXPECT_EQ(clip->track(2)->media_type(), MediaType::audio);

    auto voice = loader.load("/media/voice over.wav");
    ASSERT_EQ(voice->tracks().size(), 1u);
    EXPECT_EQ(voice->tracks()[0]->audio_format(), (AudioFormat{44100, 1, "fltp", "mono"}));

    // Each load is a new asset, as with files, and is counted.
    EXPECT_NE(loader.load("/media/clip.mov"), clip);
    EXPECT_EQ(loader.load_count("/media/clip.mov"), 2);
    EXPECT_EQ(loader.load_count("/media/voice over.wav"), 1);
    EXPECT_EQ(loader.total_load_count(), 3);
}

TEST(MediaMemoryLoaderTest, FailuresAreTheRealLoadersErrors) {
    memory::MemoryAssetLoader loader;
    loader.add_failure("/media/broken.mp4",
                       MediaError(MediaError::Code::damaged, "The media file \"/media/broken.mp4\" is damaged."));
    loader.add("/media/gone.mp4", memory::movie(MediaTime(1, 1)));
    loader.remove("/media/gone.mp4");
    struct Case {
        std::string location;
        MediaError::Code code;
    };
    const Case cases[] = {
        {"/media/broken.mp4", MediaError::Code::damaged},
        {"/media/gone.mp4", MediaError::Code::not_found},
        {"https://example.com/clip.mp4", MediaError::Code::not_local},
    };
    for (const Case& c : cases) {
        try {
            loader.load(c.location);
            ADD_FAILURE() << c.location;
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), c.code) << c.location;
        }
    }
    EXPECT_EQ(loader.load_count("/media/broken.mp4"), 1);
    EXPECT_THROW(loader.add("ftp://x/y", memory::movie(MediaTime(1, 1))), MediaError);
}

TEST(MediaMemoryLoaderTest, DescriptionsCanLeavePropertiesUnknown) {
    memory::MemoryAssetLoader loader;
    AssetDescription odd = memory::movie(MediaTime(2, 1));
    odd.duration = MediaTime::indefinite();
    odd.tracks[0].natural_size.reset();
    odd.tracks[0].natural_time_scale.reset();
    odd.tracks[0].preferred_transform = AffineTransform::rotation(3.14159265358979323846 / 2);
    loader.add("/media/odd.mov", odd);
    auto asset = loader.load("/media/odd.mov");
    EXPECT_TRUE(asset->duration().is_indefinite());
    EXPECT_FALSE(asset->tracks()[0]->natural_size());
    EXPECT_FALSE(asset->tracks()[0]->display_size());
    EXPECT_FALSE(asset->tracks()[0]->natural_time_scale());
    EXPECT_EQ(asset->tracks()[0]->preferred_transform()->quarter_turn_degrees(), 90);

    AssetDescription repeated = memory::movie(MediaTime(2, 1));
    repeated.tracks[1].track_id = 1;
    loader.add("/media/repeated.mov", repeated);
    EXPECT_THROW(loader.load("/media/repeated.mov"), MediaError);
}

}  // namespace
}  // namespace platform::media
