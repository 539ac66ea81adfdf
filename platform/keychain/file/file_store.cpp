// The file store: one JSON file, mode 0600, in a folder of mode 0700, replaced atomically on every
// change and guarded by a lock file beside it, so two processes never lose each other's writes.

#include "platform/fs/fs.h"
#include "platform/keychain/keychain.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace platform::keychain {
namespace {

using nlohmann::ordered_json;
namespace stdfs = std::filesystem;

class FileStore final : public SecretStore {
public:
    explicit FileStore(stdfs::path folder) : folder_(std::move(folder)) {}

    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        auto items = load();
        for (const auto& item : items)
            if (item.value("service", "") == service && item.value("account", "") == account)
                return item.value("value", "");
        return std::nullopt;
    }

    void write(const std::string& service, const std::string& account, const std::string& value) override {
        change([&](ordered_json& items) {
            for (auto& item : items)
                if (item.value("service", "") == service && item.value("account", "") == account) {
                    item["value"] = value;
                    return true;
                }
            items.push_back(ordered_json{{"service", service}, {"account", account}, {"value", value}});
            return true;
        });
    }

    bool add(const std::string& service, const std::string& account, const std::string& value) override {
        bool added = false;
        change([&](ordered_json& items) {
            for (const auto& item : items)
                if (item.value("service", "") == service && item.value("account", "") == account) return false;
            items.push_back(ordered_json{{"service", service}, {"account", account}, {"value", value}});
            return added = true;
        });
        return added;
    }

    void remove(const std::string& service, const std::string& account) override {
        change([&](ordered_json& items) {
            auto before = items.size();
            ordered_json kept = ordered_json::array();
            for (auto& item : items)
                if (!(item.value("service", "") == service && item.value("account", "") == account))
                    kept.push_back(std::move(item));
            items = std::move(kept);
            return items.size() != before;
        });
    }

    Presence service_has_items(const std::string& service) override {
        try {
            for (const auto& item : load())
                if (item.value("service", "") == service) return Presence::Yes;
            return Presence::No;
        } catch (const StoreError&) {
            return Presence::Unknown;
        }
    }

    std::string kind() const override { return "file store"; }

private:
    stdfs::path file() const { return folder_ / "secrets.json"; }

    void ensure_folder() const {
        std::error_code ec;
        stdfs::create_directories(folder_, ec);
        if (ec) throw StoreError("create the secrets folder: " + ec.message());
        if (::chmod(folder_.c_str(), 0700) != 0) throw StoreError("protect the secrets folder");
    }

    ordered_json load() const {
        std::error_code ec;
        if (!stdfs::exists(file(), ec)) return ordered_json::array();
        struct stat st{};
        if (::stat(file().c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            throw StoreError("the secrets file is readable by others; refusing to use it");
        std::string text;
        try {
            text = platform::fs::read_file(file(), 16 * 1024 * 1024);
        } catch (const std::exception& e) {
            throw StoreError(std::string("read the secrets file: ") + e.what());
        }
        auto doc = ordered_json::parse(text, nullptr, false);
        if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array())
            throw StoreError("the secrets file is damaged");
        for (const auto& item : doc["items"])
            if (!item.is_object() || !item.value("value", ordered_json()).is_string())
                throw StoreError("the secrets file is damaged");
        return doc["items"];
    }

    template <class Change>
    void change(Change&& apply) {
        ensure_folder();
        auto lock = platform::fs::LockFile::acquire(folder_ / "secrets.lock");
        auto items = load();
        if (!apply(items)) return;
        ordered_json doc{{"version", 1}, {"items", std::move(items)}};
        std::string text;
        try {
            text = doc.dump(2, ' ', false, ordered_json::error_handler_t::strict);
        } catch (const nlohmann::json::exception&) {
            throw StoreError("the value is not UTF-8 text");
        }
        try {
            platform::fs::atomic_write(file(), text, 0600);
        } catch (const std::exception& e) {
            throw StoreError(std::string("write the secrets file: ") + e.what());
        }
    }

    stdfs::path folder_;
};

}  // namespace

std::unique_ptr<SecretStore> open_file_store(const std::filesystem::path& folder) {
    return std::make_unique<FileStore>(folder);
}

}  // namespace platform::keychain
