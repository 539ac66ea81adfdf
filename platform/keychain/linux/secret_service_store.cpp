// The Secret Service backend. Items carry the attributes "service" and "account" under the
// generic schema, so `secret-tool lookup service S account A` finds them too. Calls never unlock a
// collection, so no prompt is ever shown: a locked item reads as an error.

#include "platform/keychain/keychain.h"

#include <libsecret/secret.h>

#include <string>

namespace platform::keychain {
namespace {

const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

// Takes ownership of a GError and throws its message.
[[noreturn]] void throw_error(GError* error, const char* fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
    if (error != nullptr) g_error_free(error);
    throw StoreError(text);
}

struct Attributes {
    GHashTable* table;
    Attributes(const std::string& service, const std::string* account)
        : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        if (account != nullptr) g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

class SecretServiceStore final : public SecretStore {
public:
    explicit SecretServiceStore(SecretService* service) : service_(service) {}
    ~SecretServiceStore() override { g_object_unref(service_); }

    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        Attributes attributes(service, &account);
        GError* error = nullptr;
        ItemList found;
        found.items = secret_service_search_sync(service_, schema(), attributes.table, SECRET_SEARCH_LOAD_SECRETS,
                                                 nullptr, &error);
        if (error != nullptr) throw_error(error, "search failed");
        if (found.items == nullptr) return std::nullopt;
        auto* item = static_cast<SecretItem*>(found.items->data);
        SecretValue* value = secret_item_get_secret(item);
        if (value == nullptr) throw StoreError("the item is locked");
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string result(bytes, length);
        secret_value_unref(value);
        return result;
    }

    void write(const std::string& service, const std::string& account, const std::string& value) override {
        Attributes attributes(service, &account);
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        std::string label = service + " " + account;
        GError* error = nullptr;
        gboolean ok = secret_service_store_sync(service_, schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), secret, nullptr, &error);
        secret_value_unref(secret);
        if (!ok || error != nullptr) throw_error(error, "store failed");
    }

    bool add(const std::string& service, const std::string& account, const std::string& value) override {
        if (exists(service, &account)) return false;
        write(service, account, value);
        return true;
    }

    void remove(const std::string& service, const std::string& account) override {
        Attributes attributes(service, &account);
        GError* error = nullptr;
        secret_service_clear_sync(service_, schema(), attributes.table, nullptr, &error);
        if (error != nullptr) throw_error(error, "clear failed");
    }

    Presence service_has_items(const std::string& service) override {
        try {
            return exists(service, nullptr) ? Presence::Yes : Presence::No;
        } catch (const StoreError&) {
            return Presence::Unknown;
        }
    }

    std::string kind() const override { return "Secret Service"; }

private:
    bool exists(const std::string& service, const std::string* account) {
        Attributes attributes(service, account);
        GError* error = nullptr;
        ItemList found;
        found.items = secret_service_search_sync(service_, nullptr, attributes.table, SECRET_SEARCH_ALL, nullptr, &error);
        if (error != nullptr) throw_error(error, "search failed");
        return found.items != nullptr;
    }

    SecretService* service_;
};

}  // namespace

std::unique_ptr<SecretStore> open_secret_service() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr || error != nullptr) {
        if (service != nullptr) g_object_unref(service);
        throw_error(error, "no Secret Service");
    }
    // A bus without the service answers the first real call with an error; ask once now.
    GError* probe = nullptr;
    GHashTable* none = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(none, const_cast<char*>("service"), const_cast<char*>("klavora.probe"));
    GList* items = secret_service_search_sync(service, nullptr, none, SECRET_SEARCH_NONE, nullptr, &probe);
    g_hash_table_unref(none);
    g_list_free_full(items, g_object_unref);
    if (probe != nullptr) {
        g_object_unref(service);
        throw_error(probe, "no Secret Service");
    }
    return std::make_unique<SecretServiceStore>(service);
}

}  // namespace platform::keychain
