#pragma once
// Stored secrets: small texts kept under a (service, account) pair, never in the clear in an
// ordinary file. Two backends: the desktop's Secret Service (libsecret) and, where no service runs,
// a 0600 file in a 0700 folder. Failures throw StoreError with a sentence describing the cause;
// no message ever contains a secret.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform::keychain {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Presence { Yes, No, Unknown };

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored bytes, none when no item exists.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Creates the item or replaces its value.
    virtual void write(const std::string& service, const std::string& account, const std::string& value) = 0;
    // Adds the item; false (and nothing changed) when one already exists.
    virtual bool add(const std::string& service, const std::string& account, const std::string& value) = 0;
    // Removes the item; an absent item is no error.
    virtual void remove(const std::string& service, const std::string& account) = 0;
    // Whether any item of `service` exists, asking for attributes only.
    virtual Presence service_has_items(const std::string& service) = 0;
    // "Secret Service" or "file store", for logs.
    virtual std::string kind() const = 0;
};

// The Secret Service of the session bus; throws StoreError when none answers.
std::unique_ptr<SecretStore> open_secret_service();
// The file store "secrets.json" inside `folder` (created 0700 when missing).
std::unique_ptr<SecretStore> open_file_store(const std::filesystem::path& folder);
// The Secret Service when the session has one, otherwise the file store in `fallback_folder`.
std::unique_ptr<SecretStore> open_default(const std::filesystem::path& fallback_folder);

}  // namespace platform::keychain
