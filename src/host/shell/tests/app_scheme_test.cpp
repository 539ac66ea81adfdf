#include "src/host/shell/app_scheme.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::shell {
namespace {

TEST(ShellAppScheme, PathsStayInsideTheUiFolder) {
    testsupport::TempDir dir;
    auto root = dir.path() / "ui";
    std::filesystem::create_directories(root / "assets");
    std::ofstream(root / "index.html") << "<html></html>";
    std::ofstream(dir.path() / "secret.txt") << "secret";
    std::filesystem::create_symlink(dir.path() / "secret.txt", root / "link.txt");

    EXPECT_EQ(resolve_app_path(root, "/"), root / "index.html");
    EXPECT_EQ(resolve_app_path(root, ""), root / "index.html");
    EXPECT_EQ(resolve_app_path(root, "/assets/"), root / "assets" / "index.html");
    EXPECT_EQ(resolve_app_path(root, "/assets/app%20x.js?v=1#top"), root / "assets" / "app x.js");
    for (const char* bad : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt", "/link.txt",
                            "/a%00b", "/a%zz", "/..\\secret.txt", "/a%2"}) {
        EXPECT_FALSE(resolve_app_path(root, bad)) << bad;
    }
}

TEST(ShellAppScheme, TypesAndOrigins) {
    EXPECT_EQ(mime_type_for("a/index.HTML"), "text/html");
    EXPECT_EQ(mime_type_for("x.mjs"), "text/javascript");
    EXPECT_EQ(mime_type_for("x.bin"), "application/octet-stream");
    EXPECT_TRUE(is_app_origin("klavora://app/index.html"));
    for (const char* uri : {"klavora:/app", "klavorax://app/", "https://klavora://", "file:///ui/index.html", "", "klavora://"}) {
        EXPECT_FALSE(is_app_origin(uri)) << uri;
    }
}

}  // namespace
}  // namespace klavora::shell
