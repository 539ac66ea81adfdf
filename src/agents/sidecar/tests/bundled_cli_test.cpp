#include "src/agents/sidecar/bundled_cli.h"

#include "src/base/error/error.h"
#include "src/agents/sidecar/tests/sidecar_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klavora::sidecar {
namespace {

using namespace klavora::sidecar::test_support;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string resolve_error(const stdfs::path& resources, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    try {
        resolve_authoritative_klavora_cli(resources, timeout);
    } catch (const AppError& e) {
        return e.text();
    }
    return "";
}

void write_manifest(const stdfs::path& folder, const json& manifest) {
    std::ofstream(folder / "klavora-cli-manifest.json") << manifest.dump();
}

json manifest_of(const stdfs::path& folder) {
    std::ifstream in(folder / "klavora-cli-manifest.json");
    return json::parse(in);
}

TEST(SidecarBundledCli, AcceptsTheVerifiedToolAndReportsItsVersion) {
    testsupport::TempDir dir;
    auto tool = dir / "res" / "sidecar" / "vendor" / "bin" / "klavora";
    install_cli(tool, "1.4.0");
    testsupport::EnvGuard env;
    env.set("KLAVORA_STANDIN_VERSION", "v1.4.0");
    auto cli = resolve_authoritative_klavora_cli(dir / "res");
    EXPECT_EQ(cli.path, stdfs::canonical(tool).string());
    EXPECT_EQ(cli.version, "1.4.0");
}

TEST(SidecarBundledCli, RefusesAToolThatDoesNotMatchItsManifest) {
    struct Case {
        const char* name;
        std::function<void(const stdfs::path& tool, testsupport::EnvGuard& env)> change;
        std::function<std::string(const stdfs::path& tool)> expected;
    };
    const std::vector<Case> cases{
        {"missing tool", [](const stdfs::path& tool, auto&) { stdfs::remove(tool); },
         [](auto&) { return std::string("The app bundle is missing its Klavora CLI. Reinstall Klavora."); }},
        {"not executable", [](const stdfs::path& tool, auto&) { stdfs::permissions(tool, stdfs::perms::owner_read | stdfs::perms::owner_write); },
         [](const stdfs::path& tool) { return "The bundled Klavora CLI is invalid (" + tool.string() + "): Executable path is not executable"; }},
        {"a script", [](const stdfs::path& tool, auto&) {
             std::ofstream(tool) << "#!/bin/sh\necho klavora 1.0.0\n";
             stdfs::permissions(tool, stdfs::perms::owner_all);
         },
         [](const stdfs::path& tool) {
             return "The bundled Klavora CLI is invalid (" + tool.string() + "): file is only 29 bytes; expected a native agent binary";
         }},
        {"size", [](const stdfs::path& tool, auto&) { std::ofstream(tool, std::ios::app) << "x"; },
         [](const stdfs::path& tool) {
             auto size = stdfs::file_size(tool);
             return fmt::format("Bundled Klavora CLI size mismatch: manifest={}, binary={}", size - 1, size);
         }},
        {"digest", [](const stdfs::path& tool, auto&) {
             auto m = manifest_of(tool.parent_path());
             m["sha256"] = std::string(64, 'A');
             write_manifest(tool.parent_path(), m);
         },
         [](const stdfs::path& tool) {
             return "Bundled Klavora CLI SHA-256 mismatch: expected " + std::string(64, 'A') + ", got " + sha256_file(tool);
         }},
        {"reported version", [](const stdfs::path&, testsupport::EnvGuard& env) { env.set("KLAVORA_STANDIN_VERSION", "2.0.0"); },
         [](auto&) { return std::string("Bundled Klavora CLI version mismatch: manifest=1.0.0, binary=2.0.0"); }},
        {"no version", [](const stdfs::path&, testsupport::EnvGuard& env) { env.set("KLAVORA_STANDIN_VERSION_SILENT", "1"); },
         [](auto&) { return std::string("Bundled Klavora CLI --version returned no version"); }},
        {"failing", [](const stdfs::path&, testsupport::EnvGuard& env) { env.set("KLAVORA_STANDIN_VERSION_EXIT", "2"); },
         [](auto&) { return std::string("Bundled Klavora CLI --version failed: "); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        testsupport::EnvGuard env;
        auto tool = dir / "res" / "sidecar" / "vendor" / "klavora";
        install_cli(tool);
        c.change(tool, env);
        EXPECT_EQ(resolve_error(dir / "res"), c.expected(tool));
    }
}

TEST(SidecarBundledCli, GivesUpOnAToolThatHangs) {
    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    install_cli(dir / "res" / "sidecar" / "vendor" / "klavora");
    env.set("KLAVORA_STANDIN_VERSION_HANG", "1");
    EXPECT_THAT(resolve_error(dir / "res", std::chrono::milliseconds(300)), StartsWith("Run bundled Klavora CLI --version: "));
}

TEST(SidecarBundledCli, RefusesAnInstallFolderWithUnsafeCharacters) {
    for (const std::string folder : {"Apps<x>", "tab\there", "back`tick", "c1\xC2\x85here"}) {
        testsupport::TempDir dir;
        auto resources = dir / folder / "res";
        install_cli(resources / "sidecar" / "vendor" / "klavora");
        EXPECT_EQ(resolve_error(resources), "The bundled Klavora CLI path contains instruction-unsafe characters") << folder;
    }
    EXPECT_FALSE(has_instruction_unsafe_character("/opt/Klavora ZEM/res/\xC3\xA9"));
}

TEST(SidecarBundledCli, ValidatesTheManifest) {
    testsupport::TempDir dir;
    auto tool = dir / "vendor" / "path" / "klavora";
    install_cli(tool);
    auto good = manifest_of(tool.parent_path());
    // Only in the parent of the tool's folder: still found.
    stdfs::rename(tool.parent_path() / "klavora-cli-manifest.json", dir / "vendor" / "klavora-cli-manifest.json");
    EXPECT_EQ(read_bundled_klavora_cli_manifest(tool).version, "1.0.0");

    auto upper = good;
    std::string digest = good["sha256"];
    std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
    upper["sha256"] = digest;
    write_manifest(tool.parent_path(), upper);
    EXPECT_EQ(read_bundled_klavora_cli_manifest(tool).sha256, digest);

    const auto fields_error = "Invalid bundled Klavora CLI manifest fields: " + (tool.parent_path() / "klavora-cli-manifest.json").string();
    for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{{"schemaVersion", 2},
                                                                             {"name", "klavora-cli"},
                                                                             {"version", " \t"},
                                                                             {"size", 0},
                                                                             {"sha256", std::string(63, 'a')},
                                                                             {"sha256", std::string(64, 'g')}}) {
        auto bad = good;
        bad[key] = value;
        write_manifest(tool.parent_path(), bad);
        try {
            read_bundled_klavora_cli_manifest(tool);
            ADD_FAILURE() << key;
        } catch (const AppError& e) {
            EXPECT_EQ(e.text(), fields_error) << key;
        }
    }
    for (const std::string text : {R"({"schemaVersion":1,"schemaVersion":1})", R"({"name":"klavora"})", "[1]",
                                   R"({"schemaVersion":"1","name":"klavora","version":"1","size":1,"sha256":""})"}) {
        std::ofstream(tool.parent_path() / "klavora-cli-manifest.json") << text;
        try {
            read_bundled_klavora_cli_manifest(tool);
            ADD_FAILURE() << text;
        } catch (const AppError& e) {
            EXPECT_THAT(e.text(), StartsWith("Invalid bundled Klavora CLI manifest " +
                                             (tool.parent_path() / "klavora-cli-manifest.json").string() + ": "));
        }
    }
    stdfs::remove(tool.parent_path() / "klavora-cli-manifest.json");
    stdfs::remove(dir / "vendor" / "klavora-cli-manifest.json");
    try {
        read_bundled_klavora_cli_manifest(tool);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.text(), "The bundled Klavora CLI manifest is missing beside " + tool.string());
    }
}

TEST(SidecarBundledCli, ParsesReportedVersions) {
    EXPECT_EQ(parse_reported_cli_version("klavora version v1.4.0\n"), "1.4.0");
    EXPECT_EQ(parse_reported_cli_version("vv2"), "2");
    EXPECT_EQ(parse_reported_cli_version("  \n"), std::nullopt);
    EXPECT_EQ(parse_reported_cli_version("klavora v"), std::nullopt);
}

TEST(SidecarBundledCli, RecognisesNativePrograms) {
    testsupport::TempDir dir;
    auto write = [&](const std::string& name, const std::string& head, std::size_t size) {
        auto path = dir / name;
        std::ofstream out(path, std::ios::binary);
        out << head << std::string(size - head.size(), '\0');
        return path;
    };
    EXPECT_EQ(native_executable_error(write("elf", "\x7F" "ELF", 1 << 20)), std::nullopt);
    EXPECT_EQ(native_executable_error(write("macho", "\xCF\xFA\xED\xFE", 1 << 20)), std::nullopt);
    EXPECT_EQ(native_executable_error(write("pe", "MZ\x90", 1 << 20)), std::nullopt);
    EXPECT_EQ(native_executable_error(write("text", "hello", 2 << 20)), "file is not a Mach-O, ELF, or PE executable");
    EXPECT_EQ(native_executable_error(write("small", "\x7F" "ELF", 100)), "file is only 100 bytes; expected a native agent binary");
    EXPECT_EQ(native_executable_error(dir / "missing"), std::nullopt);
    EXPECT_EQ(executable_error(dir / "missing"), "Executable path does not exist");
    EXPECT_EQ(executable_error(dir.path()), "Executable path is not a file");
}

}  // namespace
}  // namespace klavora::sidecar
