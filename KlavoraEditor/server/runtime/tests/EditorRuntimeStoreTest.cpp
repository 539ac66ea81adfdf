#include "KlavoraEditor/server/runtime/EditorClientLeases.h"
#include "KlavoraEditor/server/runtime/EditorRuntimeStore.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace klavora::editor;

namespace {

EditorRuntimeDescriptor sample() {
    EditorRuntimeDescriptor descriptor;
    descriptor.editorVersion = "1.2/3";
    descriptor.pid = static_cast<std::int32_t>(::getpid());
    descriptor.port = 4321;
    descriptor.secret = std::string(43, 's');
    descriptor.mode = EditorLaunchMode::headless;
    descriptor.startedAt = "2026-01-02T03:04:05Z";
    descriptor.agentApiVersion = 1;
    return descriptor;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(EditorRuntimeStore, DescriptorIsWrittenSortedPrettyAndPrivate) {
    testsupport::TempDir dir;
    EditorRuntimeStore store(dir / "runtime");
    store.acquireLock();
    store.publish(sample());
    EXPECT_EQ(read(store.runtimeFile()),
              "{\n  \"agentApiVersion\" : 1,\n  \"editorVersion\" : \"1.2/3\",\n  \"mode\" : \"headless\",\n  \"pid\" : " +
                  std::to_string(::getpid()) +
                  ",\n  \"port\" : 4321,\n  \"protocolVersion\" : 1,\n  \"secret\" : \"" + std::string(43, 's') +
                  "\",\n  \"startedAt\" : \"2026-01-02T03:04:05Z\"\n}");
    struct stat info {};
    ASSERT_EQ(::stat(store.runtimeFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(store.directory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(store.readDescriptor(), sample());
    EXPECT_EQ(store.publishedMode(), EditorLaunchMode::headless);

    store.updateMode(EditorLaunchMode::visible);
    EXPECT_EQ(store.readDescriptor()->mode, EditorLaunchMode::visible);
    EXPECT_EQ(store.readDescriptor()->secret, sample().secret);
    store.withdraw();
    EXPECT_FALSE(std::filesystem::exists(store.runtimeFile()));
    EXPECT_NO_THROW(store.withdraw());
}

TEST(EditorRuntimeStore, DecodeRules) {
    auto full = nlohmann::json::parse(sample().encode());
    auto without = [&](const char* key) {
        auto copy = full;
        copy.erase(key);
        return EditorRuntimeDescriptor::decode(copy.dump());
    };
    EXPECT_TRUE(without("agentApiVersion"));
    for (const char* key : {"secret", "startedAt", "pid", "port", "mode", "editorVersion", "protocolVersion"})
        EXPECT_FALSE(without(key)) << key;
    auto other = full;
    other["mode"] = "minimised";
    EXPECT_FALSE(EditorRuntimeDescriptor::decode(other.dump()));
    other = full;
    other["extra"] = true;
    EXPECT_TRUE(EditorRuntimeDescriptor::decode(other.dump()));
    EXPECT_FALSE(EditorRuntimeDescriptor::decode("{\"pid\":"));
}

TEST(EditorRuntimeStore, LockIsExclusiveAcrossProcessesAndProbedWithoutCreating) {
    testsupport::TempDir dir;
    EditorRuntimeStore store(dir / "runtime");
    EXPECT_FALSE(store.isLockHeld());
    EXPECT_FALSE(std::filesystem::exists(store.lockFile()));
    store.acquireLock();
    store.acquireLock();  // a second call in one process opens nothing
    // flock is per open file description: a second store (as a second editor would) is refused.
    EditorRuntimeStore other(dir / "runtime");
    try {
        other.acquireLock();
        ADD_FAILURE() << "a second owner took the lock";
    } catch (const EditorRuntimeError& error) {
        EXPECT_STREQ(error.what(), "Another Klavora Editor process already owns the runtime.");
    }
    EXPECT_TRUE(other.isLockHeld());
    EXPECT_TRUE(store.isLockHeld());
    store.releaseLock();
    EXPECT_FALSE(store.isLockHeld());
}

TEST(EditorRuntimeStore, DirectoryFromEnvironmentAndPrivacy) {
    EXPECT_EQ(EditorRuntimeStore::runtimeDirectory({{"KLAVORA_EDITOR_RUNTIME_DIR", "/x/y"}}), "/x/y");
    auto fallback = EditorRuntimeStore::runtimeDirectory({{"KLAVORA_EDITOR_RUNTIME_DIR", ""}});
    EXPECT_EQ(fallback.filename(), "editor-runtime");
    EXPECT_EQ(fallback.parent_path().filename(), "com.klavora.zem");
    EXPECT_EQ(EditorRuntimeStore::runtimeDirectory({{"KLAVORA_EDITOR_RUNTIME_DIR", "~/rt"}}),
              EditorUserHome::home() / "rt");

    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "target");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_THROW(ensurePrivateDirectory(dir / "link"), EditorRuntimeError);
    std::filesystem::create_directories(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    ensurePrivateDirectory(dir / "open");
    struct stat info {};
    ::stat((dir / "open").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(EditorRuntimeStore, SecretsAreUrlSafeAndFresh) {
    auto a = EditorRuntimeStore::makeSecret();
    auto b = EditorRuntimeStore::makeSecret();
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
}

TEST(EditorClientLeases, ScanKeepsLiveAndForeignLeasesAndRemovesStaleOnes) {
    testsupport::TempDir dir;
    auto clients = dir / "runtime" / "clients";
    EXPECT_FALSE(EditorClientLeases::anyClientAlive(clients));  // no folder
    std::filesystem::create_directories(clients);
    for (const char* name : {"notes.txt", "0", "-12", "2147483647"}) std::ofstream(clients / name) << "x";
    EXPECT_FALSE(EditorClientLeases::anyClientAlive(clients));
    EXPECT_TRUE(std::filesystem::exists(clients / "notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(clients / "0"));
    EXPECT_FALSE(std::filesystem::exists(clients / "-12"));
    std::ofstream(clients / ("+" + std::to_string(::getpid()))) << "x";
    EXPECT_TRUE(EditorClientLeases::anyClientAlive(clients));
}
