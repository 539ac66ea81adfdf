#include "KlavoraEditor/persistence/package/CommitDirective.h"
#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/package/PendingCommitError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "testsupport/durable_steps.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

using namespace klavora::editor;
using namespace packagetest;
namespace fs = std::filesystem;

namespace {

std::optional<std::vector<CommitDirective>> parse(std::vector<std::string> lines) {
    return CommitDirective::parseCommitDirectives(lines);
}

PackageSnapshot snapshot(const std::string& tag) {
    PackageSnapshot s;
    s.timeline = R"({"klavoraFormat":4,"tag":")" + tag + R"("})";
    s.manifest = R"({"library":")" + tag + R"("})";
    s.generationLog = R"({"log":")" + tag + R"("})";
    s.thumbnail = "JPEG-" + tag;
    s.shotCatalog = R"({"shots":")" + tag + R"("})";
    return s;
}

std::map<std::string, std::string> members(const fs::path& package) {
    std::map<std::string, std::string> out;
    for (const char* name : {"document.json", "library.json", "generation-log.json", "poster.jpg", "shot-takes.json"})
        if (fs::exists(package / name)) out[name] = readFile(package / name);
    return out;
}

std::map<std::string, std::string> expected(const PackageSnapshot& s) {
    return {{"document.json", s.timeline}, {"library.json", *s.manifest}, {"generation-log.json", *s.generationLog},
            {"poster.jpg", *s.thumbnail}, {"shot-takes.json", *s.shotCatalog}};
}

}  // namespace

TEST(PackageJournal, ValidityRules) {
    struct Case { std::vector<std::string> lines; bool valid; };
    const Case cases[] = {
        {{"replace:document.json", "replace:project.json"}, true},
        {{"document.json", "library.json"}, true},
        {{"replace:document.json", "replace:document.json"}, false},
        {{"replace:library.json", "replace:media.json"}, false},
        {{"replace:poster.jpg", "remove:thumbnail.jpg"}, false},
        {{"remove:poster.jpg", "remove:thumbnail.jpg"}, true},
        {{"retire:thumbnail.jpg", "remove:poster.jpg"}, false},
        {{"remove:poster.jpg", "retire:thumbnail.jpg"}, false},
        {{"replace:library.json", "retire:media.json"}, true},
        {{"retire:library.json"}, false},
        {{"remove:library.json"}, false},
        {{"replace:../document.json"}, false},
        {{"replace:.staging"}, false},
        {{"frobnicate:document.json"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.lines).has_value(), c.valid) << c.lines.front();
    auto journal = CommitDirective::encodeJournal(*parse({"replace:document.json", "retire:media.json"}));
    EXPECT_EQ(journal, "replace:document.json\nretire:media.json");
}

TEST(PackageSave, WritesEveryMemberAndLeavesNothingBehind) {
    testsupport::TempDir dir;
    auto package = dir / "Film.klproject";
    ProjectPackageStore::save(snapshot("one"), package);
    EXPECT_EQ(members(package), expected(snapshot("one")));
    EXPECT_EQ(readFile(package / "project.json"), EarlierEditorNotice::encoded());
    EXPECT_EQ(entries(package), (std::vector<std::string>{"document.json", "generation-log.json", "library.json",
                                                          "poster.jpg", "project.json", "shot-takes.json"}));
    PackageSnapshot documentOnly;
    documentOnly.timeline = "{\"tag\":\"two\"}";
    ProjectPackageStore::save(documentOnly, package);
    auto after = members(package);
    EXPECT_EQ(after["document.json"], documentOnly.timeline);
    EXPECT_EQ(after["library.json"], *snapshot("one").manifest);  // none leaves a member unchanged
}

TEST(PackageSave, UpgradesEarlierLayouts) {
    testsupport::TempDir dir;
    auto package = dir.path();
    writeFile(package / "project.json", R"({"timelines":[]})");
    writeFile(package / "media.json", "{}");
    writeFile(package / "thumbnail.jpg", "OLDJPEG");
    PackageSnapshot s;
    s.timeline = "{}";
    s.manifest = "{\"new\":1}";
    ProjectPackageStore::save(s, package);
    EXPECT_EQ(entries(package), (std::vector<std::string>{"document.json", "library.json", "poster.jpg", "project.json"}));
    EXPECT_EQ(readFile(package / "poster.jpg"), "OLDJPEG");
    EXPECT_EQ(readFile(package / "project.json"), EarlierEditorNotice::encoded());
}

TEST(PackageSave, NoticeSkippedWhenProjectJsonIsAFolder) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "project.json");
    LogCapture log;
    PackageSnapshot s;
    s.timeline = "{}";
    ProjectPackageStore::save(s, dir.path());
    EXPECT_TRUE(fs::is_directory(dir / "project.json"));
    EXPECT_TRUE(log.contains("3 package: project.json is a directory; no notice written"));
    EXPECT_EQ(readFile(dir / "document.json"), "{}");
}

