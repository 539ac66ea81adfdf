#include "KlavoraEditor/persistence/store/ProjectListFile.h"
#include "KlavoraEditor/persistence/store/ProjectStore.h"

#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "platform/process/process.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<fs::path> quarantined(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("registry-unreadable-", 0) == 0) out.push_back(entry.path());
    return out;
}

ProjectListing listing(const std::string& id, const fs::path& url, double created, double opened) {
    return ProjectListing{id, url, created, opened};
}

std::string uuid(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", n);
    return text;
}

struct ManualEnvironment {
    std::vector<ProjectStore::Task> mainQueue;
    std::vector<ProjectStore::Task> delayed;
    ProjectStore::Environment environment() {
        ProjectStore::Environment env;
        env.runInBackground = [](ProjectStore::Task task) { task(); };
        env.runOnMain = [this](ProjectStore::Task task) { mainQueue.push_back(std::move(task)); };
        env.runOnMainAfter = [this](std::chrono::milliseconds, ProjectStore::Task task) {
            delayed.push_back(std::move(task));
        };
        return env;
    }
    void drain() {
        auto tasks = std::move(mainQueue);
        mainQueue.clear();
        for (auto& task : tasks) task();
    }
};

std::shared_ptr<ProjectStore> loadedStore(const fs::path& file, std::vector<ProjectStore::Task>* delayed = nullptr) {
    return ProjectStore::create(file, ProjectStore::Environment::immediate(
                                          [delayed](std::chrono::milliseconds, ProjectStore::Task task) {
                                              if (delayed) delayed->push_back(std::move(task));
                                          }));
}

TEST(RegistryListFile, DecodesBothFormsAndRefusesDamagedListings) {
    auto a = listing(uuid(1), "/p/a.klproject", 10, 20);
    auto encoded = ProjectListFile::encode({a}, 5.5);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded,
              "{\"earlierListMergedAt\":5.5,\"projects\":[{\"createdDate\":10,\"id\":\"" + uuid(1) +
                  "\",\"lastOpenedDate\":20,\"url\":\"file:\\/\\/\\/p\\/a.klproject\"}]}");
    auto decoded = ProjectListFile::decode(*encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->entries, std::vector<ProjectListing>{a});
    EXPECT_EQ(decoded->earlierListMergedAt, 5.5);

    auto bare = ProjectListFile::decode(R"([{"id":")" + uuid(2) +
                                        R"(","url":"file:///x%20y.klproject","createdDate":1,"lastOpenedDate":2,"extra":1}])");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->entries.at(0).url, fs::path("/x y.klproject"));
    EXPECT_FALSE(bare->earlierListMergedAt);

    const char* broken[] = {
        R"({"projects":[{"id":"not-a-uuid","url":"file:///a","createdDate":1,"lastOpenedDate":2}]})",
        R"({"projects":[{"id":"00000000-0000-0000-0000-000000000001","url":"file:///a","createdDate":1}]})",
        R"({"projects":[{"id":"00000000-0000-0000-0000-000000000001","url":"relative/a","createdDate":1,"lastOpenedDate":2}]})",
        R"({"projects":[{"id":"00000000-0000-0000-0000-000000000001","url":"file:///a","createdDate":"1","lastOpenedDate":2}]})",
        R"({"earlierListMergedAt":1})",
        "{", "42",
    };
    for (const char* text : broken) EXPECT_FALSE(ProjectListFile::decode(text)) << text;
}

TEST(RegistryListFile, TrimKeepsStoredOrderUntilItOverflows) {
    std::vector<ProjectListing> list;
    for (int i = 0; i < 5; ++i) list.push_back(listing(uuid(i), "/p/" + std::to_string(i), 0, i % 2 ? 100 : i));
    EXPECT_EQ(ProjectListFile::trimToFit(list), list);

    auto trimmed = ProjectListFile::trimToFit(list, ProjectListFile::kEntriesByteBudget, 3);
    ASSERT_EQ(trimmed.size(), 3u);
    // Latest first; equal dates by id.
    EXPECT_EQ(trimmed[0].id, uuid(1));
    EXPECT_EQ(trimmed[1].id, uuid(3));
    EXPECT_EQ(trimmed[2].id, uuid(4));

    // A byte budget that holds exactly two elements.
    auto element = ProjectListFile::encode({list[1]}, std::nullopt)->size() - std::string("{\"projects\":[]}").size();
    auto byBytes = ProjectListFile::trimToFit(list, static_cast<std::int64_t>(2 + 2 * element + 1));
    EXPECT_EQ(byBytes.size(), 2u);
    EXPECT_TRUE(ProjectListFile::trimToFit(list, 1).empty());
    EXPECT_TRUE(ProjectListFile::trimToFit(list, 100, 0).empty());
}

