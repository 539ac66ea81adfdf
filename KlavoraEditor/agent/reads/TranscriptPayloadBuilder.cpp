#include "KlavoraEditor/agent/reads/TranscriptPayloadBuilder.h"

namespace klavora::editor {

using Json = nlohmann::json;

Json TranscriptPayloadBuilder::segmentRows(const std::vector<const SequenceWord*>& words, std::int64_t framesPerSecond) {
    constexpr std::size_t kWordsPerRow = 48;
    Json rows = Json::array();
    std::vector<const SequenceWord*> pending;
    auto flush = [&] {
        if (pending.empty()) return;
        std::string text;
        for (const auto* word : pending) text += (text.empty() ? "" : " ") + word->text;
        rows.push_back({pending.front()->index, text, pending.front()->startFrame, pending.back()->endFrame});
        pending.clear();
    };
    for (const auto* word : words) {
        if (!pending.empty() &&
            (pending.size() >= kWordsPerRow || word->startFrame - pending.back()->endFrame > framesPerSecond))
            flush();
        pending.push_back(word);
        const std::string& text = word->text;
        if (!text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?')) flush();
    }
    flush();
    return rows;
}

Json TranscriptPayloadBuilder::build() const {
    std::int64_t budget = wordBudget, emitted = 0, total = 0;
    std::optional<std::int64_t> lastEnd, nextStart;
    bool stopped = false;
    Json clips = Json::array();
    for (const auto& group : transcript.groups(requestedClipId)) {
        std::vector<const SequenceWord*> kept;
        for (const SequenceWord* word : group.words) {
            const bool inside = (!lowerFrame || word->endFrame > *lowerFrame) && (!upperFrame || word->startFrame < *upperFrame);
            if (!inside) continue;
            ++total;
            if (stopped) continue;
            if (budget > 0) {
                kept.push_back(word);
                --budget;
                ++emitted;
                lastEnd = word->endFrame;
            } else if (emitted > 0 && lastEnd && word->endFrame == *lastEnd) {
                kept.push_back(word);
                ++emitted;
            } else {
                stopped = true;
                if (emitted > 0) nextStart = lastEnd;
            }
        }
        if (kept.empty()) continue;
        Json clip = {{"clipId", group.clipId},
                     {"trackIndex", group.trackIndex},
                     {"startFrame", group.clipStartFrame},
                     {"endFrame", group.clipEndFrame}};
        if (groupsAsSegments) {
            clip["segments"] = segmentRows(kept, framesPerSecond);
        } else {
            Json rows = Json::array();
            for (const auto* word : kept) rows.push_back({word->index, word->text, word->startFrame});
            clip["words"] = std::move(rows);
        }
        clips.push_back(std::move(clip));
    }
    Json reply = {{"clips", std::move(clips)},
                  {"fps", framesPerSecond},
                  {"timing", "projectFrames"},
                  {"transcriptionSource", "local"}};
    if (groupsAsSegments)
        reply["segmentFormat"] = {"firstWordIndex", "text", "start", "end"};
    else
        reply["wordFormat"] = {"index", "text", "start"};
    if (emitted < total) {
        reply["totalWords"] = total;
        if (nextStart) {
            reply["nextStartFrame"] = *nextStart;
            reply["wordsNote"] = "Showing " + std::to_string(emitted) + " of " + std::to_string(total) +
                                 " words. For the next page, call again with startFrame set to nextStartFrame.";
        }
    }
    if (transcript.skipped.is_array() && !transcript.skipped.empty()) reply["skipped"] = transcript.skipped;
    return reply;
}

}  // namespace klavora::editor
