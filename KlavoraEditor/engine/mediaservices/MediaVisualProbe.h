#pragma once
// What media inspection sees of a video window: a few JPEG frames sampled evenly across it (at most
// 512 pixels on their longer side, upright), or one storyboard overview sheet of it; and the speech of
// the window as a transcript. Both only read media files.

#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"
#include "KlavoraEditor/engine/mediaservices/SpeechTranscripts.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

namespace MediaVisualProbe {

struct SampledFrame {
    double timestamp = 0;  // the requested time
    std::string jpeg;
};
struct Overview {
    std::string jpeg;
    std::vector<double> timestamps;
};
using Result = std::variant<std::vector<SampledFrame>, Overview>;

// Frame i of n in [start, end] lies at start + (i + 0.5) x (end - start) / n.
std::vector<double> frameTimes(int count, double start, double end);
// Throws ToolRefusal (no kind) when the file has no video track, no frame decodes, or the sheet fails.
Result run(const std::filesystem::path& file, const std::string& assetName, bool overview, int frameCount, double start,
           double end, const MediaReadBackend& backend);

}  // namespace MediaVisualProbe

// The transcript of a window of a media file: none without audio; the store's transcript of the whole
// file (sliced to the window) without a locale, else a fresh recognition of the window in that locale.
// A failure comes back as the error, never thrown.
using WindowTranscription = std::variant<MediaTranscript, std::exception_ptr>;
std::optional<WindowTranscription> transcribeWindow(bool hasAudio, const std::filesystem::path& file, double start,
                                                    double end, bool windowGiven,
                                                    const std::optional<std::string>& locale);

}  // namespace klavora::editor
