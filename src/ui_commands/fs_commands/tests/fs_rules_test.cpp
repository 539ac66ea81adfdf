#include "src/ui_commands/fs_commands/fs_rules.h"

#include "src/base/error/error.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace klavora::fs_commands {
namespace {

std::vector<std::string> names(const std::vector<FsEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + (e.path.empty() ? "" : "@" + e.path));
    return out;
}

TEST(CommandsFsRules, DirectoryListingOrder) {
    std::vector<FsEntry> entries = {{"b.txt", "", FsKind::File, false},  {"a.txt", "", FsKind::File, false},
                                    {"A", "", FsKind::Dir, false},       {"Readme", "1", FsKind::File, false},
                                    {"readme", "2", FsKind::File, false}, {"Éclair", "", FsKind::File, false},
                                    {"ab", "", FsKind::File, false},      {"a", "", FsKind::File, false}};
    sort_dir_entries(entries);
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"A", "a", "a.txt", "ab", "b.txt", "Readme@1", "readme@2", "Éclair"}));
    nlohmann::ordered_json j = entries.front();
    EXPECT_EQ(j.dump(), R"({"name":"A","path":"","kind":"dir","hidden":false})");
}

TEST(CommandsFsRules, SiblingOrder) {
    std::vector<std::filesystem::path> siblings = {"/m/c.mov", "/m/b.mov", "/m/clip.wav", "/m/a.mov"};
    auto plain = siblings;
    sort_siblings(plain, std::nullopt);
    EXPECT_EQ(plain, (std::vector<std::filesystem::path>{"/m/a.mov", "/m/b.mov", "/m/c.mov", "/m/clip.wav"}));
    sort_siblings(siblings, std::string("clip"));
    EXPECT_EQ(siblings, (std::vector<std::filesystem::path>{"/m/clip.wav", "/m/a.mov", "/m/b.mov", "/m/c.mov"}));
}

TEST(CommandsFsRules, FileNamesAndSegments) {
    const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
        {"  ..notes.final.md ", "pdf", "notes.final.pdf"},
        {"a/b\\c", "md", "a_b_c.md"},
        {"...", "md", std::nullopt},
        {" \t ", "md", std::nullopt},
        {".env", "md", "env.md"},
        {"tab\there\x7f", "md", "tab_here\x7f.md"},
        {"no\u00a0break\u202fspace", "png", "no break space.png"},
        {"Résumé", "md", "Résumé.md"},
    };
    for (const auto& [name, ext, expected] : cases) EXPECT_EQ(sanitise_filename(name, ext), expected) << name;
    EXPECT_EQ(sanitise_path_segment("a/b\\c\nd\u00a0e"), "a_b_c_d\u00a0e");
}

TEST(CommandsFsRules, ImageTextLosesOnlyWhiteSpace) {
    EXPECT_EQ(image_bytes_text("iVBO\r\nRw0K\u00a0GgoA\u3000AA==\t"), "iVBORw0KGgoAAA==");
    EXPECT_EQ(image_bytes_text("é+/="), "é+/=");
}

TEST(CommandsFsRules, PathKinds) {
    testsupport::TempDir tmp;
    auto folder = tmp / "folder";
    std::filesystem::create_directories(folder);
    std::ofstream(tmp / "file.txt") << "x";
    std::filesystem::create_symlink(folder, tmp / "link");
    auto kinds = path_kinds({"relative/path", (tmp / "missing").string(), (tmp / "link").string(),
                             (tmp / "file.txt").string(), "/dev/null"});
    EXPECT_EQ(kinds.dump(), R"([null,null,"dir","file",null])");
    EXPECT_THROW(path_kinds(std::vector<std::string>(kMaxPathKinds + 1, "/")), AppError);
}

}  // namespace
}  // namespace klavora::fs_commands
