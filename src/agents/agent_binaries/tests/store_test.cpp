#include "src/agents/agent_binaries/store.h"

#include "src/agents/agent_binaries/tests/fixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

namespace klavora::agent_binaries {
namespace {

using namespace test_support;

TEST(AgentProviderNames, ParseAndNames) {
    EXPECT_EQ(parse_provider("acp"), AgentProvider::OpenCode);
    EXPECT_EQ(parse_provider("opencode"), AgentProvider::OpenCode);
    EXPECT_EQ(identifier(parse_provider("opencode")), "acp");
    EXPECT_EQ(parse_provider("grok"), AgentProvider::Grok);
    EXPECT_EQ(error_of([] { parse_provider("OpenCode"); }), "Unknown provider: OpenCode");
    EXPECT_EQ(error_of([] { parse_provider(" codex"); }), "Unknown provider:  codex");
}

TEST(AgentStoreNames, VersionsMetadataPathsAndCompanionNames) {
    std::pair<std::string, std::string> versions[] = {
        {"1.16.2", "1.16.2"}, {"2.0 beta/1", "2.0-beta-1"}, {"(x)", "x"}, {"", "remote"}, {"---", "remote"},
        {"1.2.3/../x", "1.2.3-..-x"}, {"vé1", "v-1"}};
    for (const auto& [in, out] : versions) EXPECT_EQ(sanitize_version(in), out) << in;
    EXPECT_EQ(metadata_path("/a", AgentProvider::OpenCode, ""), stdfs::path("/a/agent-binaries/.meta/acp-remote.json"));
    EXPECT_EQ(metadata_path("/a", AgentProvider::Codex, "bundled"),
              stdfs::path("/a/agent-binaries/.meta/codex-bundled.json"));
    EXPECT_TRUE(valid_companion_name("codex-linux_x64.1"));
    for (const char* bad : {"", ".hidden", "a/b", "a b", "é"}) EXPECT_FALSE(valid_companion_name(bad)) << bad;
    EXPECT_TRUE(valid_companion_name(std::string(128, 'a')));
    EXPECT_FALSE(valid_companion_name(std::string(129, 'a')));
}

TEST(AgentStoreMetadata, FormatAndStrictReading) {
    BinaryMetadata m{"ab", 5, 10, 11, std::nullopt, {{"rg", "cd", 2, 3}}};
    EXPECT_EQ(metadata_json(m), R"({
  "sha256": "ab",
  "size": 5,
  "downloadedAtUnixMs": 10,
  "verifiedMtimeUnixMs": 11,
  "sourceMtimeUnixMs": null,
  "companions": [
    {
      "name": "rg",
      "sha256": "cd",
      "size": 2,
      "verifiedMtimeUnixMs": 3
    }
  ]
})");
    auto back = parse_metadata(metadata_json(m));
    EXPECT_EQ(back.companions.size(), 1u);
    EXPECT_EQ(back.companions[0].name, "rg");
    auto minimal = parse_metadata(R"({"sha256":"a","size":1,"downloadedAtUnixMs":2,"verifiedMtimeUnixMs":3,"x":1})");
    EXPECT_TRUE(minimal.companions.empty());
    EXPECT_EQ(minimal.source_mtime_unix_ms, std::nullopt);
    EXPECT_NE(error_of([] { parse_metadata(R"({"sha256":"a","size":1,"downloadedAtUnixMs":2})"); })
                  .find("verifiedMtimeUnixMs"),
              std::string::npos);
    EXPECT_NE(error_of([] {
                  parse_metadata(R"({"sha256":"a","sha256":"b","size":1,"downloadedAtUnixMs":2,"verifiedMtimeUnixMs":3})");
              }).find("duplicate field `sha256`"),
              std::string::npos);
}

TEST(AgentStoreChecks, ExecutableAndNativeProblems) {
    testsupport::TempDir tmp;
    write_file(tmp / "script", "#!/bin/sh\n");
    write_file(tmp / "text", std::string(2 * 1048576, 'x'));
    write_file(tmp / "plain", "x", stdfs::perms(0644));
    write_native(tmp / "native");
    stdfs::create_directories(tmp / "dir");
    stdfs::create_symlink(tmp / "gone", tmp / "dangling");
    EXPECT_EQ(executable_error(tmp / "script"), std::nullopt);
    EXPECT_EQ(native_executable_error(tmp / "script"), "file is only 10 bytes; expected a native agent binary");
    EXPECT_EQ(native_executable_error(tmp / "text"), "file is not a Mach-O, ELF, or PE executable");
    EXPECT_EQ(native_executable_error(tmp / "native"), std::nullopt);
    EXPECT_EQ(native_executable_error(tmp / "gone"), std::nullopt);
    EXPECT_EQ(executable_error(tmp / "dir"), "Executable path is not a file");
    EXPECT_EQ(executable_error(tmp / "plain"), "Executable path is not executable");
    EXPECT_EQ(executable_error(tmp / "dangling"), "Executable path does not exist");
}

struct Installed {
    test_support::Store store;
    stdfs::path version_dir;
    stdfs::path link;
    Installed(AgentProvider p, const std::string& version, const std::vector<std::string>& companions) {
        version_dir = runtime_root(store.app_data) / std::string(identifier(p)) / version;
        auto program = version_dir / std::string(info(p).executable);
        write_native(program, version);
        Companions list;
        for (const auto& name : companions) {
            write_native(version_dir / name, name + version);
            list.emplace_back(name, version_dir / name);
        }
        write_metadata(store.app_data, p, version, program, std::nullopt, list);
        link = link_agent_runtime(store.app_data, p, program, list);
    }
};

TEST(AgentStoreVerify, RecordedCopiesPassAndChangesAreFound) {
    Installed codex(AgentProvider::Codex, "0.5.1", {"rg-helper", "sandbox"});
    EXPECT_EQ(codex.link, codex.store.app_data / "bin" / "codex");
    EXPECT_EQ(managed_version_for_path(codex.link), "0.5.1");
    EXPECT_EQ(error_of([&] { verify_metadata(codex.store.app_data, AgentProvider::Codex, codex.link); }), "<no error>");
    EXPECT_TRUE(managed_agent_link_is_valid(codex.store.app_data, AgentProvider::Codex, codex.link));

    // Same length, new content and a new modification time: the digest is compared.
    auto program = codex.version_dir / "codex";
    write_native(program, "0.5.2");
    struct utimbuf old{1000, 1000};
    ::utime(program.c_str(), &old);
    auto error = error_of([&] { verify_metadata(codex.store.app_data, AgentProvider::Codex, codex.link); });
    EXPECT_TRUE(error.starts_with("sha256 mismatch: expected ")) << error;
    EXPECT_FALSE(managed_agent_link_is_valid(codex.store.app_data, AgentProvider::Codex, codex.link));

    write_native(program, "0.5.1-longer");
    EXPECT_EQ(error_of([&] { verify_metadata(codex.store.app_data, AgentProvider::Codex, codex.link); }),
              "size mismatch: expected 1048581, got 1048588");
}

TEST(AgentStoreVerify, MetadataRulesPerProvider) {
    Installed claude(AgentProvider::Claude, "bundled", {});
    stdfs::remove(metadata_path(claude.store.app_data, AgentProvider::Claude, "bundled"));
    EXPECT_EQ(error_of([&] { verify_metadata(claude.store.app_data, AgentProvider::Claude, claude.link); }), "<no error>");

    Installed open(AgentProvider::OpenCode, "1.16.2", {});
    EXPECT_EQ(error_of([&] { verify_metadata(open.store.app_data, AgentProvider::OpenCode, open.link); }), "<no error>");
    stdfs::remove(metadata_path(open.store.app_data, AgentProvider::OpenCode, "1.16.2"));
    EXPECT_EQ(error_of([&] { verify_metadata(open.store.app_data, AgentProvider::OpenCode, open.link); }),
              "managed acp runtime metadata is missing");

    Installed codex(AgentProvider::Codex, "1", {});
    EXPECT_EQ(error_of([&] { verify_metadata(codex.store.app_data, AgentProvider::Codex, codex.link); }),
              "managed Codex runtime has no recorded companion executables");
}

TEST(AgentStoreLinks, RelinkingDropsCompanionsTheNewVersionLacks) {
    Installed codex(AgentProvider::Codex, "1", {"a", "b"});
    auto bin = codex.store.app_data / "bin";
    ASSERT_TRUE(stdfs::is_symlink(bin / "b"));
    auto v2 = runtime_root(codex.store.app_data) / "codex" / "2";
    write_native(v2 / "codex", "2");
    write_native(v2 / "a", "a2");
    write_metadata(codex.store.app_data, AgentProvider::Codex, "2", v2 / "codex", std::nullopt, {{"a", v2 / "a"}});
    link_agent_runtime(codex.store.app_data, AgentProvider::Codex, v2 / "codex", {{"a", v2 / "a"}});
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(bin / "b")));
    EXPECT_EQ(stdfs::read_symlink(bin / "a"), v2 / "a");
    EXPECT_EQ(managed_version_for_path(bin / "codex"), "2");
    EXPECT_TRUE(managed_agent_link_is_valid(codex.store.app_data, AgentProvider::Codex, bin / "codex"));

    // A companion link that points into another version is refused.
    link_binary(codex.version_dir / "a", bin / "a");
    EXPECT_EQ(error_of([&] { verify_metadata(codex.store.app_data, AgentProvider::Codex, bin / "codex"); }),
              "Runtime companion link " + (bin / "a").string() + " points at the wrong version");
}

TEST(AgentStoreCopy, ReplacesWithModeAndLeavesNoTemporaryFile) {
    testsupport::TempDir tmp;
    write_file(tmp / "src", "new", stdfs::perms(0600));
    write_file(tmp / "out" / "dest", "old", stdfs::perms(0600));
    copy_executable(tmp / "src", tmp / "out" / "dest");
    copy_executable(tmp / "src", tmp / "out" / "dest");
    std::ifstream in(tmp / "out" / "dest");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "new");
    EXPECT_EQ(stdfs::status(tmp / "out" / "dest").permissions(), stdfs::perms(0755));
    EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp / "out"), stdfs::directory_iterator()), 1);
}

}  // namespace
}  // namespace klavora::agent_binaries
