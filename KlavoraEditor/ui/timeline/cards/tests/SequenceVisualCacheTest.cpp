// The visual cache on FFmpeg-made media: waveforms, filmstrips and stills built by background jobs,
// written to and read back from the disk store, the once-per-generation preparation, invalidation
// of running jobs, and the filmstrip's frame times.
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"
#include "KlavoraEditor/ui/timeline/cards/MediaVisualDiskStore.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceVisualCache.h"
#include "KlavoraEditor/ui/timeline/cards/tests/CardsTestSupport.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <fstream>

namespace klavora::editor {
namespace {

using namespace cardtest;

// Turns the event loop until the job has ended; false after a minute.
bool settle(const VisualJobHandle& job) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!job->hasEnded()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
    return true;
}

std::shared_ptr<LibraryAsset> asset(const std::string& id, const std::filesystem::path& url, MediaKind type,
                                    bool hasAudio = false) {
    auto made = std::make_shared<LibraryAsset>();
    made->id = id;
    made->url = url;
    made->type = type;
    made->hasAudio = hasAudio;
    return made;
}

class VisualCache : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    testsupport::TempDir dir;
    std::filesystem::path disk() const { return dir.path() / "visuals"; }
};

TEST_F(VisualCache, FrameTimesOfTheFilmstrip) {
    using V = std::vector<double>;
    EXPECT_EQ(SequenceVisualCache::filmstripFrameTimes(5), (V{0, 1, 2, 3, 4}));
    EXPECT_EQ(SequenceVisualCache::filmstripFrameTimes(10), (V{0, 2, 4, 6, 8}));
    EXPECT_EQ(SequenceVisualCache::filmstripFrameTimes(9.5).size(), 10u);
    EXPECT_EQ(SequenceVisualCache::filmstripFrameTimes(0.5), (V{0}));
    const V long_ = SequenceVisualCache::filmstripFrameTimes(1000);
    ASSERT_EQ(long_.size(), 240u);
    EXPECT_NEAR(long_[1], 1000.0 / 240, 1e-9);
    EXPECT_TRUE(SequenceVisualCache::filmstripFrameTimes(0).empty());
    EXPECT_TRUE(SequenceVisualCache::filmstripFrameTimes(std::nan("")).empty());
}

TEST_F(VisualCache, BuildsWaveformAndFilmstripOnceThenServesThemFromDisk) {
    const auto movie = dir.path() / "tone.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=3", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-shortest", movie.string()});
    const auto video = asset("A", movie, MediaKind::video, true);
    auto cache = SequenceVisualCache::make(ffmpegMediaReads(), disk());

    EXPECT_EQ(cache->waveform("A"), nullptr);  // never requested: nothing starts
    EXPECT_EQ(cache->ledger().job(VisualJobKind::waveform, "A"), nullptr);

    const auto waves = cache->visualCacheRequests(*video);
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(cache->visualCacheRequests(*video), waves);  // running: the same job
    const auto strip = cache->filmstripRequest(*video);
    ASSERT_TRUE(strip);
    ASSERT_TRUE(settle(waves.front()));
    ASSERT_TRUE(settle(strip));

    const WaveformPeaks* peaks = cache->waveform("A");
    ASSERT_NE(peaks, nullptr);
    EXPECT_NEAR(static_cast<double>(peaks->size()), 600, 10);  // 200 per second
    const float loudest = *std::min_element(peaks->begin(), peaks->end());
    EXPECT_NEAR(loudest, 0.36f, 0.06f);  // the test tone peaks 18 dB below full scale
    const Filmstrip* frames = cache->filmstrip("A");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->size(), 3u);
    EXPECT_EQ((*frames)[2].seconds, 2);
    EXPECT_LE(frames->front().image.width(), 120);
    EXPECT_LE(frames->front().image.height(), 68);
    EXPECT_TRUE(cache->visualCacheRequests(*video).empty());  // resident: nothing to do
    EXPECT_EQ(cache->filmstripRequest(*video), nullptr);

    const auto key = MediaVisualDiskStore::key(movie);
    ASSERT_TRUE(key);
    EXPECT_TRUE(std::filesystem::exists(disk() / (*key + ".waveform2")));
    EXPECT_TRUE(std::filesystem::exists(disk() / (*key + ".strip.jpg")));
    EXPECT_EQ(MediaVisualDiskStore::diskKeyPrefixes({"A", "never"}), (std::set<std::string>{*key + "."}));

    // A second cache (a new run) reads the files instead of decoding: a reader that cannot open
    // anything still gets both pictures.
    auto reopened = SequenceVisualCache::make(nullptr, disk());
    const auto again = reopened->visualCacheRequests(*video);
    const auto stripAgain = reopened->filmstripRequest(*video);
    ASSERT_TRUE(settle(again.front()));
    ASSERT_TRUE(settle(stripAgain));
    ASSERT_NE(reopened->waveform("A"), nullptr);
    EXPECT_EQ(*reopened->waveform("A"), *peaks);
    ASSERT_NE(reopened->filmstrip("A"), nullptr);
    EXPECT_EQ(reopened->filmstrip("A")->size(), 3u);
}

