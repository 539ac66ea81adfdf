#pragma once
// The application's secret settings (provider API keys, connection tokens): items of the
// application's service "<identifier>.settings.v2" with the setting key as account, in the
// platform's secret store. Every write, delete and add-if-absent runs under one write lock and is
// checked by reading the item back. Failures are AppErrors whose texts never hold a value.

#include "platform/keychain/keychain.h"
#include "src/host/dispatch/command.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace klavora::keychain {

using platform::keychain::Presence;
using platform::keychain::SecretStore;

// "com.klavora.zem.settings.v2".
const std::string& service_name();

class Keychain {
public:
    // `open` is called once, on first use, to choose the store.
    explicit Keychain(std::function<std::unique_ptr<SecretStore>()> open);

    std::optional<std::string> get_keychain_setting_blocking(const std::string& key);
    void set_keychain_setting_blocking(const std::string& key, const std::string& value);
    void delete_keychain_setting_blocking(const std::string& key);
    // True when the item was added; an existing item stays as it is.
    bool set_keychain_setting_if_absent_blocking(const std::string& key, const std::string& value);
    Presence generic_password_service_exists_blocking(const std::string& service);

private:
    SecretStore& store();

    std::function<std::unique_ptr<SecretStore>()> open_;
    std::once_flag opened_;
    std::unique_ptr<SecretStore> store_;
    std::string open_error_;
    std::mutex write_lock_;
};

// The Secret Service when the session has one, else the file store in <app data>/secrets.
std::shared_ptr<Keychain> default_keychain();

// `get_keychain_setting`, `set_keychain_setting` and `delete_keychain_setting`, on the managed Keychain.
void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::keychain
