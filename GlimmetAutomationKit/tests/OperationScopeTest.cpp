#include "GlimmetAutomationKit/core/OperationScope.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace glimmet {
namespace {

using nlohmann::json;

std::string decodeError(const json& j) {
    try {
        scopeFromJson(j);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<decoded>";
}

TEST(OperationScope, EncodesOneMemberPerCaseAndDecodesItBack) {
    WindowMutationIdentity window{31, 412, 7, std::nullopt, std::nullopt};
    auto scope = DesktopOperationScope::window(window);
    json encoded = scope;
    EXPECT_EQ(encoded["window"]["_0"]["windowID"], 31);
    EXPECT_EQ(scopeFromJson(encoded), scope);
    EXPECT_EQ(scope.processIdentity(), (ApplicationProcessIdentity{412, 7}));
    EXPECT_EQ(DesktopOperationScope::global().processIdentity(), std::nullopt);

    auto moved = window;
    moved.capturedBounds = platform::desktop::Rect{0, 0, 10, 10};
    EXPECT_FALSE(DesktopOperationScope::window(moved) == scope);
    EXPECT_EQ(scopeFromJson(json(DesktopOperationScope::window(moved))), DesktopOperationScope::window(moved));

    auto process = DesktopOperationScope::process({5, 9});
    EXPECT_EQ(json(process).dump(), R"({"process":{"_0":{"processIdentifier":5,"processStartIdentity":9}}})");
    EXPECT_EQ(json(DesktopOperationScope::global()).dump(), R"({"global":{}})");
    EXPECT_EQ(scopeFromJson(json::parse(R"({"global":{"anything":1}})")), DesktopOperationScope::global());
    auto withExtra = encoded;
    withExtra["note"] = "ignored";
    EXPECT_EQ(scopeFromJson(withExtra), scope);
}

TEST(OperationScope, DecodingNeedsExactlyOneKnownMemberAndAPayload) {
    for (const char* text : {R"({})", R"({"global":{},"process":{"_0":{}}})", R"({"desktop":{}})"})
        EXPECT_EQ(decodeError(json::parse(text)), "Invalid number of keys found, expected one.") << text;
    EXPECT_NE(decodeError(json::parse(R"({"process":{}})")), "<decoded>");
}

TEST(OperationScope, LaneErrorsDescribeThemselves) {
    auto error = DesktopOperationLaneError::systemCall("open", "/run/lanes/global.lock", 13);
    EXPECT_EQ(std::string(error.what()),
              std::string("Desktop operation coordination failed during open at /run/lanes/global.lock: ") + std::strerror(13));
    EXPECT_STREQ(DesktopOperationLaneError::lockTimeout("/x").what(), "Timed out waiting for the desktop operation lane lock at /x.");
    EXPECT_STREQ(DesktopOperationLaneError::nestedAcquisition("clipboard").what(),
                 "Desktop operation attempted a nested lane acquisition in clipboard; the execution owner must acquire once and "
                 "call an owned-leaf helper");
}

}  // namespace
}  // namespace glimmet
