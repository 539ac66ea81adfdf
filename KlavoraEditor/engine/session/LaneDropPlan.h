#pragma once
// Where dropped or pasted library assets land: the tracks form one stack of lanes, picture lanes
// first and sound lanes after the boundary (the first audio track). A drop on the wrong side of the
// boundary is mirrored to the other side, so pictures never land on a sound lane nor sound on a
// picture lane; the chosen lanes become track indices, new tracks inserted where the plan asks.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace klavora::editor {

class EditorSession;

using LaneAssets = std::vector<std::shared_ptr<LibraryAsset>>;

struct LaneDropPlan {
    struct Placement {
        std::shared_ptr<LibraryAsset> asset;
        int64_t startFrame = 0;      // placements follow one another without gaps
        int64_t durationFrames = 1;
        bool hasVisual = false;
        bool hasAudio = false;
    };
    std::vector<Placement> placements;
    std::optional<LaneDropTarget> visualTarget;  // none when nothing has a picture
    std::optional<LaneDropTarget> audioTarget;   // none when nothing has sound

    // `ranges` gives a source range (start, end seconds) by asset id; others play whole.
    static LaneDropPlan make(const EditorSession& session, LaneDropTarget target, const LaneAssets& assets,
                             int64_t startFrame, const std::map<std::string, std::pair<double, double>>& ranges = {});

    LaneAssets visualAssets() const;
    LaneAssets audioOnlyAssets() const;
    int64_t audioOnlyFrames() const;
};

// The picture lane and the sound lane of a drop target, for `count` tracks of which the first audio
// one is `boundary` (the count when there is none).
LaneDropTarget visualDropLane(LaneDropTarget target, const std::vector<Track>& tracks, int64_t count, int64_t boundary);
LaneDropTarget audioDropLane(LaneDropTarget target, const std::vector<Track>& tracks, int64_t count, int64_t boundary);

// The track indices of the targets, picture first, inserting the new tracks they ask for.
std::pair<std::optional<int64_t>, std::optional<int64_t>> resolveLaneDropTargets(EditorSession& session,
                                                                                 std::optional<LaneDropTarget> visual,
                                                                                 std::optional<LaneDropTarget> audio);
// The sound target as it reads once the picture's new track is in, without inserting anything.
std::optional<LaneDropTarget> shiftedAudioDropTarget(std::optional<LaneDropTarget> visual,
                                                     std::optional<LaneDropTarget> audio);

}  // namespace klavora::editor
