#include "src/host/ui_assets/ui_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <regex>
#include <set>

namespace klavora::ui_assets {
namespace {

std::string hash_of(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    unsigned char text[64] = {};
    EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(text)) + "'";
}

TEST(UiAssets, LookupsAreExact) {
    auto index = read("/index.html");
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->starts_with("<!doctype html>"));
    EXPECT_TRUE(read("/recorder.html"));
    for (const char* missing : {"index.html", "/Index.html", "/INDEX.HTML", "/index.html/", ""}) EXPECT_FALSE(read(missing)) << missing;
}

TEST(UiAssets, EveryFileDecompressesAndEveryScriptIsHashed) {
    std::set<std::string> expected;
    std::size_t scripts = 0;
    for (const auto& entry : entries()) {
        std::string bytes = decompress(entry);
        EXPECT_EQ(bytes.size(), entry.size) << entry.key;
        if (entry.key.ends_with(".js")) {
            expected.insert(hash_of(bytes));
            ++scripts;
        }
    }
    EXPECT_GT(scripts, 0u);
    std::vector<std::string> hashes(script_hashes().begin(), script_hashes().end());
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected);
    for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u);
}

// Each document's policy names exactly the hashes of its inline scripts, and every module or
// picture it names is in the table.
TEST(UiAssets, DocumentsNameTheirInlineScriptsAndFiles) {
    for (const char* key : {"/index.html", "/recorder.html"}) {
        const Entry* entry = find(key);
        ASSERT_TRUE(entry) << key;
        std::string html = decompress(*entry);
        std::string policy(entry->policy);
        EXPECT_NE(html.find(policy), std::string::npos) << key << ": the header and the document's own policy differ";
        std::regex inline_script(R"re(<script>([\s\S]*?)</script>)re");
        int count = 0;
        for (std::sregex_iterator it(html.begin(), html.end(), inline_script), end; it != end; ++it, ++count)
            EXPECT_NE(policy.find(hash_of((*it)[1])), std::string::npos) << key;
        EXPECT_GT(count, 0) << key;
        std::regex referenced(R"re((?:src|href)="(/[^"]+)")re");
        for (std::sregex_iterator it(html.begin(), html.end(), referenced), end; it != end; ++it)
            EXPECT_TRUE(find((*it)[1].str())) << key << " names " << (*it)[1];
    }
}

TEST(UiAssets, SoundsAndIconShipUnderFixedNames) {
    for (const char* key : {"/sounds/inbound-train.mp3", "/sounds/click.mp3", "/app-icon.png"}) EXPECT_TRUE(find(key)) << key;
}

}  // namespace
}  // namespace klavora::ui_assets
