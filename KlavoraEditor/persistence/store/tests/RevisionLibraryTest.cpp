#include "KlavoraEditor/persistence/store/ProjectRevisionArchive.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"
#include "KlavoraEditor/persistence/store/tests/RevisionTestSupport.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/package/PackagePublicationLease.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using Archive = ProjectRevisionArchive;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> preservedCopies(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find("-unreadable-") != std::string::npos) out.push_back(entry.path());
    return out;
}

class RevisionLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        media = dir / "clip.mov";
        storetest::writeFile(media, "frames");
        url = dir / "revisions-v1" / "library.json";
    }

    RevisionCatalog save(const std::string& name, std::int64_t expected) {
        return Archive::apply(Archive::Save{name, "T1", storetest::sampleSnapshot(media)}, url, expected);
    }

    std::string refusal(const std::function<void()>& work) {
        try {
            work();
        } catch (const RevisionIssue& issue) {
            return issue.message();
        }
        return "";
    }

    testsupport::TempDir dir;
    fs::path media;
    fs::path url;
};

TEST_F(RevisionLibrary, MissingLibraryReadsEmptyAndFirstSaveCreatesIt) {
    auto empty = Archive::load(url);
    EXPECT_EQ(empty.version, 1);
    EXPECT_EQ(empty.revision, 0);
    EXPECT_TRUE(empty.records.empty());
    auto labels = Archive::exportLabels(url, std::nullopt);
    EXPECT_FALSE(labels.stamp);
    EXPECT_TRUE(labels.labels.empty());
    EXPECT_FALSE(fs::exists(url));

    auto saved = save("  First cut  ", 0);
    EXPECT_EQ(saved.revision, 1);
    ASSERT_EQ(saved.records.size(), 1u);
    EXPECT_EQ(saved.records[0].name, "First cut");
    EXPECT_EQ(saved.records[0].sourceDigest, saved.records[0].source.digest());
    EXPECT_TRUE(saved.records[0].fontStamps);
    EXPECT_EQ(readText(url), CanonicalJsonWriter::write(saved.toJson()));
    EXPECT_EQ(Archive::load(url).toJson(), saved.toJson());
}

TEST_F(RevisionLibrary, ChangesFollowTheRevisionLifecycle) {
    auto catalog = save("Cut", 0);
    auto id = catalog.records[0].id;
    EXPECT_EQ(refusal([&] { Archive::apply(Archive::SelectFinal{id}, url, 1); }),
              "Approve the saved revision before selecting it as final.");
    catalog = Archive::apply(Archive::Approve{id, true}, url, 1);
    ASSERT_TRUE(catalog.records[0].approvedAt);
    catalog = Archive::apply(Archive::SelectFinal{id}, url, 2);
    EXPECT_EQ(catalog.finalId, id);
    EXPECT_EQ(refusal([&] { Archive::apply(Archive::Approve{id, false}, url, 3); }),
              "Clear the final selection before removing its approval.");
    EXPECT_EQ(refusal([&] { Archive::apply(Archive::Delete{id}, url, 3); }),
              "Clear the final selection before deleting that revision.");
    EXPECT_EQ(refusal([&] { Archive::apply(Archive::Rename{id, "Renamed"}, url, 2); }),
              "The revision library changed. Reload it before trying again.");
    catalog = Archive::apply(Archive::Rename{id, "Cut"}, url, 3);  // no content change still counts
    EXPECT_EQ(catalog.revision, 4);
    catalog = Archive::apply(Archive::SelectFinal{}, url, 4);
    EXPECT_FALSE(catalog.finalId);
    catalog = Archive::apply(Archive::Delete{id}, url, 5);
    EXPECT_TRUE(catalog.records.empty());
    EXPECT_EQ(refusal([&] { Archive::apply(Archive::Delete{id}, url, 6); }),
              "That saved revision no longer exists. Reload the library.");
    EXPECT_EQ(refusal([&] { Archive::apply(Archive::Save{"x", "nope", storetest::sampleSnapshot(media)}, url, 6); }),
              "The captured timeline is unavailable.");
}

