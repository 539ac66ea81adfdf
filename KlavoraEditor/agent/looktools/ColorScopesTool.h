#pragma once
// color_scopes: objective colour measurements of one frame: a timeline clip as graded (crop and
// effects applied) or a library asset raw, optionally beside a raw reference asset with the
// subject-minus-reference gap and hints in color_grade's vocabulary. Reads only. Checks run on the
// main thread; decoding and measuring on the media decode queue.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/core/grade/FrameColorReadout.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace ColorScopes {

// One picture to measure: where it is, which frame, and what of the clip to apply.
struct Subject {
    std::filesystem::path file;
    MediaKind kind = MediaKind::video;
    double seconds = 0;
    std::optional<Clip> clip;  // crop and effects applied for a clip
    std::int64_t clipFrame = 0;
    std::string failure;       // the refusal when nothing can be measured
};

struct Measured {
    FrameColorReadout readout;
    std::optional<std::string> jpeg;
};

// Where each picture comes from, checked on the main thread.
struct Plan {
    Subject subject;
    bool isClip = false;
    std::optional<Subject> reference;
};
Plan plan(const EditorSession& session, const ToolArgs& arguments, const AgentCommandRouter& router);
// Decodes, crops, applies effects and measures; throws ToolRefusal with the subject's failure.
Measured measure(const Subject& subject, const MediaReadBackend& backend);
ToolReply reply(const Plan& plan, const Measured& subject, const std::optional<Measured>& reference);

nlohmann::json scopeReadoutJSON(const FrameColorReadout& readout);
nlohmann::json scopeGap(const FrameColorReadout& subject, const FrameColorReadout& reference);

}  // namespace ColorScopes

class AgentToolTable;
void addColorScopesTool(AgentToolTable& table, std::shared_ptr<const MediaReadBackend> backend);

}  // namespace klavora::editor
