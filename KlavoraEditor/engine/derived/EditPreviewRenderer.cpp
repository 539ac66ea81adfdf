#include "KlavoraEditor/engine/derived/EditPreviewRenderer.h"

#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/engine/derived/FfmpegEncoderPipe.h"
#include "KlavoraEditor/engine/derived/TimelineFrames.h"
#include "KlavoraEditor/engine/audio/CompositionAudioMixer.h"
#include "KlavoraEditor/engine/session/SourceFileStamp.h"
#include "KlavoraEditor/persistence/document/LibraryRestore.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <thread>

namespace klavora::editor {

namespace {

constexpr const char* kCancelled = "The render was cancelled.";
constexpr const char* kSourceChanged =
    "A source file changed while the preview was being rendered. Render the preview again.";

class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error(kCancelled) {}
};

struct RunState {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> committed{false};
};

class ThreadRun : public PreviewRenderer::Run {
public:
    ThreadRun(std::shared_ptr<RunState> state, std::thread thread) : state_(std::move(state)), thread_(std::move(thread)) {}
    ~ThreadRun() override {
        state_->cancelled = true;
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
            else thread_.join();
        }
    }
    void cancel() override {
        if (!state_->committed) state_->cancelled = true;
    }
    bool outputCommitted() const override { return state_->committed; }

private:
    std::shared_ptr<RunState> state_;
    std::thread thread_;
};

// Every timeline the request's timeline nests, through its resolver.
void collectNested(const Timeline& timeline, const PreviewRenderRequest& request, std::map<std::string, Timeline>& out) {
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips) {
            if (clip.sourceClipType != MediaKind::sequence || out.count(clip.mediaRef) || !request.resolveTimeline)
                continue;
            if (const Timeline* nested = request.resolveTimeline(clip.mediaRef)) {
                out.emplace(clip.mediaRef, *nested);
                collectNested(*nested, request, out);
            }
        }
}

TimelineLookups lookupsOf(const PreviewRenderRequest& request) {
    TimelineLookups lookups;
    if (request.library.is_object() && request.library.contains("entries") && request.library["entries"].is_array())
        for (const auto& entry : request.library["entries"]) {
            if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string()) continue;
            if (auto url = LibraryRestore::entryFileURL(entry, std::nullopt))
                lookups.urls.emplace(entry["id"].get<std::string>(), url->string());
        }
    collectNested(request.timeline, request, lookups.timelines);
    lookups.missing = request.missingMediaRefs;
    return lookups;
}

PreviewRenderReport render(const PreviewRenderRequest& request, const std::shared_ptr<ComposerServices>& composer,
                           RunState& state, const std::function<void(double)>& progress) {
    const TimelineLookups lookups = lookupsOf(request);
    std::map<std::string, SourceFileStamp> stamps;
    for (const auto& [ref, path] : lookups.urls) stamps.emplace(path, statFileStamp(path));

    const auto cancelled = [&state] { return state.cancelled.load(); };
    TimelineFrames frames(request.timeline, lookups, FrameBackend::standard(composer), cancelled);
    const auto& composed = frames.composed();
    const std::int64_t fps = std::max<std::int64_t>(request.timeline.fps, 1);
    const std::int64_t count = std::max<std::int64_t>(request.endFrame - request.startFrame, 0);
    if (count < 1) throw std::runtime_error("The preview range holds no frames.");

    const auto output = request.outputURL;
    const auto temporary = output.parent_path() / ("." + output.stem().string() + "-" + Uuid::randomString() + ".mp4");
    const auto soundFile = output.parent_path() / ("." + output.stem().string() + "-" + Uuid::randomString() + ".f32");
    struct Cleanup {
        std::filesystem::path a, b;
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove(a, ignored);
            std::filesystem::remove(b, ignored);
        }
    } cleanup{temporary, soundFile};

    // The mixed sound of the range first, as raw stereo floats the encoder reads beside the pictures.
    {
        CompositionAudioMixer mixer(composed.composition, composed.audioMix,
                                    std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>());
        std::ofstream sound(soundFile, std::ios::binary);
        const double start = static_cast<double>(request.startFrame) / double(fps);
        const auto total = static_cast<std::size_t>(std::llround(double(count) / double(fps) * CompositionAudioMixer::kSampleRate));
        std::vector<float> block(4800 * CompositionAudioMixer::kChannels);
        for (std::size_t done = 0; done < total;) {
            if (cancelled()) throw Cancelled();
            const std::size_t n = std::min<std::size_t>(4800, total - done);
            mixer.mix(start + double(done) / CompositionAudioMixer::kSampleRate, block.data(), n);
            sound.write(reinterpret_cast<const char*>(block.data()),
                        static_cast<std::streamsize>(n * CompositionAudioMixer::kChannels * sizeof(float)));
            done += n;
        }
        if (!sound) throw std::runtime_error("The preview's sound could not be written.");
    }

    const auto [width, height] = EditPreviewRenderer::previewSize(request.timeline.width, request.timeline.height);
    FfmpegEncoderPipe encoder(
        static_cast<int>(request.timeline.width), static_cast<int>(request.timeline.height), std::to_string(fps), {},
        {"-f", "f32le", "-ar", std::to_string(CompositionAudioMixer::kSampleRate), "-ac",
         std::to_string(CompositionAudioMixer::kChannels), "-i", soundFile.string(), "-map", "0:v", "-map", "1:a",
         "-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":out_color_matrix=bt709",
         "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:v", "libx264", "-preset",
         "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart", "-f", "mp4",
         temporary.string()});
    for (std::int64_t i = 0; i < count; ++i) {
        if (cancelled()) throw Cancelled();
        encoder.write(*frames.frame(request.startFrame + i));
        if (i % 10 == 9) progress(0.95 * double(i + 1) / double(count));
    }
    encoder.finish();
    for (const auto& [path, stamp] : stamps)
        if (!(statFileStamp(path) == stamp)) throw std::runtime_error(kSourceChanged);
    if (cancelled()) throw Cancelled();
    std::filesystem::rename(temporary, output);
    state.committed = true;
    return PreviewRenderReport{composed.offlineMediaRefs, composed.unprocessableMediaRefs, composed.notes};
}

}  // namespace

EditPreviewRenderer::EditPreviewRenderer(std::shared_ptr<ComposerServices> composer, PostToMain postToMain)
    : composer_(std::move(composer)), postToMain_(std::move(postToMain)) {}

std::pair<int, int> EditPreviewRenderer::previewSize(std::int64_t width, std::int64_t height) {
    const auto even = [](double v) { return std::max(2, static_cast<int>(std::lround(v / 2)) * 2); };
    if (width <= 0 || height <= 0) return {1280, 720};
    if (height <= width) return {even(double(width) * 720 / double(height)), 720};
    return {720, even(double(height) * 720 / double(width))};
}

std::shared_ptr<PreviewRenderer::Run> EditPreviewRenderer::start(const PreviewRenderRequest& request,
                                                                 Progress progress, Completion completion) {
    auto state = std::make_shared<RunState>();
    auto post = postToMain_;
    std::thread worker([request, composer = composer_, state, post, progress = std::move(progress),
                        completion = std::move(completion)] {
        const auto report = [&](double fraction) {
            post([progress, fraction] {
                if (progress) progress(fraction);
            });
        };
        try {
            auto result = render(request, composer, *state, report);
            report(1.0);
            post([completion, result] { completion(result, nullptr); });
        } catch (...) {
            auto error = std::current_exception();
            post([completion, error] { completion(std::nullopt, error); });
        }
    });
    return std::make_shared<ThreadRun>(state, std::move(worker));
}

}  // namespace klavora::editor
