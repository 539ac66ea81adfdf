#include "src/desktop/recording_takes/takes.h"

#include "src/base/error/error.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::recording_takes {
namespace {

using namespace std::chrono_literals;

struct Recordings {
    testsupport::TempDir tmp;
    stdfs::path root = stdfs::canonical(tmp.path());

    stdfs::path take(const std::string& folder, Json manifest) {
        stdfs::create_directories(root / folder);
        std::ofstream(root / folder / "recording.json") << manifest.dump();
        return root / folder;
    }
    void file(const stdfs::path& path, std::size_t bytes) { std::ofstream(path, std::ios::binary) << std::string(bytes, 'v'); }
    void age(const stdfs::path& path, std::chrono::seconds by) {
        stdfs::last_write_time(path, stdfs::file_time_type::clock::now() - by);
    }
};

std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.text();
    }
    return "<no error>";
}

TEST(Takes, ManifestsAndFoldersAreReadOnlyWhenTheyAreWhatTheyClaim) {
    Recordings r;
    auto folder = r.take("a", {{"id", "a"}});
    std::string exact = Json{{"id", "a"}, {"pad", ""}}.dump();
    exact.insert(exact.size() - 2, std::string(1'000'000 - exact.size(), 'x'));
    std::ofstream(folder / "recording.json") << exact;
    EXPECT_TRUE(take_manifest(folder));
    std::ofstream(folder / "recording.json", std::ios::app) << " ";
    EXPECT_FALSE(take_manifest(folder));

    auto real = r.take("b", {{"id", "b"}});
    stdfs::create_directories(r.root / "c");
    stdfs::create_symlink(real / "recording.json", r.root / "c" / "recording.json");
    EXPECT_FALSE(take_manifest(r.root / "c"));

    stdfs::create_directory_symlink(real, r.root / "link");
    EXPECT_FALSE(take_folder_in(r.root, r.root / "link"));
    EXPECT_EQ(take_folder_in(r.root, real), real);
    auto deeper = r.take("b/inner", {{"id", "inner"}});
    EXPECT_FALSE(take_folder_in(r.root, deeper));
}

TEST(Takes, FindingAFolderTriesRememberedThenNamedThenPrefixes) {
    Recordings r;
    auto f1 = r.take("f1", {{"id", "A"}});
    auto f2 = r.take("f2", {{"id", "A"}});
    RememberedFolders remembered{{"A", f1.string()}, {"A", f2.string()}, {"B", f1.string()}};
    EXPECT_EQ(find_take_folder(r.root, "A", remembered)->folder, f2);

    r.take("x", {{"id", "x-old-2"}});
    r.take("x-old", {{"id", "x-old-2"}});
    r.take("zzz", {{"id", "x-old-2"}});
    EXPECT_EQ(find_take_folder(r.root, "x-old-2", {})->folder, r.root / "x-old");
    r.take("other", {{"id", "someone-else"}});
    EXPECT_FALSE(find_take_folder(r.root, "missing", {}));
}

TEST(Takes, TheFinishedTakeComesFromTheStatusOrTheRequestedId) {
    Recordings r;
    auto folder = r.take("t1", {{"id", "t1"}, {"target", {{"app", "Editor"}}}});
    Json status{{"active", {{"recordingId", "busy"}}}, {"last", {{"recordingId", "t1"}, {"folder", folder.string()}, {"app", "   "}}}};
    auto take = finished_take(status, std::nullopt, r.root, {});
    EXPECT_EQ(take.recording_id, "t1");
    EXPECT_EQ(take.app, "Editor");
    status["last"]["app"] = " Mail ";
    EXPECT_EQ(finished_take(status, std::nullopt, r.root, {}).app, " Mail ");
    status["last"]["folder"] = "t1";
    EXPECT_EQ(error_of([&] { finished_take(status, std::nullopt, r.root, {}); }), "That recording's folder is missing.");
    EXPECT_EQ(error_of([&] { finished_take(status, std::string("t1"), r.root, {}); }), "That recording's folder is missing.");
    // Without a last recording, a requested id is found by its folder's name, app from the manifest.
    EXPECT_EQ(finished_take(Json::object(), std::string("t1"), r.root, {}).app, "Editor");
    EXPECT_EQ(error_of([&] { finished_take(status, std::string("busy"), r.root, {}); }), "Stop the recording before composing it.");
    EXPECT_EQ(error_of([&] { finished_take(Json::object(), std::nullopt, r.root, {}); }), "There is no recording to compose yet.");
    EXPECT_EQ(error_of([&] { finished_take(Json::object(), std::string("../t1"), r.root, {}); }), "recordingId must name a recording.");
}

