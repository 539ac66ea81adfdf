#pragma once
// Browser connections of Computer Use: the browsers the companion extension runs in, one saved
// connection per browser (browser, profile, extension token) as a secret setting, the browser
// profiles found on disk, the companion's pages, and the installation of the native-messaging host
// manifest that names KlavoraBrowserHost. Blocking; callers run it off the main thread.

#include "src/storage/keychain/keychain.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::computer_browser {

using Json = nlohmann::ordered_json;
namespace stdfs = std::filesystem;

// One browser: its key, the program that opens it, and where its data lives (below the user's
// configuration folder for the Chromium family, below the home folder for Firefox).
struct Browser {
    std::string_view key;
    std::string_view program;
    std::string_view data_folder;
    bool chromium_family = true;
};

// The browsers whose native-messaging host can be installed; the Chromium family first, in the
// order connections are read and profiles are scanned.
const std::vector<Browser>& browsers();
// A Chromium-family browser (the ones that keep connections, profiles and pairings).
const Browser* chromium_browser(std::string_view key);
const Browser* any_browser(std::string_view key);

// The companion's identity, fixed when the product is built.
struct CompanionIdentity {
    std::string extension_id = "kaljcebmoadjgnfhjhoebdpmifkgjblh";
    std::string second_extension_id = "mmlmfjhmonkocbjadbfplnigmagldckm";
    std::string firefox_extension_id = "browser-companion@klavora.app";
    std::string token_prefix = "klzm_";
    std::string host_name = "com.klavora.zem.browser";
};

struct Connection {
    std::string browser;
    std::string token;
    std::optional<std::string> profile;
};
Json to_json(const Connection& connection);
// The object form (other keys ignored) or a three-element array; nothing when it is neither.
std::optional<Connection> read_connection(const Json& value);

inline constexpr const char* kInvalidConnection =
    "Invalid browser connection. Choose a supported browser/profile and paste its extension token.";
inline constexpr const char* kUnsupportedBrowser = "Choose a supported browser.";
inline constexpr const char* kConnectionsUnavailable =
    "Saved browser connections are unavailable. Check Keychain access or save the connection again.";

// The browser's data folder (where its profiles and NativeMessagingHosts live): below
// $XDG_CONFIG_HOME (else $HOME/.config) for the Chromium family, $HOME/.mozilla for Firefox.
std::optional<stdfs::path> browser_root(std::string_view key);

// A pasted token without surrounding space, the environment-variable prefix and quotes.
std::string normalize_token(std::string_view pasted);

struct SetupPage {
    std::string program;
    std::string address;
};
// "companion" (the companion's setup page) or "extension" (the browser's extensions page).
SetupPage setup_page(const CompanionIdentity& identity, std::string_view browser, std::string_view page);

struct SetupResult {
    stdfs::path extension_path;
    stdfs::path manifest_path;
};

class BrowserConnections {
public:
    explicit BrowserConnections(std::shared_ptr<keychain::Keychain> keychain, CompanionIdentity identity = {});

    const CompanionIdentity& identity() const { return identity_; }
    // Held around preference reads that attach connections and around connection saves, and by
    // every installation, so one preferences object never mixes states.
    std::mutex& access() { return access_; }

    // Throws AppError with kInvalidConnection.
    void validate(const Connection& connection) const;
    // Every saved connection in browser order; throws AppError.
    std::vector<Connection> load();
    // Saves or (with "remove": true) deletes the connection of the request's browser.
    void save(const Json& request);
    bool has_saved_token(std::string_view browser, std::string_view token);
    // Sets browserConnections (and browserConnectionError when they cannot be read) on preferences
    // whose `enabled` is true; others get an empty list.
    void attach(Json& preferences);
    // Profiles of every Chromium-family browser on disk, sorted by browser then folder.
    Json profiles() const;

    // Writes the host manifest for `browser`, naming KlavoraBrowserHost beside `helper_path`.
    // Holds access(). Throws AppError with the message for the user.
    SetupResult install(std::string_view browser, const stdfs::path& helper_path);

private:
    std::shared_ptr<keychain::Keychain> keychain_;
    CompanionIdentity identity_;
    std::mutex access_;
};

// Opens `page` of `browser`, with the pairing id appended for the companion page once
// `validate_pairing` accepted it. Starts the browser detached; throws AppError.
void open_setup(const CompanionIdentity& identity, std::string_view browser, std::string_view page,
                const std::optional<std::string>& pairing_id,
                const std::function<void(std::string_view browser, std::string_view id)>& validate_pairing);

}  // namespace klavora::computer_browser
