// Single-field writes of layer files.

#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/set_field.h"
#include "src/workspaces/config/tests/config_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace klavora::config {
namespace {

using test_support::ConfigFolders;
using test_support::git;
using test_support::read_file;
using test_support::write_file;

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

Json doc_json(const std::filesystem::path& path) { return toml_to_json(parse_toml(read_file(path), "t")); }

TEST(ConfigSetField, CreatesReplacesAndRemoves) {
    ConfigFolders f;
    std::filesystem::remove_all(f.user);
    auto file = f.user / "settings.toml";
    set_field(WriteScope::global(), "scripts.setup", TomlValue("make"));
    EXPECT_EQ(doc_json(file).dump(), R"({"scripts":{"setup":"make"}})");
    EXPECT_FALSE(std::filesystem::exists(f.user / "settings.toml.tmp"));

    write_file(file, "# a comment\nb = 1\n[git]\nbranch_prefix = \"x\"\narchive_on_merge = true\n");
    set_field(WriteScope::global(), "git.branch_prefix", TomlValue("y/"));
    set_field(WriteScope::global(), "git.delete_branch_on_archive", TomlValue(true));
    set_field(WriteScope::global(), "a.b.c", std::nullopt);
    set_field(WriteScope::global(), "b", std::nullopt);
    set_field(WriteScope::global(), "missing", std::nullopt);
    set_field(WriteScope::global(), "x.", TomlValue(1));
    EXPECT_EQ(doc_json(file).dump(),
              R"({"git":{"branch_prefix":"y/","archive_on_merge":true,"delete_branch_on_archive":true},)"
              R"("a":{"b":{}},"x":{"":1}})");
    EXPECT_EQ(read_file(file).find("comment"), std::string::npos);

    write_file(file, "git = \"str\"\n");
    set_field(WriteScope::global(), "git.branch_prefix", TomlValue("p/"));
    EXPECT_EQ(doc_json(file).dump(), R"({"git":{"branch_prefix":"p/"}})");

    write_file(file, "   \n# only a comment\n");
    set_field(WriteScope::global(), "k", TomlValue("v"));
    EXPECT_EQ(doc_json(file).dump(), R"({"k":"v"})");
}

TEST(ConfigDepth, DeepDocumentsAreRefusedNotFollowed) {
    auto deep = [](char open, char close, std::size_t n) { return std::string(n, open) + std::string(n, close); };
    std::string dotted = "a";
    for (int i = 0; i < 200; ++i) dotted += ".a";
    for (const auto& text : {"x = " + deep('[', ']', 7000), "x = " + deep('[', ']', 65),
                             "x = " + std::string(7000, '{') + "}", dotted + " = 1\n", "[" + dotted + "]\n"}) {
        auto error = error_of([&] { parse_toml(text, "t"); });
        EXPECT_NE(error.find("nest deeper than 64 levels"), std::string::npos) << text.substr(0, 40) << ": " << error;
    }
    // Brackets inside strings and comments are text.
    auto fine = "a = \"" + std::string(100, '[') + "\"\nb = '" + std::string(100, '{') + "'\n# " + std::string(100, '[') +
                "\nc = \"\"\"\n" + std::string(100, '[') + "\"\"\"\nd = " + deep('[', ']', 60) + "\n";
    EXPECT_EQ(toml_to_json(parse_toml(fine, "t"))["a"], std::string(100, '['));

    ConfigFolders f;
    auto file = f.user / "settings.toml";
    write_file(file, "keep = 1\n");
    TomlValue value(1);
    for (int i = 0; i < 100; ++i) value = TomlValue(TomlValue::array_type{value});
    EXPECT_NE(error_of([&] { set_field(WriteScope::global(), "x", value); }).find("deeper"), std::string::npos);
    EXPECT_NE(error_of([&] { set_field(WriteScope::global(), dotted, TomlValue(1)); }).find("deeper"), std::string::npos);
    EXPECT_EQ(read_file(file), "keep = 1\n");
}

TEST(ConfigSetField, BrokenFileIsLeftAlone) {
    ConfigFolders f;
    auto file = f.user / "settings.toml";
    write_file(file, "[scripts\nsetup = 1\n");
    std::string err = error_of([] { set_field(WriteScope::global(), "scripts.setup", TomlValue("x")); });
    EXPECT_EQ(err.rfind("parse " + file.string() + ": TOML parse error", 0), 0u) << err;
    EXPECT_EQ(read_file(file), "[scripts\nsetup = 1\n");

    write_file(file, "k = \"\xff\"\n");
    err = error_of([] { set_field(WriteScope::global(), "scripts.setup", TomlValue("x")); });
    EXPECT_EQ(err, "parse " + file.string() + ": not a readable UTF-8 text file");
    EXPECT_EQ(read_file(file), "k = \"\xff\"\n");
}

TEST(ConfigSetField, ProjectScopesScaffoldAndIgnoreTheLocalFile) {
    ConfigFolders f;
    f.init_repo();
    set_field(WriteScope::project_local(f.root), "scripts.setup", TomlValue("npm ci"));
    set_field(WriteScope::project_shared(f.root), "file_include_globs", TomlValue(TomlValue::array_type{TomlValue(".env")}));
    set_field(WriteScope::project_shared(f.root), "scripts.setup", TomlValue("shared"));
    EXPECT_EQ(resolve(f.root, std::nullopt, Sources{}).setup_script, "npm ci");
    std::string exclude = read_file(f.root / ".git" / "info" / "exclude");
    EXPECT_NE(exclude.find("/.klavora/*\n!.klavora/settings.toml\n"), std::string::npos);
    set_field(WriteScope::project_local(f.root), "scripts.archive", TomlValue("a"));
    exclude = read_file(f.root / ".git" / "info" / "exclude");
    EXPECT_EQ(exclude.find("/.klavora/*"), exclude.rfind("/.klavora/*"));  // added once

    std::string cmd = "git -C '" + f.root.string() + "' status --porcelain --untracked-files=all";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string status;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) status += buf;
    ::pclose(p);
    EXPECT_NE(status.find(".klavora/settings.toml"), std::string::npos) << status;
    EXPECT_EQ(status.find("settings.local.toml"), std::string::npos) << status;
}

TEST(ConfigSetField, ProjectFolderLinkedOutsideIsRefused) {
    ConfigFolders f;
    auto outside = f.tmp / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, f.root / ".klavora");
    std::string err = error_of([&] { set_field(WriteScope::project_local(f.root), "k", TomlValue(1)); });
    EXPECT_EQ(err, "create " + (f.root / ".klavora").string() + ": the folder leads out of the project");
    EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST(ConfigSetField, ConcurrentWritesAllLand) {
    ConfigFolders f;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i] { set_field(WriteScope::global(), "k.v" + std::to_string(i), TomlValue(i)); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(doc_json(f.user / "settings.toml")["k"].size(), 8u);
}

TEST(ConfigSetField, UserFolderUnavailable) {
    ConfigFolders f;
    f.env.unset("KLAVORA_CONFIG_DIR").unset("HOME");
    EXPECT_EQ(error_of([] { set_field(WriteScope::global(), "k", TomlValue(1)); }), "HOME not set");
}

}  // namespace
}  // namespace klavora::config
