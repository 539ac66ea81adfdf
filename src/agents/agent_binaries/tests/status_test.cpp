#include "src/agents/agent_binaries/status.h"

#include "src/agents/agent_binaries/manifest.h"
#include "src/agents/agent_binaries/store.h"
#include "src/agents/agent_binaries/tests/fixtures.h"
#include "testsupport/env_guard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::agent_binaries {
namespace {

using namespace test_support;
using nlohmann::json;

constexpr const char* kDigest = "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

json artifact(const std::string& url_key = "url") {
    return {{url_key, " https://x/{{agent}} "}, {"sha256", kDigest}, {"size", 10}};
}

TEST(AgentManifest, EntriesAndTheirRules) {
    auto entry = parse_manifest_entry({{"acp", artifact()}}, AgentProvider::OpenCode);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->artifact.name, "opencode");
    EXPECT_EQ(entry->artifact.url, "https://x/{{agent}}");
    EXPECT_EQ(entry->version, "remote");

    // "agents" without the provider: the top-level member is used.
    json both = {{"agents", {{"claude", artifact()}}}, {"acp", artifact()}};
    EXPECT_TRUE(parse_manifest_entry(both, AgentProvider::OpenCode));

    json linux_entry = artifact();
    linux_entry["version"] = "  ";
    json per_arch = {{"version", "agent-level"}, {"perArch", {{"linux", linux_entry}, {"darwin-arm64", json::object()}}}};
    entry = parse_manifest_entry({{"agents", {{"grok", per_arch}}}}, AgentProvider::Grok);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, "agent-level");
    // Only another platform's entry: the agent entry itself, which has no artifact here.
    json other = {{"perArch", {{"windows", artifact()}}}};
    EXPECT_FALSE(parse_manifest_entry({{"grok", other}}, AgentProvider::Grok));

    struct Case {
        json object;
        bool usable;
        ArtifactCompression compression;
    } cases[] = {
        {{{"zstdUrl", ""}, {"gzipUrl", "g"}, {"sha256", kDigest}, {"size", 1}}, true, ArtifactCompression::Gzip},
        {{{"zstdUrl", ""}, {"zstd_url", "z"}, {"sha256", kDigest}, {"size", 1}}, false, ArtifactCompression::None},
        {{{"url", "u"}, {"sha256", std::string(kDigest).substr(1)}, {"size", 1}}, false, ArtifactCompression::None},
        {{{"url", "u"}, {"sha256", std::string(kDigest, 63) + "g"}, {"size", 1}}, false, ArtifactCompression::None},
        {{{"url", "u"}, {"sha256", kDigest}, {"size", "+12"}}, true, ArtifactCompression::None},
        {{{"url", "u"}, {"sha256", kDigest}, {"size", "1 2"}, {"bytes", 3}}, true, ArtifactCompression::None},
        {{{"url", "u"}, {"sha256", kDigest}, {"size", -1}}, false, ArtifactCompression::None},
        {{{"url", "u"}, {"sha256", kDigest}, {"size", 0}}, false, ArtifactCompression::None},
    };
    for (const auto& c : cases) {
        auto a = parse_remote_artifact(c.object, "x");
        EXPECT_EQ(a.has_value(), c.usable) << c.object;
        if (a && c.usable) {
            EXPECT_EQ(a->compression, c.compression) << c.object;
        }
    }

    // Codex needs companions, each with a safe name other than its own program's.
    EXPECT_FALSE(parse_manifest_entry({{"codex", artifact()}}, AgentProvider::Codex));
    json codex = artifact();
    codex["companions"] = {{"z-helper", artifact()}, {"a-helper", artifact()}};
    entry = parse_manifest_entry({{"codex", codex}}, AgentProvider::Codex);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->companions[0].name, "a-helper");
    for (const char* bad : {".hidden", "a/b", "codex"}) {
        codex["companions"] = {{bad, artifact()}};
        EXPECT_FALSE(parse_manifest_entry({{"codex", codex}}, AgentProvider::Codex)) << bad;
    }
}

TEST(AgentManifest, OverrideUrls) {
    testsupport::EnvGuard env;
    env.set("KLAVORA_AGENT_BINARY_MANIFEST_URL", " https://a/m.json , ,https://b/m.json ");
    EXPECT_EQ(manifest_override_urls(), (std::vector<std::string>{"https://a/m.json", "https://b/m.json"}));
    env.unset("KLAVORA_AGENT_BINARY_MANIFEST_URL");
    EXPECT_TRUE(manifest_override_urls().empty());
}

