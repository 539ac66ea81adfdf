#include "GlimmetAutomationKit/system/SystemIdentityResolver.h"
#include "platform/desktop/memory/MemoryDesktop.h"

#include <gtest/gtest.h>

namespace glimmet {
namespace {

TEST(SystemIdentityResolver, PinsAWindowToItsOwnerInstanceAndBounds) {
    platform::desktop::memory::MemoryDesktop desktop;
    desktop.add_app(10, "App");
    desktop.add_window(10, 77, {10, 10, 300, 200});
    SystemIdentityResolver resolver(desktop, desktop);
    auto pin = resolver.windowMutationIdentity(77);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->ownerProcessIdentifier, 10);
    EXPECT_TRUE(resolver.validateWindowMutationIdentity(*pin, {10, 10, 300, 200}));
    EXPECT_FALSE(resolver.validateWindowMutationIdentity(*pin, {10, 10, 300, 201}));   // other expected bounds

    desktop.move_window(77, {11, 10, 300, 200});
    auto moved = *pin;
    moved.capturedBounds = platform::desktop::Rect{11, 10, 300, 200};
    EXPECT_FALSE(resolver.validateWindowMutationIdentity(*pin, {10, 10, 300, 200}));   // the window moved
    EXPECT_TRUE(resolver.validateWindowMutationIdentity(moved, {11, 10, 300, 200}));

    desktop.restart_process(10, 99);   // same pid, another instance
    EXPECT_FALSE(resolver.validateWindowMutationIdentity(moved, {11, 10, 300, 200}));
    EXPECT_FALSE(resolver.windowMutationIdentity(0));
    EXPECT_FALSE(resolver.processStartIdentity(0));
}

}  // namespace
}  // namespace glimmet
