#include "src/desktop/browser_connections/browser_connections.h"

#include "platform/folders/folders.h"
#include "src/base/uuid/uuid.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/ui_commands/code_editors/desktop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace klavora::computer_browser {
namespace {

constexpr std::string_view kLogTarget = "klavora::computer_browser";
constexpr std::string_view kPastePrefix = "PLAYWRIGHT_MCP_EXTENSION_TOKEN=";
constexpr const char* kUnreadable = "A saved browser connection could not be read. Save it again in Computer use settings.";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
}
bool is_lower_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// "Default", or "Profile " and 1 to 10 digits.
bool valid_profile_folder(std::string_view name) {
    if (name == "Default") return true;
    constexpr std::string_view prefix = "Profile ";
    if (!name.starts_with(prefix)) return false;
    auto digits = name.substr(prefix.size());
    return !digits.empty() && digits.size() <= 10 && std::all_of(digits.begin(), digits.end(), is_digit);
}

std::string item_name(std::string_view browser) { return fmt::format("computer_use.browser.{}.v1", browser); }


bool is_directory_no_follow(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::symlink_status(path, ec).type() == stdfs::file_type::directory;
}

Json read_json_file(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str(), nullptr, false);
}

void write_manifest(const stdfs::path& folder, const std::string& name, const std::string& text) {
    auto temporary = folder / fmt::format(".klavora-browser-{}.json", uuid::v4());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::error_code ignored;
            stdfs::remove(temporary, ignored);
            throw AppError::other(std::generic_category().message(errno ? errno : EIO));
        }
    }
    std::error_code ec;
    stdfs::rename(temporary, folder / name, ec);
    if (ec) {
        std::error_code ignored;
        stdfs::remove(temporary, ignored);
        throw AppError::other(ec.message());
    }
}

}  // namespace

const std::vector<Browser>& browsers() {
    static const std::vector<Browser> list = {
        {"chrome", "google-chrome", "google-chrome"},
        {"edge", "microsoft-edge", "microsoft-edge"},
        {"brave", "brave-browser", "BraveSoftware/Brave-Browser"},
        {"opera", "opera", "opera"},
        {"vivaldi", "vivaldi", "vivaldi"},
        {"chromium", "chromium", "chromium"},
        {"firefox", "firefox", ".mozilla", false},
    };
    return list;
}

const Browser* any_browser(std::string_view key) {
    for (const auto& browser : browsers())
        if (browser.key == key) return &browser;
    return nullptr;
}

const Browser* chromium_browser(std::string_view key) {
    const Browser* browser = any_browser(key);
    return browser && browser->chromium_family ? browser : nullptr;
}

Json to_json(const Connection& connection) {
    Json object = Json::object();
    object["browser"] = connection.browser;
    object["token"] = connection.token;
    object["profile"] = connection.profile ? Json(*connection.profile) : Json();
    return object;
}

std::optional<Connection> read_connection(const Json& value) {
    const Json *browser = nullptr, *token = nullptr, *profile = nullptr;
    if (value.is_object()) {
        auto b = value.find("browser"), t = value.find("token"), p = value.find("profile");
        if (b == value.end() || t == value.end()) return std::nullopt;
        browser = &*b, token = &*t;
        if (p != value.end()) profile = &*p;
    } else if (value.is_array() && value.size() == 3) {
        browser = &value[0], token = &value[1], profile = &value[2];
    } else {
        return std::nullopt;
    }
    if (!browser->is_string() || !token->is_string()) return std::nullopt;
    if (profile && !profile->is_string() && !profile->is_null()) return std::nullopt;
    Connection connection{browser->get<std::string>(), token->get<std::string>(), std::nullopt};
    if (profile && profile->is_string()) connection.profile = profile->get<std::string>();
    return connection;
}

std::optional<stdfs::path> browser_root(std::string_view key) {
    const Browser* browser = any_browser(key);
    if (!browser) return std::nullopt;
    auto base = browser->chromium_family ? platform::folders::preferences() : platform::folders::home();
    if (!base) return std::nullopt;
    return stdfs::path(*base) / browser->data_folder;
}

std::string normalize_token(std::string_view pasted) {
    std::string_view token = trim(pasted);
    if (token.size() >= kPastePrefix.size() && token.starts_with(kPastePrefix)) token.remove_prefix(kPastePrefix.size());
    token = trim(token);
    auto quote = [](char c) { return c == '\'' || c == '"'; };
    while (!token.empty() && quote(token.front())) token.remove_prefix(1);
    while (!token.empty() && quote(token.back())) token.remove_suffix(1);
    return std::string(token);
}