TEST(RegistryListFile, MergeOfTheEarlierListFollowsItsBound) {
    testsupport::TempDir dir;
    auto current = std::vector<ProjectListing>{listing(uuid(1), dir / "a.klproject", 50, 60)};
    auto earlier = std::vector<ProjectListing>{
        listing(uuid(1), dir / "moved.klproject", 40, 70),  // same id, later opening, earlier creation
        listing(uuid(2), dir / "b.klproject", 1, 30),
        listing(uuid(3), dir / "c.klproject", 1, 90),
    };
    auto [merged, changed] = ProjectListFile::mergeEarlierList(current, earlier, std::nullopt);
    EXPECT_TRUE(changed);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].url, dir / "moved.klproject");
    EXPECT_EQ(merged[0].lastOpenedDate, 70);
    EXPECT_EQ(merged[0].createdDate, 40);

    // After a merge at 80 only listings opened later come back.
    auto [bounded, boundedChanged] = ProjectListFile::mergeEarlierList({}, earlier, 80.0);
    EXPECT_TRUE(boundedChanged);
    ASSERT_EQ(bounded.size(), 1u);
    EXPECT_EQ(bounded[0].id, uuid(3));
}

TEST(RegistryListFile, UnreadableListsAreMovedAsideNeverRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    std::vector<Case> cases = {
        {"undecodable", [](const fs::path& f) { writeText(f, R"({"projects":[{"id":"x"}]})"); }},
        {"missing lastOpenedDate",
         [](const fs::path& f) {
             writeText(f, R"([{"id":"00000000-0000-0000-0000-000000000001","url":"file:///a","createdDate":1}])");
         }},
        {"over 16 MiB", [](const fs::path& f) { writeText(f, std::string(ProjectListFile::kReadLimit + 1, ' ')); }},
        {"symbolic link",
         [](const fs::path& f) {
             writeText(f.parent_path() / "target.json", R"({"projects":[]})");
             fs::create_symlink("target.json", f);
         }},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        auto file = dir / "recent-projects.json";
        c.make(file);
        auto loaded = ProjectListFile::readListFile(file);
        EXPECT_TRUE(loaded.entries.empty()) << c.name;
        EXPECT_FALSE(loaded.quarantineFailed) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << c.name;
        EXPECT_EQ(quarantined(dir.path()).size(), 1u) << c.name;
    }
}

TEST(ProjectStore, FirstEditWritesTheListAndReloadsIt) {
    testsupport::TempDir dir;
    auto file = dir / "Klavora" / "recent-projects.json";
    auto store = loadedStore(file);
    EXPECT_FALSE(store->isLoading());
    EXPECT_TRUE(fs::is_directory(dir / "Klavora"));
    EXPECT_FALSE(fs::exists(file));

    fs::create_directory(dir / "real.klproject");
    fs::create_directory_symlink(dir / "real.klproject", dir / "link.klproject");
    store->recordOpened(dir / "real.klproject");
    double firstOpened = store->entries().at(0).lastOpenedDate;
    store->recordOpened(dir / "link.klproject");
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_GE(store->entries()[0].lastOpenedDate, firstOpened);
    EXPECT_EQ(store->projectID(dir / "link.klproject"), store->entries()[0].id);

    auto again = loadedStore(file);
    EXPECT_EQ(again->entries(), store->entries());

    store->recordMoved(dir / "elsewhere.klproject", dir / "x.klproject");  // unknown: nothing changes
    EXPECT_EQ(store->entries().size(), 1u);
    store->recordMoved(dir / "real.klproject", dir / "renamed.klproject");
    EXPECT_EQ(store->entries()[0].url, dir / "renamed.klproject");
    store->forget(dir / "renamed.klproject");
    EXPECT_TRUE(loadedStore(file)->entries().empty());
}

TEST(ProjectStore, BareArrayLoadsAndIsRewrittenAsObject) {
    testsupport::TempDir dir;
    auto file = dir / "recent-projects.json";
    writeText(file, R"([{"id":")" + uuid(7) + R"(","url":"file:///p/a.klproject","createdDate":1,"lastOpenedDate":2}])");
    auto store = loadedStore(file);
    ASSERT_EQ(store->entries().size(), 1u);
    store->recordOpened("/p/b.klproject");
    auto stored = nlohmann::json::parse(readText(file));
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["projects"].size(), 2u);
}

TEST(ProjectStore, EditsDuringLoadAreReplayedInOrder) {
    testsupport::TempDir dir;
    auto file = dir / "recent-projects.json";
    ManualEnvironment manual;
    auto store = ProjectStore::create(file, manual.environment());
    ASSERT_TRUE(store->isLoading());
    store->recordOpened("/p/a.klproject");
    store->recordOpened("/p/b.klproject");
    store->forget("/p/a.klproject");
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(store->pendingMutationCount(), 3u);
    EXPECT_FALSE(fs::exists(file));

    manual.drain();
    EXPECT_FALSE(store->isLoading());
    EXPECT_EQ(store->pendingMutationCount(), 0u);
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].url, fs::path("/p/b.klproject"));
    EXPECT_EQ(ProjectListFile::read(file).contents.entries, store->entries());
}