TEST(PackageSave, RemovingTheCoverDeletesBothNames) {
    testsupport::TempDir dir;
    writeFile(dir / "poster.jpg", "P");
    writeFile(dir / "thumbnail.jpg", "T");
    PackageSnapshot s;
    s.timeline = "{}";
    s.removeThumbnail = true;
    ProjectPackageStore::save(s, dir.path());
    EXPECT_FALSE(fs::exists(dir / "poster.jpg"));
    EXPECT_FALSE(fs::exists(dir / "thumbnail.jpg"));
}

TEST(PackageSave, PlansRetirementsCoverRemovalAndTheLegacyCover) {
    testsupport::TempDir dir;
    const auto package = dir.path() / "P.klproject";
    fs::create_directories(package);
    using Kind = CommitDirective::Kind;
    const std::vector<CommitDirective> replaceLibrary{{Kind::replace, "document.json"}, {Kind::replace, "library.json"}};

    writeFile(package / "media.json", "{}");
    EXPECT_EQ(ProjectPackageStore::retireDirectives(replaceLibrary, package),
              (std::vector<CommitDirective>{{Kind::retire, "media.json"}}));
    fs::remove(package / "media.json");
    fs::create_directory(package / "media.json");
    EXPECT_TRUE(ProjectPackageStore::retireDirectives(replaceLibrary, package).empty());

    // A cover removal retires nothing of the cover but removes the leftover old name too.
    writeFile(package / "thumbnail.jpg", "OLD");
    writeFile(package / "poster.jpg", "NEW");
    auto removal = ProjectPackageStore::coverRemovalDirectives(package);
    EXPECT_EQ(removal, (std::vector<CommitDirective>{{Kind::removeCover, "poster.jpg"}, {Kind::removeCover, "thumbnail.jpg"}}));
    EXPECT_TRUE(ProjectPackageStore::retireDirectives(removal, package).empty());
    // Without a removal, a cover already in place retires the old name.
    EXPECT_EQ(ProjectPackageStore::retireDirectives({}, package),
              (std::vector<CommitDirective>{{Kind::retire, "thumbnail.jpg"}}));

    EXPECT_FALSE(ProjectPackageStore::legacyThumbnailBytes(package));
    fs::remove(package / "poster.jpg");
    EXPECT_EQ(ProjectPackageStore::legacyThumbnailBytes(package), "OLD");
    fs::create_directory(package / "poster.jpg");
    EXPECT_FALSE(ProjectPackageStore::legacyThumbnailBytes(package));
}

TEST(PackageSave, RefusesOversizedMembersBeforePublishing) {
    testsupport::TempDir dir;
    ProjectPackageStore::save(snapshot("one"), dir.path());
    auto big = snapshot("two");
    big.shotCatalog = std::string(4'194'305, 'x');
    LogCapture log;
    try {
        ProjectPackageStore::save(big, dir.path());
        ADD_FAILURE();
    } catch (const PackageError& e) {
        EXPECT_EQ(e.code(), PackageErrorCode::fileWriteOutOfSpace);
    }
    EXPECT_TRUE(log.contains("4 save: shot-takes.json exceeds its package-file size limit"));
    EXPECT_EQ(members(dir.path()), expected(snapshot("one")));
    EXPECT_FALSE(fs::exists(dir / ".staging"));
}

