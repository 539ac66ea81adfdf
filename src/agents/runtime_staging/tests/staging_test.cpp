#include "src/agents/runtime_staging/staging.h"

#include "src/agents/agent_binaries/store.h"
#include "src/agents/agent_binaries/tests/fixtures.h"
#include "src/agents/sidecar/tests/sidecar_fixture.h"

#include <gtest/gtest.h>

namespace klavora::runtime_staging {
namespace {

using agent_binaries::test_support::Store;
using agent_binaries::test_support::write_file;
using agent_binaries::test_support::write_native;
namespace stdfs = std::filesystem;

std::string read(const stdfs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ToolchainStaging, CopiesOnceAndAgainOnlyWhatChanged) {
    Store store;
    auto resources = store.tmp / "res";
    auto sources = store.sources();
    sources.vendor_dirs = {resources / "sidecar" / "vendor"};
    write_file(resources / "sidecar/vendor/path/rg", "rg-1");
    write_file(resources / "sidecar/vendor/watchexec", "wx-1");
    sidecar::test_support::install_cli(resources / "sidecar/vendor/klavora");
    auto bin = store.app_data / "bin";

    stage_toolchain_from_bundle(sources, resources);
    EXPECT_EQ(read(bin / "rg"), "rg-1");
    EXPECT_FALSE(stdfs::exists(bin / "gh")) << "a tool the bundle lacks is skipped";
    EXPECT_EQ(read(bin / ".toolchain-version"), agent_binaries::package_version());
    EXPECT_EQ(read(bin / ".klavora-cli-sha256"), agent_binaries::sha256_file(bin / "klavora") + "\n");

    auto klavora_time = stdfs::last_write_time(bin / "klavora");
    write_file(bin / "rg", "user's own rg, longer");
    stage_toolchain_from_bundle(sources, resources);
    EXPECT_EQ(read(bin / "rg"), "rg-1") << "a copy of another size is replaced";
    EXPECT_EQ(stdfs::last_write_time(bin / "klavora"), klavora_time) << "a current tool is not copied again";

    stdfs::remove(resources / "sidecar/vendor/klavora");
    stdfs::remove(bin / ".toolchain-version");
    EXPECT_THROW(stage_toolchain_from_bundle(sources, resources), AppError);
    EXPECT_FALSE(stdfs::exists(bin / ".toolchain-version")) << "the marker waits for a complete staging";
}

TEST(RuntimeStartup, StagesTheBundleAndRunsMaintenance) {
    Store store;
    write_native(store.vendor / "claude");
    auto sources = store.sources();
    // An interrupted promotion of an earlier start is undone first.
    auto dir = store.app_data / "agent-binaries/grok/1.0";
    write_file(dir / "grok", "new");
    write_file(dir / ".runtime-promotion-1.rollback.json",
               R"({"schemaVersion":1,"artifacts":[{"stagedName":"grok.staged","targetName":"grok","backupName":null}]})");
    Maintenance maintenance;
    bool asked = false;
    StartupLinks links;
    links.codex_auth_configured = [&asked] { return asked = true, false; };
    stage_runtime_from_resources(sources, store.tmp / "res", links, maintenance);
    maintenance.join();
    EXPECT_TRUE(stdfs::is_symlink(store.app_data / "bin/claude"));
    EXPECT_FALSE(stdfs::exists(dir / "grok"));
    EXPECT_TRUE(asked) << "without a managed Codex the delegation asks whether Codex is signed in";
    EXPECT_TRUE(stdfs::exists(store.app_data / "agent-binaries/.runtime-history.json")) << "pruning started the history";
}

}  // namespace
}  // namespace klavora::runtime_staging
