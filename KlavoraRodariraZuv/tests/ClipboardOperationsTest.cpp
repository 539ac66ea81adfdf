// The clipboard operations over the scripted desktop's clipboard.

#include "KlavoraRodariraZuv/native/Base64.h"
#include "KlavoraRodariraZuv/tests/HelperFixture.h"


namespace rodarira::test_support {
namespace {

namespace pd = platform::desktop;
using nlohmann::json;

using ClipboardOperations = HelperFixture;


TEST_F(ClipboardOperations, WriteReadSaveAndRestoreTheClipboard) {
    EXPECT_EQ(result("clipboard_status")["readAccess"],
              json::parse(R"({"policy":"unavailable_on_this_os","policy_available":false,"read_admitted":true,)"
                          R"("reader_context":"caller_local","contents_read":false})"));
    EXPECT_EQ(result("clipboard_get")["found"], false);

    auto set = result("clipboard_set", {{"text", "one\r\ntwo"}, {"alsoText", "one\ntwo"}});
    EXPECT_EQ(set["outcome"]["state"], "confirmedChange");
    EXPECT_EQ(set["outcome"]["delivery"]["mechanism"], "clipboardTransaction");
    EXPECT_EQ(set["result"]["utiIdentifier"], "public.plain-text");
    // On the desktop's clipboard as MIME types.
    ASSERT_EQ(desktop.clipboard_items.size(), 1u);
    EXPECT_EQ(desktop.clipboard_items[0].representations[0].first, "text/plain");
    EXPECT_EQ(desktop.clipboard_items[0].representations[1], (std::pair<std::string, std::optional<std::string>>{
                                                                 "text/plain;charset=utf-8", std::string("one\ntwo")}));
    auto got = result("clipboard_get");
    EXPECT_EQ(got["result"]["utiIdentifier"], "public.utf8-plain-text");
    EXPECT_EQ(base64Decode(got["result"]["data"].get<std::string>()), "one\ntwo");

    auto png = result("clipboard_set", {{"base64", base64Encode("\x89PNG")}, {"uti", "public.png"}});
    EXPECT_EQ(png["outcome"]["state"], "confirmedChange");
    EXPECT_EQ(desktop.clipboard_items[0].representations[0].first, "image/png");
    EXPECT_EQ(result("clipboard_save", {{"slot", "before edit"}})["saved"], true);
    result("clipboard_clear");
    EXPECT_TRUE(desktop.clipboard_items.empty());
    auto restored = result("clipboard_restore", {{"slot", " before edit "}});
    EXPECT_EQ(restored["outcome"]["state"], "confirmedChange");
    EXPECT_EQ(base64Decode(restored["result"]["data"].get<std::string>()), "\x89PNG");
    EXPECT_EQ(desktop.clipboard_items[0].representations[0].first, "image/png");
}

TEST_F(ClipboardOperations, RefusalsCarryTheirReasons) {
    EXPECT_EQ(error("clipboard_set", {{"base64", "aG!k"}, {"uti", "public.data"}}), "Failed to write to clipboard: Invalid base64 payload.");
    EXPECT_TRUE(desktop.clipboard_items.empty());
    EXPECT_EQ(error("clipboard_restore", {{"slot", "nothing"}}),
              "Clipboard restore was refused before dispatch. Cause: Clipboard slot 'nothing' not found. Correct the clipboard "
              "request before retrying.");
    EXPECT_EQ(error("clipboard_save", {{"slot", "  "}}), "Failed to write to clipboard: Slot name must not be empty.");
    EXPECT_EQ(error("clipboard_set", json::object()), "Give the clipboard text or base64 data.");
    desktop.clipboard_writable = false;
    EXPECT_EQ(error("clipboard_set", {{"text", "x"}}),
              "Clipboard set may have changed the clipboard, but post-write processing failed. Cause: Failed to write to "
              "clipboard: Unable to set type public.plain-text Inspect the clipboard before retrying; replaying may overwrite "
              "newer contents.");
}

}  // namespace
}  // namespace rodarira::test_support
