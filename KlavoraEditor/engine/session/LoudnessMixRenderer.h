#pragma once
// Renders the sound of a timeline's audio tracks as playback mixes it (clip volume, volume keys and
// fades, sample-accurate ramps between frames; retimed clips through their time map) at 48 kHz
// stereo into a loudness meter. Nested timelines come flattened into the timeline, each inner clip
// with the clip it plays inside as its carrier. Runs off the main thread on values captured there.

#include "KlavoraEditor/core/model/Timeline.h"
#include "platform/loudness/audio_reader.h"
#include "platform/loudness/loudness_meter.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace klavora::editor {

struct LoudnessMixRenderer {
    static constexpr unsigned kSampleRate = 48000;

    Timeline timeline;                                   // the copy to render (already muted as chosen)
    std::map<std::string, std::filesystem::path> urls;   // media reference -> file
    std::set<std::string> missingMediaRefs;              // rendered as silence
    std::map<std::string, Clip> carriers;                // flattened inner clip id -> its nested timeline clip
    platform::loudness::AudioReaderFactory readers;
    platform::loudness::LoudnessMeterFactory meters;

    struct Outcome {
        platform::loudness::LoudnessFigures figures;
        std::set<std::string> unreadableMediaRefs;
    };

    // round(end frame / fps x 48000), halves away from zero.
    static int64_t expectedSampleCount(const Timeline& timeline);
    // Throws OperationCancelled when `cancelled` becomes true.
    Outcome render(const std::function<void(double)>& progress, const std::atomic<bool>& cancelled) const;
};

// Whether a clip of an audio track sounds: unmuted audio track, not text, positive duration and
// volume, and some positive gain in its envelope.
bool isAudibleClip(const Clip& clip, const Track& track, int64_t fps);
// Whether the clip's volume envelope has a positive gain anywhere in its span.
bool envelopeHasSound(const Clip& clip);

} // namespace klavora::editor