TEST_F(VisualCache, StillsPreparationAndInvalidation) {
    const auto picture = dir.path() / "wide.png";
    QImage source(600, 200, QImage::Format_RGB32);
    source.fill(QColor(10, 200, 30));
    ASSERT_TRUE(source.save(QString::fromStdString(picture.string())));
    const auto image = asset("I", picture, MediaKind::image);
    auto cache = SequenceVisualCache::make(nullptr, disk());

    cache->prepare(*image);
    const VisualJobHandle job = cache->ledger().job(VisualJobKind::image, "I");
    ASSERT_TRUE(job);
    ASSERT_TRUE(settle(job));
    const QImage* still = cache->still("I");
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->size(), QSize(120, 40));
    EXPECT_EQ(still->pixelColor(60, 20), QColor(10, 200, 30));
    cache->prepare(*image);  // prepared once per generation
    EXPECT_EQ(cache->ledger().job(VisualJobKind::image, "I"), nullptr);

    // Invalidating forgets the picture; the next preparation builds it again.
    cache->invalidate("I");
    EXPECT_EQ(cache->still("I"), nullptr);
    cache->prepare(*image);
    const VisualJobHandle rebuilt = cache->ledger().job(VisualJobKind::image, "I");
    ASSERT_TRUE(rebuilt);
    // Invalidated while it runs: cancelled, its result dropped, no ledger entry left.
    cache->invalidate("I");
    EXPECT_TRUE(rebuilt->isCancelled());
    ASSERT_TRUE(settle(rebuilt));
    EXPECT_EQ(cache->still("I"), nullptr);
    EXPECT_EQ(cache->ledger().job(VisualJobKind::image, "I"), nullptr);

    // A new render revision (the file was relinked) forgets the old picture and builds it again.
    cache->prepare(*image, 1);
    ASSERT_TRUE(settle(cache->ledger().job(VisualJobKind::image, "I")));
    ASSERT_NE(cache->still("I"), nullptr);
    cache->prepare(*image, 2);
    EXPECT_EQ(cache->stillStore().holds("I"), false);
    const VisualJobHandle relinked = cache->ledger().job(VisualJobKind::image, "I");
    ASSERT_TRUE(relinked);
    ASSERT_TRUE(settle(relinked));
    EXPECT_NE(cache->still("I"), nullptr);

    // Images and silent video ask for no waveform.
    EXPECT_TRUE(cache->visualCacheRequests(*image).empty());
    EXPECT_TRUE(cache->visualCacheRequests(*asset("V", picture, MediaKind::video, false)).empty());
}

