#include "src/desktop/browser_connections/browser_connections.h"

#include "platform/keychain/keychain.h"
#include "src/base/error/error.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace klavora::computer_browser {
namespace {

std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.text();
    }
    return "<no error>";
}

std::string read_file(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const stdfs::path& path, const std::string& text) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Fixture {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    std::shared_ptr<keychain::Keychain> keychain;
    BrowserConnections connections;

    Fixture()
        : keychain(std::make_shared<keychain::Keychain>([this] { return platform::keychain::open_file_store(tmp / "secrets"); })),
          connections(keychain) {
        env.set("HOME", (tmp / "home").string()).set("XDG_CONFIG_HOME", (tmp / "home" / ".config").string());
    }
    std::string hex64(char c = 'a') const { return std::string(64, c); }
};

TEST(BrowserConnectionRules, TokensAndProfilesAreValidatedByTheirRules) {
    Fixture t;
    const std::string prefix = t.connections.identity().token_prefix;
    struct Case {
        std::string token;
        std::optional<std::string> profile;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"abcdefgh", std::nullopt, true},
        {"abcdefg", std::nullopt, false},
        {std::string(512, 'x'), std::nullopt, true},
        {std::string(513, 'x'), std::nullopt, false},
        {"abcd.efgh", std::nullopt, false},
        {"abcd/efgh", std::nullopt, false},
        {prefix + std::string(64, 'a'), std::nullopt, true},
        {prefix + std::string(64, 'A'), std::nullopt, false},
        {prefix + std::string(63, 'a'), std::nullopt, false},
        {"abcdefgh", "Default", true},
        {"abcdefgh", "Profile 1", true},
        {"abcdefgh", "Profile 1234567890", true},
        {"abcdefgh", "Profile 12345678901", false},
        {"abcdefgh", "Profile ", false},
        {"abcdefgh", "Profile A", false},
        {"abcdefgh", "default", false},
        {"abcdefgh", "Guest Profile", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.substr(0, 20) + " / " + c.profile.value_or("<none>"));
        auto error = error_of([&] { t.connections.validate({"chrome", c.token, c.profile}); });
        EXPECT_EQ(error, c.valid ? "<no error>" : kInvalidConnection);
    }
    EXPECT_EQ(error_of([&] { t.connections.validate({"safari", "abcdefgh", std::nullopt}); }), kInvalidConnection);
}

TEST(BrowserConnectionRules, PastedTokensLoseSpacePrefixAndQuotes) {
    EXPECT_EQ(normalize_token("  PLAYWRIGHT_MCP_EXTENSION_TOKEN=\"abc_DEF-123\"  \n"), "abc_DEF-123");
    EXPECT_EQ(normalize_token("'token'"), "token");
    EXPECT_EQ(normalize_token("playwright_mcp_extension_token=abc"), "playwright_mcp_extension_token=abc");
    EXPECT_EQ(normalize_token("PLAYWRIGHT_MCP_EXTENSION_TOKEN="), "");
}

TEST(BrowserConnections, SaveLoadAndRemoveThroughTheSecretStore) {
    Fixture t;
    t.connections.save({{"browser", "edge"}, {"token", " PLAYWRIGHT_MCP_EXTENSION_TOKEN=\"tokentoken\" "}, {"profile", "Profile 2"}});
    t.connections.save({{"browser", "chrome"}, {"token", "chrometoken"}});
    auto saved = t.connections.load();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(to_json(saved[0]).dump(), R"({"browser":"chrome","token":"chrometoken","profile":null})");
    EXPECT_EQ(to_json(saved[1]).dump(), R"({"browser":"edge","token":"tokentoken","profile":"Profile 2"})");
    EXPECT_TRUE(t.connections.has_saved_token("edge", "tokentoken"));
    EXPECT_FALSE(t.connections.has_saved_token("edge", "other-token"));
    EXPECT_FALSE(t.connections.has_saved_token("safari", "tokentoken"));

    EXPECT_EQ(error_of([&] { t.connections.save({{"browser", "chrome"}, {"token", "PLAYWRIGHT_MCP_EXTENSION_TOKEN="}}); }),
              kInvalidConnection);
    EXPECT_EQ(error_of([&] { t.connections.save({{"browser", "chrome"}, {"token", 5}}); }),
              "Provide the browser, profile and extension token.");
    EXPECT_EQ(error_of([&] { t.connections.save({{"browser", "firefox"}, {"token", "tokentoken"}}); }), kUnsupportedBrowser);

    t.connections.save({{"browser", "edge"}, {"remove", true}});
    t.connections.save({{"browser", "vivaldi"}, {"remove", true}});   // nothing stored: no error
    EXPECT_EQ(t.connections.load().size(), 1u);
}