TEST(PackageSave, PosterUpdate) {
    testsupport::TempDir dir;
    writeFile(dir / "poster.jpg", "SAME");
    EXPECT_FALSE(ProjectPackageStore::writePoster(dir.path(), "SAME"));
    writeFile(dir / "thumbnail.jpg", "OLD");
    EXPECT_TRUE(ProjectPackageStore::writePoster(dir.path(), "SAME"));  // retiring thumbnail.jpg changed the package
    EXPECT_FALSE(fs::exists(dir / "thumbnail.jpg"));
    EXPECT_TRUE(ProjectPackageStore::writePoster(dir.path(), "NEW"));
    EXPECT_EQ(readFile(dir / "poster.jpg"), "NEW");
}

TEST(PackageReplay, RefusesBadJournals) {
    struct Case { std::string journal; const char* line; };
    const Case cases[] = {
        {"", "package commit journal is empty; refusing replay"},
        {"replace:document.json\n", "package commit journal is empty; refusing replay"},
        {"replace:document.json\n\nreplace:library.json", "package commit journal is empty; refusing replay"},
        {"replace:document.json\nreplace:document.json", "unsafe or conflicting directive"},
        {"replace:library.json", "publishes no document.json"},
        {"replace:document.json\xff", "is not UTF-8"},
        {std::string(1'048'577, 'x'), "implausibly large"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        writeFile(dir / "document.json", "{}");
        writeFile(dir / ".commit", c.journal);
        LogCapture log;
        EXPECT_FALSE(ProjectPackageStore::replayCommitJournal(dir.path())) << c.line;
        EXPECT_TRUE(log.contains(c.line)) << c.line;
        EXPECT_TRUE(fs::exists(dir / ".commit"));
        EXPECT_THROW(ProjectPackageStore::save(snapshot("x"), dir.path()), PendingCommitError);
        EXPECT_EQ(readFile(dir / "document.json"), "{}");
    }
    testsupport::TempDir dir;
    writeFile(dir / ".commit", std::string(1'048'576, 'x'));
    LogCapture log;
    EXPECT_FALSE(ProjectPackageStore::replayCommitJournal(dir.path()));
    EXPECT_FALSE(log.contains("implausibly large"));
}

TEST(PackageReplay, StagedEntriesMustBeJournaled) {
    testsupport::TempDir dir;
    fs::create_directory(dir / ".staging");
    writeFile(dir / ".staging/document.json", "NEW");
    writeFile(dir / ".staging/library.json", "LIB");
    writeFile(dir / ".staging/.promote-document.json-X", "junk");
    writeFile(dir / ".commit", "replace:document.json");
    LogCapture log;
    EXPECT_FALSE(ProjectPackageStore::replayCommitJournal(dir.path()));
    EXPECT_TRUE(log.contains("package commit journal is missing staged entries; refusing replay"));
    fs::remove(dir / ".staging/library.json");
    EXPECT_TRUE(ProjectPackageStore::replayCommitJournal(dir.path()));
    EXPECT_EQ(readFile(dir / "document.json"), "NEW");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"document.json"});
}

