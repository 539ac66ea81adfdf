#include "KlavoraEditor/persistence/packagefiles/PackageAssembly.h"
#include "KlavoraEditor/persistence/packagefiles/ProjectPackageWriter.h"

#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"
#include "KlavoraEditor/persistence/store/ShotCatalogIssue.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

nlohmann::json externalEntry(const std::string& id, const fs::path& path, const std::string& type = "video") {
    return {{"id", id}, {"name", "Name " + id}, {"type", type}, {"source", {{"external", {{"absolutePath", path.string()}}}}}};
}

nlohmann::json projectEntry(const std::string& id, const std::string& relative) {
    return {{"id", id}, {"name", "Name " + id}, {"type", "video"}, {"source", {{"project", {{"relativePath", relative}}}}}};
}

ProjectFormat project(std::int64_t format = 4) {
    ProjectFormat document;
    document.klavoraFormat = format;
    document.timelines = {packagetest::sampleTimeline("T1", 1)};
    return document;
}

nlohmann::json manifestOf(std::vector<nlohmann::json> entries) {
    return {{"version", 2}, {"entries", entries}, {"folders", nlohmann::json::array()}};
}

const nlohmann::json kLog = {{"version", 1}, {"entries", nlohmann::json::array()}};

class PackageFileWriter : public ::testing::Test {
protected:
    ProjectPackageWriter::Options options() {
        ProjectPackageWriter::Options o;
        o.lutLibrary = dir / "support" / "luts";
        o.progress = [this](double p) { progress.push_back(p); };
        return o;
    }
    std::vector<fs::path> leftovers(const fs::path& folder) {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind(".klavora-export-", 0) == 0) out.push_back(e.path());
        return out;
    }
    testsupport::TempDir dir;
    std::vector<double> progress;
};

TEST_F(PackageFileWriter, CollectsMediaOnceAndReportsWhatIsMissing) {
    auto source = dir / "Source.klproject";
    write(source / "media" / "clip.mov", "inside");
    write(source / "thumbnail.jpg", "jpeg");
    write(dir / "Footage" / "Shot 12.MOV", "external");
    fs::create_symlink(dir / "Footage" / "Shot 12.MOV", dir / "Footage" / "alias.MOV");
    auto manifest = manifestOf({
        projectEntry("p1", "media/clip.mov"),
        projectEntry("p2", "media/clip.mov"),
        externalEntry("3f9a2c71-0000", dir / "Footage" / "Shot 12.MOV"),
        externalEntry("4f9a2c71-0000", dir / "Footage" / "alias.MOV"),
        externalEntry("gone", dir / "Footage" / "deleted.mov"),
        externalEntry("anim", dir / "Footage" / "Shot 12.MOV", "lottie"),
        projectEntry("escape", "../Footage/Shot 12.MOV"),
        projectEntry("empty", ""),
    });
    auto destination = dir / "out" / "deeper" / "Copy.klproject";
    auto report = ProjectPackageWriter::collect(project(), manifest, kLog, std::nullopt, source, destination, false, options());

    EXPECT_EQ(report.copiedInternal, 1);
    EXPECT_EQ(report.collected, (std::vector<std::string>{"3f9a2c71-0000", "4f9a2c71-0000"}));
    EXPECT_EQ(report.missing.size(), 4u);
    EXPECT_EQ(report.missing[0], (PackageWriterReport::Missing{"gone", "Name gone"}));
    EXPECT_EQ(report.totalBytes, 6 + 8);
    EXPECT_EQ(progress.size(), 8u);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(report.warnings(), std::vector<std::string>{"4 media files were absent and could not be included."});

    auto library = nlohmann::json::parse(read(destination / "library.json"));
    EXPECT_EQ(library["entries"][0]["source"]["project"]["relativePath"], "media/clip.mov");
    EXPECT_EQ(library["entries"][1]["source"]["project"]["relativePath"], "media/clip.mov");
    EXPECT_EQ(library["entries"][2]["source"]["project"]["relativePath"], "media/import-3f9a2c71.MOV");
    EXPECT_EQ(library["entries"][3]["source"]["project"]["relativePath"], "media/import-3f9a2c71.MOV");
    EXPECT_EQ(library["entries"][4], manifest["entries"][4]);
    EXPECT_EQ(read(destination / "media" / "import-3f9a2c71.MOV"), "external");
    EXPECT_EQ(read(destination / "poster.jpg"), "jpeg");
    EXPECT_EQ(read(destination / "project.json"), R"({"klavoraFormat":4,"timelineFile":"document.json"})");
    EXPECT_FALSE(fs::exists(destination / "shot-takes.json"));
    EXPECT_TRUE(leftovers(destination.parent_path()).empty());
}

