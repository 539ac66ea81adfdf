#include "KlavoraEditor/agent/recipes/AgentEditRecipeWarnings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace klavora::editor {
namespace {

struct Finding {
    std::set<std::string> titles;
    std::int64_t first = 0;
    std::int64_t end = 0;
};

bool moves(const Clip& clip) {
    auto animated = [](const auto& track) { return track && !track->empty(); };
    return animated(clip.positionTrack) || animated(clip.scaleTrack) || animated(clip.rotationTrack) ||
           clip.transform.rotation != 0;
}

// Without motion the two boxes are compared; a moving or turned box may cover anything.
bool picturesMeet(const Clip& a, const Clip& b) {
    if (moves(a) || moves(b)) return true;
    const auto& p = a.transform;
    const auto& q = b.transform;
    return std::abs(p.centerX - q.centerX) < std::abs(p.width) / 2 + std::abs(q.width) / 2 &&
           std::abs(p.centerY - q.centerY) < std::abs(p.height) / 2 + std::abs(q.height) / 2;
}

bool isPicture(MediaKind kind) { return kind == MediaKind::video || kind == MediaKind::image || kind == MediaKind::sequence; }

}  // namespace

std::vector<std::string> hiddenTitleWarnings(const Timeline& result, const Timeline& previous,
                                             const std::map<std::string, std::size_t>& createdBy) {
    std::set<std::string> oldTracks;
    for (const auto& track : previous.tracks) oldTracks.insert(track.id);
    std::map<std::size_t, Finding> findings;
    for (std::size_t t = 0; t < result.tracks.size(); ++t) {
        const Track& track = result.tracks[t];
        if (oldTracks.contains(track.id) || track.hidden || track.clips.empty()) continue;
        for (const Clip& clip : track.clips) {
            auto action = createdBy.find(clip.id);
            if (action == createdBy.end() || !isPicture(clip.mediaType)) continue;
            for (std::size_t below = t + 1; below < result.tracks.size(); ++below) {
                if (result.tracks[below].hidden) continue;
                for (const Clip& title : result.tracks[below].clips) {
                    if (title.mediaType != MediaKind::text) continue;
                    const auto from = std::max(clip.startFrame, title.startFrame);
                    const auto to = std::min(clip.endFrame(), title.endFrame());
                    if (from >= to || !picturesMeet(clip, title)) continue;
                    auto [entry, fresh] = findings.try_emplace(action->second, Finding{{}, from, to});
                    entry->second.titles.insert(title.id);
                    if (!fresh) {
                        entry->second.first = std::min(entry->second.first, from);
                        entry->second.end = std::max(entry->second.end, to);
                    }
                }
            }
        }
    }
    std::vector<std::string> warnings;
    for (const auto& [action, finding] : findings) {
        const auto count = finding.titles.size();
        const std::string phrase = count == 1 ? "1 title on a lower track" : std::to_string(count) + " titles on lower tracks";
        warnings.push_back("Action " + std::to_string(action) + " put a clip on a new top track over " + phrase + " (frames " +
                           std::to_string(finding.first) + " to " + std::to_string(finding.end) +
                           "), which it may hide. To keep " + (count == 1 ? "it" : "them") +
                           " visible, send trackId for a track below the titles, or raise their track with a tracks "
                           "reorder.");
    }
    return warnings;
}

}  // namespace klavora::editor
