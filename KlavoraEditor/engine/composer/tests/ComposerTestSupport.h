#pragma once
// Deterministic services and timeline builders for composer tests: media are registered descriptions
// in a MemoryAssetLoader, carriers and panned renders are registered as they are "written".

#include "KlavoraEditor/engine/composer/ComposerServices.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "platform/media/memory/memory_asset_loader.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor::test_support {

class TestComposerServices : public ComposerServices {
public:
    platform::media::memory::MemoryAssetLoader loader;
    std::string directory = "/derived";
    std::set<std::string> presentDerived;
    std::map<std::string, platform::media::Size> imageSizes;
    std::set<std::string> alphaImages;
    bool failCarrier = false;
    bool failPan = false;
    bool panWithoutAudio = false;
    std::vector<StillCarrierPlan> writtenCarriers;
    std::vector<std::string> pannedClipIds;
    std::vector<Clip> pannedClips;
    std::function<void()> whilePanning;  // runs inside every panned render

    platform::media::AssetLoader& assetLoader() override { return loader; }
    std::string derivedDirectory() override { return directory; }
    std::string sourceFingerprint(const std::string& path) override;
    bool markUsedIfPresent(const std::string& path) override { return presentDerived.count(path) > 0; }
    std::optional<platform::media::Size> imagePixelSize(const std::string& path) override;
    bool imageHasAlpha(const std::string& path) override { return alphaImages.count(path) > 0; }
    void writeStillCarrier(const std::string& imagePath, const StillCarrierPlan& plan) override;
    std::optional<std::string> premultipliedSource(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::shared_ptr<const AudioPanSource> pannedSource(const std::string& path, const Clip& clip,
                                                       std::int64_t fps) override;
    std::shared_ptr<const platform::media::Asset> blackFillerMovie(double width, double height) override;

    // Registers a movie (video + audio) or an audio file of `seconds` at "/media/<ref>".
    void addMovie(const std::string& ref, double seconds, platform::media::Size size = {1920, 1080});
    void addAudio(const std::string& ref, double seconds);
    std::string pathOf(const std::string& ref) const { return "/media/" + ref; }
};

// Captures the editor log while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        EditorLog::Level level;
        std::string category;
        std::string message;
    };
    std::vector<Line> lines;
    int count(const std::string& prefix) const;

private:
    EditorLog::Sink previous_;
};

Clip videoClip(const std::string& id, const std::string& ref, std::int64_t start, std::int64_t duration);
Clip audioClip(const std::string& id, const std::string& ref, std::int64_t start, std::int64_t duration);
Track track(MediaKind type, std::vector<Clip> clips);
Timeline timeline(std::vector<Track> tracks, std::int64_t fps = 30);

// A pass over the test services at `fps`, media refs resolving to "/media/<ref>".
std::unique_ptr<CompositionPass> makePass(TestComposerServices& services, std::int32_t fps = 30);

// Builds with the test services; media refs resolve to "/media/<ref>".
ComposedTimeline compose(Timeline timeline, TestComposerServices& services,
                         std::map<std::string, Timeline> nested = {}, std::set<std::string> missing = {},
                         bool exact = false);

}  // namespace klavora::editor::test_support
