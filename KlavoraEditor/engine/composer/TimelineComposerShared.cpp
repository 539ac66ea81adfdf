// Small operations that several steps of a build share.
#include "KlavoraEditor/engine/composer/TimelineComposer.h"

#include <algorithm>
#include <map>

namespace klavora::editor {

void TimelineComposer::sortClipsByStartFrame(std::vector<Clip>& clips) {
    auto byStart = [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; };
    if (std::is_sorted(clips.begin(), clips.end(), byStart)) return;  // the usual case; clips are large to move
    std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
}

std::vector<Keyframe<double>> TimelineComposer::normalizedVolumeKeyframes(const std::vector<Keyframe<double>>& keyframes,
                                                                          std::int64_t lastFrame) {
    std::map<std::int64_t, Keyframe<double>> kept;
    for (const Keyframe<double>& key : keyframes) {
        if (key.frame < 0 || key.frame > lastFrame) continue;
        kept[key.frame] = key;
    }
    std::vector<Keyframe<double>> out;
    out.reserve(kept.size());
    for (auto& [frame, key] : kept) out.push_back(key);
    return out;
}

std::vector<const Clip*> TimelineComposer::clipsByStartFrame(const std::vector<Clip>& clips) {
    std::vector<const Clip*> out;
    out.reserve(clips.size());
    for (const Clip& clip : clips) out.push_back(&clip);
    sortClipPointersByStartFrame(out);
    return out;
}

void TimelineComposer::sortClipPointersByStartFrame(std::vector<const Clip*>& clips) {
    auto byStart = [](const Clip* a, const Clip* b) { return a->startFrame < b->startFrame; };
    if (!std::is_sorted(clips.begin(), clips.end(), byStart)) std::stable_sort(clips.begin(), clips.end(), byStart);
}

ResolveSourceSize TimelineComposer::noSourceSize() {
    return [](const std::string&) { return std::optional<platform::media::Size>(); };
}

ResolveTimeline TimelineComposer::noTimeline() {
    return [](const std::string&) { return std::optional<Timeline>(); };
}

}  // namespace klavora::editor
