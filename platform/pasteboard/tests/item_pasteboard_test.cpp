#include "platform/desktop/memory/MemoryDesktop.h"
#include "platform/pasteboard/desktop/desktop_pasteboard.h"

#include <gtest/gtest.h>

namespace platform::pasteboard {
namespace {

using Rep = std::pair<std::string, std::optional<std::string>>;

TEST(DesktopClipboardPasteboard, SpeaksUniformTypesOverTheSessionsMimeTypes) {
    desktop::memory::MemoryDesktop session;
    DesktopClipboardPasteboards boards(session);
    auto& general = boards.general();
    EXPECT_EQ(general.name(), kGeneralPasteboardName);

    auto count = general.write_items({{{{"public.plain-text", std::string("a")}, {"public.utf8-plain-text", std::string("a")},
                                       {"org.example.custom", std::string("c")}}}});
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, general.change_count());
    ASSERT_EQ(session.clipboard_items.size(), 1u);
    EXPECT_EQ(session.clipboard_items[0].representations,
              (std::vector<Rep>{{"text/plain", std::string("a")}, {"text/plain;charset=utf-8", std::string("a")},
                                {"org.example.custom", std::string("c")}}));

    // Another program's offer: the X11 text aliases stand for the UTF-8 text only when it is missing.
    session.clipboard_items = {desktop::ClipboardItem{
        {{"TEXT", std::string("t")}, {"UTF8_STRING", std::string("t")}, {"text/html", std::string("<i>t</i>")}, {"image/png", std::nullopt}}}};
    EXPECT_EQ((*general.items())[0].representations,
              (std::vector<Rep>{{"public.utf8-plain-text", std::string("t")}, {"public.html", std::string("<i>t</i>")},
                                {"public.png", std::nullopt}}));

    auto before = general.change_count();
    EXPECT_EQ(general.clear_contents(), before + 1);
    EXPECT_TRUE(general.items()->empty());
    session.clipboard_writable = false;
    EXPECT_FALSE(general.write_items({{{{"public.html", std::string("x")}}}}));

    // Named pasteboards live in this process, apart from the session's clipboard.
    auto& slot = boards.named("slot");
    slot.write_items({{{{"public.html", std::string("kept")}}}});
    EXPECT_EQ(&boards.named("slot"), &slot);
    EXPECT_EQ((*slot.items())[0].representations[0].second, "kept");
    EXPECT_TRUE(session.clipboard_items.empty());
}

}  // namespace
}  // namespace platform::pasteboard