SetupPage setup_page(const CompanionIdentity& identity, std::string_view key, std::string_view page) {
    const Browser* browser = any_browser(key);
    if (!browser) throw AppError::other(kUnsupportedBrowser);
    if (page == "companion") {
        // Firefox gives every installed extension an address of its own, so there is none to open.
        if (!browser->chromium_family)
            throw AppError::other("Firefox has no fixed address for the companion's page. Open it from the companion's toolbar button.");
        return {std::string(browser->program), fmt::format("chrome-extension://{}/setup.html", identity.extension_id)};
    }
    if (page == "extension") {
        if (!browser->chromium_family) return {std::string(browser->program), "about:addons"};
        // Chromium answers to chrome://; the others to their own scheme.
        std::string_view scheme = key == "chromium" ? std::string_view("chrome") : key;
        return {std::string(browser->program), fmt::format("{}://extensions/", scheme)};
    }
    throw AppError::other("Choose an extension setup page.");
}

BrowserConnections::BrowserConnections(std::shared_ptr<keychain::Keychain> keychain, CompanionIdentity identity)
    : keychain_(std::move(keychain)), identity_(std::move(identity)) {}

void BrowserConnections::validate(const Connection& connection) const {
    bool ok = chromium_browser(connection.browser) != nullptr;
    const std::string& token = connection.token;
    ok = ok && token.size() >= 8 && token.size() <= 512 && std::all_of(token.begin(), token.end(), is_token_char);
    if (ok && token.starts_with(identity_.token_prefix)) {
        std::string_view rest = std::string_view(token).substr(identity_.token_prefix.size());
        ok = token.size() == identity_.token_prefix.size() + 64 && std::all_of(rest.begin(), rest.end(), is_lower_hex);
    }
    ok = ok && (!connection.profile || valid_profile_folder(*connection.profile));
    if (!ok) throw AppError::other(kInvalidConnection);
}

std::vector<Connection> BrowserConnections::load() {
    std::vector<Connection> connections;
    for (const auto& browser : browsers()) {
        if (!browser.chromium_family) continue;
        auto stored = keychain_->get_keychain_setting_blocking(item_name(browser.key));
        if (!stored) continue;
        auto connection = read_connection(Json::parse(*stored, nullptr, false));
        if (!connection) throw AppError::other(kUnreadable);
        validate(*connection);
        if (connection->browser != browser.key) throw AppError::other("Saved browser connection identity does not match.");
        connections.push_back(std::move(*connection));
    }
    return connections;
}

void BrowserConnections::save(const Json& request) {
    auto browser = request.is_object() ? request.find("browser") : request.end();
    if (browser == request.end() || !browser->is_string() || !chromium_browser(browser->get<std::string>()))
        throw AppError::other(kUnsupportedBrowser);
    std::string key = browser->get<std::string>();
    if (auto remove = request.find("remove"); remove != request.end() && *remove == true) {
        keychain_->delete_keychain_setting_blocking(item_name(key));
        return;
    }
    auto connection = read_connection(request);
    if (!connection) throw AppError::other("Provide the browser, profile and extension token.");
    connection->token = normalize_token(connection->token);
    validate(*connection);
    keychain_->set_keychain_setting_blocking(item_name(key), to_json(*connection).dump());
}

bool BrowserConnections::has_saved_token(std::string_view browser, std::string_view token) {
    if (!chromium_browser(browser)) return false;
    auto stored = keychain_->get_keychain_setting_blocking(item_name(browser));
    if (!stored) return false;
    auto connection = read_connection(Json::parse(*stored, nullptr, false));
    if (!connection) return false;
    try {
        validate(*connection);
    } catch (const AppError&) {
        return false;
    }
    return connection->browser == browser && connection->token == token;
}

void BrowserConnections::attach(Json& preferences) {
    if (preferences.value("enabled", Json()) != true) {
        preferences["browserConnections"] = Json::array();
        return;
    }
    try {
        Json list = Json::array();
        for (const auto& connection : load()) list.push_back(to_json(connection));
        preferences["browserConnections"] = std::move(list);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, "saved browser connections unreadable", {{"error", e.what()}});
        preferences["browserConnections"] = Json::array();
        preferences["browserConnectionError"] = kConnectionsUnavailable;
    }
}