TEST_F(RevisionLibrary, ChangedSourcesBlockApprovalButMissingOnesDoNot) {
    auto id = save("Cut", 0).records[0].id;
    storetest::writeFile(media, "other frames");
    EXPECT_EQ(refusal([&] { Archive::apply(Archive::Approve{id, true}, url, 1); }),
              "Source files changed since this snapshot. Save a new revision before approving it.");
    fs::remove(media);
    EXPECT_NO_THROW(Archive::apply(Archive::Approve{id, true}, url, 1));
}

TEST_F(RevisionLibrary, NamesFollowTheNameRule) {
    std::string emoji;
    for (int i = 0; i < 80; ++i) emoji += "\xF0\x9F\x8E\xAC";  // clapper board
    struct Case {
        std::string name;
        bool accepted;
    };
    std::vector<Case> cases = {{std::string(80, 'a'), true}, {std::string(81, 'a'), false}, {emoji, true},
                               {emoji + "x", false},        {"   ", false},                {"two\nlines", false},
                               {"tab\tinside", false},      {"\t Padded \n", true}};
    for (const auto& c : cases) EXPECT_EQ(Archive::validName(c.name).has_value(), c.accepted) << c.name;
    EXPECT_EQ(Archive::validName("\t Padded \n"), "Padded");
    EXPECT_EQ(refusal([&] { save("  ", 0); }), "Name the revision with 1 to 80 characters on one line.");
}

TEST_F(RevisionLibrary, SixtyFourRevisionsAtMost) {
    fs::create_directories(url.parent_path());
    RevisionCatalog catalog;
    auto record = save("Cut", 0).records[0];
    for (int i = 0; i < 64; ++i) {
        record.id = Uuid::randomString();
        catalog.records.push_back(record);
    }
    catalog.records.pop_back();
    catalog.revision = 7;
    platform::fs::atomic_write(url, CanonicalJsonWriter::write(catalog.toJson()));
    EXPECT_EQ(save("64th", 7).records.size(), 64u);
    EXPECT_EQ(refusal([&] { save("65th", 8); }),
              "This project holds 64 saved revisions. Remove one before saving another.");
}

TEST_F(RevisionLibrary, DamagedLibrariesAreKeptAndNeverWritten) {
    auto good = save("Cut", 0);
    auto record = good.records[0];
    auto lower = record;
    std::transform(lower.id.begin(), lower.id.end(), lower.id.begin(), ::tolower);
    auto unapproved = good;
    unapproved.finalId = record.id;
    auto twins = good;
    twins.records.push_back(lower);
    auto badDigest = good;
    badDigest.records[0].sourceDigest = std::string(64, '0');
    auto tooMany = good;
    tooMany.version = 2;

    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // empty: the decoder's own error
    };
    std::vector<Case> cases = {
        {"not JSON", "{\"records\":", ""},
        {"other version", CanonicalJsonWriter::write(tooMany.toJson()),
         "This revision library needs a compatible editor. Its original file has been kept."},
        {"ids differ in case only", CanonicalJsonWriter::write(twins.toJson()),
         "The revision library contains an invalid snapshot. Its original file has been kept."},
        {"digest mismatch", CanonicalJsonWriter::write(badDigest.toJson()),
         "The revision library contains an invalid snapshot. Its original file has been kept."},
        {"unapproved final", CanonicalJsonWriter::write(unapproved.toJson()),
         "The revision library has an invalid final selection."},
    };
    for (const auto& c : cases) {
        fs::remove_all(url.parent_path());
        fs::create_directories(url.parent_path());
        storetest::writeFile(url, c.bytes);
        std::string message = "no refusal";
        try {
            save("Another", 1);
        } catch (const RevisionIssue& issue) {
            message = issue.message();
        } catch (const std::exception&) {
            message = "";
        }
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(readText(url), c.bytes) << c.name;
        auto copies = preservedCopies(url.parent_path());
        ASSERT_EQ(copies.size(), 1u) << c.name;
        EXPECT_EQ(readText(copies[0]), c.bytes) << c.name;
        EXPECT_THROW(Archive::load(url), std::exception);
        EXPECT_EQ(preservedCopies(url.parent_path()).size(), 1u) << c.name;  // one copy per content
    }

    // A link in the catalogue's place is refused without reading or copying its target.
    fs::remove_all(url.parent_path());
    fs::create_directories(url.parent_path());
    storetest::writeFile(dir / "elsewhere.json", CanonicalJsonWriter::write(good.toJson()));
    fs::create_symlink(dir / "elsewhere.json", url);
    EXPECT_EQ(refusal([&] { Archive::load(url); }),
              "The revision library is unreadable or too large. Its original file has been kept.");
    EXPECT_TRUE(preservedCopies(url.parent_path()).empty());
}

