#include "KlavoraEditor/persistence/store/RevisionComparison.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"
#include "KlavoraEditor/persistence/store/ShotCatalogIssue.h"
#include "KlavoraEditor/persistence/store/tests/RevisionTestSupport.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using storetest::sampleSnapshot;

std::string refusal(const EditSourceSnapshot& snapshot) {
    try {
        snapshot.canonicalData();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

class RevisionSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        media = dir / "clip.mov";
        storetest::writeFile(media, "frames");
        lut = dir / "teal.cube";
        storetest::writeFile(lut, "LUT");
    }
    testsupport::TempDir dir;
    fs::path media;
    fs::path lut;
};

TEST_F(RevisionSnapshot, CanonicalEncodingRoundTripsToTheSameDigest) {
    auto snapshot = sampleSnapshot(media);
    auto bytes = snapshot.canonicalData();
    auto decoded = EditSourceSnapshot::fromJson(nlohmann::json::parse(bytes));
    EXPECT_EQ(decoded.canonicalData(), bytes);
    EXPECT_EQ(decoded.digest(), snapshot.digest());
    EXPECT_EQ(snapshot.digest().size(), 64u);
    EXPECT_EQ(decoded.generationLog, snapshot.generationLog);
    EXPECT_FALSE(nlohmann::json::parse(bytes).contains("shotCatalog"));
}

TEST_F(RevisionSnapshot, ValidationRefusesDamagedSnapshotsInOrder) {
    const std::string references = EditSourceSnapshot::kInvalidReferences;
    const std::string metadata = EditSourceSnapshot::kInvalidMetadata;
    struct Case {
        const char* name;
        std::function<void(EditSourceSnapshot&)> damage;
        std::string message;
    };
    std::vector<Case> cases = {
        {"version 2", [](auto& s) { s.version = 2; }, references},
        {"library version 3", [](auto& s) { s.library["version"] = 3; }, references},
        {"stamp for an unknown entry", [](auto& s) { s.mediaStamps["other"] = SourceStamp{}; }, references},
        {"missing stamp", [](auto& s) { s.mediaStamps.clear(); }, references},
        {"entry inside the package",
         [](auto& s) { s.library["entries"][0]["source"] = {{"project", {{"relativePath", "media/a.mov"}}}}; }, references},
        {"entry id with a slash", [](auto& s) {
             s.library["entries"][0]["id"] = "a/b";
             s.mediaStamps = {{"a/b", SourceStamp{}}};
         }, references},
        {"relative LUT path", [](auto& s) {
             storetest::addLut(s, "luts/teal.cube");
             s.lookStamps["luts/teal.cube"] = SourceStamp{};
         }, references},
        {"LUT without stamp", [this](auto& s) { storetest::addLut(s, lut.string(), false); }, references},
        {"active timeline", [](auto& s) { s.project["activeTimelineId"] = "T1"; }, metadata},
        {"generation log array", [](auto& s) { s.generationLog = "[]"; }, metadata},
        {"shot notes version", [](auto& s) { s.shotCatalog = nlohmann::json{{"version", 2}}; },
         "These shot notes need a compatible editor or exceed the supported size."},
        {"version 2 and oversized", [](auto& s) {
             s.version = 2;
             s.library["entries"][0]["name"] = std::string(EditSourceSnapshot::kCanonicalLimit, 'x');
         }, references},
    };
    for (const auto& c : cases) {
        auto snapshot = sampleSnapshot(media);
        c.damage(snapshot);
        EXPECT_EQ(refusal(snapshot), c.message) << c.name;
    }
    auto notJson = sampleSnapshot(media);
    notJson.generationLog = "{";
    EXPECT_THROW(notJson.canonicalData(), JsonReadError);
    auto library1 = sampleSnapshot(media);
    library1.library["version"] = 1;
    EXPECT_NO_THROW(library1.canonicalData());
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(sampleSnapshot(media).canonicalData(cancelled), TaskCancelled);
}

TEST_F(RevisionSnapshot, CanonicalEncodingLimitIsInclusive) {
    auto snapshot = sampleSnapshot(media);
    auto base = snapshot.canonicalData().size();
    auto& name = snapshot.library["entries"][0]["name"];
    name = name.get<std::string>() + std::string(EditSourceSnapshot::kCanonicalLimit - base, 'x');
    EXPECT_EQ(snapshot.canonicalData().size(), EditSourceSnapshot::kCanonicalLimit);
    name = name.get<std::string>() + "x";
    EXPECT_EQ(refusal(snapshot), EditSourceSnapshot::kTooLarge);
}

