#include "src/host/dispatch/tests/decode_cases.h"
#include "src/ui_commands/fs_commands/fs_commands_args.h"

#include <gtest/gtest.h>

namespace klavora::fs_commands {
namespace {

using dispatch::test_support::decoded;
using dispatch::test_support::expect_cases;

TEST(ArgsFsCommands, Records) {
    auto t = decoded<QuickLookThumbnailArgs>(R"(["/a.png", null])");
    EXPECT_FALSE(t.size);
    EXPECT_FALSE(t.refresh);
    expect_cases<QuickLookThumbnailArgs>({
        {R"({"path":"/a"})", ""},
        {R"({"path":"/a","refresh":null})", "invalid type: null, expected a boolean"},
        {R"({"path":"/a","size":0})", ""},
        {R"({"path":"/a","size":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"path":"/a","size":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"path":"/a","size":256.0})", "invalid type: floating point `256.0`, expected u32"},
        {R"(["/a"])", "invalid length 1, expected struct QuickLookThumbnailArgs with 3 elements"},
    });
    expect_cases<ReadTextFileArgs>({
        {R"({"path":"/a","maxBytes":null})", ""},
        {R"(["/a"])", "invalid length 1, expected struct ReadTextFileArgs with 2 elements"},
        {R"({"path":"/a","maxBytes":-5})", "invalid value: integer `-5`, expected u64"},
    });
    expect_cases<ReadTextAttachmentArgs>({{R"(["/a"])", "invalid length 1, expected struct ReadTextAttachmentArgs with 2 elements"}});
    expect_cases<PickFolderArgs>({{"{}", ""}, {"[]", "invalid length 0, expected struct PickFolderArgs with 2 elements"}});
    EXPECT_EQ(decoded<WriteImageArgs>(R"({"base64":"","ext":"png","workspaceCwd":"   "})").workspace_cwd, "   ");
    expect_cases<DeleteWorkspaceAttachmentArgs>({{R"({"path":"/a"})", "missing field `workspaceCwd`"}, {"{}", "missing field `path`"}});
    expect_cases<WriteTextFileCheckedArgs>(
        {{R"(["p","c","w"])", "invalid length 3, expected struct WriteTextFileCheckedArgs with 4 elements"}});
    expect_cases<CopyAttachmentArgs>({{R"(["/a",null,null])", ""}});
    expect_cases<ImageSaveAsArgs>({{R"({"src":"data:,"})", "missing field `suggestedName`"}});
    expect_cases<TranscriptSaveAsArgs>({{R"(["# t","t.md"])", ""}});
    expect_cases<WriteTextFileArgs>({{R"({"path":"p","content":1,"workspaceCwd":"w"})", "invalid type: integer `1`, expected a string"}});
}

}  // namespace
}  // namespace klavora::fs_commands
