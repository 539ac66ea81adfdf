#include "src/agents/agent_binaries/download.h"
#include "src/agents/agent_binaries/store.h"
#include "src/agents/agent_binaries/tests/fixtures.h"

#include "platform/process/process.h"
#include "testsupport/env_guard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>
#include <zstd.h>

#include <unistd.h>

namespace klavora::agent_binaries {
namespace {

using namespace test_support;
using nlohmann::json;

std::string read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string native_bytes(const std::string& tag) {
    std::string bytes = "\x7f" "ELF" + tag;
    bytes.resize(1048576 + tag.size(), 'z');
    return bytes;
}

std::string zstd_of(const std::string& bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3));
    return out;
}

std::string gzip_of(const std::string& bytes) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string sha256_of(const std::string& bytes, const stdfs::path& scratch) {
    write_file(scratch, bytes);
    return sha256_file(scratch);
}

// A local HTTPS server with a certificate made for this test, serving `root`.
class TestServer {
public:
    TestServer() {
        stdfs::create_directories(root());
        platform::process::SpawnOptions cert;
        cert.argv = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                     "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (tmp_ / "key.pem").string(), "-out",
                     (tmp_ / "cert.pem").string()};
        cert.stdout_mode = cert.stderr_mode = platform::process::Stdio::Pipe;
        auto made = platform::process::run(cert, std::chrono::seconds(60));
        EXPECT_TRUE(made.status.success()) << made.err;
        platform::process::SpawnOptions server;
        server.argv = {"/usr/bin/python3", std::string(KLAVORA_SOURCE_DIR) + "/src/agents/agent_binaries/tests/https_server.py",
                       root().string(), (tmp_ / "cert.pem").string(), (tmp_ / "key.pem").string()};
        server.stdin_mode = server.stdout_mode = platform::process::Stdio::Pipe;
        child_ = platform::process::spawn(server);
        std::string line;
        char c;
        while (::read(child_.stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
        port_ = line;
    }
    ~TestServer() {
        child_.close_stdin();
        if (!child_.wait_for(std::chrono::seconds(5))) {
            child_.signal(SIGKILL);
            child_.wait();
        }
    }
    stdfs::path root() const { return tmp_ / "www"; }
    stdfs::path ca() const { return tmp_ / "cert.pem"; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + port_ + path; }
    // `path` as in a URL ("/name"), always inside the served folder.
    void put(const std::string& path, const std::string& bytes) {
        write_file(root() / stdfs::path(path).relative_path(), bytes, stdfs::perms(0644));
    }
    void behave(const json& doc) { std::ofstream(root() / "behaviour.json") << doc.dump(); }
    std::vector<std::string> requests() const {
        std::ifstream in(root() / "requests.log");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    testsupport::TempDir tmp_;
    platform::process::Child child_;
    std::string port_;
};

struct Download {
    Store store;
    TestServer server;
    testsupport::EnvGuard env;
    std::vector<json> rows;
    std::vector<std::chrono::milliseconds> pauses;
    ProgressSink progress = [this](const nlohmann::ordered_json& row) { rows.push_back(json::parse(row.dump())); };
    Sleep sleep = [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };

    Sources sources() {
        auto s = store.sources();
        s.http_ca_file = server.ca();
        return s;
    }
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r["state"].get<std::string>() + "/" + r["attempt"].dump());
        return out;
    }
};

TEST(AgentDownload, InstallsCodexFromTheManifestWithCompressedArtifacts) {
    Download d;
    auto main = native_bytes("codex-2"), helper = native_bytes("helper-2");
    d.server.put("/codex.zst", zstd_of(main));
    d.server.put("/helper.gz", gzip_of(helper));
    json manifest = {{"agents",
                      {{"codex",
                        {{"version", "2.0.0"},
                         {"zstdUrl", d.server.url("/{{agent}}.zst")},
                         {"sha256", sha256_of(main, d.store.tmp / "s1")},
                         {"size", main.size()},
                         {"companions",
                          {{"codex-helper",
                            {{"gzipUrl", d.server.url("/helper.gz")}, {"sha256", sha256_of(helper, d.store.tmp / "s2")},
                             {"size", std::to_string(helper.size())}}}}}}}}}};
    d.server.put("/manifest.json", manifest.dump());
    d.env.set("KLAVORA_AGENT_BINARY_MANIFEST_URL", " , " + d.server.url("/manifest.json"));

    auto rows = request_agent_binary_download(d.sources(), "codex", d.progress, d.sleep);
    auto link = d.store.app_data / "bin" / "codex";
    EXPECT_EQ(stdfs::read_symlink(link), d.store.app_data / "agent-binaries/codex/2.0.0/codex");
    EXPECT_EQ(read(link), main);
    EXPECT_EQ(read(d.store.app_data / "bin/codex-helper"), helper);
    EXPECT_EQ(rows[1]["state"], "ready");
    EXPECT_EQ(rows[1]["version"], "2.0.0");
    EXPECT_EQ(d.rows.front()["state"], "started");
    EXPECT_EQ(d.rows.back()["state"], "ready");
    EXPECT_EQ(d.rows[1]["kind"], "current");
    EXPECT_TRUE(d.rows[1]["bytesTotal"].is_null()) << "a compressed transfer without a length header has no total";
    EXPECT_FALSE(stdfs::exists(d.store.app_data / "agent-binaries/.downloads/codex-2.0.0-codex.download"));
    EXPECT_TRUE(d.pauses.empty());

    // The same version again: every file is already verified, nothing is downloaded.
    auto before = d.server.requests().size();
    request_agent_binary_download(d.sources(), "codex", d.progress, d.sleep);
    EXPECT_EQ(d.server.requests().size(), before + 1) << "only the manifest is asked for";
}