TEST_F(RevisionLibrary, LabelsAreCachedByFileIdentity) {
    auto catalog = save("Cut", 0);
    auto id = catalog.records[0].id;
    catalog = Archive::apply(Archive::Approve{id, true}, url, 1);
    catalog = Archive::apply(Archive::SelectFinal{id}, url, 2);
    catalog = save("Draft", 3);
    auto labels = Archive::exportLabels(url, std::nullopt);
    ASSERT_TRUE(labels.stamp);
    EXPECT_EQ(labels.revision, 4);
    ASSERT_EQ(labels.labels.size(), 2u);
    EXPECT_TRUE(labels.labels[0].isFinal && labels.labels[0].approved);
    EXPECT_FALSE(labels.labels[1].isFinal || labels.labels[1].approved);
    EXPECT_TRUE(labels.labels[0].fontDigest);

    // Unchanged file: the previous labels come back without a read, even when damaged meanwhile
    // through another name.
    auto again = Archive::exportLabels(url, labels);
    EXPECT_EQ(again.labels, labels.labels);
    Archive::apply(Archive::Rename{id, "Final cut"}, url, 4);
    EXPECT_EQ(Archive::exportLabels(url, labels).labels[0].name, "Final cut");
}

TEST_F(RevisionLibrary, CancelledWaitEndsWithoutWriting) {
    auto lease = PackagePublicationLease::tryAcquire(std::vector<fs::path>{url});
    ASSERT_TRUE(lease);
    CancellationToken cancellation;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        cancellation.cancel();
    });
    EXPECT_THROW(Archive::load(url, cancellation), TaskCancelled);
    canceller.join();
    EXPECT_THROW(Archive::apply(Archive::Save{"x", "T1", storetest::sampleSnapshot(media)}, url, 0, cancellation),
                 TaskCancelled);
    EXPECT_FALSE(fs::exists(url));
}

// Run as a child process by the test below.
TEST(RevisionLibraryTwoProcesses, SaverChild) {
    const char* library = std::getenv("KLAVORA_REVISION_SAVER_LIBRARY");
    const char* media = std::getenv("KLAVORA_REVISION_SAVER_MEDIA");
    if (!library || !media) GTEST_SKIP() << "only run as a child process";
    int stale = 0;
    for (int saved = 0; saved < 12;) {
        auto catalog = Archive::load(library);
        try {
            Archive::apply(Archive::Save{"Take " + std::to_string(saved), "T1", storetest::sampleSnapshot(media)},
                           library, catalog.revision);
            ++saved;
        } catch (const RevisionIssue& issue) {
            ASSERT_EQ(issue.message(), "The revision library changed. Reload it before trying again.");
            ++stale;
        }
    }
    std::printf("stale %d\n", stale);
}

TEST(RevisionLibraryTwoProcesses, ConcurrentSavesAreSerialisedAndNoneIsLost) {
    testsupport::TempDir dir;
    auto media = dir / "clip.mov";
    storetest::writeFile(media, "frames");
    auto library = dir / "revisions-v1" / "library.json";
    std::vector<platform::process::Child> children;
    for (int i = 0; i < 2; ++i) {
        platform::process::SpawnOptions options;
        options.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=RevisionLibraryTwoProcesses.SaverChild"};
        options.env_set = {{"KLAVORA_REVISION_SAVER_LIBRARY", library.string()}, {"KLAVORA_REVISION_SAVER_MEDIA", media.string()}};
        options.stdout_mode = platform::process::Stdio::Null;
        children.push_back(platform::process::spawn(options));
    }
    for (auto& child : children) EXPECT_TRUE(child.wait().success());
    auto catalog = Archive::load(library);
    EXPECT_EQ(catalog.records.size(), 24u);
    EXPECT_EQ(catalog.revision, 24);
}

}  // namespace
}  // namespace klavora::editor