TEST(ProjectStore, EarlierListIsMergedOnceAndNeverChanged) {
    testsupport::TempDir dir;
    auto file = dir / "recent-projects.json";
    auto earlierText = R"({"projects":[{"id":")" + uuid(1) +
                       R"(","url":"file:///p/old.klproject","createdDate":1,"lastOpenedDate":2}],"earlierListMergedAt":9})";
    writeText(dir / "project-registry.json", earlierText);
    auto store = loadedStore(file);
    ASSERT_EQ(store->entries().size(), 1u);
    ASSERT_TRUE(store->earlierListMergedAt());
    EXPECT_TRUE(fs::exists(file));  // the first merge saves
    EXPECT_EQ(readText(dir / "project-registry.json"), earlierText);

    store->forget("/p/old.klproject");
    EXPECT_TRUE(loadedStore(file)->entries().empty());  // not brought back: opened before the merge
}

TEST(ProjectStore, UnreadableEarlierListIsLoggedAndLeft) {
    testsupport::TempDir dir;
    std::vector<std::string> lines;
    auto previous = EditorLog::setSink([&](EditorLog::Level, std::string_view, std::string_view line) {
        lines.emplace_back(line);
    });
    writeText(dir / "project-registry.json", "{nope");
    auto store = loadedStore(dir / "recent-projects.json");
    EditorLog::setSink(previous);
    EXPECT_TRUE(store->entries().empty());
    EXPECT_EQ(readText(dir / "project-registry.json"), "{nope");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "recent projects: project-registry.json does not decode; left as it is"),
              lines.end());
}

TEST(ProjectStore, UnmovableUnreadableListIsNeverOverwritten) {
    testsupport::TempDir dir;
    // The list's folder is a regular file: nothing can be read, moved or written there.
    writeText(dir / "Klavora", "not a folder");
    auto file = dir / "Klavora" / "recent-projects.json";
    std::vector<ProjectStore::Task> delayed;
    auto store = loadedStore(file, &delayed);
    // A missing list (ENOTDIR is not ENOENT) counts as unreadable; it could not be moved.
    EXPECT_TRUE(store->registryQuarantineFailed());
    store->recordOpened("/p/a.klproject");
    EXPECT_EQ(readText(dir / "Klavora"), "not a folder");
    EXPECT_TRUE(store->saveRetryScheduled());
    store->recordOpened("/p/b.klproject");
    EXPECT_EQ(delayed.size(), 1u);  // one retry pending at a time

    // Once the obstacle is gone, the retry writes everything.
    fs::remove(dir / "Klavora");
    fs::create_directory(dir / "Klavora");
    auto retry = std::move(delayed.front());
    delayed.clear();
    retry();
    EXPECT_FALSE(store->saveRetryScheduled());
    EXPECT_FALSE(store->registryQuarantineFailed());
    EXPECT_EQ(ProjectListFile::read(file).contents.entries.size(), 2u);
}

