#include "platform/keychain/keychain.h"

#include "testsupport/env_guard.h"
#include "testsupport/secret_session.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace platform::keychain {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// The contract every backend keeps.
void exercise(SecretStore& store) {
    EXPECT_EQ(store.read("svc", "k"), std::nullopt);
    EXPECT_EQ(store.service_has_items("svc"), Presence::No);
    store.write("svc", "k", "first");
    store.write("svc", "k", "second");
    EXPECT_EQ(store.read("svc", "k"), "second");
    EXPECT_EQ(store.read("other", "k"), std::nullopt) << "items are per service";
    EXPECT_FALSE(store.add("svc", "k", "third")) << "an existing item is left alone";
    EXPECT_EQ(store.read("svc", "k"), "second");
    EXPECT_TRUE(store.add("svc", "k2", "v2"));
    EXPECT_EQ(store.service_has_items("svc"), Presence::Yes);
    store.remove("svc", "k");
    store.remove("svc", "never");
    EXPECT_EQ(store.read("svc", "k"), std::nullopt);
    EXPECT_EQ(store.read("svc", "k2"), "v2");
}

TEST(KeychainFileStore, KeepsItemsInAPrivateFile) {
    testsupport::TempDir tmp;
    auto folder = tmp / "secrets";
    auto store = open_file_store(folder);
    exercise(*store);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "secrets.json"), 0600u);
    EXPECT_EQ(open_file_store(folder)->read("svc", "k2"), "v2") << "a second store sees the same file";
}

TEST(KeychainFileStore, RefusesAFileOthersCanRead) {
    testsupport::TempDir tmp;
    auto store = open_file_store(tmp.path());
    store->write("svc", "k", "v");
    ::chmod((tmp / "secrets.json").c_str(), 0644);
    EXPECT_THROW(store->read("svc", "k"), StoreError);
    EXPECT_EQ(store->service_has_items("svc"), Presence::Unknown);
}

TEST(KeychainFileStore, DefaultIsTheFileStoreWithoutASessionBus) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.unset("DBUS_SESSION_BUS_ADDRESS").set("XDG_RUNTIME_DIR", (tmp / "none").string());
    EXPECT_EQ(open_default(tmp / "s")->kind(), "file store");
}

// Runs inside the private keyring session that the next test starts.
TEST(KeychainSecretService, InsideSession) {
    if (!std::getenv("KLAVORA_TEST_IN_SECRET_SESSION")) GTEST_SKIP() << "runs inside KeychainSecretService.RealService";
    auto store = open_default("/nonexistent");
    ASSERT_EQ(store->kind(), "Secret Service");
    exercise(*store);
    store->write("klavora.test", "visible", "to secret-tool");
}

TEST(KeychainSecretService, RealService) {
    if (!testsupport::secret_session_available()) GTEST_SKIP() << "gnome-keyring and secret-tool are not installed";
    testsupport::TempDir tmp;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto out = testsupport::run_in_secret_session(
        tmp.path(),
        "'" + self + "' --gtest_filter=KeychainSecretService.InsideSession\n"
        "printf 'lookup='; secret-tool lookup service klavora.test account visible; echo",
        {{"KLAVORA_TEST_IN_SECRET_SESSION", "1"}});
    EXPECT_TRUE(out.status.success()) << out.out << out.err;
    EXPECT_NE(out.out.find("[  PASSED  ] 1 test"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("lookup=to secret-tool"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace platform::keychain
