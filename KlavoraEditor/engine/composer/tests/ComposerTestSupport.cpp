#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"

#include <fmt/format.h>

namespace klavora::editor::test_support {

using platform::media::MediaTime;
namespace memory = platform::media::memory;

std::string TestComposerServices::sourceFingerprint(const std::string& path) {
    // Stands for the file's identity; a missing file has none.
    if (imageSizes.count(path) == 0) throw std::runtime_error("The image file could not be read.");
    return "fp";
}

std::optional<platform::media::Size> TestComposerServices::imagePixelSize(const std::string& path) {
    auto found = imageSizes.find(path);
    if (found == imageSizes.end()) return std::nullopt;
    return found->second;
}

void TestComposerServices::writeStillCarrier(const std::string&, const StillCarrierPlan& plan) {
    if (failCarrier) throw std::runtime_error("The carrier movie was not written.");
    writtenCarriers.push_back(plan);
    presentDerived.insert(plan.destination);
    loader.add(plan.destination,
               memory::movie(MediaTime(plan.seconds * 600, 600), plan.pixels, 30, false));
}

std::shared_ptr<const AudioPanSource> TestComposerServices::pannedSource(const std::string& path, const Clip& clip,
                                                                         std::int64_t fps) {
    if (whilePanning) whilePanning();
    if (failPan) throw AudioPanSourceFailure("The panned audio could not be rendered.");
    pannedClipIds.push_back(clip.id);
    pannedClips.push_back(clip);
    const std::string directory = fmt::format("/pan/{}", pannedClipIds.size());
    const std::string url = directory + "/audio.caf";
    const std::int64_t frames = clip.speed == 1 ? clip.durationFrames
                                                : std::max<std::int64_t>(1, static_cast<std::int64_t>(
                                                                                clip.durationFrames * clip.speed));
    if (panWithoutAudio)
        loader.add(url, memory::movie(MediaTime(frames, static_cast<std::int32_t>(fps)), {16, 16}, 30, false));
    else
        loader.add(url, memory::audio_file(MediaTime(frames, static_cast<std::int32_t>(fps))));
    (void)path;
    return std::make_shared<const AudioPanSource>(AudioPanSource{url, directory});
}

std::shared_ptr<const platform::media::Asset> TestComposerServices::blackFillerMovie(double width, double height) {
    return DefaultComposerServices::syntheticBlackFiller(directory, width, height);
}

void TestComposerServices::addMovie(const std::string& ref, double seconds, platform::media::Size size) {
    loader.add(pathOf(ref), memory::movie(MediaTime::from_seconds(seconds, 600), size, 30, true));
}

void TestComposerServices::addAudio(const std::string& ref, double seconds) {
    loader.add(pathOf(ref), memory::audio_file(MediaTime::from_seconds(seconds, 48000)));
}

LogCapture::LogCapture() {
    previous_ = EditorLog::setSink([this](EditorLog::Level level, std::string_view category, std::string_view message) {
        lines.push_back({level, std::string(category), std::string(message)});
    });
}

LogCapture::~LogCapture() { EditorLog::setSink(previous_); }

int LogCapture::count(const std::string& prefix) const {
    int n = 0;
    for (const Line& line : lines)
        if (line.message.rfind(prefix, 0) == 0) ++n;
    return n;
}

Clip videoClip(const std::string& id, const std::string& ref, std::int64_t start, std::int64_t duration) {
    Clip clip;
    clip.id = id;
    clip.mediaRef = ref;
    clip.mediaType = MediaKind::video;
    clip.sourceClipType = MediaKind::video;
    clip.startFrame = start;
    clip.durationFrames = duration;
    return clip;
}

Clip audioClip(const std::string& id, const std::string& ref, std::int64_t start, std::int64_t duration) {
    Clip clip = videoClip(id, ref, start, duration);
    clip.mediaType = MediaKind::audio;
    clip.sourceClipType = MediaKind::audio;
    return clip;
}

Track track(MediaKind type, std::vector<Clip> clips) {
    Track t;
    t.id = "T";
    t.type = type;
    t.clips = std::move(clips);
    return t;
}

Timeline timeline(std::vector<Track> tracks, std::int64_t fps) {
    Timeline t;
    t.id = "TL";
    t.fps = fps;
    t.tracks = std::move(tracks);
    return t;
}

std::unique_ptr<CompositionPass> makePass(TestComposerServices& services, std::int32_t fps) {
    auto pass = std::make_unique<CompositionPass>();
    pass->composition = std::make_shared<platform::media::Composition>();
    pass->timescale = fps;
    pass->pixelSize = {1920, 1080};
    pass->resolveURL = [&services](const std::string& ref) -> std::optional<std::string> { return services.pathOf(ref); };
    pass->resolveSourceSize = TimelineComposer::noSourceSize();
    pass->resolveTimeline = TimelineComposer::noTimeline();
    pass->services = &services;
    return pass;
}

ComposedTimeline compose(Timeline timeline, TestComposerServices& services, std::map<std::string, Timeline> nested,
                         std::set<std::string> missing, bool exact) {
    const platform::media::Size size{static_cast<double>(timeline.width), static_cast<double>(timeline.height)};
    return TimelineComposer::build(
        std::move(timeline), size,
        [&services](const std::string& ref) -> std::optional<std::string> { return services.pathOf(ref); },
        TimelineComposer::noSourceSize(),
        [nested = std::move(nested)](const std::string& ref) -> std::optional<Timeline> {
            auto found = nested.find(ref);
            if (found == nested.end()) return std::nullopt;
            return found->second;
        },
        std::move(missing), exact, services);
}

}  // namespace klavora::editor::test_support
