#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileUse.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using Clock = DerivedFileUse::Clock;
using std::chrono::minutes;

void writeFile(const fs::path& path, const std::string& bytes = "data") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void setTimes(const fs::path& path, Clock::time_point modified, Clock::time_point accessed) {
    auto spec = [](Clock::time_point t) {
        const auto since = t.time_since_epoch();
        const auto whole = std::chrono::floor<std::chrono::seconds>(since);
        return timespec{static_cast<time_t>(whole.count()),
                        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count())};
    };
    struct timespec times[2] = {spec(accessed), spec(modified)};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

Clock::time_point modifiedAt(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                          std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

TEST(DerivedFileStore, FingerprintFollowsPathSizeAndModificationTime) {
    testsupport::TempDir dir;
    const fs::path source = dir / "media" / "clip.mov";
    writeFile(source);
    const auto now = Clock::now();
    setTimes(source, now - minutes(10), now);
    const std::string first = DerivedFileStore::fingerprint(source);
    EXPECT_EQ(first.size(), 24u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Other spellings of the same file: a "." segment, a symbolic link in a parent folder.
    fs::create_directory_symlink(dir / "media", dir / "linked");
    EXPECT_EQ(DerivedFileStore::fingerprint(dir / "media" / "." / "clip.mov"), first);
    EXPECT_EQ(DerivedFileStore::fingerprint(dir / "linked" / "clip.mov"), first);

    setTimes(source, now - minutes(5), now);  // touched: same size and path
    EXPECT_NE(DerivedFileStore::fingerprint(source), first);

    // A missing source still has one: its path with size and time 0.
    const std::string missing = DerivedFileStore::fingerprint(dir / "media" / "gone.mov");
    EXPECT_EQ(missing.size(), 24u);
    EXPECT_NE(missing, first);
}

TEST(DerivedFileStore, SubdirectoriesAreTheRealFoldersByName) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "root" / "b");
    fs::create_directories(dir / "root" / "a");
    fs::create_directories(dir / "root" / "StillRenders");
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "root" / "file.bin");
    fs::create_directory_symlink(dir / "elsewhere", dir / "root" / "link");
    EXPECT_EQ(DerivedFileStore::subdirectories(dir / "root", {"StillRenders"}),
              (std::vector<fs::path>{dir / "root" / "a", dir / "root" / "b"}));
    EXPECT_TRUE(DerivedFileStore::subdirectories(dir / "root" / "link", {}).empty());
    EXPECT_TRUE(DerivedFileStore::subdirectories(dir / "missing", {}).empty());

    DerivedFileStore::removeSubdirectories(dir / "root", {"StillRenders"});
    EXPECT_FALSE(fs::exists(dir / "root" / "a"));
    EXPECT_TRUE(fs::exists(dir / "root" / "StillRenders"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere"));
}

TEST(DerivedFileStore, StoresLieInTheUserCachesFolder) {
    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    env.set("HOME", dir.path().string()).set("XDG_CACHE_HOME", (dir / "cache").string());
    EXPECT_EQ(DerivedFileStore::root(), dir / "cache" / "KlavoraEditor");
    EXPECT_EQ(DerivedFileStore::all().size(), 5u);
    EXPECT_TRUE(fs::is_directory(dir / "cache" / "KlavoraEditor" / "StillRenders"));
    EXPECT_TRUE(fs::is_directory(dir / "cache" / "com.klavora.zem.editor" / "Transcripts"));
    EXPECT_TRUE(DerivedFileStore::audioPan().preservesLiveProcessDirectories);
    EXPECT_EQ(DerivedFileStore::liveStoreNames(),
              (std::set<std::string>{"StillRenders", "SequenceVisuals", "VoiceActivity", "audio-pan-v1"}));
}

TEST(DerivedFileUse, UsesStampTheFileAtMostOnceAnHour) {
    testsupport::TempDir dir;
    const fs::path recent = dir / "StillRenders" / "recent.mov";
    const fs::path old = dir / "StillRenders" / "old.mov";
    writeFile(recent);
    writeFile(old);
    const auto now = Clock::now();
    setTimes(recent, now - minutes(30), now - minutes(30));
    setTimes(old, now - minutes(61), now - minutes(61));

    EXPECT_FALSE(DerivedFileUse::useIfPresent(dir / "StillRenders" / "missing.mov", now));
    EXPECT_TRUE(DerivedFileUse::lastUses().empty());

    EXPECT_TRUE(DerivedFileUse::useIfPresent(recent, now));
    EXPECT_EQ(modifiedAt(recent), now - minutes(30));  // recorded, not stamped
    EXPECT_TRUE(DerivedFileUse::useIfPresent(old, now));
    EXPECT_EQ(modifiedAt(old), now);  // stamped with the time of use
    EXPECT_EQ(DerivedFileUse::lastUses().at("StillRenders/old.mov"), now);

    DerivedFileUse::noteUse(old, now + minutes(59));
    EXPECT_EQ(modifiedAt(old), now);
    DerivedFileUse::noteUse(old, now + minutes(60));
    EXPECT_EQ(modifiedAt(old), now + minutes(60));
    // An older report leaves the last use alone.
    DerivedFileUse::noteUse(old, now);
    EXPECT_EQ(DerivedFileUse::lastUses().at("StillRenders/old.mov"), now + minutes(60));
}

TEST(DerivedFileUse, ClaimsSpareFilesInUseAndRenameTheRest) {
    testsupport::TempDir dir;
    const auto now = Clock::now();
    const auto cutoff = now - minutes(60);
    auto aged = [&](const std::string& name) {
        const fs::path file = dir / "SequenceVisuals" / name;
        writeFile(file);
        setTimes(file, now - minutes(120), now - minutes(120));
        return file;
    };
    const fs::path writing = aged("writing.png");
    const fs::path used = aged("used.png");
    const fs::path accessed = aged("accessed.png");
    const fs::path idle = aged("idle.png");
    setTimes(accessed, now - minutes(120), now - minutes(1));
    DerivedFileUse::beginWriting(writing);
    DerivedFileUse::noteUse(used, now);

    std::lock_guard lock(DerivedFileUse::lock());
    auto& ledger = DerivedFileUse::ledger();
    EXPECT_FALSE(ledger.claimForEviction(DerivedFileUse::key(writing), cutoff, writing));
    EXPECT_FALSE(ledger.claimForEviction(DerivedFileUse::key(used), cutoff, used));
    EXPECT_FALSE(ledger.claimForEviction(DerivedFileUse::key(accessed), cutoff, accessed));
    auto claimed = ledger.claimForEviction(DerivedFileUse::key(idle), cutoff, idle);
    ASSERT_TRUE(claimed);
    EXPECT_FALSE(fs::exists(idle));
    EXPECT_TRUE(fs::exists(*claimed));
    EXPECT_EQ(claimed->parent_path(), idle.parent_path());
    EXPECT_EQ(claimed->filename().string().rfind(".evicted", 0), 0u);
    EXPECT_EQ(claimed->filename().string().size(), 8u + 36u);
    EXPECT_FALSE(ledger.uses.count(DerivedFileUse::key(idle)));
}

}  // namespace
}  // namespace klavora::editor
