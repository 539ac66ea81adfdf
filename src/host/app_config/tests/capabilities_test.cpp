#include "src/host/app_config/capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace klavora::app_config {
namespace {

const CommandAuthority& authority() {
    static const CommandAuthority a(build_capability_table(catalogue()));
    return a;
}

TEST(Capabilities, CatalogueResolvesDefaultSetsAndExceptions) {
    const auto& cat = catalogue();
    EXPECT_EQ(cat.size(), 19u);
    EXPECT_EQ(cat.begin()->first, "core");
    EXPECT_EQ(std::prev(cat.end())->first, "window-state");
    std::size_t permissions = 0;
    for (const auto& [name, entry] : cat) permissions += entry.permissions.size();
    EXPECT_EQ(permissions, 427u);

    auto core = resolve(cat, "core:default");
    EXPECT_EQ(core.allowed.size(), 92u);
    EXPECT_EQ(core.allowed.front(), "plugin:path|resolve_directory");
    EXPECT_EQ(resolve(cat, "core:window:default").allowed.size(), 28u);
    EXPECT_EQ(resolve(cat, "core:webview:default").allowed.size(), 4u);
    EXPECT_TRUE(resolve(cat, "global-shortcut:default").allowed.empty());
    for (const char* id : {"dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-message"}) {
        auto r = resolve(cat, id);
        EXPECT_EQ(r.allowed, std::vector<std::string>{"plugin:dialog|message"}) << id;
        EXPECT_TRUE(r.denied.empty());
    }
    auto deny = resolve(cat, "dialog:deny-confirm");
    EXPECT_EQ(deny.denied, std::vector<std::string>{"plugin:dialog|message"});
    EXPECT_TRUE(deny.allowed.empty());
    auto urls = resolve(cat, "opener:allow-default-urls");
    EXPECT_TRUE(urls.allowed.empty());
    ASSERT_EQ(urls.scope_allow.size(), 4u);
    EXPECT_EQ(urls.scope_allow.front().second.url, "mailto:*");
    EXPECT_EQ(urls.scope_allow.back().second.url, "https://*");
}

TEST(Capabilities, TableHasTheResolvedShape) {
    const auto& table = authority().table();
    EXPECT_EQ(table.allowed.size(), 133u);
    std::size_t grants = 0;
    for (const auto& [key, list] : table.allowed) {
        EXPECT_TRUE(key.starts_with("plugin:")) << key;
        grants += list.size();
        for (const auto& g : list) {
            EXPECT_TRUE(g.local);
            EXPECT_TRUE(g.webview_patterns.empty());
        }
    }
    EXPECT_EQ(grants, 516u);
    EXPECT_TRUE(table.denied.empty());
    ASSERT_EQ(table.global_scope_allow.size(), 1u);
    EXPECT_EQ(table.global_scope_allow.at("opener").size(), 16u);
    EXPECT_EQ(table.allowed.at("plugin:event|emit").size(), 8u);
    EXPECT_EQ(table.allowed.at("plugin:process|exit").size(), 1u);
    EXPECT_LT(table.allowed.find("plugin:window-state|filename")->first, table.allowed.find("plugin:window|close")->first);
}

TEST(Capabilities, WindowsGetOnlyTheirGrants) {
    struct Case {
        const char* key;
        std::set<std::string> allowed;
    };
    const std::vector<std::string> labels = {"main", "chat:42", "chat:", "recorder", "recording-library", "recording-preview", "Main", "main2", "chat"};
    const std::vector<Case> cases = {
        {"plugin:window|close", {"recording-library", "recording-preview"}},
        {"plugin:window|set_title", {"recording-library", "recording-preview"}},
        {"plugin:updater|check", {"main"}},
        {"plugin:process|restart", {"main"}},
        {"plugin:deep-link|get_current", {"main"}},
        {"plugin:window|set_badge_count", {"main"}},
        {"plugin:window-state|save_window_state", {"main", "chat:42", "chat:"}},
        {"plugin:event|emit", {"main", "chat:42", "chat:", "recorder", "recording-library", "recording-preview"}},
        {"plugin:opener|open_url", {"main", "chat:42", "chat:", "recorder", "recording-library", "recording-preview"}},
        {"plugin:window|create", {}},
        {"plugin:window|minimize", {}},
        {"plugin:webview|create_webview_window", {}},
        {"plugin:global-shortcut|register", {}},
        {"plugin:shell|execute", {}},
        {"plugin:nothing|here", {}},
        {"settings_get", {}},
    };
    for (const auto& c : cases)
        for (const auto& label : labels)
            EXPECT_EQ(authority().allows(c.key, label), c.allowed.count(label) == 1) << c.key << " from " << label;
    EXPECT_FALSE(authority().allows("plugin:event|emit", "main", /*local=*/false));
}

TEST(Capabilities, OpenerOpensWebMailAndPhoneAddressesOnly) {
    for (const char* url : {"https://example.org/a", "http://x", "mailto:a@b.c", "tel:+1"}) EXPECT_TRUE(authority().opener_allows(url)) << url;
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "klavora://app/", "ftp://x", "HTTPS://x"})
        EXPECT_FALSE(authority().opener_allows(url)) << url;
}

TEST(Capabilities, LabelPatterns) {
    EXPECT_TRUE(label_matches("chat:*", "chat:"));
    EXPECT_TRUE(label_matches("chat:*", "chat:a:b"));
    EXPECT_FALSE(label_matches("chat:*", "chat"));
    EXPECT_FALSE(label_matches("main", "Main"));
    EXPECT_FALSE(label_matches("main", "main2"));
}

}  // namespace
}  // namespace klavora::app_config
