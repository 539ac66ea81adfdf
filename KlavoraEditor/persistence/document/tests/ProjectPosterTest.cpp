#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/ProjectPoster.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

using namespace klavora::editor;
using namespace documenttest;
using packagetest::sampleClip;

namespace {

Timeline oneClip(const std::function<void(Clip&)>& change, MediaKind trackType = MediaKind::video) {
    Timeline timeline;
    timeline.id = "T";
    Track track;
    track.id = "V";
    track.type = trackType;
    auto clip = sampleClip("c", 0, 30);
    clip.solidColorHex = "#ff8800";
    change(clip);
    track.clips.push_back(clip);
    timeline.tracks.push_back(track);
    return timeline;
}

// Mean absolute difference per channel of two images of the same size.
double meanDifference(const QImage& a, const QImage& b) {
    QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

}  // namespace

TEST(DocumentPoster, VisibleContent) {
    using Pair = KeyframeSeries<AxisPair>;
    struct Case { const char* name; std::function<void(Clip&)> change; bool visible; };
    const std::vector<Case> cases = {
        {"plain", [](Clip&) {}, true},
        {"audio", [](Clip& c) { c.mediaType = MediaKind::audio; }, false},
        {"zero opacity", [](Clip& c) { c.opacity = 0; }, false},
        {"zero width", [](Clip& c) { c.transform.width = 0; }, false},
        {"empty text", [](Clip& c) { c.mediaType = MediaKind::text; c.textContent = "  \n"; }, false},
        {"text with background", [](Clip& c) {
             c.mediaType = MediaKind::text; c.textContent = " ";
             c.textStyle = TextStyle{}; c.textStyle->background.enabled = true; }, true},
        {"split scale keys", [](Clip& c) {
             c.scaleTrack = Pair{{{0, {0, 1}, Interpolation::linear}, {10, {1, 0}, Interpolation::linear}}}; }, true},
        {"flat scale keys", [](Clip& c) { c.scaleTrack = Pair{{{0, {0, 1}, Interpolation::linear}}}; }, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ProjectPoster::hasVisibleContent(oneClip(c.change), nullptr), c.visible) << c.name;
    auto hidden = oneClip([](Clip&) {});
    hidden.tracks[0].hidden = true;
    EXPECT_FALSE(ProjectPoster::hasVisibleContent(hidden, nullptr));

    // A timeline nesting itself is followed once per path and never loops.
    auto nesting = oneClip([](Clip& c) { c.mediaType = MediaKind::sequence; c.sourceClipType = MediaKind::sequence; c.mediaRef = "T"; });
    std::vector<Timeline> all{nesting};
    EXPECT_FALSE(ProjectPoster::hasVisibleContent(nesting, &all));
    EXPECT_TRUE(ProjectPoster::hasVisibleContent(nesting, nullptr));
}

TEST(DocumentPoster, SignatureFollowsWhatThePosterShows) {
    auto base = oneClip([](Clip&) {});
    auto signature = [](const Timeline& t) { return ProjectPoster::thumbnailSignature(t, nullptr); };
    auto same = base;
    same.tracks[0].clips[0].volume = 0.5;
    same.tracks[0].clips[0].audioPan = 0.2;
    EXPECT_EQ(signature(base), signature(same));
    auto moved = base;
    moved.tracks[0].clips[0].transform.centerX = 0.25;
    EXPECT_NE(signature(base), signature(moved));
    auto faded = base;
    faded.tracks[0].clips[0].fadeInFrames = 5;
    EXPECT_NE(signature(base), signature(faded));
    // A new render revision of the media file changes it too.
    auto withMedia = [](const std::string& revision) {
        return [revision](const std::string& ref) { return std::optional<std::string>(ref + "|revision:" + revision); };
    };
    EXPECT_NE(ProjectPoster::thumbnailSignature(base, nullptr, withMedia("1")),
              ProjectPoster::thumbnailSignature(base, nullptr, withMedia("2")));
    auto negativeZero = base;
    negativeZero.tracks[0].clips[0].transform.rotation = -0.0;
    EXPECT_EQ(signature(base), signature(negativeZero));
}

TEST(DocumentPoster, RenderBlankTestAndJpeg) {
    ensureApplication();
    auto image = ProjectPoster::render(oneClip([](Clip&) {}), nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 640);
    EXPECT_EQ(image->height(), 360);
    EXPECT_TRUE(ProjectPoster::imageIsNonBlank(*image));
    auto jpeg = ProjectPoster::jpegData(*image);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
    auto decoded = ProjectPoster::thumbnailImage(*jpeg, 64);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 64);

    QImage dark(100, 100, QImage::Format_RGB32);
    dark.fill(QColor(10, 10, 10));
    EXPECT_FALSE(ProjectPoster::imageIsNonBlank(dark));
    QPainter painter(&dark);
    painter.fillRect(0, 0, 30, 30, Qt::white);  // enough bright pixels
    painter.end();
    EXPECT_TRUE(ProjectPoster::imageIsNonBlank(dark));
}

TEST(DocumentPoster, DocumentRendersCachesAndWritesThePoster) {
    PrivateHome home;
    auto package = home / "P.klproject";
    auto project = packagetest::sampleProject();
    for (auto& timeline : project.timelines) timeline.tracks[0].clips[0].solidColorHex = "#3366ff";
    PackageSnapshot snapshot;
    snapshot.timeline = ProjectFormat::encode(project);
    ProjectPackageStore::save(snapshot, package);
    ProjectDocument document;
    ASSERT_TRUE(document.readFromURL(package));
    document.setFileURL(package);
    document.materializeForEditing();  // the poster check at open finds none and renders
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(package / "poster.jpg") && !document.thumbnailInFlight(); }));
    auto poster = document.currentThumbnailData();
    ASSERT_TRUE(poster);
    EXPECT_EQ(packagetest::readFile(package / "poster.jpg"), *poster);
    document.sessionModel().timelines[0].tracks[0].clips[0].transform.centerX = 0.3;
    EXPECT_FALSE(document.currentThumbnailData());  // the content changed: a new render starts
    EXPECT_TRUE(document.thumbnailInFlight());
    ASSERT_TRUE(spinUntil([&] { return !document.thumbnailInFlight(); }));
    EXPECT_TRUE(document.currentThumbnailData());
}

