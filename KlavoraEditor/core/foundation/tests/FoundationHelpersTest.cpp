#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/foundation/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace klavora::editor;

TEST(CanonicalHelpers, Sha256KnownDigests) {
    EXPECT_EQ(Sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 streamed;
    streamed.update("ab");
    streamed.update("c");
    EXPECT_EQ(streamed.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(Sha256::isHexDigest(Sha256::hex("x")));
    EXPECT_FALSE(Sha256::isHexDigest(std::string(63, 'a')));
    EXPECT_FALSE(Sha256::isHexDigest(std::string(63, 'a') + "A"));
}

TEST(CanonicalHelpers, UuidsAreUpperCaseVersion4AndDistinct) {
    std::set<std::string> seen;
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (int i = 0; i < 100; ++i) {
        auto id = Uuid::randomString();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(CanonicalHelpers, LogSinkCapturesLines) {
    std::vector<std::string> lines;
    auto previous = EditorLog::setSink([&](EditorLog::Level level, std::string_view category, std::string_view message) {
        lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(category) + " " + std::string(message));
    });
    EditorLog::warning("package", "hello");
    EditorLog::setSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "3 package hello");
}
