#include "src/storage/keychain/keychain.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/app_home/app_home.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

namespace klavora::keychain {
namespace {

constexpr std::string_view kLogTarget = "klavora::keychain";

bool valid_utf8(const std::string& text) {
    std::int32_t i = 0;
    auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

const std::string& service_name() {
    static const std::string name = fmt::format("{}.settings.v2", app_home::kAppIdentifier);
    return name;
}

Keychain::Keychain(std::function<std::unique_ptr<SecretStore>()> open) : open_(std::move(open)) {}

SecretStore& Keychain::store() {
    std::call_once(opened_, [this] {
        try {
            store_ = open_();
            logging::info(kLogTarget, fmt::format("secrets kept in the {}", store_->kind()));
        } catch (const std::exception& e) {
            open_error_ = e.what();
        }
    });
    if (!store_) throw AppError::other(fmt::format("the secret store is unavailable: {}", open_error_));
    return *store_;
}

std::optional<std::string> Keychain::get_keychain_setting_blocking(const std::string& key) {
    std::optional<std::string> value;
    try {
        value = store().read(service_name(), key);
    } catch (const platform::keychain::StoreError& e) {
        logging::debug(kLogTarget, "Keychain operation failed", {{"operation", "read keychain setting"}, {"key", key}});
        throw AppError::other(fmt::format("read keychain setting: {}", e.what()));
    }
    if (value && !valid_utf8(*value)) throw AppError::other("Keychain value is not valid UTF-8: invalid byte sequence");
    return value;
}

void Keychain::set_keychain_setting_blocking(const std::string& key, const std::string& value) {
    std::lock_guard lock(write_lock_);
    try {
        store().write(service_name(), key, value);
    } catch (const platform::keychain::StoreError& e) {
        logging::debug(kLogTarget, "Keychain operation failed", {{"operation", "write keychain setting"}, {"key", key}});
        throw AppError::other(fmt::format("write keychain setting: {}", e.what()));
    }
    if (get_keychain_setting_blocking(key) != value) throw AppError::other("write keychain setting: verification failed");
}

void Keychain::delete_keychain_setting_blocking(const std::string& key) {
    std::lock_guard lock(write_lock_);
    try {
        store().remove(service_name(), key);
    } catch (const platform::keychain::StoreError& e) {
        throw AppError::other(fmt::format("delete keychain setting: {}", e.what()));
    }
    if (get_keychain_setting_blocking(key)) throw AppError::other("delete keychain setting: item still present after delete");
}

bool Keychain::set_keychain_setting_if_absent_blocking(const std::string& key, const std::string& value) {
    std::lock_guard lock(write_lock_);
    try {
        return store().add(service_name(), key, value);
    } catch (const platform::keychain::StoreError& e) {
        throw AppError::other(fmt::format("migrate keychain setting: {}", e.what()));
    }
}

Presence Keychain::generic_password_service_exists_blocking(const std::string& service) {
    try {
        return store().service_has_items(service);
    } catch (const AppError&) {
        return Presence::Unknown;
    }
}

std::shared_ptr<Keychain> default_keychain() {
    return std::make_shared<Keychain>([] { return platform::keychain::open_default(app_home::app_data() / "secrets"); });
}

void add_commands(dispatch::CommandTable& t) {
    using dispatch::Call;
    using dispatch::Json;
    using dispatch::PoolJob;
    t.add_task_pool("get_keychain_setting", "keychain read task: ", [](Call& c) -> PoolJob {
        return [k = c.state<Keychain>("state"), key = c.arg<std::string>("key")]() -> Json {
            auto value = k->get_keychain_setting_blocking(key);
            return value ? Json(*value) : Json();
        };
    });
    t.add_task_pool("set_keychain_setting", "keychain write task: ", [](Call& c) -> PoolJob {
        return [k = c.state<Keychain>("state"), key = c.arg<std::string>("key"), value = c.arg<std::string>("value")]() -> Json {
            k->set_keychain_setting_blocking(key, value);
            return nullptr;
        };
    });
    t.add_task_pool("delete_keychain_setting", "keychain delete task: ", [](Call& c) -> PoolJob {
        return [k = c.state<Keychain>("state"), key = c.arg<std::string>("key")]() -> Json {
            k->delete_keychain_setting_blocking(key);
            return nullptr;
        };
    });
}

}  // namespace klavora::keychain
