#include "platform/desktop/x11/X11Clipboard.h"
#include "testsupport/env_guard.h"
#include "testsupport/xvfb.h"

#include <gtest/gtest.h>

namespace platform::desktop::x11 {
namespace {

TEST(X11Clipboard, ItemsWrittenByOneProgramAreReadByAnotherAndCounted) {
    testsupport::Xvfb xvfb;
    if (xvfb.display().size() < 2) GTEST_SKIP() << "no X server here";
    testsupport::EnvGuard env;
    env.set("DISPLAY", xvfb.display());
    X11Clipboard owner, reader;
    auto before = reader.change_count();
    std::string big(300'000, 'x');
    ASSERT_TRUE(owner.write({ClipboardItem{{{"text/plain;charset=utf-8", std::string("hello")}, {"text/html", std::string("<b>hello</b>")}}}}));
    EXPECT_GT(reader.change_count(), before);
    auto items = reader.items();
    ASSERT_EQ(items.size(), 1u);
    std::map<std::string, std::optional<std::string>> reps(items[0].representations.begin(), items[0].representations.end());
    EXPECT_EQ(reps["text/plain;charset=utf-8"], std::optional<std::string>("hello"));
    EXPECT_EQ(reps["UTF8_STRING"], std::optional<std::string>("hello"));
    EXPECT_EQ(reps["text/html"], std::optional<std::string>("<b>hello</b>"));
    for (const auto& [type, data] : reps) EXPECT_TRUE(data) << type << " is offered but not delivered";
    // The reader taking the clipboard over ends the owner's ownership.
    ASSERT_TRUE(reader.write({ClipboardItem{{{"text/plain;charset=utf-8", big}}}}));
    auto again = owner.items();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].representations[0].second, std::optional<std::string>(big));
}

}  // namespace
}  // namespace platform::desktop::x11