TEST_F(VisualCache, EvictedPicturesAreRebuiltOnTheirNextLookup) {
    const auto picture = dir.path() / "p.png";
    QImage source(120, 120, QImage::Format_RGB32);
    source.fill(Qt::red);
    ASSERT_TRUE(source.save(QString::fromStdString(picture.string())));
    auto cache = SequenceVisualCache::make(nullptr, disk());
    const auto first = asset("P", picture, MediaKind::image);
    ASSERT_TRUE(settle(cache->stillRequest(*first)));
    ASSERT_NE(cache->still("P"), nullptr);

    // Fill the still budget with 256 other entries: P is the least recently used and goes.
    for (int i = 0; i < 256; ++i) cache->stillStore().store(source, "other" + std::to_string(i));
    cache->stillStore().evictOverBudget({});
    EXPECT_FALSE(cache->stillStore().holds("P"));
    EXPECT_EQ(cache->still("P"), nullptr);  // starts exactly one rebuild
    const VisualJobHandle rebuild = cache->ledger().job(VisualJobKind::image, "P");
    ASSERT_TRUE(rebuild);
    EXPECT_EQ(cache->still("P"), nullptr);
    EXPECT_EQ(cache->ledger().job(VisualJobKind::image, "P"), rebuild);
    ASSERT_TRUE(settle(rebuild));
    EXPECT_NE(cache->still("P"), nullptr);
}

TEST_F(VisualCache, OneCachePerSession) {
    EditorSession first{false, std::make_shared<MemoryUserDefaults>()};
    const auto cache = SequenceVisualCache::of(first);
    EXPECT_EQ(SequenceVisualCache::of(first), cache);
    EditorSession second{false, std::make_shared<MemoryUserDefaults>()};
    EXPECT_NE(SequenceVisualCache::of(second), cache);
}

TEST(MediaVisualDiskStore, KeysAndFilesThatAreMisses) {
    app();
    testsupport::TempDir dir;
    const auto media = dir.path() / "m.bin";
    std::ofstream(media) << "abc";
    const auto key = MediaVisualDiskStore::key(media);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(MediaVisualDiskStore::key(media), key);
    std::ofstream(media, std::ios::app) << "d";  // another size: another key
    EXPECT_NE(MediaVisualDiskStore::key(media), key);
    EXPECT_EQ(MediaVisualDiskStore::key(dir.path() / "absent"), std::nullopt);

    const MediaVisualDiskStore store(dir.path() / "v");
    store.writeWaveform({0.5f, 1.0f}, "k");
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "v" / "k.waveform2"), 8u);
    EXPECT_EQ(store.readWaveform("k"), (WaveformPeaks{0.5f, 1.0f}));
    for (const char* bytes : {"", "abcde"}) {
        std::ofstream(dir.path() / "v" / "bad.waveform2", std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(store.readWaveform("bad"), std::nullopt) << bytes;
    }

    // 33 frames: 32 columns and 2 rows, frame 32 at the left of the second row.
    Filmstrip frames;
    for (int i = 0; i < 33; ++i) {
        QImage cell(8, 6, QImage::Format_RGB32);
        cell.fill(i == 32 ? Qt::white : Qt::black);
        frames.push_back({static_cast<double>(i), cell});
    }
    store.writeFilmstrip(frames, "s");
    const QImage sheet(QString::fromStdString((dir.path() / "v" / "s.strip.jpg").string()));
    EXPECT_EQ(sheet.size(), QSize(256, 12));
    EXPECT_GT(sheet.pixelColor(3, 9).red(), 200);
    const auto read = store.readFilmstrip("s");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 33u);
    EXPECT_EQ(read->back().seconds, 32);
    EXPECT_EQ(read->back().image.size(), QSize(8, 6));

    const auto record = dir.path() / "v" / "s.strip.json";
    for (const char* text : {R"({"width":0,"height":6,"columnCount":32,"frameSeconds":[0]})",
                             R"({"width":8,"height":6,"frameSeconds":[0]})",
                             R"({"width":8,"height":6,"columnCount":32,"frameSeconds":[]})",
                             R"({"width":8,"height":600,"columnCount":32,"frameSeconds":[0]})", "not json"}) {
        std::ofstream(record, std::ios::trunc) << text;
        EXPECT_EQ(store.readFilmstrip("s"), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace klavora::editor