TEST(PackageReplay, CompletesFromLiveFilesAlreadyPromoted) {
    testsupport::TempDir dir;
    fs::create_directory(dir / ".staging");
    writeFile(dir / ".staging/document.json", "NEW");
    writeFile(dir / "library.json", "LIVE");
    writeFile(dir / ".commit", "replace:document.json\nreplace:library.json");
    EXPECT_TRUE(ProjectPackageStore::replayCommitJournal(dir.path()));
    EXPECT_EQ(readFile(dir / "library.json"), "LIVE");
    EXPECT_EQ(readFile(dir / "document.json"), "NEW");

    // Neither staged nor live: the replay waits for the next attempt and keeps the journal.
    writeFile(dir / ".commit", "replace:document.json\nreplace:shot-takes.json");
    LogCapture log;
    EXPECT_FALSE(ProjectPackageStore::replayCommitJournal(dir.path()));
    EXPECT_TRUE(log.contains("shot-takes.json is missing from staging and has no safe live replacement"));
    EXPECT_TRUE(fs::exists(dir / ".commit"));
}

TEST(PackageReplay, StagingWithoutJournalIsDiscarded) {
    testsupport::TempDir dir;
    writeFile(dir / "document.json", "OLD");
    fs::create_directory(dir / ".staging");
    writeFile(dir / ".staging/document.json", "HALF");
    EXPECT_TRUE(ProjectPackageStore::replayCommitJournal(dir.path()));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"document.json"});
    EXPECT_EQ(readFile(dir / "document.json"), "OLD");
}

constexpr const char* kCrashPackage = "KLAVORA_TEST_CRASH_PACKAGE";
constexpr const char* kCrashOperation = "KLAVORA_TEST_CRASH_OPERATION";

// The save (of snapshot "new") or the replay that a crash test below runs in a child of its own.
TEST(PackageCrash, Child) {
    if (!testsupport::stop_after_step_from_environment()) GTEST_SKIP() << "runs as the child of the PackageCrash tests";
    const fs::path package = testsupport::child_setting(kCrashPackage);
    if (testsupport::child_setting(kCrashOperation) == "replay")
        ProjectPackageStore::replayCommitJournal(package);
    else
        ProjectPackageStore::save(snapshot("new"), package);
}

testsupport::ChildTest crashed(const std::string& operation, const fs::path& package, std::size_t step) {
    return testsupport::run_until_step("PackageCrash.Child", step,
                                       {{kCrashPackage, package.string()}, {kCrashOperation, operation}});
}

// A save stopped dead after any durable step, and a replay stopped dead after any of its own
// steps, still leave a package whose members are all old or all new.
TEST(PackageCrash, EveryStepOfASaveLeavesOldOrNew) {
    auto oldState = snapshot("old");
    auto newState = snapshot("new");
    std::vector<std::string> steps;
    {
        testsupport::TempDir dir;
        ProjectPackageStore::save(oldState, dir.path());
        steps = testsupport::record_durable_steps([&] { ProjectPackageStore::save(newState, dir.path()); });
    }
    ASSERT_GE(steps.size(), 10u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + steps[i]);
        testsupport::TempDir dir;
        ProjectPackageStore::save(oldState, dir.path());
        auto child = crashed("save", dir.path(), i);
        ASSERT_TRUE(testsupport::stopped(child)) << child.output.out << child.output.err;
        bool published = fs::exists(dir / ".commit");
        // Replays stopped dead one step later each time: each is finished by the next one.
        for (std::size_t replayStep = 0; published; ++replayStep) {
            ASSERT_LT(replayStep, 32u);
            auto replay = crashed("replay", dir.path(), replayStep);
            if (replay.passed()) break;  // past its last step
            ASSERT_TRUE(testsupport::stopped(replay)) << replay.output.out << replay.output.err;
        }
        ASSERT_TRUE(ProjectPackageStore::replayCommitJournal(dir.path()));
        auto now = members(dir.path());
        EXPECT_TRUE(now == expected(oldState) || now == expected(newState));
        if (published) {
            EXPECT_EQ(now, expected(newState));
        }
        EXPECT_FALSE(fs::exists(dir / ".staging"));
        EXPECT_FALSE(fs::exists(dir / ".commit"));
        // The package takes the next save normally.
        ProjectPackageStore::save(snapshot("next"), dir.path());
        EXPECT_EQ(members(dir.path()), expected(snapshot("next")));
    }
}