TEST(AgentDownload, ResumesAPartialDownloadAndRetriesFailures) {
    Download d;
    auto main = native_bytes("claude-3");
    d.server.put("/claude", main);
    auto entry = [&](const std::string& version) {
        return RemoteBinaryEntry{{"claude", d.server.url("/claude"), sha256_of(main, d.store.tmp / "s"), main.size(),
                                  ArtifactCompression::None},
                                 version,
                                 {}};
    };
    auto partial = [&](const std::string& version) {
        write_file(d.store.app_data / ("agent-binaries/.downloads/claude-" + version + "-claude.download"), main.substr(0, 1000),
                   stdfs::perms(0644));
    };
    partial("3.0");
    download_remote_agent(d.sources(), AgentProvider::Claude, entry("3.0"), true, d.progress, d.sleep);
    EXPECT_EQ(read(d.store.app_data / "bin/claude"), main);
    EXPECT_EQ(d.server.requests(), (std::vector<std::string>{"/claude bytes=1000-"}));
    EXPECT_EQ(d.rows[0]["bytesDownloaded"], 1000);
    EXPECT_EQ(d.rows[0]["bytesTotal"], main.size());

    // A server that answers a resume with anything but 206 is asked again from zero.
    d.rows.clear();
    partial("3.1");
    d.server.behave({{"/claude", {{"statuses", {500}}}}});
    download_remote_agent(d.sources(), AgentProvider::Claude, entry("3.1"), true, d.progress, d.sleep);
    auto requests = d.server.requests();
    EXPECT_EQ(requests.back(), "/claude ");
    EXPECT_EQ(d.rows[1]["state"], "retrying");
    EXPECT_EQ(d.rows[1]["error"], "server did not honor resume range; retrying from zero");
    EXPECT_EQ(d.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1000)}));
}

TEST(AgentDownload, AMismatchedArtifactIsRefusedAndNothingIsReplaced) {
    Download d;
    write_native(d.store.vendor / "grok", "bundled");
    auto sources = d.sources();
    stage_agent_from_bundle(sources, AgentProvider::Grok);
    auto main = native_bytes("grok-9");
    d.server.put("/grok", main);
    auto entry = RemoteBinaryEntry{{"grok", d.server.url("/grok"), std::string(64, 'a'), main.size(), ArtifactCompression::None}, "9", {}};
    EXPECT_EQ(error_of([&] { download_remote_agent(sources, AgentProvider::Grok, entry, true, d.progress, d.sleep); }),
              "grok: grok sha256 mismatch: expected " + std::string(64, 'a') + ", got " + sha256_of(main, d.store.tmp / "s"));
    // Each attempt: the opening row, the first piece, the end of the body.
    EXPECT_EQ(d.states(), (std::vector<std::string>{"downloading/1", "downloading/1", "downloading/1", "retrying/2",
                                                    "downloading/2", "downloading/2", "downloading/2", "retrying/3",
                                                    "downloading/3", "downloading/3", "downloading/3", "failed/3"}));
    EXPECT_EQ(stdfs::read_symlink(d.store.app_data / "bin/grok").parent_path().filename(), "bundled");
    EXPECT_FALSE(stdfs::exists(d.store.app_data / "agent-binaries/grok/9/grok"));

    d.server.behave({{"/grok", {{"reject_range", true}}}});
    write_file(d.store.app_data / "agent-binaries/.downloads/grok-9-grok.download", "partial", stdfs::perms(0644));
    d.rows.clear();
    EXPECT_THROW(download_remote_agent(sources, AgentProvider::Grok, entry, true, d.progress, d.sleep), AppError);
    EXPECT_EQ(d.rows[1]["error"], "server rejected resume range; retrying from zero");
    EXPECT_EQ(d.server.requests().back(), "/grok ") << "the next attempt starts from zero";
}

TEST(AgentDownload, ManifestLocationsAndEntries) {
    Download d;
    d.server.put("/m.json", R"({"agents":{"acp":{"perArch":"x","version":"1.2","url":"https://h/{{agent}}/{{target}}/{{version}}",
        "sha256":")" + std::string(64, 'B') + R"(","size":"+5"}}})");
    d.env.set("KLAVORA_AGENT_BINARY_MANIFEST_URL", d.server.url("/missing.json") + "," + d.server.url("/m.json"));
    auto entry = fetch_remote_manifest_entry(d.sources(), AgentProvider::OpenCode);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, "1.2");
    EXPECT_EQ(entry->artifact.size, 5u);
    EXPECT_EQ(expand_url_template(entry->artifact.url, AgentProvider::OpenCode, std::nullopt).find("https://h/acp/"), 0u);
    EXPECT_TRUE(expand_url_template("x/{{version}}", AgentProvider::OpenCode, std::nullopt) == "x/");

    d.server.behave({{"/m.json", {{"statuses", {503}}}}});
    d.env.set("KLAVORA_AGENT_BINARY_MANIFEST_URL", d.server.url("/missing.json") + "," + d.server.url("/m.json"));
    EXPECT_EQ(error_of([&] { fetch_remote_manifest_entry(d.sources(), AgentProvider::OpenCode); }),
              d.server.url("/m.json") + ": HTTP 503 Service Unavailable");
    d.env.unset("KLAVORA_AGENT_BINARY_MANIFEST_URL");
    EXPECT_EQ(fetch_remote_manifest_entry(d.sources(), AgentProvider::OpenCode), std::nullopt) << "no location, no error";
}

}  // namespace
}  // namespace klavora::agent_binaries
