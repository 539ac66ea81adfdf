#include "src/ui_commands/fs_commands/files.h"

#include "src/base/error/error.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include "src/ui_commands/fs_commands/tests/helpers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace klavora::fs_commands {
namespace {

using test_support::error_of;
using test_support::slurp;

namespace stdfs = std::filesystem;

std::vector<std::string> names(const std::vector<FsEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + (e.kind == FsKind::Dir ? "/" : "") + (e.hidden ? "*" : ""));
    return out;
}

TEST(FsReadDir, ListsFoldersThenFilesWithoutOtherKinds) {
    testsupport::TempDir tmp;
    stdfs::create_directories(tmp / "Z");
    stdfs::create_directories(tmp / ".git");
    for (const char* name : {"b", "A", ".DS_Store", ".env", "Éclair", "eclair2"}) std::ofstream(tmp / name) << "x";
    stdfs::create_symlink(tmp / "missing", tmp / "dangling");
    stdfs::create_directory_symlink(tmp / "Z", tmp / "zlink");
    ::mkfifo((tmp / "pipe").c_str(), 0600);

    auto entries = fs_read_dir((tmp.path()).string());
    EXPECT_EQ(names(entries), (std::vector<std::string>{".git/*", "Z/", "zlink/", ".env*", "A", "b", "eclair2", "Éclair"}));
    EXPECT_EQ(entries[1].path, (tmp / "Z").string());

    EXPECT_EQ(error_of([&] { fs_read_dir((tmp / "nope").string()); }), "no such directory: " + (tmp / "nope").string());
    EXPECT_EQ(error_of([&] { fs_read_dir((tmp / "b").string()); }), "not a directory: " + (tmp / "b").string());

    // Without a folder the user data folder is listed.
    testsupport::EnvGuard env;
    env.set("KLAVORA_DATA_DIR", (tmp / "Z").string());
    std::ofstream(tmp / "Z" / "inside") << "x";
    EXPECT_EQ(names(fs_read_dir(std::nullopt)), std::vector<std::string>{"inside"});
    EXPECT_EQ(names(fs_read_dir(std::string())), std::vector<std::string>{"inside"});
}

TEST(ScanSiblings, ModelFilesBesideTheModelSharingItsStemFirst) {
    testsupport::TempDir tmp;
    for (const char* name : {"chair.usdz", "chair.obj", "Chair.stl", "b.glb", "a.FBX", "chair.png", "notes.txt"})
        std::ofstream(tmp / name) << "x";
    stdfs::create_directories(tmp / "dir.obj");
    auto siblings = scan_siblings(tmp / "chair.usdz");
    std::vector<std::string> got;
    for (const auto& p : siblings) got.push_back(p.filename().string());
    EXPECT_EQ(got, (std::vector<std::string>{"chair.obj", "Chair.stl", "a.FBX", "b.glb"}));
}

TEST(ResolveImageBytes, DataUrlsFilesAndRefusals) {
    testsupport::TempDir tmp;
    std::ofstream(tmp / "pic.png", std::ios::binary) << std::string("\x89PNG\0x", 6);
    struct Case {
        std::string src;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"data:image/jpeg;base64,/9j/\n4A==", std::string("\xff\xd8\xff\xe0", 4), ""},
        {"data:,aGk=", "hi", ""},
        {"data:text/plain,aGVsbG8 gd29y\tbGQ=", "hello world", ""},
        {"data:image/png;base64", "", "malformed data URL (missing comma)"},
        {"data:,a$==", "", "decode data URL: "},
        {"data:,aGk", "", "decode data URL: "},
        {"https://example.com/a.png", "",
         "Downloading remote URLs isn't supported yet — open the link in a browser to save."},
        {(tmp / "pic.png").string(), std::string("\x89PNG\0x", 6), ""},
        {(tmp / "missing.png").string(), "", "read " + (tmp / "missing.png").string() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        if (c.error.empty()) {
            EXPECT_EQ(resolve_image_bytes(c.src), c.bytes);
        } else {
            EXPECT_TRUE(error_of([&] { resolve_image_bytes(c.src); }).starts_with(c.error));
        }
    }
}

TEST(WriteImage, ReplacesContentKeepingTheFileMode) {
    testsupport::TempDir tmp;
    auto target = tmp / "shot.png";
    std::ofstream(target) << "old content that is longer";
    ::chmod(target.c_str(), 0600);
    write_image(target, "new");
    EXPECT_EQ(slurp(target), "new");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp.path()), stdfs::directory_iterator()), 1);
    EXPECT_TRUE(error_of([&] { write_image(tmp / "no" / "x.png", "x"); }).starts_with("write image "));
}

TEST(SafeMarkdownFilename, LowerCaseDashSeparatedStems) {
    std::pair<std::string, std::string> cases[] = {
        {"My Chat: Notes!.txt", "my-chat-notes.md"},
        {"  --Hello--World-- ", "hello-world.md"},
        {"dir/Sub Title.md", "sub-title.md"},
        {"...", "transcript.md"},
        {"", "transcript.md"},
        {"Ünïcode\u200Ename", "ünïcode-name.md"},
        {"a\u00A0b", "a-b.md"},
        {std::string(70, 'x').append(".md"), std::string(60, 'x').append(".md")},
        {std::string(59, 'x').append(" y"), std::string(59, 'x').append(".md")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(safe_markdown_filename(in), out) << in;
}

TEST(TranscriptWrite, TempNameAndAtomicReplace) {
    testsupport::TempDir tmp;
    auto temp = transcript_temp_path(tmp.path(), tmp / "notes.md").filename().string();
    EXPECT_TRUE(temp.starts_with(".notes.md.")) << temp;
    EXPECT_TRUE(temp.ends_with(".tmp"));
    EXPECT_EQ(temp.size(), std::string(".notes.md.").size() + 36 + 4);
    // A long multi-byte name is cut back to a whole character.
    std::string long_name = "ab";
    for (int i = 0; i < 120; ++i) long_name += "é";
    auto cut = transcript_temp_path(tmp.path(), tmp / long_name).filename().string();
    EXPECT_EQ(cut.substr(1, cut.size() - 1 - 1 - 36 - 4), long_name.substr(0, 212));

    auto dest = tmp / "t.md";
    std::ofstream(dest) << "old";
    atomic_write_transcript(dest, "# new");
    EXPECT_EQ(slurp(dest), "# new");
    EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp.path()), stdfs::directory_iterator()), 1);

    auto error = error_of([&] { atomic_write_transcript(tmp / "missing" / "t.md", "x"); });
    EXPECT_TRUE(error.starts_with("create transcript next to " + (tmp / "missing" / "t.md").string() + ": "))
        << error;
    EXPECT_NE(error.find("(temp " + (tmp / "missing").string() + "/.t.md."), std::string::npos);
    EXPECT_EQ(error_of([] { atomic_write_transcript("t.md", "x"); }), "transcript destination has no parent: t.md");
}

}  // namespace
}  // namespace klavora::fs_commands
