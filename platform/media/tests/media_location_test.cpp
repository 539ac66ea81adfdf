#include "platform/media/media_error.h"
#include "platform/media/media_location.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace platform::media {
namespace {

TEST(MediaLocationTest, LocalPathsAndFileUrlsAreAccepted) {
    struct Case {
        std::string location, path;
    };
    const Case cases[] = {
        {"/media/clip.mp4", "/media/clip.mp4"},
        {"/media/../clip.mp4", "/clip.mp4"},
        {"file:///media/a%20b.mov", "/media/a b.mov"},
        {"FILE://localhost/media/x.wav", "/media/x.wav"},
        {"file:/media/y.wav", "/media/y.wav"},
        {"file:///media/q.mp4?x=1#t=3", "/media/q.mp4"},
        {"/media/with:colon.mp4", "/media/with:colon.mp4"},
    };
    for (const Case& c : cases) EXPECT_EQ(local_media_path(c.location).string(), c.path) << c.location;
    EXPECT_EQ(local_media_path("rel/clip.mp4"), std::filesystem::current_path() / "rel/clip.mp4");
}

TEST(MediaLocationTest, EverythingElseIsRefusedAsNotLocal) {
    for (const std::string location :
         {"http://example.com/a.mp4", "https://x/y.mov", "rtmp://x/live", "concat:/a.mp4|/b.mp4", "pipe:0",
          "file://server/share/a.mp4", "file:///a%2", "file:///a%zz.mp4", "file:///a%00b", "file:relative.mp4", ""}) {
        try {
            local_media_path(location);
            ADD_FAILURE() << "accepted " << location;
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaError::Code::not_local) << location;
            EXPECT_NE(std::string(e.what()).find("The media location"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace platform::media
