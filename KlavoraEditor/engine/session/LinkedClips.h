#pragma once
// Linked clips beyond their groups: which audio clip is folded into which video clip, the source
// change of an edge trim carried to partners, and the sync offsets of drifted partners.

#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

struct AttachedAudioIndex {
    std::map<std::string, Clip> partnerByVideoId;
    std::set<std::string> foldedAudioIds;
};

// Link group id to its audio clips on audio tracks, in clip order.
using AudioClipsByGroup = std::map<std::string, std::vector<Clip>>;
AudioClipsByGroup audioClipsByGroup(const Timeline& timeline);

// The one audio clip of a linked video clip's group that plays exactly under it; none when the
// group holds no such clip, or two or more audio clips.
std::optional<Clip> alignedAudioPartner(const Clip& clip, const AudioClipsByGroup& audioByGroup);

AttachedAudioIndex attachedAudioIndexOf(const Timeline& timeline);

enum class TrimSide { left, right };

// Source frames an edge moved by `delta` timeline frames takes or gives, through the clip's curve.
int64_t sourceFrameDelta(const Clip& clip, TrimSide side, int64_t delta);
// (trimStartFrame, trimEndFrame) after the edge move; only images and titles may trim below 0.
std::pair<int64_t, int64_t> trimmedSourceRange(const Clip& clip, TrimSide side, int64_t delta);

// How many frames each linked clip lies after the earliest source anchor of its group.
struct LinkOffsetScanner {
    struct PositionedClip {
        std::string clipId;
        int64_t sourceAnchor = 0;  // timeline frame where source frame 0 would lie
    };

    Timeline timeline;
    std::map<std::string, int64_t> copyLeadFrames;  // by media reference; missing counts 0

    std::map<std::string, int64_t> scan() const;
};

} // namespace klavora::editor
