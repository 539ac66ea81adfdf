#include "src/desktop/editor_link/library_reader.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace klavora::editor;
namespace fs = std::filesystem;

namespace {

const char* kDocument = R"({"fps":30,"width":1920,"height":1080,"tracks":[]})";

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void set_time(const fs::path& path, int seconds) {
    auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1000000 + seconds));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(moment));
}

}  // namespace

TEST(EditorLibraryReader, DetailsOfAPackage) {
    testsupport::TempDir dir;
    auto trip = dir / "Trip.klproject";
    write(trip / "poster.jpg", "jpeg");
    write(trip / "document.json", kDocument);
    write(trip / "library.json", R"({"entries":[{"id":"a"},{"id":"b"}]})");
    auto details = read_project_details(trip);
    EXPECT_TRUE(details.exists);
    EXPECT_EQ(details.name, "Trip");
    EXPECT_EQ(details.thumbnail_path, (trip / "poster.jpg").string());
    EXPECT_EQ(details.media_count, 2u);
    EXPECT_TRUE(details.modified_at_ms);

    // A library with a repeated id gives no count: the media folder is counted instead.
    write(trip / "library.json", R"({"entries":[{"id":"a"},{"id":"a"}]})");
    write(trip / "media/a.mov", "x");
    write(trip / "media/.DS_Store", "x");
    fs::create_directories(trip / "media/sub");
    fs::create_symlink(trip / "media/a.mov", trip / "media/link.mov");
    EXPECT_EQ(read_project_details(trip).media_count, 1u);
    write(trip / "library.json", "{}");
    EXPECT_EQ(read_project_details(trip).media_count, 0u);

    auto missing = read_project_details(dir / "Gone.klproject");
    EXPECT_FALSE(missing.exists);
    EXPECT_EQ(missing.name, "Gone");
    EXPECT_EQ(missing.to_json().dump(),
              R"({"exists":false,"name":"Gone","thumbnailPath":null,"thumbnailModifiedAtMs":null,"modifiedAtMs":null,"mediaCount":null})");
}

TEST(EditorLibraryReader, SummaryRules) {
    using nlohmann::json;
    EXPECT_TRUE(document_summary_is_usable(json::parse(kDocument)));
    EXPECT_FALSE(document_summary_is_usable(json::parse(R"({"klavoraFormat":4,"timelineFile":"document.json"})")));
    EXPECT_FALSE(document_summary_is_usable(json::parse(R"({"klavoraFormat":7,"timelines":[]})")));
    EXPECT_FALSE(document_summary_is_usable(json::parse(R"({"timelines":[]})")));
    EXPECT_FALSE(document_summary_is_usable(json::parse(R"({"fps":30.0,"width":1,"height":1,"tracks":[]})")));
    EXPECT_FALSE(document_summary_is_usable(json::parse(R"({"fps":121,"width":1,"height":1,"tracks":[]})")));
    EXPECT_FALSE(document_summary_is_usable(json::parse(R"({"fps":30,"width":16385,"height":1,"tracks":[]})")));
    EXPECT_EQ(library_summary_count(json::parse(R"({"entries":null})")), 0u);
    EXPECT_FALSE(library_summary_count(json::parse(R"({"entries":[{"id":""}]})")));
}

TEST(EditorLibraryReader, ListingOrder) {
    testsupport::TempDir dir;
    for (const char* name : {"B", "a", "C", "A"}) fs::create_directories(dir / (std::string(name) + ".klproject"));
    write(dir / "B.klproject/document.json", kDocument);
    write(dir / "C.klproject/document.json", kDocument);
    set_time(dir / "B.klproject/document.json", 5);
    set_time(dir / "C.klproject/document.json", 5);
    set_time(dir / "a.klproject", 1);
    set_time(dir / "A.klproject", 1);
    write(dir / "x.klproject", "a plain file");
    fs::create_directories(dir / "Notes.KLPROJECT");
    auto listed = list_projects_in(dir.path());
    std::vector<std::string> names;
    for (const auto& project : listed) names.push_back(project.details.name);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "B");
    EXPECT_EQ(names[1], "C");
    EXPECT_EQ(std::set<std::string>(names.begin() + 2, names.end()), (std::set<std::string>{"a", "A"}));
    EXPECT_TRUE(list_projects_in(dir / "none").empty());
}
