// The edit-preview renderer on an ffmpeg-made movie: a 720p H.264 movie with sound checked with
// ffprobe, and a render whose source changes while it runs leaves nothing behind.
#include "KlavoraEditor/engine/derived/EditPreviewRenderer.h"

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

// The test thread stands in for the main thread: posted work waits here until the test runs it.
struct MainQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> work;
    std::function<void()> onPost;

    void post(std::function<void()> item) {
        if (onPost) onPost();
        std::lock_guard lock(mutex);
        work.push_back(std::move(item));
        ready.notify_all();
    }
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            std::unique_lock lock(mutex);
            if (!ready.wait_until(lock, deadline, [&] { return !work.empty(); })) return false;
            auto item = std::move(work.front());
            work.pop_front();
            lock.unlock();
            item();
        }
        return true;
    }
};

class PreviewRender : public ::testing::Test {
protected:
    void SetUp() override {
        movie = dir.path() / "clip.mp4";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=3", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=48000:duration=3", "-shortest", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", "-c:a", "aac", movie.string()});
        Clip video;
        video.id = "v";
        video.mediaRef = "m";
        video.mediaType = MediaKind::video;
        video.durationFrames = 90;
        Clip sound = video;
        sound.id = "a";
        sound.mediaType = MediaKind::audio;
        Track picture;
        picture.id = "tv";
        picture.clips = {video};
        Track audio;
        audio.id = "ta";
        audio.type = MediaKind::audio;
        audio.clips = {sound};
        request.timeline.id = "t";
        request.timeline.fps = 30;
        request.timeline.width = 1280;
        request.timeline.height = 720;
        request.timeline.tracks = {picture, audio};
        request.library = {{"version", 2},
                           {"entries",
                            {{{"id", "m"}, {"type", "video"}, {"source", {{"external", {{"absolutePath", movie.string()}}}}}}}}};
        request.outputURL = dir.path() / "candidate.mp4";
        request.startFrame = 15;
        request.endFrame = 45;
        renderer = std::make_shared<EditPreviewRenderer>(
            std::make_shared<DefaultComposerServices>((dir.path() / "derived").string()),
            [this](std::function<void()> work) { main.post(std::move(work)); });
    }

    std::string probe(const std::string& stream, const std::string& entries) {
        platform::process::SpawnOptions options;
        options.argv = {"ffprobe", "-v", "error", "-select_streams", stream, "-count_frames", "-show_entries", entries,
                        "-of", "csv=p=0", "--", request.outputURL.string()};
        auto out = platform::process::run(options, std::chrono::seconds(60)).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
        return out;
    }

    testsupport::TempDir dir;
    fs::path movie;
    PreviewRenderRequest request;
    MainQueue main;
    std::shared_ptr<EditPreviewRenderer> renderer;
};

TEST_F(PreviewRender, TheRangeBecomesA720pMovieWithSound) {
    std::optional<PreviewRenderReport> report;
    std::exception_ptr error;
    bool finished = false;
    std::vector<double> progress;
    auto run = renderer->start(request, [&](double f) { progress.push_back(f); },
                               [&](std::optional<PreviewRenderReport> r, std::exception_ptr e) {
                                   report = std::move(r);
                                   error = e;
                                   finished = true;
                               });
    ASSERT_TRUE(main.runUntil([&] { return finished; }));
    ASSERT_FALSE(error);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->offlineMediaRefs.empty());
    EXPECT_TRUE(run->outputCommitted());
    EXPECT_EQ(probe("v:0", "stream=codec_name,width,height,nb_read_frames"), "h264,1280,720,30");
    EXPECT_EQ(probe("a:0", "stream=codec_name,sample_rate"), "aac,48000");
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(EditPreviewRenderer::previewSize(1080, 1920), (std::pair<int, int>{720, 1280}));
    EXPECT_EQ(EditPreviewRenderer::previewSize(3840, 1600), (std::pair<int, int>{1728, 720}));
}

TEST_F(PreviewRender, ASourceChangedDuringTheRenderFailsItAndLeavesNothing) {
    bool touched = false;
    main.onPost = [&] {
        if (touched) return;
        touched = true;
        fs::last_write_time(movie, fs::last_write_time(movie) + std::chrono::seconds(5));
    };
    std::exception_ptr error;
    bool finished = false;
    auto run = renderer->start(request, {}, [&](std::optional<PreviewRenderReport>, std::exception_ptr e) {
        error = e;
        finished = true;
    });
    ASSERT_TRUE(main.runUntil([&] { return finished; }));
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "A source file changed while the preview was being rendered. Render the preview again.");
    }
    EXPECT_FALSE(fs::exists(request.outputURL));
    EXPECT_FALSE(run->outputCommitted());
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".candidate", 0), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace klavora::editor
