#include "KlavoraEditor/engine/session/ClipClipboard.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>
#include <set>

namespace klavora::editor {

bool mediaKindFitsTrack(MediaKind clipKind, MediaKind trackKind) {
    return clipKind == trackKind || (clipKind != MediaKind::audio && trackKind != MediaKind::audio);
}

std::optional<PasteTrackMapping> pasteTrackMapping(const std::vector<Track>& tracks,
                                                   const std::vector<CopiedClip>& copied, int64_t targetIndex) {
    if (copied.empty() || targetIndex < 0 || targetIndex > static_cast<int64_t>(tracks.size())) return std::nullopt;
    std::map<int64_t, const CopiedClip*> representative;
    for (const CopiedClip& item : copied) {
        if (!item.lane || item.lane->offset < 0) return std::nullopt;
        const MediaKind lane = item.lane->kind;
        const MediaKind clip = item.clip.mediaType;
        if (lane != clip && (lane == MediaKind::audio || clip == MediaKind::audio)) return std::nullopt;
        auto seen = representative.find(item.lane->offset);
        if (seen != representative.end() && seen->second->lane->id != item.lane->id) return std::nullopt;
        representative[item.lane->offset] = &item;
    }

    PasteTrackMapping mapping;
    mapping.tracks = tracks;
    auto& working = mapping.tracks;
    int64_t base = targetIndex;
    std::optional<std::string> previous;
    std::set<std::string> used;
    for (const auto& [offset, item] : representative) {
        const ClipboardLaneOrigin& lane = *item->lane;
        const auto count = static_cast<int64_t>(working.size());
        int64_t firstAudio = count;
        for (int64_t i = 0; i < count; ++i) {
            if (working[static_cast<std::size_t>(i)].type == MediaKind::audio) {
                firstAudio = i;
                break;
            }
        }
        int64_t floor = 0;
        if (previous) {
            for (int64_t i = 0; i < count; ++i) {
                if (working[static_cast<std::size_t>(i)].id == *previous) {
                    floor = i + 1;
                    break;
                }
            }
        }
        const int64_t desired = std::max(base + offset, floor);
        const int64_t index = lane.kind == MediaKind::audio ? std::max(firstAudio, std::min(count, desired))
                                                            : std::min(firstAudio, desired);
        if (index == count ||
            !mediaKindFitsTrack(item->clip.mediaType, working[static_cast<std::size_t>(index)].type)) {
            Track track;
            track.id = makeUuidString();
            track.type = lane.kind;
            track.syncLocked = true;
            track.displayHeight = lane.kind == MediaKind::audio ? 46 : 60;
            working.insert(working.begin() + index, std::move(track));
        }
        const std::string destination = working[static_cast<std::size_t>(index)].id;
        if (!used.insert(destination).second) return std::nullopt;
        mapping.trackIdByLane[lane.id] = destination;
        if (offset == 0) base = index;
        previous = destination;
    }
    return mapping;
}

} // namespace klavora::editor
