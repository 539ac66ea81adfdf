// The pasteboard contract on the in-memory pasteboard, the file-URL form both share, and the Qt
// pasteboard without a GUI application (writes refused, nothing read).
#include "platform/pasteboard/memory/memory_pasteboard.h"
#include "platform/pasteboard/qt/qt_pasteboard.h"

#include <gtest/gtest.h>

namespace platform::pasteboard {
namespace {

TEST(Pasteboard, FileURLsRoundTripThroughTheUriListForm) {
    const std::vector<std::filesystem::path> files = {"/media/clip one.mov", "/tmp/ü%#.png"};
    const std::string list = encodeFileURLs(files);
    EXPECT_EQ(list.substr(0, 29), "file:///media/clip%20one.mov\r");
    EXPECT_EQ(decodeFileURLs(list), files);
    // Other hosts, other schemes, broken escapes and comments are not files of this machine.
    EXPECT_TRUE(decodeFileURLs("file://server/a.mov\nhttp://x/y\nfile:///bad%zz\n# note\n").empty());
    EXPECT_EQ(decodeFileURLs("file://localhost/a.mov\n"), std::vector<std::filesystem::path>{"/a.mov"});
}

TEST(Pasteboard, ClearingReplacesTheContentsAndRefusedWritesKeepNothing) {
    MemoryPasteboard board;
    board.clearContents();
    ASSERT_TRUE(board.setString("token", "x.clip-selection"));
    ASSERT_TRUE(board.writeFileURLs({"/a.mov"}));
    EXPECT_EQ(board.string("x.clip-selection"), "token");
    EXPECT_EQ(board.fileURLs(), std::vector<std::filesystem::path>{"/a.mov"});
    board.clearContents();  // another program copied
    ASSERT_TRUE(board.setString("hello", kPlainTextType));
    EXPECT_FALSE(board.string("x.clip-selection"));
    board.refusesWrites = true;
    EXPECT_FALSE(board.setData("{}", "x.media-selection"));
    EXPECT_FALSE(board.data("x.media-selection"));
}

TEST(Pasteboard, TheQtPasteboardWithoutAGuiApplicationTakesAndGivesNothing) {
    QtPasteboard board;
    EXPECT_FALSE(board.setString("token", "x.clip-selection"));
    EXPECT_FALSE(board.string("x.clip-selection"));
    EXPECT_TRUE(board.fileURLs().empty());
}

}  // namespace
}  // namespace platform::pasteboard