TEST_F(PackageFileWriter, LutsStayInsideTheirFolders) {
    auto source = dir / "Source.klproject";
    write(source / "luts" / "teal.cube", "teal");
    write(dir / "support" / "luts" / "warm.cube", "warm");
    write(dir / "Downloads" / "cold.cube", "cold");
    fs::create_symlink(dir / "support" / "luts" / "warm.cube", dir / "warm-link.cube");
    auto document = project();
    Effect lut;
    lut.type = "grade.lut";
    auto& clips = document.timelines[0].tracks[0].clips;
    std::vector<std::string> paths = {"luts/teal.cube", (dir / "warm-link.cube").string(), (dir / "Downloads" / "cold.cube").string(),
                                      "luts/../luts/teal.cube", "grades/teal.cube"};
    clips[0].effects.emplace();
    for (const auto& path : paths) {
        lut.params["path"].string = path;
        clips[0].effects->push_back(lut);
    }
    auto destination = dir / "Copy.klproject";
    auto report = ProjectPackageWriter::collect(document, manifestOf({}), kLog, std::nullopt, source, destination, false, options());
    EXPECT_EQ(report.missingLUTs, (std::vector<std::string>{paths[2], paths[3], paths[4]}));
    auto written = ProjectFormat::decode(read(destination / "document.json"));
    const auto& effects = *written.timelines[0].tracks[0].clips[0].effects;
    EXPECT_EQ(effects[0].params.at("path").string, "luts/teal.cube");
    EXPECT_EQ(effects[1].params.at("path").string, "luts/warm.cube");
    EXPECT_EQ(effects[2].params.at("path").string, paths[2]);
    EXPECT_EQ(report.warnings().back(),
              "3 LUT files were absent and could not be bundled; those grades fall back to the ungraded look.");
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(fs::is_directory(destination / "media"));
}

TEST_F(PackageFileWriter, ShotNotesGateAndFormatNumber) {
    auto destination = dir / "new" / "Copy.klproject";
    try {
        ProjectPackageWriter::collect(project(5), manifestOf({}), kLog, std::nullopt, std::nullopt, destination, false, options());
        FAIL();
    } catch (const ShotCatalogIssue& issue) {
        EXPECT_EQ(issue.message(), "Restore the unreadable shot notes before collecting this project.");
    }
    EXPECT_FALSE(fs::exists(dir / "new"));

    auto document = project(4);
    auto& clip = document.timelines[0].tracks[0].clips[0];
    clip.sourceClipType = clip.mediaType = MediaKind::sequence;  // nested timelines need a newer format
    clip.mediaRef = "T2";
    document.timelines.push_back(packagetest::sampleTimeline("T2", 1));
    auto required = ProjectFormat::requiredFormat(document.timelines);
    ProjectPackageWriter::collect(document, manifestOf({}), kLog, std::nullopt, std::nullopt, destination, false, options());
    auto written = nlohmann::json::parse(read(destination / "document.json"));
    EXPECT_EQ(written["klavoraFormat"], std::max<std::int64_t>(4, required));
    EXPECT_EQ(fs::exists(destination / "shot-takes.json"), required >= 5);
}

TEST_F(PackageFileWriter, ExistingDestinationAndCancellationLeaveNothing) {
    auto destination = dir / "Copy.klproject";
    write(destination / "keep.txt", "keep");
    EXPECT_THROW(ProjectPackageWriter::collect(project(), manifestOf({}), kLog, std::nullopt, std::nullopt, destination,
                                               false, options()),
                 DeliveryDestinationExists);
    EXPECT_EQ(read(destination / "keep.txt"), "keep");
    EXPECT_TRUE(leftovers(dir.path()).empty());

    write(dir / "big.mov", std::string(PackageAssembly::kCopyChunk + 10, 'x'));
    auto o = options();
    auto token = o.cancellation;
    o.progress = nullptr;
    o.proveReadable = [token](const nlohmann::json&, const fs::path&) {
        token.cancel();  // cancelled while the copy runs
        return true;
    };
    EXPECT_THROW(ProjectPackageWriter::collect(project(), manifestOf({externalEntry("e1", dir / "big.mov")}), kLog,
                                               std::nullopt, std::nullopt, dir / "Other.klproject", false, o),
                 TaskCancelled);
    EXPECT_FALSE(fs::exists(dir / "Other.klproject"));
    EXPECT_TRUE(leftovers(dir.path()).empty());

    auto replaced = ProjectPackageWriter::collect(project(), manifestOf({}), kLog, std::nullopt, std::nullopt, destination,
                                                  true, options());
    EXPECT_FALSE(fs::exists(destination / "keep.txt"));
    EXPECT_TRUE(fs::exists(destination / "document.json"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_EQ(replaced.totalBytes, 0);
}

TEST(PackageFileAssembly, UniqueNames) {
    testsupport::TempDir dir;
    for (const char* name : {"clip.mov", "clip-1.mov", "README", "archive.tar.gz"}) write(dir / name, "");
    EXPECT_EQ(PackageAssembly::uniqueFileURL(dir.path(), "clip.mov").filename(), "clip-2.mov");
    EXPECT_EQ(PackageAssembly::uniqueFileURL(dir.path(), "README").filename(), "README-1");
    EXPECT_EQ(PackageAssembly::uniqueFileURL(dir.path(), "archive.tar.gz").filename(), "archive.tar-1.gz");
    EXPECT_EQ(PackageAssembly::uniqueFileURL(dir.path(), "new.mov").filename(), "new.mov");
}

}  // namespace
}  // namespace klavora::editor