TEST(BrowserConnections, AttachOnlyForEnabledPreferencesAndHidesUnreadableItems) {
    Fixture t;
    t.connections.save({{"browser", "chrome"}, {"token", "chrometoken"}});
    Json off = {{"enabled", false}};
    t.connections.attach(off);
    EXPECT_EQ(off.dump(), R"({"enabled":false,"browserConnections":[]})");

    Json on = {{"enabled", true}};
    t.connections.attach(on);
    EXPECT_EQ(on["browserConnections"].size(), 1u);
    EXPECT_FALSE(on.contains("browserConnectionError"));

    // An item stored under Edge's name that says Chrome hides every connection.
    t.keychain->set_keychain_setting_blocking("computer_use.browser.edge.v1", R"(["chrome","chrometoken",null])");
    EXPECT_EQ(error_of([&] { t.connections.load(); }), "Saved browser connection identity does not match.");
    Json again = {{"enabled", true}};
    t.connections.attach(again);
    EXPECT_EQ(again["browserConnections"], Json::array());
    EXPECT_EQ(again["browserConnectionError"], kConnectionsUnavailable);
}

TEST(BrowserConnections, ProfilesAreListedSortedWithNamesAndTheCompanionFlag) {
    Fixture t;
    auto chrome = t.tmp / "home" / ".config" / "google-chrome";
    for (const char* folder : {"Profile 2", "Default", "Profile 10", "System Profile", "Profile 12345678901"})
        stdfs::create_directories(chrome / folder);
    stdfs::create_directories(chrome / "Default" / "Extensions" / t.connections.identity().extension_id);
    stdfs::create_symlink(chrome / "Default", chrome / "Profile 3");
    write_file(chrome / "Local State", R"({"profile":{"info_cache":{"Profile 2":{"name":"Work"}}}})");
    stdfs::create_directories(t.tmp / "home" / ".config" / "BraveSoftware" / "Brave-Browser" / "Default");

    auto list = t.connections.profiles();
    std::vector<std::string> seen;
    for (const auto& p : list) seen.push_back(p["browser"].get<std::string>() + "/" + p["directory"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"brave/Default", "chrome/Default", "chrome/Profile 10", "chrome/Profile 2"}));
    EXPECT_EQ(list[1]["extensionInstalled"], true);
    EXPECT_EQ(list[3]["name"], "Work");
    EXPECT_EQ(list[2]["name"], "Profile 10");
}

struct Prefix {
    stdfs::path root, helper;
    explicit Prefix(const stdfs::path& where, const std::string& id) : root(where) {
        helper = root / "bin" / "KlavoraRodariraZuv";
        write_file(helper, "helper");
        write_file(root / "share" / "klavora" / "browser-companion" / "id.txt", " " + id + "\n");
    }
    void add_host() const { write_file(root / "bin" / "KlavoraBrowserHost", "host"); }
};

