#pragma once
// timeline_view: a few frames of the active timeline rendered as playback composes them, as JPEG
// images at most 512 pixels on the longer side, with the clips each frame shows.

#include "KlavoraEditor/agent/router/AgentToolTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klavora::editor {

struct Timeline;

namespace AgentTimelineInspection {

// The frames to render: the centres of `count` equal slices of [start, end).
std::vector<std::int64_t> sampleFrames(std::int64_t start, std::int64_t end, std::int64_t count);
// The canvas reduced so that its longer side is at most 512 pixels.
std::pair<std::int64_t, std::int64_t> renderBound(std::int64_t width, std::int64_t height);
// Ids of the clips on visible video tracks covering the frame; a caption group counts once, by its id.
std::vector<std::string> clipIdsAtFrame(const Timeline& timeline, std::int64_t frame);

void timelineView(ToolCall& call, ToolOutcome outcome);
void addTools(AgentToolTable& table);

}  // namespace AgentTimelineInspection
}  // namespace klavora::editor
