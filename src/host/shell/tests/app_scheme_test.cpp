#include "src/host/shell/app_scheme.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace klavora::shell {
namespace {

TEST(ShellAppScheme, RequestPathsNameEmbeddedKeys) {
    EXPECT_EQ(asset_key_for(""), "/index.html");
    EXPECT_EQ(asset_key_for("/"), "/index.html");
    EXPECT_EQ(asset_key_for("/recorder.html?view=library#x"), "/recorder.html");
    EXPECT_EQ(asset_key_for("relative.js"), "");
}

TEST(ShellAppScheme, DocumentsCarryTheirPolicyAndUnknownPathsAreNotFound) {
    auto index = serve_app_request("/");
    ASSERT_EQ(index.status, 200);
    EXPECT_EQ(index.content_type, "text/html");
    EXPECT_TRUE(index.body.starts_with("<!doctype html>"));
    auto policy = std::find_if(index.headers.begin(), index.headers.end(), [](const auto& h) { return h.first == "Content-Security-Policy"; });
    ASSERT_NE(policy, index.headers.end());
    EXPECT_NE(policy->second.find("script-src 'self' 'sha256-"), std::string::npos);
    EXPECT_NE(policy->second.find("object-src 'none'"), std::string::npos);
    for (const char* missing : {"/INDEX.html", "/../index.html", "/assets/", "/nothing.js", "/index.html/"}) {
        EXPECT_EQ(serve_app_request(missing).status, 404) << missing;
    }
}

TEST(ShellAppScheme, TypesOriginsAndExternalAddresses) {
    EXPECT_EQ(mime_type_for("a/index.HTML"), "text/html");
    EXPECT_EQ(mime_type_for("/sounds/pop.mp3"), "audio/mpeg");
    EXPECT_EQ(mime_type_for("x.bin"), "application/octet-stream");
    EXPECT_EQ(mime_type_for("/assets.d/noext"), "application/octet-stream");
    EXPECT_TRUE(is_app_origin("klavora://app/index.html"));
    for (const char* uri : {"klavora:/app", "klavorax://app/", "https://klavora://", "file:///ui/index.html", "", "klavora://"}) {
        EXPECT_FALSE(is_app_origin(uri)) << uri;
    }
    for (const char* uri : {"https://example.org/x", "HTTP://example.org", "mailto:a@b.c", "tel:+123"}) EXPECT_TRUE(is_external_address(uri)) << uri;
    for (const char* uri : {"file:///etc/passwd", "javascript:alert(1)", "klavora://app/", "-https://x", "ftp://x", "data:text/html,x"})
        EXPECT_FALSE(is_external_address(uri)) << uri;
}

}  // namespace
}  // namespace klavora::shell