// The registry hooks a document is made with: a save under a new name adds the new package and
// keeps the old one, a move re-points the entry, and both reach the file.
TEST(ProjectStore, DocumentsSavedAsOrMovedAreFollowed) {
    documenttest::PrivateHome home;
    auto file = home / "Klavora" / "recent-projects.json";
    auto store = loadedStore(file);
    auto save = [](ProjectDocument& document, const fs::path& url, ProjectDocument::SaveOperation operation) {
        std::optional<std::exception_ptr> outcome;
        document.saveToURL(url, ProjectDocument::projectTypeIdentifier, operation,
                           [&](std::exception_ptr error) { outcome = error; });
        ASSERT_TRUE(documenttest::spinUntil([&] { return outcome.has_value(); }));
        EXPECT_FALSE(*outcome);
    };
    auto listed = [&] {
        std::set<fs::path> urls;
        for (const auto& entry : store->entries()) urls.insert(entry.url.filename());
        return urls;
    };

    ProjectDocument document(nullptr, store->documentHooks());
    save(document, home / "Cut.klproject", ProjectDocument::SaveOperation::save);
    store->recordOpened(home / "Cut.klproject");  // as the program does once a new project is saved
    const auto id = store->projectID(home / "Cut.klproject");
    ASSERT_TRUE(id);

    save(document, home / "Copy.klproject", ProjectDocument::SaveOperation::saveAs);
    ASSERT_TRUE(documenttest::spinUntil([&] { return store->entries().size() == 2; }));
    EXPECT_EQ(listed(), (std::set<fs::path>{"Cut.klproject", "Copy.klproject"}));
    EXPECT_EQ(store->projectID(home / "Cut.klproject"), id);

    fs::rename(home / "Copy.klproject", home / "Moved.klproject");
    const auto copyId = store->projectID(home / "Copy.klproject");
    document.setFileURL(home / "Moved.klproject");
    ASSERT_TRUE(documenttest::spinUntil([&] { return listed().count("Moved.klproject") == 1; }));
    EXPECT_EQ(listed(), (std::set<fs::path>{"Cut.klproject", "Moved.klproject"}));
    EXPECT_EQ(store->projectID(home / "Moved.klproject"), copyId);
    EXPECT_EQ(loadedStore(file)->entries(), store->entries());
}

TEST(ProjectStore, TwoStoresOnOneFileKeepEachOthersEntries) {
    testsupport::TempDir dir;
    auto file = dir / "recent-projects.json";
    auto first = loadedStore(file);
    auto second = loadedStore(file);
    first->recordOpened("/p/a.klproject");
    second->recordOpened("/p/b.klproject");
    first->recordOpened("/p/c.klproject");
    second->forget("/p/a.klproject");
    std::set<fs::path> urls;
    for (const auto& entry : ProjectListFile::read(file).contents.entries) urls.insert(entry.url);
    EXPECT_EQ(urls, (std::set<fs::path>{"/p/b.klproject", "/p/c.klproject"}));
}

// Run as a child process by the test below.
TEST(ProjectStoreTwoProcesses, WriterChild) {
    const char* file = std::getenv("KLAVORA_REGISTRY_WRITER_FILE");
    const char* prefix = std::getenv("KLAVORA_REGISTRY_WRITER_PREFIX");
    if (!file || !prefix) GTEST_SKIP() << "only run as a child process";
    auto store = loadedStore(file);
    for (int i = 0; i < 40; ++i) store->recordOpened(std::string("/p/") + prefix + std::to_string(i) + ".klproject");
    EXPECT_FALSE(store->saveRetryScheduled());
}

TEST(ProjectStoreTwoProcesses, NoEntryIsLostBetweenEditorProcesses) {
    testsupport::TempDir dir;
    auto file = dir / "recent-projects.json";
    std::vector<platform::process::Child> children;
    for (const char* prefix : {"first-", "second-"}) {
        platform::process::SpawnOptions options;
        options.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=ProjectStoreTwoProcesses.WriterChild"};
        options.env_set = {{"KLAVORA_REGISTRY_WRITER_FILE", file.string()}, {"KLAVORA_REGISTRY_WRITER_PREFIX", prefix}};
        options.stdout_mode = platform::process::Stdio::Null;
        children.push_back(platform::process::spawn(options));
    }
    for (auto& child : children) EXPECT_TRUE(child.wait().success());
    auto stored = ProjectListFile::read(file);
    ASSERT_EQ(stored.kind, ProjectListFile::Read::Kind::loaded);
    std::set<fs::path> urls;
    for (const auto& entry : stored.contents.entries) urls.insert(entry.url);
    EXPECT_EQ(urls.size(), 80u);
    EXPECT_TRUE(quarantined(dir.path()).empty());
}

}  // namespace
}  // namespace klavora::editor