// The poster shows the real picture of the movie frame at which the clip starts.
TEST(DocumentPoster, DrawsMediaFramesFromTheirFiles) {
    ensureApplication();
    testsupport::TempDir dir;
    const auto movie = dir.path() / "movie.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
               movie.string()});
    testsupport::run_ffmpeg({"-i", movie.string(), "-vf", "select=eq(n\\,0)", "-frames:v", "1", (dir.path() / "f0.png").string()});
    testsupport::run_ffmpeg({"-i", movie.string(), "-vf", "select=eq(n\\,45)", "-frames:v", "1", (dir.path() / "f45.png").string()});
    QImage first(QString::fromStdString((dir.path() / "f0.png").string()));
    QImage later(QString::fromStdString((dir.path() / "f45.png").string()));
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(later.isNull());

    auto timelineWith = [](std::int64_t trim) {
        auto timeline = oneClip([trim](Clip& clip) {
            clip.solidColorHex.reset();
            clip.mediaRef = "movie";
            clip.trimStartFrame = trim;
            clip.transform.centerX = 0.5;
            clip.transform.centerY = 0.5;
            clip.transform.width = 1;
            clip.transform.height = 1;
        });
        timeline.width = 320;
        timeline.height = 240;
        timeline.fps = 30;
        return timeline;
    };
    auto lookup = [&](const std::string& ref) -> std::optional<std::filesystem::path> {
        if (ref == "movie") return movie;
        return std::nullopt;
    };
    const MediaPictures ffmpeg{std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>(),
                               [] { return std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(); }};
    struct Case {
        std::int64_t trim;
        const QImage& expected;
        const QImage& other;
    };
    for (const Case& c : {Case{0, first, later}, Case{45, later, first}}) {
        SCOPED_TRACE(c.trim);
        auto rendered = ProjectPoster::render(timelineWith(c.trim), nullptr, lookup, ffmpeg);
        ASSERT_TRUE(rendered.image);
        EXPECT_TRUE(rendered.unusableMediaRefs.empty());
        ASSERT_EQ(rendered.image->size(), c.expected.size());
        EXPECT_LT(meanDifference(*rendered.image, c.expected), 4.0);
        EXPECT_LT(meanDifference(*rendered.image, c.expected), meanDifference(*rendered.image, c.other));
    }

    // Media whose file is not a movie, or with nothing to read it, is drawn as a box and reported;
    // media without a file is only a box.
    std::ofstream(dir.path() / "broken.mp4") << "not a movie";
    struct BoxCase {
        ProjectPoster::MediaURL resolve;
        MediaPictures pictures;
        std::set<std::string> unusable;
    };
    const BoxCase boxCases[] = {
        {[&](const std::string&) { return std::optional(dir.path() / "broken.mp4"); }, ffmpeg, {"movie"}},
        {[&](const std::string&) { return std::optional(dir.path() / "absent.mp4"); }, ffmpeg, {"movie"}},
        {lookup, {}, {"movie"}},
        {[](const std::string&) { return std::optional<std::filesystem::path>(); }, ffmpeg, {}},
    };
    for (const auto& c : boxCases) {
        auto rendered = ProjectPoster::render(timelineWith(0), nullptr, c.resolve, c.pictures);
        ASSERT_TRUE(rendered.image);
        EXPECT_EQ(rendered.unusableMediaRefs, c.unusable);
        EXPECT_EQ(rendered.image->pixel(160, 120), QColor(90, 96, 110).rgb());
    }
}
