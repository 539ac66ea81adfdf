#include "src/base/uuid/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace klavora::uuid {
namespace {

TEST(Uuid, VersionFourInLowerCaseAndNeverRepeated) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = v4();
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    const auto simple = v4_simple();
    EXPECT_TRUE(std::regex_match(simple, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << simple;
}

}  // namespace
}  // namespace klavora::uuid
