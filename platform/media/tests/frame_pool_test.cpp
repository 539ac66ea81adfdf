#include "platform/media/frame_pool.h"

#include <gtest/gtest.h>

namespace platform::media {
namespace {

TEST(FramePoolTest, GivesPicturesBackOnlyOnceNobodyHoldsThem) {
    FramePool pool(2);
    auto first = pool.take(16, 8);
    ASSERT_EQ(first->pixels.size(), 16u * 8 * 4);
    EXPECT_EQ(first->stride, 64);
    first->color = ColorDescription::bt709();
    const VideoFrame* held = first.get();
    auto second = pool.take(16, 8);
    EXPECT_NE(second.get(), held);  // still held by the caller
    std::shared_ptr<const VideoFrame> reader = first;
    first.reset();
    EXPECT_NE(pool.take(16, 8).get(), held);  // a reader still holds it
    reader.reset();
    auto again = pool.take(16, 8);
    EXPECT_EQ(again.get(), held);
    EXPECT_FALSE(again->color);  // nothing of its earlier picture but the bytes

    // A new size is never served from pictures of another size; it takes the place of a free one.
    again.reset();
    second.reset();
    auto wide = pool.take(32, 8);
    EXPECT_EQ(wide->pixels.size(), 32u * 8 * 4);
    const VideoFrame* wide_held = wide.get();
    wide.reset();
    EXPECT_EQ(pool.take(32, 8).get(), wide_held);
}

}  // namespace
}  // namespace platform::media
