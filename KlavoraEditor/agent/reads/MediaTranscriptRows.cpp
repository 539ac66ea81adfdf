#include "KlavoraEditor/agent/reads/MediaTranscriptRows.h"

#include "KlavoraEditor/agent/reads/SequenceTranscript.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

// Three decimals, read back as a number; null when not finite.
Json seconds(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", *value);
    return std::strtod(buffer, nullptr);
}

}  // namespace

std::vector<std::pair<Json, double>> mediaSegmentRows(const std::vector<SpeechSentence>& sentences,
                                                      const std::optional<MediaClipMapping>& mapping) {
    std::vector<std::pair<Json, double>> rows;
    for (const auto& sentence : sentences) {
        if (!mapping) {
            rows.emplace_back(Json::array({sentence.text, seconds(sentence.start), seconds(sentence.end)}), sentence.end);
            continue;
        }
        if (auto frames = clipFramesOfSourceStretch(mapping->clip, mapping->fps, sentence.start, sentence.end))
            rows.emplace_back(Json::array({sentence.text, frames->first, frames->second}), sentence.end);
    }
    return rows;
}

Json mediaWordRows(const std::vector<SpeechWord>& words, const std::optional<MediaClipMapping>& mapping) {
    Json rows = Json::array();
    for (const auto& word : words) {
        if (!mapping) {
            rows.push_back({word.text, seconds(word.start), seconds(word.end)});
            continue;
        }
        if (!word.start || !word.end) continue;
        if (auto frames = clipFramesOfSourceStretch(mapping->clip, mapping->fps, *word.start, *word.end))
            rows.push_back({word.text, frames->first, frames->second});
    }
    return rows;
}

Json mediaClipTimingInfo(const Clip& clip, std::int64_t fps) {
    return {{"clipId", clip.id},
            {"clipStartFrame", clip.startFrame},
            {"clipEndFrame", clip.startFrame + clip.durationFrames},
            {"fps", fps},
            {"note", "Segment and word times are project frames for this clip; anything outside what the clip shows is "
                     "left out."}};
}

Json mediaTranscriptPayload(const std::optional<std::string>& language, const std::vector<SpeechWord>& words,
                            const std::vector<SpeechSentence>& sentences, const std::optional<MediaClipMapping>& mapping,
                            bool includeWords) {
    Json payload = {{"timing", mapping ? "projectFrames" : "sourceSeconds"}};
    if (language) payload["language"] = *language;
    auto segments = mediaSegmentRows(sentences, mapping);
    Json shown = Json::array();
    for (std::size_t i = 0; i < segments.size() && i < kMediaSegmentLimit; ++i) shown.push_back(segments[i].first);
    payload["segments"] = std::move(shown);
    if (segments.size() > kMediaSegmentLimit) {
        payload["totalSegments"] = segments.size();
        payload["nextStartSeconds"] = seconds(segments[kMediaSegmentLimit - 1].second);
        payload["segmentsNote"] = "Showing 400 of " + std::to_string(segments.size()) +
                                  " segments. For the next page, call again with startSeconds set to nextStartSeconds.";
    }
    if (!includeWords) return payload;
    Json rows = mediaWordRows(words, mapping);
    if (rows.size() > kMediaWordLimit) {
        const std::size_t total = rows.size();
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kMediaWordLimit), rows.end());
        payload["totalWords"] = total;
        payload["wordsNote"] = "Showing 10000 of " + std::to_string(total) +
                               " words. Narrow the window with startSeconds and endSeconds for the rest.";
    }
    payload["words"] = std::move(rows);
    return payload;
}

}  // namespace klavora::editor
