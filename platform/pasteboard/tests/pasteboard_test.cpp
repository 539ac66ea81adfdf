// The pasteboard contract on the in-memory pasteboard, the file-URL form both share, and the Qt
// pasteboard without a GUI application (writes refused, nothing read).
#include "platform/pasteboard/memory/memory_pasteboard.h"
#include "platform/pasteboard/qt/qt_pasteboard.h"

#include <gtest/gtest.h>

namespace platform::pasteboard {
namespace {

TEST(Pasteboard, FileURLsRoundTripThroughTheUriListForm) {
    const std::vector<std::filesystem::path> files = {"/media/clip one.mov", "/tmp/ü%#.png"};
    const std::string list = encode_file_urls(files);
    EXPECT_EQ(list.substr(0, 29), "file:///media/clip%20one.mov\r");
    EXPECT_EQ(decode_file_urls(list), files);
    // Other hosts, other schemes, broken escapes and comments are not files of this machine.
    EXPECT_TRUE(decode_file_urls("file://server/a.mov\nhttp://x/y\nfile:///bad%zz\n# note\n").empty());
    EXPECT_EQ(decode_file_urls("file://localhost/a.mov\n"), std::vector<std::filesystem::path>{"/a.mov"});
}

TEST(Pasteboard, ClearingReplacesTheContentsAndRefusedWritesKeepNothing) {
    MemoryPasteboard board;
    board.clear_contents();
    ASSERT_TRUE(board.set_string("token", "x.clip-selection"));
    ASSERT_TRUE(board.write_file_urls({"/a.mov"}));
    EXPECT_EQ(board.string("x.clip-selection"), "token");
    EXPECT_EQ(board.file_urls(), std::vector<std::filesystem::path>{"/a.mov"});
    board.clear_contents();  // another program copied
    ASSERT_TRUE(board.set_string("hello", kPlainTextType));
    EXPECT_FALSE(board.string("x.clip-selection"));
    board.refuses_writes = true;
    EXPECT_FALSE(board.set_data("{}", "x.media-selection"));
    EXPECT_FALSE(board.data("x.media-selection"));
}

TEST(Pasteboard, TheQtPasteboardWithoutAGuiApplicationTakesAndGivesNothing) {
    QtPasteboard board;
    EXPECT_FALSE(board.set_string("token", "x.clip-selection"));
    EXPECT_FALSE(board.string("x.clip-selection"));
    EXPECT_TRUE(board.file_urls().empty());
}

}  // namespace
}  // namespace platform::pasteboard