TEST(Takes, TheVideoIsUsableOnlyWhenWrittenAndNamedInsideTheTake) {
    Recordings r;
    auto folder = r.take("s", {{"id", "s"}, {"source", "display"}, {"saving", {"video"}}, {"status", "complete"}, {"frames", 10}});
    r.age(folder / "recording.json", 179s);
    EXPECT_TRUE(video_still_saving(folder, *take_manifest(folder)));
    EXPECT_EQ(take_video_problem(folder), "This recording's video is still being saved. Try again in a moment.");
    r.age(folder / "recording.json", 180s);
    EXPECT_FALSE(video_still_saving(folder, *take_manifest(folder)));

    EXPECT_EQ(take_video_problem(folder), "This recording has no video to use.");
    r.file(folder / "screen.mov", 0);
    EXPECT_EQ(take_video_problem(folder), "This recording has no video to use.");
    r.file(folder / "screen.mov", 10);
    EXPECT_EQ(take_video_problem(folder), std::nullopt);

    r.take("s", {{"id", "s"}, {"files", {{"video", "../screen.mov"}}}});
    EXPECT_EQ(take_video_problem(folder), "This recording has no video to use.");
    r.take("s", {{"id", "s"}, {"status", "complete"}, {"frames", 0}});
    EXPECT_EQ(take_video_problem(folder), "This recording captured no frames, so there is nothing to use.");
    r.take("s", {{"id", "s"}, {"status", "recording"}, {"frames", 0}});
    EXPECT_EQ(take_video_problem(folder), std::nullopt);
    stdfs::remove(folder / "recording.json");
    EXPECT_EQ(take_video_problem(folder), "This recording's details are missing or unreadable.");
}

TEST(Takes, SummariesNameTheTakeAndCheckItsNumbers) {
    Recordings r;
    auto summary = [&](Json manifest) {
        auto folder = r.take("Demo", manifest);
        return take_summary(folder, manifest);
    };
    EXPECT_EQ(summary({{"source", "region"}})["name"], "Region");
    EXPECT_EQ(summary({{"source", "display"}})["name"], "Full screen");
    EXPECT_EQ(summary({{"source", "window"}, {"target", {{"app", "  Big \t  Editor  "}}}})["name"], "Big Editor");
    EXPECT_EQ(summary({{"target", {{"app", std::string(100, 'a')}}}})["name"], std::string(60, 'a'));
    for (Json duration : {Json(0), Json(-1), Json("3")}) EXPECT_TRUE(summary({{"duration", duration}})["duration"].is_null());
    EXPECT_TRUE(summary({{"createdAt", std::string(65, '1')}})["createdAt"].is_null());
    EXPECT_EQ(summary({{"capture", {{"pixelWidth", 16384}, {"pixelHeight", 10}}}})["pixelWidth"], 16384);
    for (Json width : {Json(16385), Json(0), Json(1920.0)}) EXPECT_FALSE(summary({{"capture", {{"pixelWidth", width}}}}).contains("pixelWidth"));

    EXPECT_EQ(rfc3339_ms("1970-01-01T00:00:01+01:00"), -3'599'000);
    EXPECT_EQ(saved_format("clip.GIF"), "gif");
    EXPECT_EQ(saved_format("clip.mov"), std::nullopt);
}

}  // namespace
}  // namespace klavora::recording_takes
