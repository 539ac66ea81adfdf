#include "src/ui_commands/fs_commands/download.h"

#include "src/base/error/error.h"
#include "src/ui_commands/fs_commands/tests/http_server.h"
#include "testsupport/temp_dir.h"

#include "src/ui_commands/fs_commands/tests/helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace klavora::fs_commands {
namespace {

using test_support::error_of;
using test_support::slurp;

namespace stdfs = std::filesystem;

// The file name with its 16-digit link hash replaced by "#".
std::string shape(const std::string& name) { return std::regex_replace(name, std::regex("[0-9a-f]{16}"), "#"); }

TEST(MediaDownloadNames, FromTheLinkOrTheMediaType) {
    struct Case {
        std::string url;
        std::optional<std::string> type;
        std::string name;
    } cases[] = {
        {"https://a.klavora.app/x/Photo.JPG?v=1#f", std::nullopt, "Photo-#.JPG"},
        {"https://a.klavora.app/x/", std::string("image/jpeg; name=photo"), "download-#.jpg"},
        {"https://a.klavora.app/clip.php", std::string("video/mp4"), "clip.php-#.mp4"},
        {"https://a.klavora.app/clip.php", std::nullopt, "clip.php-#.bin"},
        {"https://a.klavora.app/.png", std::nullopt, "media-#.png"},
        {"https://a.klavora.app/...", std::nullopt, "media-#.bin"},
        {"https://a.klavora.app/a%2Fb\x01.webp", std::nullopt, "a%2Fb_-#.webp"},
        {"https://a.klavora.app/song", std::string(" AUDIO/X-M4A "), "song-#.m4a"},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(media_file_name(c.url, c.type)), c.name) << c.url;
    EXPECT_NE(media_file_name("https://a.klavora.app/a.png", std::nullopt),
              media_file_name("https://a.klavora.app/a.png?x", std::nullopt));
}

TEST(MediaDownloadChecks, RefusedBeforeAnyRequest) {
    EXPECT_TRUE(trusted_media_host("klavora.app", "klavora.app"));
    EXPECT_TRUE(trusted_media_host("cdn.eu.klavora.app", "klavora.app"));
    EXPECT_FALSE(trusted_media_host("evilklavora.app", "klavora.app"));
    EXPECT_FALSE(trusted_media_host("", "klavora.app"));
    EXPECT_EQ(error_of([] { download_media_blocking("HTTPS://klavora.app/a.png", "/w", std::nullopt); }),
              "download_media: not http(s): HTTPS://klavora.app/a.png");
    EXPECT_EQ(error_of([] { download_media_blocking("ftp://klavora.app/a.png", "/w", std::nullopt); }),
              "download_media: not http(s): ftp://klavora.app/a.png");
    EXPECT_EQ(error_of([] { download_media_blocking("https://KLAVORA.app.evil.com/a.png", "/w", std::nullopt); }),
              "download_media: untrusted host: klavora.app.evil.com");
    EXPECT_EQ(error_of([] { download_media_blocking("https://CDN.Klavora.App/x.png", "  ", std::nullopt); }),
              "download_media: empty workspace cwd");
}

struct Served : ::testing::Test {
    testsupport::TempDir workspace;
    std::string big = std::string(500, 'b');
    test_support::HttpServer server{{
        {"/m/Photo.JPG", test_support::ok("jpeg-bytes")},
        {"/empty", test_support::ok("")},
        {"/announced", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + std::string(1000, 'a')},
        {"/stream", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(500, 'b')},
        {"/hop", test_support::redirect("/m/Photo.JPG")},
        {"/out", test_support::redirect("http://127.0.0.1/m/Photo.JPG")},
        {"/loop", test_support::redirect("/loop")},
    }};
    DownloadOptions options{"localhost", 100};

    std::string base() const { return "http://localhost:" + std::to_string(server.port()); }
    std::string get(const std::string& path, std::optional<std::string> type = std::nullopt) {
        return download_media_blocking(base() + path, "  " + workspace.path().string() + " ", type, options);
    }
    std::vector<std::string> media_files() {
        std::vector<std::string> names;
        if (stdfs::exists(workspace / "media"))
            for (const auto& e : stdfs::directory_iterator(workspace / "media")) names.push_back(shape(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Served, DownloadsOnceAndReusesTheFile) {
    auto path = get("/m/Photo.JPG");
    EXPECT_EQ(stdfs::path(path).parent_path(), workspace / "media");
    EXPECT_EQ(shape(stdfs::path(path).filename()), "Photo-#.JPG");
    EXPECT_EQ(slurp(path), "jpeg-bytes");
    EXPECT_EQ(get("/m/Photo.JPG"), path);
    EXPECT_EQ(server.requests("/m/Photo.JPG"), 1);

    // An empty file does not count as a copy: it is fetched again.
    auto empty = get("/empty", std::string("image/png"));
    EXPECT_EQ(stdfs::file_size(empty), 0u);
    get("/empty", std::string("image/png"));
    EXPECT_EQ(server.requests("/empty"), 2);
    EXPECT_EQ(media_files(), (std::vector<std::string>{"Photo-#.JPG", "empty-#.png"}));
}

TEST_F(Served, FollowsTrustedRedirectsOnly) {
    EXPECT_EQ(slurp(get("/hop")), "jpeg-bytes");
    EXPECT_EQ(server.requests("/m/Photo.JPG"), 1);
    EXPECT_EQ(error_of([&] { get("/out"); }), "download_media: GET " + base() + "/out: HTTP 302 Found");
    EXPECT_EQ(error_of([&] { get("/loop"); }), "download_media: GET " + base() + "/loop: HTTP 302 Found");
    EXPECT_EQ(server.requests("/loop"), 10);
    EXPECT_EQ(error_of([&] { get("/missing"); }), "download_media: GET " + base() + "/missing: HTTP 404 Not Found");
}

TEST_F(Served, SizeCapLeavesNothingBehind) {
    EXPECT_EQ(error_of([&] { get("/announced"); }), "download_media: media too large");
    EXPECT_EQ(error_of([&] { get("/stream"); }), "download_media: media too large");
    EXPECT_TRUE(media_files().empty());
    options.max_bytes = 500;
    EXPECT_EQ(slurp(get("/stream")), big);
}

TEST(MediaDownloadTransport, ConnectionFailureNamesTheLink) {
    testsupport::TempDir workspace;
    int port;
    {
        test_support::HttpServer closed({});
        port = closed.port();
    }
    auto url = "http://localhost:" + std::to_string(port) + "/a.png";
    auto error = error_of([&] { download_media_blocking(url, workspace.path().string(), std::nullopt, {"localhost"}); });
    EXPECT_TRUE(error.starts_with("download_media: GET " + url + ": ")) << error;
}

}  // namespace
}  // namespace klavora::fs_commands
