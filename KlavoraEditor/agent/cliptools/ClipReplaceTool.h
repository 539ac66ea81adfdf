#pragma once
// clips_replace: points clips already in the cut at another library asset and keeps everything else
// about them, linked sound of the same file following; the new media has to cover every clip.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;
class LibraryAsset;
struct Clip;

// Source frames a clip plays: its length at speed 1, else the whole part of speed x length, at least 1.
std::int64_t usedSourceFrames(const Clip& clip);
// 3 for 3.0, 2.5, 0.333: rounded to milliseconds.
std::string formatReplacementSeconds(double seconds);
// "16:9" for 1920 by 1080.
std::string aspectRatioText(std::int64_t width, std::int64_t height);
// Refuses when the clip, played from `startFrame`, runs more than a quarter second past the asset.
void checkSourceCoversClip(const Clip& clip, const LibraryAsset& asset, std::int64_t startFrame, bool suggestReset,
                           std::int64_t fps);

ToolReply clipsReplace(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);

}  // namespace klavora::editor