TEST(AgentStatus, EachSourceOfAProgram) {
    Store store;
    auto sources = store.sources();
    std::vector<std::string> errors;

    // Nothing anywhere.
    auto none = status_for_provider(sources, AgentProvider::Grok, errors);
    EXPECT_EQ(none.status, "failed");
    EXPECT_EQ(none.error, "No bundled binary source found");

    // Only the local manifest knows it.
    std::ofstream(store.tmp / "agent-binary-manifest.json") << json{{"grok", artifact()}}.dump();
    auto listed = status_to_row(status_for_provider(sources, AgentProvider::Grok, errors));
    EXPECT_EQ(listed.state, "pending");
    EXPECT_EQ(listed.source, "managed");
    EXPECT_EQ(listed.bytes_total, std::nullopt);

    // The application's own copy.
    write_native(store.vendor / "grok");
    auto bundled = status_for_provider(sources, AgentProvider::Grok, errors);
    EXPECT_EQ(bundled.status, "missing");
    EXPECT_EQ(bundled.source, (store.vendor / "grok").string());
    auto row = status_to_row(bundled);
    EXPECT_EQ(row.bytes_total, 1048576u);
    EXPECT_EQ(row.bytes_downloaded, 0u);
    EXPECT_EQ(row.attempt, std::nullopt);

    // An installed copy that changed since it was recorded.
    auto dir = runtime_root(store.app_data) / "grok" / "1.0";
    write_native(dir / "grok");
    write_metadata(store.app_data, AgentProvider::Grok, "1.0", dir / "grok", std::nullopt, {});
    link_agent_runtime(store.app_data, AgentProvider::Grok, dir / "grok", {});
    auto ready = status_for_provider(sources, AgentProvider::Grok, errors);
    EXPECT_EQ(ready.status, "ready");
    EXPECT_EQ(ready.version, "1.0");
    EXPECT_EQ(status_to_row(ready).bytes_downloaded, 1048576u);
    write_native(dir / "grok", "changed");
    auto broken = status_for_provider(sources, AgentProvider::Grok, errors);
    EXPECT_EQ(broken.status, "failed");
    EXPECT_TRUE(broken.error->starts_with("Verification failed: size mismatch")) << *broken.error;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("grok: size mismatch"));
}

TEST(AgentStatus, CustomExecutables) {
    Store store;
    write_file(store.tmp / "plain", "x", stdfs::perms(0644));
    write_file(store.tmp / "oc-new", "#!/bin/sh\necho 'opencode v1.16.2 (build 7)'\n");
    write_file(store.tmp / "oc-old", "#!/bin/sh\necho 'version: 1.15.9'\n");
    write_file(store.tmp / "oc-bad", "#!/bin/sh\necho oops >&2\nexit 3\n");
    store.custom[AgentProvider::Claude] = (store.tmp / "plain").string();
    store.custom[AgentProvider::OpenCode] = (store.tmp / "oc-new").string();
    auto sources = store.sources();
    std::vector<std::string> errors;

    auto claude = status_for_provider(sources, AgentProvider::Claude, errors);
    EXPECT_EQ(claude.status, "failed");
    EXPECT_EQ(claude.error, "Executable path is not executable");
    EXPECT_EQ(claude.source, "custom");
    EXPECT_EQ(claude.custom_path, (store.tmp / "plain").string());
    EXPECT_EQ(status_to_row(claude).state, "failed");

    auto open = status_for_provider(sources, AgentProvider::OpenCode, errors);
    EXPECT_EQ(open.status, "custom_path");
    EXPECT_EQ(open.version, "1.16.2");
    auto row = status_to_row(open);
    EXPECT_EQ(row.state, "ready");
    EXPECT_EQ(row.bytes_downloaded, stdfs::file_size(store.tmp / "oc-new"));

    EXPECT_EQ(error_of([&] { validate_custom_agent_executable(AgentProvider::OpenCode, (store.tmp / "oc-old").string()); }),
              "OpenCode 1.15.9 is unsupported. Klavora requires OpenCode 1.16.2 or newer.");
    EXPECT_EQ(error_of([&] { validate_custom_agent_executable(AgentProvider::OpenCode, (store.tmp / "oc-bad").string()); }),
              "OpenCode --version failed: oops");
    EXPECT_EQ(error_of([] { validate_custom_agent_executable(AgentProvider::OpenCode, "bin/opencode"); }),
              "OpenCode executable path must be absolute");
    EXPECT_TRUE(errors.empty());
}

TEST(AgentStatus, ToolchainAndWholeState) {
    Store store;
    auto sources = store.sources();
    write_file(store.app_data / "bin" / "rg", "x");
    write_file(store.vendor / "bin" / "gh", "x");
    auto tools = toolchain_statuses(sources);
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(tools[0].status, "ready");
    EXPECT_EQ(tools[0].source, "managed");
    EXPECT_EQ(tools[1].status, "missing");
    EXPECT_EQ(tools[1].source, (store.vendor / "bin" / "gh").string());
    EXPECT_EQ(tools[2].status, "not_bundled");
    EXPECT_EQ(tools[3].name, "klavora");
    EXPECT_EQ(tools[3].error, "Not bundled in this build");

    auto state = agent_binary_state(sources);
    EXPECT_EQ(state["binDir"], (store.app_data / "bin").string());
    std::vector<std::string> order;
    for (const auto& b : state["binaries"]) order.push_back(b["agent"]);
    EXPECT_EQ(order, (std::vector<std::string>{"claude", "codex", "grok", "acp"}));
    auto keys = [](const nlohmann::ordered_json& j) {
        std::vector<std::string> out;
        for (const auto& item : j.items()) out.push_back(item.key());
        return out;
    };
    EXPECT_EQ(keys(state), (std::vector<std::string>{"binDir", "binaries", "toolchain", "verificationErrors"}));
    EXPECT_EQ(keys(state["binaries"][0]),
              (std::vector<std::string>{"agent", "provider", "status", "version", "path", "source", "customPath", "error"}));
    auto rows = agent_binary_rows(sources);
    EXPECT_EQ(keys(rows[0]), (std::vector<std::string>{"agent", "kind", "state", "version", "bytesDownloaded", "bytesTotal",
                                                       "error", "nextAttemptUnixMs", "attempt", "path", "source",
                                                       "customPath"}));
    EXPECT_EQ(keys(progress_json(simple_progress(sources, AgentProvider::Claude, "started", std::nullopt, std::nullopt))),
              (std::vector<std::string>{"agent", "kind", "state", "version", "bytesDownloaded", "bytesTotal", "path",
                                        "source", "customPath", "error", "nextAttemptUnixMs", "attempt"}));
}

}  // namespace
}  // namespace klavora::agent_binaries