TEST_F(RevisionSnapshot, DisabledLutsCountAndEmptyPathsDoNot) {
    auto snapshot = sampleSnapshot(media);
    storetest::addLut(snapshot, lut.string(), false);
    EXPECT_EQ(snapshot.referencedLookPaths(), std::set<std::string>{lut.string()});
    snapshot.lookStamps[lut.string()] = SourceStamp::of(lut);
    EXPECT_NO_THROW(snapshot.canonicalData());
    storetest::addLut(snapshot, "");
    EXPECT_TRUE(snapshot.referencedLookPaths().empty());
}

TEST_F(RevisionSnapshot, SourceFileCheckReportsChangedFiles) {
    auto snapshot = sampleSnapshot(media);
    storetest::addLut(snapshot, lut.string());
    snapshot.lookStamps[lut.string()] = SourceStamp::of(lut);
    auto missing = dir / "gone.mov";
    snapshot.library["entries"].push_back({{"id", "absent"}, {"name", "Gone"}, {"type", "video"},
                                           {"source", {{"external", {{"absolutePath", missing.string()}}}}}});
    snapshot.mediaStamps["absent"] = SourceStamp::of(missing);
    ASSERT_NO_THROW(snapshot.canonicalData());
    EXPECT_TRUE(snapshot.changedSourceFiles(false).empty());

    // Same size and bytes, another modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    ASSERT_EQ(::utimensat(AT_FDCWD, media.c_str(), times, 0), 0);
    storetest::writeFile(lut, "LUT2");
    EXPECT_EQ(snapshot.changedSourceFiles(false), (std::vector<std::string>{"clip-1", "look:" + lut.string()}));

    fs::remove(media);
    fs::create_directory(media);  // a folder in the file's place
    EXPECT_EQ(snapshot.changedSourceFiles(true), std::vector<std::string>{"look:" + lut.string()});
    EXPECT_EQ(snapshot.changedSourceFiles(false).size(), 2u);

    storetest::writeFile(missing, "back");
    EXPECT_EQ(snapshot.changedSourceFiles(true).front(), "absent");

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(snapshot.changedSourceFiles(false, cancelled), TaskCancelled);
}

TEST_F(RevisionSnapshot, ComparisonCountsWhatChanged) {
    auto saved = sampleSnapshot(media);
    auto identical = RevisionComparison::compare(saved, saved);
    EXPECT_EQ(identical, RevisionComparison{true});

    auto stampOnly = saved;
    stampOnly.mediaStamps["clip-1"].size = 999;
    auto stamps = RevisionComparison::compare(saved, stampOnly);
    EXPECT_EQ(stamps, (RevisionComparison{false, 0, 0, 0, 0, 0, 0, false, false, 1}));

    auto working = saved;
    working.project["timelines"].erase(1);                  // T2 with two clips gone
    working.project["timelines"][0]["name"] = "Renamed";    // T1 changed, its clips not
    working.library["entries"][0]["name"] = "Renamed clip";
    working.shotCatalog = nlohmann::json{{"version", 1}, {"shots", nlohmann::json::array()}, {"sources", nlohmann::json::object()}};
    auto result = RevisionComparison::compare(saved, working);
    EXPECT_EQ(result, (RevisionComparison{false, 0, 1, 1, 0, 2, 0, true, true, 0}));

    auto lutAdded = saved;
    storetest::addLut(lutAdded, lut.string());
    lutAdded.lookStamps[lut.string()] = SourceStamp::of(lut);
    auto withLut = RevisionComparison::compare(saved, lutAdded);
    EXPECT_EQ(withLut.clipsChanged, 1);
    EXPECT_EQ(withLut.timelinesChanged, 1);
    EXPECT_EQ(withLut.mediaFilesChanged, 1);

    auto invalid = saved;
    invalid.version = 2;
    auto alsoInvalid = saved;
    alsoInvalid.project["activeTimelineId"] = "T1";
    try {
        RevisionComparison::compare(alsoInvalid, invalid);
        FAIL();
    } catch (const RevisionIssue& issue) {
        EXPECT_EQ(issue.message(), EditSourceSnapshot::kInvalidMetadata);
    }

    EXPECT_EQ(RevisionComparison::fromJson(result.toJson()), result);
    auto partial = result.toJson();
    partial.erase("mediaFilesChanged");
    EXPECT_THROW(RevisionComparison::fromJson(partial), DecodingError);
}

}  // namespace
}  // namespace klavora::editor
