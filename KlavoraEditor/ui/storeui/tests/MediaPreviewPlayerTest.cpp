#include "KlavoraEditor/ui/storeui/MediaPreviewPlayer.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <QApplication>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QTimer>
#include <QVideoWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace klavora::editor {
namespace {

// Debian's GStreamer set lacks an H.264 decoder by default; Qt's FFmpeg backend reads the test movies.
// The backend is chosen when the first player is made, so this holds even after another test made the app.
void app() {
    ::setenv("QT_MEDIA_BACKEND", "ffmpeg", 0);
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

// Qt's FFmpeg media plugin keeps the codec options it opens the source with (16 bytes per
// player); that allocation is the plugin's, so the leak check leaves what the player's source
// set-up allocates on this thread aside.
struct PluginAllocations {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler disabled;
#endif
};

// Runs the event loop until `done` holds or the player gives up; false when it never did.
template <typename Done>
bool spinUntil(QMediaPlayer* player, Done done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || player->error() != QMediaPlayer::NoError) loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    poll.start(10);
    loop.exec();
    return done();
}

TEST(MediaPreviewPlayerTest, LoadsAMovieAndSeeksToAGivenTime) {
    app();
    testsupport::TempDir dir;
    const auto movie = dir.path() / "candidate.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "3", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", movie.string()});

    QWidget parent;
    std::optional<PluginAllocations> plugin(std::in_place);
    MediaPreviewPlayer player(movie, &parent);
    plugin.reset();
    EXPECT_EQ(player.widget()->parent(), &parent);
    auto* media = player.mediaPlayer();
    ASSERT_TRUE(spinUntil(media, [&] { return media->mediaStatus() == QMediaPlayer::LoadedMedia; }))
        << "status " << media->mediaStatus() << " error " << media->errorString().toStdString();
    EXPECT_NEAR(media->duration(), 3000, 100);

    player.seekExactly(1.5);
    EXPECT_TRUE(spinUntil(media, [&] { return std::abs(player.currentTime() - 1.5) < 0.05; }));
    player.pause();
    EXPECT_NE(media->playbackState(), QMediaPlayer::PlayingState);
}

TEST(MediaPreviewPlayerTest, AFileThatIsNotMediaEndsInAnErrorWithoutCrashing) {
    app();
    testsupport::TempDir dir;
    const auto bogus = dir.path() / "before.mp4";
    {
        std::FILE* f = std::fopen(bogus.c_str(), "w");
        std::fputs("not a movie", f);
        std::fclose(f);
    }
    MediaPreviewPlayer player(bogus, nullptr);
    auto* media = player.mediaPlayer();
    EXPECT_TRUE(spinUntil(media, [&] { return media->error() != QMediaPlayer::NoError; }));
    player.seekExactly(-4);
    EXPECT_EQ(player.currentTime(), 0);
}

}  // namespace
}  // namespace klavora::editor