Json BrowserConnections::profiles() const {
    std::vector<Json> entries;
    for (const auto& browser : browsers()) {
        if (!browser.chromium_family) continue;
        auto root = browser_root(browser.key);
        if (!root) continue;
        Json local_state = read_json_file(*root / "Local State");
        std::error_code ec;
        stdfs::directory_iterator it(*root, ec);
        if (ec) continue;
        for (; it != stdfs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::string folder = it->path().filename().string();
            if (!valid_profile_folder(folder) || !is_directory_no_follow(it->path())) continue;
            auto extensions = it->path() / "Extensions";
            bool installed = is_directory_no_follow(extensions / identity_.second_extension_id) ||
                             is_directory_no_follow(extensions / identity_.extension_id);
            std::string name = folder;
            if (local_state.is_object()) {
                const Json* node = &local_state;
                for (const std::string& step : {std::string("profile"), std::string("info_cache"), folder, std::string("name")}) {
                    if (!node->is_object() || !node->contains(step)) {
                        node = nullptr;
                        break;
                    }
                    node = &(*node)[step];
                }
                if (node && node->is_string()) name = node->get<std::string>();
            }
            Json entry = Json::object();
            entry["browser"] = browser.key;
            entry["directory"] = folder;
            entry["name"] = name;
            entry["extensionInstalled"] = installed;
            entries.push_back(std::move(entry));
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
        auto key = [](const Json& e) { return std::pair(e["browser"].get<std::string>(), e["directory"].get<std::string>()); };
        return key(a) < key(b);
    });
    Json list = Json::array();
    for (auto& entry : entries) list.push_back(std::move(entry));
    return list;
}

SetupResult BrowserConnections::install(std::string_view key, const stdfs::path& helper_path) {
    std::lock_guard lock(access_);
    const Browser* browser = any_browser(key);
    auto root = browser_root(key);
    if (!browser || !root) throw AppError::other(kUnsupportedBrowser);

    std::error_code ec;
    auto host = stdfs::canonical(helper_path.parent_path() / "KlavoraBrowserHost", ec);
    if (ec)
        throw AppError::other(
            "The browser host program is not part of this build of Klavora, so the browser companion cannot be set up.");
    // <prefix>/bin/KlavoraRodariraZuv: two levels up is the installation prefix.
    auto prefix = helper_path.parent_path().parent_path();
    if (helper_path.parent_path().empty() || prefix.empty() || prefix == helper_path.parent_path())
        throw AppError::other("Browser companion location is unavailable.");
    auto companion = stdfs::canonical(prefix / "share" / "klavora" / "browser-companion", ec);
    if (ec) throw AppError::other("The bundled browser companion is unavailable.");
    std::ifstream id_file(companion / "id.txt", std::ios::binary);
    std::stringstream id_text;
    id_text << id_file.rdbuf();
    if (!id_file || trim(id_text.str()) != identity_.extension_id)
        throw AppError::other("The browser companion identity is invalid.");

    auto folder = *root / (browser->chromium_family ? "NativeMessagingHosts" : "native-messaging-hosts");
    stdfs::create_directories(folder, ec);
    if (ec) throw AppError::other(ec.message());

    Json manifest = Json::object();
    manifest["name"] = identity_.host_name;
    manifest["description"] = "Klavora browser access";
    manifest["path"] = host.string();
    manifest["type"] = "stdio";
    if (browser->chromium_family)
        manifest["allowed_origins"] = Json::array({fmt::format("chrome-extension://{}/", identity_.extension_id)});
    else
        manifest["allowed_extensions"] = Json::array({identity_.firefox_extension_id});
    auto name = identity_.host_name + ".json";
    write_manifest(folder, name, manifest.dump(2));
    return {companion, folder / name};
}

void open_setup(const CompanionIdentity& identity, std::string_view browser, std::string_view page,
                const std::optional<std::string>& pairing_id,
                const std::function<void(std::string_view, std::string_view)>& validate_pairing) {
    SetupPage target = setup_page(identity, browser, page);
    if (pairing_id) {
        if (page != "companion") throw AppError::other("Pairing opens the browser companion.");
        validate_pairing(browser, *pairing_id);
        target.address += "?pairing=" + *pairing_id;
    }
    try {
        code_editors::desktop::spawn_detached({target.program, target.address});
    } catch (const AppError&) {
        throw AppError::other("Could not open the selected browser. Check that it is installed.");
    }
}

}  // namespace klavora::computer_browser
