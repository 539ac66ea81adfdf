#include "src/storage/keychain/keychain.h"

#include "src/base/error/error.h"
#include "testsupport/commands/command_host.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::keychain {
namespace {

// A store whose reads return what a test planted and whose writes can be told to fail or to lose data.
class ScriptedStore : public SecretStore {
public:
    std::map<std::string, std::string> items;
    bool lose_writes = false;
    std::optional<std::string> read(const std::string& s, const std::string& a) override {
        auto it = items.find(s + "/" + a);
        return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void write(const std::string& s, const std::string& a, const std::string& v) override {
        if (!lose_writes) items[s + "/" + a] = v;
    }
    bool add(const std::string& s, const std::string& a, const std::string& v) override {
        return items.emplace(s + "/" + a, v).second;
    }
    void remove(const std::string& s, const std::string& a) override {
        if (!lose_writes) items.erase(s + "/" + a);
    }
    platform::keychain::Presence service_has_items(const std::string&) override { return Presence::Unknown; }
    std::string kind() const override { return "scripted"; }
};

std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.text();
    }
    return "<no error>";
}

TEST(Keychain, CommandsReadWriteAndDeleteThroughTheStore) {
    testsupport::TempDir tmp;
    testsupport::CommandHost host(add_commands);
    host.manage(std::make_shared<Keychain>([dir = tmp.path()] { return platform::keychain::open_file_store(dir); }));

    EXPECT_EQ(host.invoke("get_keychain_setting", {{"key", "never"}}).json, "null");
    EXPECT_TRUE(host.invoke("set_keychain_setting", {{"key", "k"}, {"value", "one"}}).ok);
    EXPECT_TRUE(host.invoke("set_keychain_setting", {{"key", "k"}, {"value", "two"}}).ok);
    EXPECT_EQ(host.invoke("get_keychain_setting", {{"key", "k"}}).json, "\"two\"");
    std::ifstream file(tmp / "secrets.json");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(text.find(service_name()), std::string::npos) << "items live under the application's service";
    EXPECT_TRUE(host.invoke("delete_keychain_setting", {{"key", "k"}}).ok);
    EXPECT_TRUE(host.invoke("delete_keychain_setting", {{"key", "k"}}).ok) << "deleting nothing succeeds";
    EXPECT_EQ(host.invoke("get_keychain_setting", {{"key", "k"}}).json, "null");
}

TEST(Keychain, WritesAreCheckedByReadingBack) {
    auto raw = std::make_shared<ScriptedStore>();
    Keychain k([raw] {
        struct Owner : SecretStore {
            std::shared_ptr<ScriptedStore> s;
            std::optional<std::string> read(const std::string& a, const std::string& b) override { return s->read(a, b); }
            void write(const std::string& a, const std::string& b, const std::string& v) override { s->write(a, b, v); }
            bool add(const std::string& a, const std::string& b, const std::string& v) override { return s->add(a, b, v); }
            void remove(const std::string& a, const std::string& b) override { s->remove(a, b); }
            Presence service_has_items(const std::string& a) override { return s->service_has_items(a); }
            std::string kind() const override { return "scripted"; }
        };
        auto owner = std::make_unique<Owner>();
        owner->s = raw;
        return owner;
    });
    EXPECT_TRUE(k.set_keychain_setting_if_absent_blocking("a", "1"));
    EXPECT_FALSE(k.set_keychain_setting_if_absent_blocking("a", "2"));
    EXPECT_EQ(k.get_keychain_setting_blocking("a"), "1");

    raw->lose_writes = true;
    EXPECT_EQ(error_of([&] { k.set_keychain_setting_blocking("a", "3"); }), "write keychain setting: verification failed");
    EXPECT_EQ(error_of([&] { k.delete_keychain_setting_blocking("a"); }),
              "delete keychain setting: item still present after delete");

    raw->items[service_name() + "/bad"] = "\xff\xfe";
    EXPECT_EQ(error_of([&] { k.get_keychain_setting_blocking("bad"); }),
              "Keychain value is not valid UTF-8: invalid byte sequence");
}

TEST(Keychain, AStoreThatCannotOpenFailsEveryCall) {
    Keychain k([]() -> std::unique_ptr<SecretStore> { throw platform::keychain::StoreError("no bus"); });
    EXPECT_EQ(error_of([&] { k.get_keychain_setting_blocking("a"); }), "the secret store is unavailable: no bus");
    EXPECT_EQ(k.generic_password_service_exists_blocking("x"), Presence::Unknown);
}

}  // namespace
}  // namespace klavora::keychain
