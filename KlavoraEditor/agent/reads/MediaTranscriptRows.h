#pragma once
// The transcript part of a media inspection: the sentences (and on request the words) of one
// file's transcript, in source seconds, or in project frames of a clip that plays the file, with
// what that clip does not show left out.

#include "KlavoraEditor/agent/reads/SpeechRecognizer.h"
#include "KlavoraEditor/core/model/Clip.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace klavora::editor {

struct MediaClipMapping {
    Clip clip;
    std::int64_t fps = 30;
};

inline constexpr std::size_t kMediaSegmentLimit = 400;
inline constexpr std::size_t kMediaWordLimit = 10000;

nlohmann::json mediaTranscriptPayload(const std::optional<std::string>& language, const std::vector<SpeechWord>& words,
                                      const std::vector<SpeechSentence>& sentences,
                                      const std::optional<MediaClipMapping>& mapping, bool includeWords);
// Each row with the sentence's source end in seconds.
std::vector<std::pair<nlohmann::json, double>> mediaSegmentRows(const std::vector<SpeechSentence>& sentences,
                                                                const std::optional<MediaClipMapping>& mapping);
nlohmann::json mediaWordRows(const std::vector<SpeechWord>& words, const std::optional<MediaClipMapping>& mapping);
nlohmann::json mediaClipTimingInfo(const Clip& clip, std::int64_t fps);

}  // namespace klavora::editor
