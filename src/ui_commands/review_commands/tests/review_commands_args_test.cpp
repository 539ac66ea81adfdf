#include "src/host/dispatch/tests/decode_cases.h"
#include "src/ui_commands/review_commands/review_commands_args.h"

#include <gtest/gtest.h>

namespace klavora::review_commands {
namespace {

using dispatch::test_support::decoded;
using dispatch::test_support::expect_cases;

TEST(ArgsReviewCommands, Records) {
    const std::string base = R"({"id":"c","workspaceId":"w","filePath":"/f","relPath":"f","side":"new","body":"b")";
    EXPECT_FALSE(decoded<ReviewCommentAddArgs>(base + R"(,"line":3})").end_line);
    EXPECT_FALSE(decoded<ReviewCommentAddArgs>(base + R"(,"line":3,"endLine":null})").end_line);
    expect_cases<ReviewCommentAddArgs>({
        {base + R"(,"line":null})", "invalid type: null, expected i64"},
        {base + "}", "missing field `line`"},
        {R"(["c","w",null,"/f","f",1,null,"old"])", "invalid length 8, expected struct ReviewCommentAddArgs with 9 elements"},
    });
    expect_cases<ReviewCommentUpdateArgs>({{R"(["c","b"])", ""}, {R"({"id":"c"})", "missing field `body`"}});
}

}  // namespace
}  // namespace klavora::review_commands
