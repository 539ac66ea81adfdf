#include "KlavoraEditor/engine/mediaservices/MediaVisualProbe.h"

#include "KlavoraEditor/engine/mediaservices/ExactStillSource.h"
#include "KlavoraEditor/engine/mediaservices/RasterEncoder.h"
#include "KlavoraEditor/engine/mediaservices/StoryboardSheet.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

namespace klavora::editor {

namespace MediaVisualProbe {

std::vector<double> frameTimes(int count, double start, double end) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) times.push_back(start + (i + 0.5) * (end - start) / count);
    return times;
}

Result run(const std::filesystem::path& file, const std::string& assetName, bool overview, int frameCount, double start,
           double end, const MediaReadBackend& backend) {
    if (overview) {
        try {
            auto sheet = StoryboardSheet::render(file, start, end, backend);
            return Overview{std::move(sheet.jpeg), std::move(sheet.times)};
        } catch (const StoryboardSheet::RenderFault& fault) {
            throw ToolRefusal(std::string("The storyboard overview failed: ") + fault.what());
        }
    }
    std::shared_ptr<const platform::media::AssetTrack> track;
    try {
        auto tracks = backend.assets->load(file.string())->tracks(platform::media::MediaType::video);
        if (!tracks.empty()) track = tracks.front();
    } catch (const std::exception&) {
    }
    if (!track) throw ToolRefusal(assetName + " has no video track to sample.");
    ExactStillSource pictures(track, backend, 512, 512);
    std::vector<SampledFrame> frames;
    for (double time : frameTimes(frameCount, start, end)) {
        try {
            auto picture = pictures.image(time);
            if (auto jpeg = RasterEncoder::jpegData(*picture, 0.7)) frames.push_back({time, std::move(*jpeg)});
        } catch (const std::exception&) {
            // a frame that cannot be produced is dropped
        }
    }
    if (frames.empty()) throw ToolRefusal("No frame of " + assetName + " could be decoded.");
    return frames;
}

}  // namespace MediaVisualProbe

std::optional<WindowTranscription> transcribeWindow(bool hasAudio, const std::filesystem::path& file, double start,
                                                    double end, bool windowGiven,
                                                    const std::optional<std::string>& locale) {
    if (!hasAudio) return std::nullopt;
    try {
        auto& store = TranscriptStore::shared();
        if (!locale) {
            MediaTranscript whole = store.transcript(file);
            return windowGiven ? whole.slice(start, end) : whole;
        }
        auto window = windowGiven ? std::optional(std::pair{start, end}) : std::nullopt;
        MediaTranscript transcript = store.recognizer()(file, locale, window);
        if (transcript.words.empty() && !windowGiven) store.markNoSpeech(file);
        return transcript;
    } catch (...) {
        return std::current_exception();
    }
}

}  // namespace klavora::editor