TEST(BrowserHostManifest, LandsWhereChromiumLooksWhenTheHostIsInstalled) {
    Fixture t;
    Prefix prefix(t.tmp / "prefix", t.connections.identity().extension_id);
    EXPECT_EQ(error_of([&] { t.connections.install("chromium", prefix.helper); }),
              "The browser host program is not part of this build of Klavora, so the browser companion cannot be set up.");
    prefix.add_host();

    auto result = t.connections.install("chromium", prefix.helper);
    auto expected = t.tmp / "home" / ".config" / "chromium" / "NativeMessagingHosts" / "com.klavora.zem.browser.json";
    EXPECT_EQ(result.manifest_path, expected);
    EXPECT_EQ(result.extension_path, stdfs::canonical(prefix.root / "share" / "klavora" / "browser-companion"));
    auto manifest = Json::parse(read_file(expected));
    EXPECT_EQ(manifest.dump(),
              Json({{"name", "com.klavora.zem.browser"},
                    {"description", "Klavora browser access"},
                    {"path", stdfs::canonical(prefix.root / "bin" / "KlavoraBrowserHost").string()},
                    {"type", "stdio"},
                    {"allowed_origins", {"chrome-extension://" + t.connections.identity().extension_id + "/"}}})
                  .dump());
    EXPECT_EQ(read_file(expected).find('\n') != std::string::npos, true);   // indented
    EXPECT_NE(read_file(expected).back(), '\n');
    for (const auto& entry : stdfs::directory_iterator(expected.parent_path()))
        EXPECT_EQ(entry.path().filename(), expected.filename());   // no temporary left behind

    auto firefox = t.connections.install("firefox", prefix.helper);
    EXPECT_EQ(firefox.manifest_path, t.tmp / "home" / ".mozilla" / "native-messaging-hosts" / "com.klavora.zem.browser.json");
    EXPECT_EQ(Json::parse(read_file(firefox.manifest_path))["allowed_extensions"], Json::array({"browser-companion@klavora.app"}));
}

TEST(BrowserHostManifest, RefusesAWrongCompanionAndUnknownBrowsers) {
    Fixture t;
    Prefix prefix(t.tmp / "prefix", "not-the-companion");
    prefix.add_host();
    EXPECT_EQ(error_of([&] { t.connections.install("chrome", prefix.helper); }), "The browser companion identity is invalid.");
    EXPECT_EQ(error_of([&] { t.connections.install("safari", prefix.helper); }), kUnsupportedBrowser);
    EXPECT_FALSE(stdfs::exists(t.tmp / "home" / ".config" / "google-chrome" / "NativeMessagingHosts"));
}

TEST(BrowserSetupPages, OpensTheBrowserProgramWithThePageAddress) {
    Fixture t;
    auto bin = t.tmp / "bin";
    auto record = t.tmp / "opened.txt";
    write_file(bin / "opera", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
    stdfs::permissions(bin / "opera", stdfs::perms::owner_all);
    t.env.set("PATH", bin.string() + ":/usr/bin:/bin");

    auto reject = [](std::string_view, std::string_view) { throw AppError::other("Start browser pairing again."); };
    open_setup(t.connections.identity(), "opera", "extension", std::nullopt, reject);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(record).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read_file(record), "opera://extensions/\n");

    EXPECT_EQ(error_of([&] { open_setup(t.connections.identity(), "opera", "extension", "id", reject); }),
              "Pairing opens the browser companion.");
    EXPECT_EQ(error_of([&] { open_setup(t.connections.identity(), "opera", "companion", "id", reject); }),
              "Start browser pairing again.");
    EXPECT_EQ(error_of([&] { open_setup(t.connections.identity(), "vivaldi", "extension", std::nullopt, reject); }),
              "Could not open the selected browser. Check that it is installed.");
    EXPECT_EQ(error_of([&] { open_setup(t.connections.identity(), "opera", "settings", std::nullopt, reject); }),
              "Choose an extension setup page.");
    EXPECT_EQ(setup_page(t.connections.identity(), "edge", "extension").address, "edge://extensions/");
    EXPECT_EQ(setup_page(t.connections.identity(), "chromium", "extension").address, "chrome://extensions/");
}

}  // namespace
}  // namespace klavora::computer_browser
